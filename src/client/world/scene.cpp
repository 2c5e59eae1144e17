/*
 * Fills the client's render scene for one frame with the world, static entities, network entities,
 * the view model and nails, along with the lights that entities carry. CL_AddEntitiesToScene sets
 * the order. A network entity passes through CL_AddNetworkEntityToScene, which gathers one
 * effect_light_t from its effects, glow and trail before it submits light and model. Network
 * entities must have their matrix, flags and effects brought up to date beforehand, since this
 * code reads them and does not place them. When the scene has no room left, what comes later is
 * left out of the frame. Light styles are worked out apart from the entities, from their letters
 * and the clock.
 */
#include "client/world/scene.h"

#include "client/client.h"
#include "client/collision.h"
#include "client/world/effects.h"
#include "client/world/update.h"
#include "core/game_mode.h"
#include "core/numeric.h"
#include "fs/images/palette.h"
#include "lighting/rtlight.h"
#include "presentation/particles/effects.h"
#include "presentation/view/view.h"
#include "render/cvars/shading.h"
#include "render/refresh.h"

#include <cmath>
#include <tuple>

namespace {

constexpr float MUZZLE_FLASH_REACH = 18;
constexpr int MUZZLE_FLASH_TRACE_MASK = 0x11; // solid and body

render_scene_t& Scene()
{
    return R_GetScene(RST_CLIENT);
}

// Lets a caller skip the work of preparing a light, such as a trace, when the list is already
// full.
bool SceneHasLightRoom()
{
    return Scene().light_count < MAX_SCENE_LIGHTS;
}

// The flags of lighting and shadow that an entity gets from its effects.
uint32_t LightingFlags(uint32_t effects, float alpha)
{
    uint32_t flags = 0;
    // With r_fullbright no entity is lit. Otherwise one with EF_FULLBRIGHT stays unlit unless
    // r_equalize_entities_fullbright asks for it to be lit as a dynamic model.
    if (!r_fullbright) {
        if (!(effects & EF_FULLBRIGHT))
            flags |= RENDER_LIGHT;
        else if (r_equalize_entities_fullbright)
            flags |= RENDER_LIGHT | RENDER_DYNAMICMODELLIGHT;
    }
    if (!(effects & (EF_ADDITIVE | EF_NOSHADOW | EF_NODEPTHTEST)) && alpha >= 1)
        flags |= RENDER_SHADOW;
    return flags;
}

void AddWorld()
{
    // Entity 0 is the world. The scene points straight at its render record instead of taking it
    // through add_entity, so the record has to stay in place while the scene is in use.
    client_entity_t* world = cl.entities.find(0);
    if (!world)
        return;
    render_entity_t& render = world->render;
    render.matrix = identity_matrix;
    render.model = cl.world_model;
    render.flags = r_fullbright ? RENDER_SHADOW : RENDER_SHADOW | RENDER_LIGHT;
    render.allow_decals = true;
    render.colormod = render.glowmod = {1, 1, 1};
    CL_UpdateRenderEntity(render);
    Scene().world_entity = &render;
    Scene().world_model = cl.world_model;
}

void AddStaticEntities()
{
    for (client_entity_t& entity : cl.static_entities.first(cl.num_static_entities)) {
        render_entity_t& render = entity.render;
        // The client program's static entities keep the model, flags and tints it gave them; the server's are
        // refreshed from their baseline.
        if (!entity.made_by_program) {
            render.model = CL_GetModelByIndex(entity.baseline_state.modelindex);
            render.flags = LightingFlags(render.effects, render.alpha);
            render.colormod = render.glowmod = {1, 1, 1};
        }
        render.allow_decals = true;
        // Bounds and inverse matrix follow from the model and matrix, so this comes after the
        // model is refreshed and before the entity is handed over.
        CL_UpdateRenderEntity(render);
        if (!Scene().add_entity(render))
            return;
    }
}

// Its tag parent, if any, is a network entity that is there.
bool ParentIsPresent(const client_entity_t& entity)
{
    const int parent = entity.current_state.tagentity;
    return parent == 0 || (parent < cl.num_entities && cl.entities[parent].active());
}

void AddNetworkEntities()
{
    for (int number = 1; number < cl.num_entities; number++) {
        if (!cl.entities_in_use[number])
            continue;
        client_entity_t& entity = cl.entities[number];
        // An inactive entity gives up its in-use mark here. One whose parent is absent keeps the
        // mark and is merely not shown, so it comes back once the parent does.
        if (!entity.active())
            cl.entities_in_use[number] = false;
        else if (ParentIsPresent(entity))
            CL_AddNetworkEntityToScene(entity);
    }
}

void AddZWProjectiles()
{
    model_t* model = CL_GetModelByIndex(cl.zw_model_spike);
    for (const zw_nail_t& nail : std::span(cl.zw_nail_list).first(cl.zw_nail_count)) {
        // The nails have no lasting render record. Each takes a temporary entity every frame, and
        // the first that finds no room ends the loop.
        render_entity_t* entity = CL_NewTempEntity(0);
        if (!entity)
            return;
        entity->model = model;
        entity->matrix = Matrix4x4_CreateFromOriginAnglesScale(nail.origin, nail.angles);
        CL_UpdateRenderEntity(*entity);
    }
}

// The placement is normalized first, so that a scaled entity does not also scale its light: the
// radius alone sets the size. Without a free light slot the request is dropped.
void AddSceneLight(const matrix4x4_t& placement, float radius, const light_properties_t& properties)
{
    if (rtlight_t* light = Scene().add_temp_light())
        R_RTLight_Update(*light, false, Matrix4x4_Normalize(placement) * Matrix4x4_CreateUniformScale(radius),
                         properties);
}

void AddMuzzleFlash(const client_entity_t& e, const vec3_t& origin)
{
    if (e.muzzle_flash <= 0 || !SceneHasLightRoom())
        return;
    // The light sits up to 18 units ahead of the entity's centre along its forward axis, or where
    // the trace stops. With a wall 10 units ahead it is placed at 10, not behind the surface.
    const vec3_t ahead = origin + Normalized(e.render.matrix.column(0)) * MUZZLE_FLASH_REACH;
    matrix4x4_t placement = e.render.matrix;
    Matrix4x4_SetOrigin(placement, CL_TraceLine(origin, ahead, MUZZLE_FLASH_TRACE_MASK).endpos);
    light_properties_t properties;
    // The flash value is also the brightness, so the light dims as the value runs down: 0.5 gives
    // a colour of 2 in each channel.
    properties.color = vec3_t::all(e.muzzle_flash * 4);
    AddSceneLight(placement, 150, properties);
}

struct effect_light_t {
    vec3_t color{};
    float radius = 0;
    int trail = EFFECT_NONE;
};

// Colours add up while the radius goes by the strongest bit. EF_DIMLIGHT with EF_RED gives {3,
// 1.65, 1.65} at radius 200, and adding EF_BRIGHTLIGHT raises the radius to 400. Flame and
// stardust are not part of the result: their lights are spawned here directly.
effect_light_t LightOfEffects(const render_entity_t& render, const vec3_t& origin)
{
    effect_light_t light;
    const uint32_t effects = render.effects;
    if ((effects & EF_BRIGHTFIELD) && gamemode == GAME_VAELIX)
        light.trail = EFFECT_TR_VAELIXPLASMA;
    if (effects & EF_BRIGHTLIGHT)
        light.color += vec3_t::all(3);
    if (effects & EF_DIMLIGHT)
        light.color += vec3_t::all(1.5f);
    if (effects & EF_RED)
        light.color += {1.5f, 0.15f, 0.15f};
    if (effects & EF_BLUE)
        light.color += {0.15f, 0.15f, 1.5f};
    light.radius = effects & EF_BRIGHTLIGHT ? 400 : effects & (EF_DIMLIGHT | EF_RED | EF_BLUE) ? 200 : 0;
    for (const auto& [bit, effect] : {std::pair{EF_FLAME, EFFECT_EF_FLAME}, {EF_STARDUST, EFFECT_EF_STARDUST}}) {
        // Only the light half is asked for, with no time elapsed. The particle half of the same
        // effects comes from SpawnEffectParticles in the update.
        if (effects & bit)
            CL_ParticleTrail(effect, 0, origin, origin, {}, nullptr, 0, effect_half_t::lights);
    }
    return light;
}

void AddGlow(const entity_state_t& state, effect_light_t& light)
{
    if (!state.glowsize)
        return;
    // A glow can widen the light but not shrink it: a glowsize of 60 asks for 240, which beats a
    // dim light's 200 and loses to a bright light's 400. Its palette colour is added to what the
    // effects gave.
    light.radius = std::max(light.radius, state.glowsize * 4.0f);
    const rgb_t color = palette_rgb[state.glowcolor];
    light.color += vec3_t{float(color.r), float(color.g), float(color.b)} / 255.0f;
}

// The light that the state asks for, in full.
void AddStateLight(const client_entity_t& e)
{
    const entity_state_t& state = e.current_state;
    light_properties_t properties;
    // 256 stands for full brightness in a channel, so {512, 256, 0} becomes {2, 1, 0}. All zeros
    // mean that no colour was given and make the light white, not dark.
    properties.color = vec3_t{float(state.light[0]), float(state.light[1]), float(state.light[2])} / 256.0f;
    if (IsZero(properties.color))
        properties.color = {1, 1, 1};
    // A zero radius counts as not set and becomes 350.
    const float radius = state.light[3] ? state.light[3] : 350;
    properties.style = state.lightstyle;
    // For such a light the skin number picks the cubemap: skin 3 names "cubemaps/3", and skin 0
    // leaves the name empty.
    if (state.skin)
        properties.cubemapname.appendf("cubemaps/%i", state.skin);
    properties.shadow = !(state.lightpflags & PFLAGS_NOSHADOW);
    properties.corona = state.lightpflags & PFLAGS_CORONA ? 1 : 0;
    AddSceneLight(e.render.matrix, radius, properties);
}

void AddEntityLight(const client_entity_t& e, const effect_light_t& light)
{
    if (!SceneHasLightRoom())
        return;
    // A light described by the state replaces the one gathered from effects and glow; the two are
    // not added. The view model is barred from the second kind only.
    if (e.current_state.lightpflags & PFLAGS_FULLDYNAMIC) {
        AddStateLight(e);
    } else if (light.radius > 0 && !IsZero(light.color) && !(e.render.flags & RENDER_VIEWMODEL)) {
        light_properties_t properties;
        properties.color = light.color;
        properties.corona = 1;
        AddSceneLight(e.render.matrix, light.radius, properties);
    }
}

} // namespace

// The caller must test for null, then set model and matrix and call CL_UpdateRenderEntity, because
// the entity is in the scene from this moment on.
render_entity_t* CL_NewTempEntity(double shader_time)
{
    render_entity_t* entity = Scene().add_temp_entity();
    if (entity)
        entity->shader_time = shader_time;
    return entity;
}

void CL_AddNetworkEntityToScene(client_entity_t& e)
{
    render_entity_t& render = e.render;
    const vec3_t origin = CL_EntityCenter(render);
    effect_light_t light;
    if (render.effects & (EF_BRIGHTFIELD | EF_BRIGHTLIGHT | EF_DIMLIGHT | EF_BLUE | EF_RED | EF_FLAME | EF_STARDUST))
        light = LightOfEffects(render, origin);
    AddMuzzleFlash(e, origin);
    // The model's trail takes the place of the one from the effects, and RENDER_GLOWTRAIL below
    // takes the place of both. CL_UpdateNetworkEntityTrail chooses in the same order for the
    // particles, so a change here belongs there too, or light and particles would come from
    // different trails.
    if (render.model && render.effects && !(render.flags & RENDER_VIEWMODEL))
        light.trail = CL_ModelTrailEffect(render, light.trail);
    AddGlow(e.current_state, light);
    AddEntityLight(e, light);
    if (render.flags & RENDER_GLOWTRAIL)
        light.trail = EFFECT_TR_GLOWTRAIL;
    if (light.trail != EFFECT_NONE)
        CL_ParticleTrail(light.trail, 0, origin, origin, {}, nullptr, e.current_state.glowcolor, effect_half_t::lights);
    // An entity without a model or with EF_NODRAW has still given its lights above; only its
    // drawing is skipped.
    if (render.model && !(render.effects & EF_NODRAW))
        Scene().add_entity(render);
}

void CL_AddEntitiesToScene(int mask)
{
    AddWorld();
    AddStaticEntities();
    CL_RelinkBeams();
    CL_RelinkEffects();
    if (mask & SCENE_NETWORK_ENTITIES)
        AddNetworkEntities();
    if ((mask & SCENE_VIEW_MODEL) && cl.view_model_entity.active() && ParentIsPresent(cl.view_model_entity))
        CL_AddNetworkEntityToScene(cl.view_model_entity);
    if (mask & SCENE_NETWORK_ENTITIES)
        AddZWProjectiles();
    V_CalcViewBlend();
}

std::pair<float, uint16_t> CL_LightStyleValues(std::string_view map, float t)
{
    if (map.empty())
        return {1.0f, 256};
    if (map[0] == '=') {
        // A "nan" or "inf" from the server would make every light of the style, and a map's own lighting, no number
        // at all (an infinite light times a colour's zero is none); each counts as any other word that is no number.
        float value = std::strtof(fixed_string_t<MAX_STYLESTRING>(map.substr(1)).c_str(), nullptr);
        if (!std::isfinite(value))
            value = 0;
        return {value, SaturateToInt<uint16_t>(value)};
    }
    // The step is folded into the map before it becomes an integer, so that a clock run far on by a huge frame time
    // still names a letter; a clock that is not a finite number stands at the first.
    const int length = static_cast<int>(map.size());
    const double step = std::floor(static_cast<double>(t));
    const int n = SaturateToInt(std::fmod(step, length));
    const float g = std::isfinite(t) ? static_cast<float>(t - step) : 0;
    // C++ keeps the sign of the dividend in a remainder, so the length is added and the remainder
    // taken again. For "am", index -1 gives 1, the last letter, which lets the blend at step 0
    // start from the end of the map.
    const auto at = [&](int i) { return map[((i % length) + length) % length] - 'a'; };
    const int a = at(n - 1), b = at(n);
    // The blend runs from the previous letter to the current one, which is reached in full only as
    // the step ends. For "am" at t = 0.25, a is 12 and b is 0, so v is 9 and the real-time value
    // is 198 / 256, about 0.77.
    const float v = a * (1 - g) + b * g;
    // A letter before "a" is no light, rather than a negative one that would wrap round to the brightest.
    const float value = r_lerplightstyles ? v * 22 : static_cast<float>(b * 22);
    return {v * 22 / 256, SaturateToInt<uint16_t>(value)};
}

void CL_AddLightsToScene()
{
    if (r_dynamic)
        CL_RelinkLightFlashes();
    render_scene_t& scene = Scene();
    // Style maps advance ten letters a second.
    const float t = static_cast<float>(cl.time * 10);
    // Bounded by both the styles received and the room in the scene's arrays; entries past the
    // received ones are left as they were.
    for (size_t i = 0; i < std::min<size_t>(cl.lightstyle.size(), MAX_SCENE_LIGHTSTYLES); i++)
        std::tie(scene.rtlightstyle_values[i], scene.lightstyle_values[i]) = CL_LightStyleValues(cl.lightstyle[i], t);
}
