/*
 * Draws surfaces that share a material, choosing the render path, the passes and whether depth is
 * written. Surfaces go through R_DrawTextureSurfaceList at once, or wait in the transparent queue
 * as indices until R_DrawSurface_TransparentCallback sets their entity up again and takes the same
 * way. Custom meshes are wrapped in a temporary surface to get there too. r_batch carries the
 * entity, the material and the choice of lightmaps throughout, so these have to be right before
 * anything is drawn.
 */
#include "render/surfaces/draw_list.h"

#include "models/model.h"
#include "platform/vid.h"
#include "render/backend/state.h"
#include "render/cvars/debug.h"
#include "render/cvars/scene.h"
#include "render/effects/sky.h"
#include "render/entity.h"
#include "render/shaders/setup.h"
#include "render/surfaces/entity_setup.h"
#include "render/surfaces/fixed_function.h"
#include "render/surfaces/runs.h"

namespace {

void SetupShader(shader_pass_t pass, bool write_depth, bool lightmaps_per_draw = false)
{
    GL_DepthMask(write_depth);
    R_SetupShader_Surface({}, pass, {.specular = r_batch.texture->specular_scale}, lightmaps_per_draw);
}

void R_DrawTextureSurfaceList_Shader(surface_list_t surfaces, bool write_depth, bool prepass)
{
    if (R_MaterialIsHiddenInWaterView())
        return;

    R_Surf_PrepareBatch(NEED_TANGENTS, surfaces);
    if (prepass) {
        // The deferred lights find each pixel's place from this depth, so it is kept whole even for the surfaces that
        // the eye's own picture squeezes to the front; the geometry has a depth buffer of its own.
        GL_DepthRange(0, 1);
        SetupShader(SHADERPASS_DEFERREDGEOMETRY, true);
        R_Surf_DrawBatch(surfaces);
        return;
    }

    const bool has_background = R_MaterialHas(MATERIALS_WITH_BACKGROUND);
    // Both ways of drawing surface by surface bind each one's lightmap before it is drawn.
    if (has_background) {
        // This pass writes depth even when `write_depth` is false, and the base pass then leaves
        // depth alone.
        SetupShader(SHADERPASS_BACKGROUND, true, true);
        GL_Color(1, 1, 1, 1);
        R_Surf_DrawWithWaterPlanes(surfaces);
    }

    const bool reflection = R_MaterialHas(MATERIAL_REFLECTION);
    // The list is split by lightmap only where lightmaps are in use and the material is not
    // fullbright; otherwise it goes out as one batch. Reflection rules that out, since each
    // surface needs the views of its own water plane.
    const bool batched = !reflection && r_batch.use_lightmap_texture && !R_MaterialHas(MATERIAL_FULLBRIGHT);
    SetupShader(SHADERPASS_BASE, write_depth && !has_background && !R_MaterialHas(MATERIAL_BLENDED),
                reflection || batched);
    if (reflection)
        R_Surf_DrawWithWaterPlanes(surfaces);
    else if (batched)
        R_Surf_DrawBatchedSurfaces(surfaces);
    else
        R_Surf_DrawBatch(surfaces);
}

// The sky polygons of Z1BSP maps hide what lies beyond them, unless the eye is outside the map.
bool SkyIsMasked()
{
    const model_t* world = r_refresh.scene.world_model;
    return world && world->type == MODEL_Z1BSP && r_z1bsp_skymasking && !r_refresh.view_cache.world_no_vis;
}

// So that a model that has faded does not show its own far side.
void MaskDepthFirst(surface_list_t surfaces)
{
    bool begun = false;
    R_Surf_ForEachMaterial(surfaces, false, [&](surface_list_t run) {
        if (!R_MaterialHas(MATERIAL_DEPTHFIRST))
            return;
        // The state is set at the first run that needs it, so nothing is touched when no material
        // asks for depth first.
        if (!std::exchange(begun, true))
            R_Surf_BeginDepthOnly();
        R_DrawTextureSurfaceList_Plain(run);
    });
    if (begun)
        R_Surf_EndDepthOnly();
}

} // namespace

void R_DrawTextureSurfaceList(surface_list_t surfaces, bool write_depth, bool prepass)
{
    R_Surf_SetupDepthAndCulling();
    if (r_showsurfaces.integer == SHOWSURFACES_FLAT && !prepass && !R_MaterialHas(MATERIAL_SKY))
        R_DrawTextureSurfaceList_FlatColor(surfaces, write_depth);
    else if (vid.glpath == GLPATH_20)
        R_DrawTextureSurfaceList_Shader(surfaces, write_depth, prepass);
    else if (vid.glpath == GLPATH_13)
        R_DrawTextureSurfaceList_Combine(surfaces, write_depth);
    else
        R_DrawTextureSurfaceList_TwoPass(surfaces, write_depth);
    GL_CheckError();
}

void R_DrawTextureSurfaceList_Sky(surface_list_t surfaces)
{
    // Noted before the mask is considered, because the sky is wanted even where its polygons hide
    // nothing.
    r_sky_seen = true;
    if (!SkyIsMasked())
        return;

    // With a sky, only depth is laid down, which hides what lies beyond and leaves the colours
    // alone. Without one, the polygons themselves are filled in.
    if (r_sky_enabled) {
        R_Surf_BeginDepthOnly();
        R_DrawTextureSurfaceList_Plain(surfaces);
        R_Surf_EndDepthOnly();
    } else {
        // The fog's colour outlives the fog, which leaves it as it was.
        R_Surf_SetupSolidColor(Vec4(r_refresh.fog_enabled ? r_refresh.fog_color : vec3_t{}, 1));
        R_DrawTextureSurfaceList_Plain(surfaces);
        GL_Color(1, 1, 1, 1);
    }
}

void R_Surf_SetupSolidColor(const vec4_t& color)
{
    R_Surf_SetupUntextured();
    GL_BlendFunc(GL_ONE, GL_ZERO);
    GL_DepthMask(true);
    GL_Color(color);
}

void R_Surf_BeginDepthOnly()
{
    R_Surf_SetupSolidColor({1, 1, 1, 1});
    R_SetupShader_DepthOrShadow();
    GL_ColorMask(false, false, false, false);
}

// Puts back the colour mask alone: depth writing and the blend function stay as
// R_Surf_BeginDepthOnly set them until the next setup. The view's mask has no alpha, which is
// simply opened.
void R_Surf_EndDepthOnly()
{
    const auto [red, green, blue] = r_refresh.view.color_mask;
    GL_ColorMask(red, green, blue, true);
}

void R_DrawTextureSurfaceList_Plain(surface_list_t surfaces)
{
    R_Surf_SetupDepthAndCulling();
    R_Surf_PrepareBatch(NEED_POSITIONS, surfaces);
    R_Surf_DrawBatch(surfaces);
}

void R_Surf_QueueTransparent(surface_list_t surfaces, meshqueue_callback_t callback)
{
    const render_view_t& view = r_refresh.view;
    const vec3_t offset = view.forward * r_batch.entity->transparent_offset;
    for (const model_surface_t* surface : surfaces) {
        // The place to sort by is the middle of the surface's bounds in the world, moved along the
        // view by the entity's offset: 8 puts it 8 units farther on. Without a depth test it is
        // the eye itself, at distance zero.
        const vec3_t center = R_MaterialHas(MATERIAL_NODEPTHTEST)
                                  ? view.origin
                                  : Matrix4x4_Transform(r_batch.matrix, surface->bounds.center()) + offset;
        // The callback looks the surfaces up again by index, so each one must lie in
        // r_batch.model_surfaces.
        const auto index = static_cast<int>(surface - r_batch.model_surfaces);
        R_MeshQueue_AddTransparent(center, callback, r_batch.entity, index, r_batch.rtlight);
    }
}

void R_DrawSurface_TransparentCallback(const render_entity_t* entity, const rtlight_t*,
                                       std::span<const int> surface_numbers)
{
    // r_batch may have served other entities since the surfaces were queued, so it is filled in
    // anew.
    R_Surf_SetEntity(*entity, R_Surf_ShadingNeeds());
    const surface_list_t surfaces = R_Surf_List(surface_numbers);
    if (r_transparentdepthmasking)
        MaskDepthFirst(surfaces);
    R_Surf_ForEachMaterial(surfaces, true, [](surface_list_t run) { R_DrawTextureSurfaceList(run, false); });
    r_batch.entity = nullptr;
    GL_AlphaTest(false);
}

void R_DrawCustomSurface(skin_frame_t* skin, const matrix4x4_t& texmatrix, int material_flags, mesh_range_t range,
                         bool write_depth, bool prepass)
{
    // One texture_t serves all calls, so what is not set here stays from the call before. The
    // flags have to be in place before R_GetCurrentTexture fills in the current fields.
    static texture_t texture;
    texture.set_skin_frame(skin);
    texture.base_material_flags = material_flags | MATERIAL_WALL | MATERIAL_CUSTOMSURFACE;
    texture.current_texmatrix = texmatrix;
    R_DrawCustomSurfaceTexture(R_GetCurrentTexture(&texture), range, write_depth, prepass);
}

void R_DrawCustomSurfaceTexture(texture_t* texture, mesh_range_t range, bool write_depth, bool prepass)
{
    // Lives only as long as this call and lies outside model_surfaces, so it has to be drawn at
    // once and cannot be queued.
    model_surface_t surface;
    surface.texture = texture;
    surface.first_vertex = range.first_vertex;
    surface.vertex_count = range.vertex_count;
    surface.first_triangle = range.first_triangle;
    surface.triangle_count = range.triangle_count;
    const model_surface_t* list[] = {&surface};

    r_batch.texture = texture;
    r_batch.use_lightmap_texture = false;
    R_DrawTextureSurfaceList(list, write_depth, prepass);
    GL_AlphaTest(false);
}
