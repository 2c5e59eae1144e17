/*
 * Keeps the entities and lights that a view draws, and switches between the client's scene and the
 * menu's. The selected scene lives in r_refresh.scene while the other waits in stored_scenes, so
 * R_GetScene has to know which one is current. The lists hold pointers, and the counts alone tell
 * how many of them are valid.
 */
#include "render/scene.h"

#include "lighting/rtlight.h"
#include "render/entity.h"
#include "render/refresh.h"

#include <functional>

namespace {

render_scene_t stored_scenes[2];
render_scene_type_t r_current_scene_type = RST_CLIENT;

} // namespace

void render_scene_t::allocate(mem_pool_t* pool, int entity_capacity, int temp_entity_capacity)
{
    entity_slots = Mem_AllocArray<render_entity_t*>(pool, entity_capacity);
    temp_entities = Mem_AllocArray<render_entity_t>(pool, temp_entity_capacity);
    temp_lights = Mem_AllocArray<rtlight_t>(pool, MAX_SCENE_LIGHTS).data();
    clear_lists();
}

bool render_scene_t::add_entity(render_entity_t& entity)
{
    if (!IsValidIndex(entity_count, entity_slots))
        return false;
    entity_slots[entity_count++] = &entity;
    return true;
}

bool render_scene_t::add_light(rtlight_t& light)
{
    if (light_count >= MAX_SCENE_LIGHTS)
        return false;
    light_slots[light_count++] = &light;
    return true;
}

render_entity_t* render_scene_t::add_temp_entity()
{
    // add_entity comes second, so a full entity list leaves temp_entity_count as it was.
    if (!IsValidIndex(temp_entity_count, temp_entities) || !add_entity(temp_entities[temp_entity_count]))
        return nullptr;
    return &(temp_entities[temp_entity_count++] = {});
}

bool render_scene_t::is_temp_entity(const render_entity_t& entity) const
{
    // The built-in comparison of pointers into different arrays is unspecified, while
    // std::less_equal orders them.
    const std::less_equal<const render_entity_t*> before;
    return !temp_entities.empty() && before(temp_entities.data(), &entity) && before(&entity, &temp_entities.back());
}

rtlight_t* render_scene_t::add_temp_light()
{
    if (!temp_lights || light_count >= MAX_SCENE_LIGHTS)
        return nullptr;
    // Both kinds of light share light_count: after three lights, this one takes temp_lights[3] for
    // slot 3.
    add_light(temp_lights[light_count]);
    return lights().back();
}

void R_SelectScene(render_scene_type_t type)
{
    if (type == r_current_scene_type)
        return;
    stored_scenes[r_current_scene_type] = r_refresh.scene;
    r_current_scene_type = type;
    r_refresh.scene = stored_scenes[type];
}

render_scene_t& R_GetScene(render_scene_type_t type)
{
    return type == r_current_scene_type ? r_refresh.scene : stored_scenes[type];
}
