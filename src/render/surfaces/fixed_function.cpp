/*
 * Draws a run of surfaces that share the material in r_batch.texture, using texture units, vertex
 * colours and blending alone. The combined and two-pass entry points hand DrawLayers a function
 * for one layer; DrawLayers prepares the vertices once, then sets depth writes and blending before
 * each layer, whose function loads the units and picks a lit, unlit or fog pass. Passes share
 * r_batch.pass_color: an array there gives each vertex its colour, null leaves one constant
 * colour. It outlasts a pass, so each pass sets it anew before drawing. The flat view skips the
 * layers and mixes its own colours.
 */
#include "render/surfaces/fixed_function.h"

#include "core/console.h"
#include "models/bsp.h"
#include "models/model.h"
#include "render/backend/state.h"
#include "render/backend/texture_units.h"
#include "render/cvars/effects.h"
#include "render/effects/fog.h"
#include "render/entity.h"
#include "render/refresh.h"
#include "render/surfaces/draw_batch.h"
#include "render/surfaces/runs.h"
#include "render/textures/builtin.h"
#include "render/textures/skin_frame.h"

#include <algorithm>

namespace {

constexpr vec4_t WHITE{1, 1, 1, 1};

// Makes what `color_of` gives for each vertex's number the colours of the pass.
template <typename ColorOf>
void SetPassColors(surface_list_t surfaces, ColorOf color_of)
{
    R_Surf_ForEachVertex(surfaces, [&](int v) { r_batch.color_work[v] = color_of(v); });
    // Set after the loop, because `color_of` may still read the former stream through
    // r_batch.pass_color.
    r_batch.pass_color = r_batch.color_work.data();
}

// Half the model's light, as in a lightmap, times `color`. Returns the colour that has yet to be applied.
vec4_t R_Surf_ComputeModelLightColors(surface_list_t surfaces, const vec4_t& color, float intensity)
{
    const vec3_t scale = color.xyz() * (0.5f * intensity);
    const vec3_t ambient = r_batch.light_ambient * scale;
    const vec3_t diffuse = r_batch.light_diffuse * scale;
    // Without diffuse light or normals all vertices would get the same colour, so the array is
    // dropped and the ambient light goes back to the caller as the constant colour.
    if (IsZero(diffuse) || !r_batch.normal) {
        r_batch.pass_color = nullptr;
        return Vec4(ambient, color.w);
    }
    // With ambient 0.4, diffuse 0.8, a white `color` and intensity 1, scaling gives 0.2 and 0.4; a
    // normal at 60 degrees to the light has a dot product of 0.5 and gets 0.2 + 0.4 * 0.5 = 0.4.
    // The clamp at 0 keeps faces turned away at the ambient level instead of darkening them
    // further. `color` is in the array already, hence white as the result.
    SetPassColors(surfaces, [&](int v) {
        return Vec4(ambient + diffuse * std::max(0.0f, Dot(r_batch.normal[v], r_batch.light_direction)), color.w);
    });
    return WHITE;
}

// What the lightmap holds nearest to the vertex, scaled as the lightmap's texels are: a sample of 255 under the normal
// style gives 1, so that a surface lit by its vertices is as bright as one drawn with its lightmap.
vec4_t SampledLight(const z1_lightmapinfo_t* info, int vertex)
{
    vec3_t light{};
    // Each style has a block of its own, so `at` moves on by one block to reach the same spot
    // under the next style. Samples of 100 and 50, both at a style value of 256, add up to 150 /
    // 255, about 0.59. A null `info` gives black, and data that ends early gives the light summed
    // so far.
    size_t at = r_batch.model_lightmap_offsets[vertex];
    for (int i = 0; info && i < MAX_SURFACE_STYLES; i++, at += info->block_size()) {
        if (info->styles[i] == NO_LIGHTSTYLE || at + 3 > info->samples.size())
            break;
        const float scale = r_refresh.scene.lightstyle_values[info->styles[i]] / (255.0f * 256);
        light += vec3_t{float(info->samples[at]), float(info->samples[at + 1]), float(info->samples[at + 2])} * scale;
    }
    return Vec4(light, 1);
}

// A map without it is drawn at full light, as its lightmaps are: a sample of 128 under the normal style, whatever
// samples a surface has.
bool MapHasLight()
{
    const render_entity_t* entity = r_batch.entity;
    return !entity || !entity->model || !entity->model->brush.light_data.empty();
}

// Blended surfaces fade with the fog; the fog layer then adds its colour.
void BindPassColors(surface_list_t surfaces, const vec4_t& color)
{
    if (r_refresh.fog_enabled && R_MaterialHas(MATERIAL_BLENDED))
        R_Surf_ApplyFogToList(surfaces);
    // GL ignores the constant colour while a colour array is on, so `color` has to be multiplied
    // in. The stream may already be color_work, which is then changed in place: that holds only
    // while each vertex is visited once per call.
    if (r_batch.pass_color && color != WHITE)
        SetPassColors(surfaces, [&](int v) { return r_batch.pass_color[v] * color; });
    R_Mesh_ColorPointer(r_batch.pass_color);
    GL_Color(color);
}

void DrawUnlitPass(surface_list_t surfaces, const vec4_t& color)
{
    r_batch.pass_color = nullptr;
    BindPassColors(surfaces, color);
    R_Surf_DrawBatch(surfaces);
}

void DrawLightmapPass(surface_list_t surfaces, const vec4_t& color)
{
    r_batch.pass_color = nullptr;
    BindPassColors(surfaces, color);
    R_Surf_DrawBatchedSurfaces(surfaces);
}

void R_Surf_DrawVertexShadePass(surface_list_t surfaces, const vec4_t& color)
{
    BindPassColors(surfaces, R_Surf_ComputeModelLightColors(surfaces, color, r_refresh.lightmap_intensity));
    R_Surf_DrawBatch(surfaces);
}

void R_Surf_DrawStyleLightingPass(surface_list_t surfaces, const vec4_t& color)
{
    r_batch.pass_color = r_batch.model_color;
    // The first surface decides for the whole run; model_color serves when there is nothing to
    // sample.
    const bool sampled = surfaces[0]->lightmap_info && r_batch.model_lightmap_offsets;
    if (sampled && !MapHasLight()) {
        SetPassColors(surfaces, [](int) { return Vec4(vec3_t::all(128.0f / 255), 1); });
    } else if (sampled) {
        // One surface at a time, because each has its own lightmap_info; all write to color_work,
        // so the run can still be drawn as one batch.
        for (const model_surface_t* const& surface : surfaces)
            SetPassColors({&surface, 1}, [&](int v) { return SampledLight(surface->lightmap_info, v); });
    }
    BindPassColors(surfaces, color);
    R_Surf_DrawBatch(surfaces);
}

// With `unit_is_free`, unit 0 holds white, which a lightmap may replace.
void DrawLitPass(surface_list_t surfaces, const vec4_t& color, bool unit_is_free)
{
    if (R_MaterialHas(MATERIAL_MODELLIGHT))
        R_Surf_DrawVertexShadePass(surfaces, color);
    else if (r_batch.use_lightmap_texture && unit_is_free)
        DrawLightmapPass(surfaces, color);
    else
        R_Surf_DrawStyleLightingPass(surfaces, color);
}

// The fog amount is the share of the surface that still shows: at 0.25 the layer is laid on with
// 0.75 of its alpha. BindPassColors is passed over, as it could fade the fog itself.
void DrawFogPass(surface_list_t surfaces, const vec4_t& color)
{
    SetPassColors(surfaces,
                  [&](int v) { return Vec4(color.xyz(), color.w * (1 - R_FogAmountAtPoint(r_batch.position[v]))); });
    R_Mesh_ColorPointer(r_batch.pass_color);
    R_Surf_DrawBatch(surfaces);
}

void SetUnit(unsigned unit, render_texture_t* texture, const vertex_stream_t<vec2_t>& coordinates,
             const matrix4x4_t* matrix = nullptr, int rgb_scale = 1)
{
    R_Mesh_TexBind(unit, texture);
    R_Mesh_TexMatrix(unit, matrix);
    R_Mesh_TexCombine(unit, GL_MODULATE, GL_MODULATE, rgb_scale, 1);
    R_Mesh_TexCoordPointer(unit, texture ? coordinates : nullptr);
}

void SetLayerUnit(unsigned unit, const texture_layer_t& layer, int rgb_scale = 1)
{
    SetUnit(unit, layer.texture, r_batch.texcoord, &layer.texmatrix, rgb_scale);
}

void SetLightmapUnit()
{
    SetUnit(0, r_tex_blankwhite, r_batch.model_lmcoord);
}

// With the layer's texture alone, on unit 0.
void DrawSingleTexture(surface_list_t surfaces, const texture_layer_t& layer, const vec4_t& color, int rgb_scale)
{
    SetLayerUnit(0, layer, rgb_scale);
    switch (layer.type) {
    case TEXTURELAYER_LITTEXTURE: DrawLitPass(surfaces, color, false); break;
    case TEXTURELAYER_TEXTURE: DrawUnlitPass(surfaces, color); break;
    case TEXTURELAYER_FOG: DrawFogPass(surfaces, color); break;
    default: Con_Printf("R_DrawTextureSurfaceList: unknown layer type %i\n", int(layer.type));
    }
}

// From here on, only the pixels that passed the alpha test are drawn.
void KeepToAlphaTestedPixels()
{
    // The depth test now passes only where the stored depth is that of the same surface, so pixels
    // cut out by the alpha test stay untouched. DrawLayers puts GL_LEQUAL back.
    if (R_MaterialHas(MATERIAL_ALPHATEST)) {
        GL_AlphaTest(false);
        glDepthFunc(GL_EQUAL);
    }
}

// GL clamps colours to 1, so brighter ones are scaled down and the combiner scales the result up.
void DrawCombinedLayer(surface_list_t surfaces, const texture_layer_t& layer)
{
    // A brightest channel of 3 gives a scale of 4 and is sent as 0.75; 1.5 gives 2 and is also
    // sent as 0.75. Alpha is left alone, as SetUnit keeps its scale at 1.
    const float brightest = std::max({layer.color.x, layer.color.y, layer.color.z});
    const int scale = brightest > 2 ? 4 : brightest > 1 ? 2 : 1;
    const vec4_t color = Vec4(layer.color.xyz() / static_cast<float>(scale), layer.color.w);
    if (layer.type == TEXTURELAYER_LITTEXTURE) {
        SetLightmapUnit();
        // The scale sits on the last unit, after light and texture have been multiplied; on unit 0
        // the light could be clamped before the texture darkens it.
        SetLayerUnit(1, layer, scale);
        DrawLitPass(surfaces, color, true);
    } else {
        // Unit 1 may still hold the texture of a lit layer, which would be multiplied in.
        SetUnit(1, nullptr, nullptr);
        DrawSingleTexture(surfaces, layer, color, scale);
    }
}

// The texture goes first, since it decides the alpha test. The blend of the light doubles their product.
void DrawTwoPassLayer(surface_list_t surfaces, const texture_layer_t& layer)
{
    // The second pass multiplies whatever the frame buffer holds, so a layer that blends with what
    // lies behind it is drawn in one pass and takes its light from the vertices.
    if (layer.type != TEXTURELAYER_LITTEXTURE || layer.blendfunc != blendfunc_t{}) {
        DrawSingleTexture(surfaces, layer, layer.color, 1);
        return;
    }
    SetLayerUnit(0, layer);
    // Halved here because the second blend doubles: source * destination + destination * source.
    // With a colour of 1.5 and a light of 0.5, this pass draws 0.75 of the texture and the next
    // leaves 2 * 0.5 * 0.75 = 0.75, which is 1.5 * 0.5.
    DrawUnlitPass(surfaces, Vec4(layer.color.xyz() * 0.5f, layer.color.w));

    KeepToAlphaTestedPixels();
    GL_BlendFunc(GL_DST_COLOR, GL_SRC_COLOR);
    SetLightmapUnit();
    DrawLitPass(surfaces, WHITE, true);
}

void DrawLayers(surface_list_t surfaces, bool write_depth, void (*draw)(surface_list_t, const texture_layer_t&))
{
    const texture_t& texture = *r_batch.texture;
    // Once for all layers; normals are asked for because a lit layer may take the model's light.
    R_Surf_PrepareBatch(NEED_NORMALS, surfaces);
    GL_AlphaTest(R_MaterialHas(MATERIAL_ALPHATEST));
    for (const texture_layer_t& layer : std::span(texture.layers).first(texture.layer_count)) {
        GL_DepthMask(layer.depthmask && write_depth);
        GL_BlendFunc(layer.blendfunc.source, layer.blendfunc.destination);
        draw(surfaces, layer);
        KeepToAlphaTestedPixels();
    }
    if (R_MaterialHas(MATERIAL_ALPHATEST)) {
        glDepthFunc(GL_LEQUAL);
        GL_CheckError();
    }
}

// `texture` must be the one in r_batch, from which the material tests and the pants and shirt
// colours are read. Without a skin frame the colour is magenta.
vec4_t AverageColor(const texture_t& texture)
{
    vec4_t color{1, 0, 1, 1};
    if (texture.current_skin_frame)
        color = texture.current_skin_frame->avg_color * vec4_t{1, 1, 1, texture.current_alpha};
    if (texture.pants_texture || texture.shirt_texture)
        color = Vec4((r_batch.pants_color * 0.3f + r_batch.shirt_color * 0.7f) * 0.5f, color.w);
    const float opacity = R_MaterialHas(MATERIAL_WATERALPHA) ? r_wateralpha.value : 1;
    // The factor 2 makes up for light kept at half: a light of 0.5 gives the average colour itself
    // when the colour scale is 1.
    return Vec4(color.xyz() * (2 * r_refresh.view.color_scale), color.w * opacity);
}

// Without a texture, blending stands in for the alpha test. Nothing for an opaque surface.
std::optional<blendfunc_t> FlatBlend(float alpha)
{
    constexpr blendfunc_t over{BLEND_SRC_ALPHA, BLEND_ONE_MINUS_SRC_ALPHA};
    // At alpha 1 this flag settles nothing and the later tests decide; if none holds, the surface
    // is drawn opaque and may write depth.
    if (R_MaterialHas(MATERIAL_ALPHABLEND) && alpha != 1)
        return over;
    if (R_MaterialHas(MATERIAL_ADDITIVE))
        return blendfunc_t{BLEND_ONE, BLEND_ONE};
    if (R_MaterialHas(MATERIAL_ALPHATEST))
        return over;
    if (R_MaterialHas(MATERIAL_CUSTOMBLEND))
        return r_batch.texture->custom_blendfunc;
    return std::nullopt;
}

} // namespace

void R_DrawTextureSurfaceList_Combine(surface_list_t surfaces, bool write_depth)
{
    DrawLayers(surfaces, write_depth, DrawCombinedLayer);
}

void R_DrawTextureSurfaceList_TwoPass(surface_list_t surfaces, bool write_depth)
{
    DrawLayers(surfaces, write_depth, DrawTwoPassLayer);
}

void R_DrawTextureSurfaceList_FlatColor(surface_list_t surfaces, bool write_depth)
{
    const vec4_t average = AverageColor(*r_batch.texture);
    const std::optional<blendfunc_t> blending = FlatBlend(average.w);
    const blendfunc_t blend = blending.value_or(blendfunc_t{});
    R_Surf_SetupUntextured();
    GL_BlendFunc(blend.source, blend.destination);
    GL_DepthMask(write_depth && !blending);

    const bool model_light = R_MaterialHas(MATERIAL_MODELLIGHT);
    R_Surf_PrepareBatch(R_VertexNeeds(model_light, false), surfaces);
    r_batch.pass_color = R_MaterialHas(MATERIAL_FULLBRIGHT) ? nullptr : r_batch.model_color;
    if (model_light)
        R_Surf_ComputeModelLightColors(surfaces, WHITE, 1);

    // The loop may write to the very array it reads, one vertex at a time. Ambient light has an
    // alpha of 0, so it brightens without changing the opacity.
    const vertex_stream_t<vec4_t> lights = r_batch.pass_color;
    const vec4_t ambient = Vec4(vec3_t::all(r_refresh.scene.ambient), 0);
    SetPassColors(surfaces, [&](int v) {
        const vec4_t color = ((lights ? lights[v] : vec4_t{0.5f, 0.5f, 0.5f, 1}) + ambient) * average;
        if (!r_refresh.fog_enabled)
            return color;
        // No fog layer follows in this view, so the fog is mixed in here: an amount of 1 keeps the
        // surface's colour, 0 leaves the fog's.
        return Vec4(Lerp(r_refresh.fog_color, color.xyz(), R_FogAmountAtPoint(r_batch.position[v])), color.w);
    });
    R_Mesh_ColorPointer(r_batch.pass_color);
    R_Surf_DrawBatch(surfaces);
}
