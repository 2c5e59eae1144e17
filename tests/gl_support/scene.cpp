/*
 * Turns map text into a world that the renderer can draw, and keeps the entities the scene refers
 * to. Both loaders write a file and go through use_world, which drops the previous map's entities
 * and models before it loads. Call start first, as it resets the scene and view; then load, add
 * entities, look and render.
 */
#include "gl_support/scene.h"

#include "render/frame/frame.h"
#include "render/modules.h"

namespace test {
namespace {

// load_map writes the same file name each time, so a model kept from before could stand in for the
// new text.
void ForgetModels()
{
    Mod_ClearUsed();
    Mod_PurgeUnused();
    Mod_FreeZ3Shaders();
}

void Place(render_entity_t& entity, model_t* model, const matrix4x4_t& matrix)
{
    entity.model = model;
    entity.flags = RENDER_LIGHT | RENDER_SHADOW;
    entity.matrix = matrix;
    entity.inverse_matrix = Matrix4x4_Invert_Simple(matrix);
    entity.scale = Matrix4x4_ScaleFromMatrix(matrix);
    // The box is in world space: a model from -16 to 16, scaled by 2 and moved to x 100, spans 68
    // to 132 along x.
    const box_t bounds = Matrix4x4_TransformBox(matrix, model->normal_bounds());
    entity.mins = bounds.mins;
    entity.maxs = bounds.maxs;
}

} // namespace

scene_test_t::~scene_test_t()
{
    // The base destructor would stop too late: the world and the entities are members here and
    // would be gone by then.
    stop();
    ForgetModels();
}

void scene_test_t::write_texture(const std::string& name, color_t color, int alpha) const
{
    write_image("textures/" + name + ".tga", SolidImage(8, 8, color, alpha));
}

model_t& scene_test_t::load_map(std::string_view source, const tools::z1bsp_options_t& options)
{
    const tools::z1bsp_files_t files = tools::BuildZ1BSP(source, options);
    game.write_bytes("maps/test.bsp", files.bsp);
    if (!files.lit.empty())
        game.write_bytes("maps/test.lit", files.lit);
    return use_world("maps/test.bsp");
}

model_t& scene_test_t::load_z3_map(std::string_view source, bool deluxe)
{
    game.write_bytes("maps/test3.bsp", tools::BuildZ3BSP(source, {.deluxe = deluxe, .texture_prefix = "textures/"}));
    return use_world("maps/test3.bsp");
}

model_t& scene_test_t::use_world(zstring_t name)
{
    r_refresh.scene.clear_lists();
    entities.clear();
    ForgetModels();

    model_t* map = Mod_LoadModelByName(name, true, false);
    world = {};
    Place(world, map, identity_matrix);
    r_refresh.scene.world_entity = &world;
    r_refresh.scene.world_model = r_refresh.client.world_model = map;
    R_Modules_NewMap();
    return *map;
}

render_entity_t& scene_test_t::add_entity(zstring_t model, vec3_t origin, vec3_t angles, float scale)
{
    // A deque keeps references valid as it grows, so entities handed out earlier can still be
    // changed. They end with the next use_world.
    render_entity_t& entity = entities.emplace_back();
    // A submodel such as "*1" is looked up within the world's model, so a map must be loaded
    // before one is added.
    const zstring_t parent = model.starts_with('*') ? world.model->name.c_str() : "";
    Place(entity, Mod_LoadModelByName(model, true, false, parent),
          Matrix4x4_CreateFromOriginAnglesScale(origin, angles, scale));
    r_refresh.scene.add_entity(entity);
    return entity;
}

void scene_test_t::look(vec3_t origin, vec3_t angles)
{
    r_refresh.view.matrix = Matrix4x4_CreateFromOriginAnglesScale(origin, angles);
}

void scene_test_t::render()
{
    // Statistics read after this are of this one frame.
    r_refresh.stats = {};
    r_refresh.view.clear_first = true;
    r_refresh.view.debug_visible = true;
    R_UpdateVariables();
    R_RenderView();
}

} // namespace test
