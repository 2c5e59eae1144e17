/*
 * Keeps constant tables of function pointers and picks one by the model's type, so that a pass can
 * call through it without knowing that type. The tables for maps start as a copy of the one for
 * meshes and add what only maps have. The reference handed out is to static data, so it stays
 * valid.
 */
#include "render/surfaces/model_ops.h"

#include "models/model.h"
#include "render/effects/sprite.h"
#include "render/surfaces/passes.h"

namespace {

constexpr model_draw_ops_t mesh_ops{
    .Draw = R_Z1BSP_Draw,
    .DrawDepth = R_Z1BSP_DrawDepth,
    .DrawDebug = R_Z1BSP_DrawDebug,
    .DrawPrepass = R_Z1BSP_DrawPrepass,
    .CompileShadowVolume = R_Z1BSP_CompileShadowVolume,
    .DrawShadowVolume = R_Z1BSP_DrawShadowVolume,
    .CompileShadowMap = R_Z1BSP_CompileShadowMap,
    .DrawShadowMap = R_Z1BSP_DrawShadowMap,
    .DrawLight = R_Z1BSP_DrawLight,
};

constexpr model_draw_ops_t MapOps(bool sky, bool water_planes)
{
    model_draw_ops_t ops = mesh_ops;
    ops.GetLightInfo = GetLightInfo;
    ops.DrawSky = sky ? R_Z1BSP_DrawSky : nullptr;
    ops.DrawAddWaterPlanes = water_planes ? R_Z1BSP_DrawAddWaterPlanes : nullptr;
    return ops;
}

// The first index is sky and the second water planes, as R_ModelDrawOps indexes it: a map with sky
// but no water planes gets map_ops[1][0], where DrawAddWaterPlanes is null.
constexpr model_draw_ops_t map_ops[2][2] = {{MapOps(false, false), MapOps(false, true)},
                                            {MapOps(true, false), MapOps(true, true)}};
constexpr model_draw_ops_t sprite_ops{.Draw = R_Sprite_Draw};
// Having a pass, it is spared the placeholder of models that are missing.
constexpr model_draw_ops_t null_model_ops{.Draw = [](const render_entity_t&) {}};
constexpr model_draw_ops_t no_ops{};

} // namespace

const model_draw_ops_t& R_ModelDrawOps(const model_t* model)
{
    // A null model counts as MODEL_NONE, so nothing is read through it.
    switch (model ? model->type : MODEL_NONE) {
    case MODEL_Z1BSP:
    case MODEL_Z2BSP:
    case MODEL_Z3BSP:
    case MODEL_OBJ: return map_ops[model->has_sky][model->has_water_planes];
    case MODEL_MESH: return mesh_ops;
    case MODEL_SPRITE: return sprite_ops;
    case MODEL_NULL: return null_model_ops;
    case MODEL_NONE: break;
    }
    return no_ops;
}
