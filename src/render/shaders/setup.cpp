/*
 * Chooses the shader for what is about to be drawn and gives it its arrays, blending, uniforms and
 * textures. For a surface, the pass, the material flags in r_batch and the settings give a mode
 * and a set of features; R_Shader_SetPermutation makes that program current, and the setters after
 * it fill it in. They set values without asking which features were chosen, since a uniform or
 * sampler that the program does not read is skipped. The batch, its texture and, for a light's
 * pass, its light have to be in place beforehand. Generic drawing also serves the older GL paths,
 * on which texture units take the place of programs.
 */
#include "render/shaders/setup.h"

#include "core/text/string.h"
#include "lighting/rtlight.h"
#include "lighting/shading_state.h"
#include "models/model.h"
#include "platform/vid.h"
#include "render/backend/state.h"
#include "render/backend/texture_units.h"
#include "render/batch.h"
#include "render/cvars/debug.h"
#include "render/cvars/effects.h"
#include "render/cvars/shading.h"
#include "render/entity.h"
#include "render/refresh.h"
#include "render/shaders/programs.h"
#include "render/textures/builtin.h"
#include "render/water_state.h"

#include <cmath>

namespace {

using enum sampler_t;
using uniform = uniform_t;

struct shader_choice_t {
    shader_mode_t mode;
    // Zero by default, so that {MODE_WATER} asks for the bare mode.
    uint32_t features = 0;
};

// A function evaluates both arguments, so the features are worked out even when the condition is
// false and must be valid to compute then.
constexpr uint32_t When(bool condition, uint32_t features)
{
    return condition ? features : 0;
}

bool MaterialHas(int flag)
{
    // With several flags combined, one of them is enough.
    return r_batch.texture->current_material_flags & flag;
}

uint32_t GenericFeatures(bool first, bool second, GLenum texture_mode)
{
    // The generic mode uses feature bits to tell how its two textures combine. The first one alone
    // sets USECOLORMAPPING; a second one sets USESPECULAR and a bit for its texture mode. For
    // example, two textures with GL_ADD give USEDIFFUSE, USESPECULAR and USEGLOW.
    const uint32_t features = When(first, USEDIFFUSE) | When(r_shadow_glossexact.integer, USEEXACTSPECULARMATH);
    if (!second)
        return features | USECOLORMAPPING;
    return features | USESPECULAR | When(texture_mode == GL_MODULATE, USECOLORMAPPING) |
           When(texture_mode == GL_ADD, USEGLOW) | When(texture_mode == GL_DECAL, USEVERTEXTEXTUREBLEND);
}

uint32_t OffsetMappingFeatures()
{
    const offset_mapping_t kind = r_batch.texture->offset_mapping;
    // The setting turns offset mapping off for all materials, but when it is on a material can
    // still decline.
    if (!r_glsl_offsetmapping || kind == offset_mapping_t::OFF)
        return 0;
    // A material that asks for relief mapping gets it whatever the relief setting is; one with the
    // default follows that setting, and other kinds get the plain form.
    const bool relief =
        kind == offset_mapping_t::RELIEF || (kind == offset_mapping_t::DEFAULT && r_glsl_offsetmapping_reliefmapping);
    return USEOFFSETMAPPING | When(relief, USEOFFSETMAPPING_RELIEFMAPPING);
}

uint32_t GeometryFeatures()
{
    return OffsetMappingFeatures() | When(MaterialHas(MATERIAL_VERTEXTEXTUREBLEND), USEVERTEXTEXTUREBLEND);
}

uint32_t FogFeature()
{
    if (!r_refresh.fog_enabled)
        return 0;
    // The three kinds of fog exclude each other, and a height texture goes before the side of the
    // plane that the view is on.
    if (r_refresh.fog_height_texture)
        return USEFOGHEIGHTTEXTURE;
    return r_refresh.fog_plane_view_above ? USEFOGOUTSIDE : USEFOGINSIDE;
}

// What the base pass and the passes of lights have in common.
uint32_t MaterialFeatures()
{
    const uint32_t features = GeometryFeatures() | FogFeature();
    // The second texture set takes the units of the player colours and the reflection cube.
    if (features & USEVERTEXTEXTUREBLEND)
        return features;
    return features | When(r_batch.texture->colormapping, USECOLORMAPPING) |
           When(r_batch.texture->reflect_cube_texture, USEREFLECTCUBE);
}

uint32_t SpecularFeatures(float scale)
{
    // Specular light brings USEDIFFUSE along, even for a light whose diffuse scale is 0. A scale
    // of zero or below gives no features.
    return When(scale > 0, USEDIFFUSE | USESPECULAR | When(r_shadow_glossexact.integer, USEEXACTSPECULARMATH));
}

uint32_t ShadowMapFeatures()
{
    const shadow_map_state_t& map = r_shading.shadow_map;
    // Indexed by the shadow map mode. The lookup happens for stencil shadows too, as When
    // evaluates its arguments, so that mode needs its entry of 0.
    constexpr uint32_t kinds[] = {0, USESHADOWMAP2D, USESHADOWMAPRECT, USESHADOWMAPCUBE};
    // A pcf of 1 gives USESHADOWMAPPCF and 2 or more gives USESHADOWMAPPCF2, never both, since the
    // two define the same macro.
    return When(map.mode != SHADOWMODE_STENCIL, kinds[map.mode] | When(map.compare_sampler, USESHADOWSAMPLER) |
                                                    When(map.pcf == 1, USESHADOWMAPPCF) |
                                                    When(map.pcf > 1, USESHADOWMAPPCF2));
}

uint32_t LightFeatures(const rtlight_t& light, float diffuse_scale, float specular_scale)
{
    const shadow_map_state_t& map = r_shading.shadow_map;
    const bool is_atlas = map.mode == SHADOWMODE_MAP2D || map.mode == SHADOWMODE_MAPRECT;
    // A white cube map would filter nothing, so it is treated like none and saves a permutation.
    // While the shadow map is the orthographic one for models, the light's pass does not read it.
    return When(light.currentcubemap && light.currentcubemap != r_tex_whitecube, USECUBEFILTER) |
           When(diffuse_scale > 0, USEDIFFUSE) | SpecularFeatures(specular_scale) |
           When(!map.ortho, ShadowMapFeatures() | When(is_atlas && map.vsdct, USESHADOWMAPVSDCT));
}

uint32_t BaseFeatures()
{
    const uint32_t features = MaterialFeatures();
    // The glow is left out while gl_lightmaps is on.
    const bool glows = r_batch.texture->glow_texture && r_hdr_glowintensity.value > 0 && !gl_lightmaps;
    // The orthographic map shadows models in the base pass, except for entities that are flagged
    // not to receive it.
    const bool shadowed = r_shading.shadow_map.ortho && !(r_batch.entity_flags & RENDER_NOSELFSHADOW);
    // The reflection shares its unit with the shirt and the second glow texture.
    const bool unit_taken = (features & USECOLORMAPPING) || (glows && (features & USEVERTEXTEXTUREBLEND));
    // Reflection gives way when its unit is taken: a surface with player colours, or one with two
    // glow textures, is drawn without it.
    return features | When(glows, USEGLOW) | When(shadowed, USESHADOWMAPORTHO | ShadowMapFeatures()) |
           When(MaterialHas(MATERIAL_REFLECTION) && !unit_taken, USEREFLECTION);
}

shader_mode_t LightmapMode()
{
    const model_t* world = r_refresh.scene.world_model;
    // Needs a world that was loaded with directions for its lightmaps, and a surface that uses its
    // lightmap. The menu's scene has no world, hence the test for null.
    if (r_glsl_deluxemapping.integer >= 1 && r_batch.use_lightmap_texture && world && world->brush.deluxemapping)
        return world->brush.deluxemapping_modelspace ? MODE_LIGHTDIRECTIONMAP_MODELSPACE
                                                     : MODE_LIGHTDIRECTIONMAP_TANGENTSPACE;
    // From 2 on, the setting forces the tangent space mode on surfaces that the test above turned
    // down, so this has to come after it.
    if (r_glsl_deluxemapping.integer >= 2)
        return MODE_LIGHTDIRECTIONMAP_TANGENTSPACE;
    return r_batch.use_lightmap_texture ? MODE_LIGHTMAP : MODE_VERTEXCOLOR;
}

bool HasDeluxemap(shader_mode_t mode)
{
    return mode == MODE_LIGHTDIRECTIONMAP_MODELSPACE || mode == MODE_LIGHTDIRECTIONMAP_TANGENTSPACE;
}

shader_choice_t ChooseBaseShader(float specular_scale)
{
    // The order of the tests is the order of precedence: a material with both the fullbright and a
    // model light flag is drawn fullbright. It returns before the deferred light is added, which
    // it therefore never reads.
    if (MaterialHas(MATERIAL_FULLBRIGHT))
        return {MODE_FLATCOLOR, BaseFeatures()};

    const uint32_t lit =
        BaseFeatures() | When(r_shading.prepass.active && !MaterialHas(MATERIAL_BLENDED), USEDEFERREDLIGHTMAP);
    // Holds USEDIFFUSE in any case, and the specular features when the scale is above 0.
    const uint32_t directional = USEDIFFUSE | SpecularFeatures(specular_scale);
    if (MaterialHas(MATERIAL_MODELLIGHT_DIRECTIONAL))
        return {MODE_LIGHTDIRECTION, lit | directional};
    // The same mode as above without the directional features, for model light that has no
    // direction to shade by.
    if (MaterialHas(MATERIAL_MODELLIGHT))
        return {MODE_LIGHTDIRECTION, lit};
    const shader_mode_t mode = LightmapMode();
    // Plain lightmaps and vertex colours store no direction, so they get neither diffuse nor
    // specular features.
    return {mode, lit | When(HasDeluxemap(mode), directional)};
}

shader_choice_t ChooseShader(shader_pass_t pass, const light_scales_t& scales)
{
    switch (pass) {
    case SHADERPASS_BACKGROUND:
        // Water is tested first, so a material with both flags gets the water shader.
        if (MaterialHas(MATERIAL_WATERSHADER))
            return {MODE_WATER};
        if (MaterialHas(MATERIAL_REFRACTION))
            return {MODE_REFRACTION};
        return {MODE_GENERIC, USEDIFFUSE};
    case SHADERPASS_DEFERREDGEOMETRY:
        // SetBlending turns the alpha test off in this pass, so the shader has to discard the
        // transparent pixels itself.
        return {MODE_DEFERREDGEOMETRY, GeometryFeatures() | When(MaterialHas(MATERIAL_ALPHATEST), USEALPHAKILL)};
    case SHADERPASS_LIGHTSOURCE:
        // The light is dereferenced, so r_batch.rtlight must be set for this pass.
        return {MODE_LIGHTSOURCE,
                MaterialFeatures() | LightFeatures(*r_batch.rtlight, scales.diffuse, scales.specular)};
    case SHADERPASS_BASE: break;
    }
    return ChooseBaseShader(scales.specular);
}

// Texture coordinate sets 1 to 3 carry the tangent space vectors and the normal rather than
// texture positions. Lightmap coordinates and vertex colours are passed for the modes that use
// them and are null otherwise, which replaces what an earlier surface left there.
void SetArrays(const shader_choice_t& shader)
{
    R_Mesh_TexCoordPointer(0, r_batch.texcoord);
    R_Mesh_TexCoordPointer(1, r_batch.svector);
    R_Mesh_TexCoordPointer(2, r_batch.tvector);
    R_Mesh_TexCoordPointer(3, r_batch.normal);

    const bool lightmapped = shader.mode == MODE_LIGHTMAP || HasDeluxemap(shader.mode);
    R_Mesh_TexCoordPointer(4, lightmapped ? r_batch.model_lmcoord : nullptr);

    // MODE_LIGHTDIRECTION gets no vertex colours, even when its material blends two texture sets.
    const bool blends = (shader.features & USEVERTEXTEXTUREBLEND) && shader.mode != MODE_LIGHTDIRECTION;
    R_Mesh_ColorPointer(blends || shader.mode == MODE_VERTEXCOLOR ? r_batch.model_color : nullptr);
}

void SetBlending(shader_pass_t pass)
{
    // The background and the deferred geometry passes run without the alpha test and with the
    // blend function's default.
    const bool final_colors = pass == SHADERPASS_BASE || pass == SHADERPASS_LIGHTSOURCE;
    GL_AlphaTest(final_colors && MaterialHas(MATERIAL_ALPHATEST));

    blendfunc_t blend;
    if (pass == SHADERPASS_BASE)
        blend = r_batch.texture->layers[0].blendfunc;
    else if (pass == SHADERPASS_LIGHTSOURCE)
        blend = {BLEND_SRC_ALPHA, BLEND_ONE};
    // A light's pass adds to the picture, weighted by alpha: a colour of 0.5 with alpha 0.5 adds
    // 0.25 to what is there.
    GL_BlendFunc(blend.source, blend.destination);
}

void SetLightSourceUniforms(const vec3_t& light_color, const light_scales_t& scales)
{
    const vec3_t colormod = r_batch.colormod.xyz();
    // The light's matrix and position are those relative to the entity, so the vertices need not
    // be moved into the world first.
    R_Shader_SetUniform(uniform::ModelToLight, r_batch.entity_to_light);
    R_Shader_SetUniform(uniform::LightPosition, r_batch.entity_light_origin);
    R_Shader_SetUniform(uniform::LightColor, light_color);
    R_Shader_SetUniform(uniform::Color_Ambient, colormod * scales.ambient);
    R_Shader_SetUniform(uniform::Color_Diffuse, colormod * scales.diffuse);
    // Highlights take the view's colour scale but not the entity's colour, unlike the two terms
    // above.
    R_Shader_SetUniform(uniform::Color_Specular, vec3_t::all(scales.specular * r_refresh.view.color_scale));
}

// The range of the deferred light buffers; one of no number would make every deferred light no number.
float DeferredRange()
{
    const float range = r_shadow_deferred_8bitrange.value;
    return std::isnan(range) ? COM_ToFloat(r_shadow_deferred_8bitrange.default_string) : range;
}

void SetBakedLightUniforms(shader_mode_t mode, const light_scales_t& scales)
{
    const vec3_t colormod = r_batch.colormod.xyz();
    const vec3_t ambient = vec3_t::all(r_refresh.scene.ambient);
    const float intensity = r_refresh.lightmap_intensity;
    // R_SetupShader_DeferredLight divides light by this range and the DeferredMod uniforms
    // multiply by it. With a range of 2, a light of 3 is written as 1.5 and read back as 3. Both
    // sides have to take it from DeferredRange.
    const float range = DeferredRange();

    if (mode == MODE_LIGHTDIRECTION) {
        // The scene's ambient is added before the entity's colour is applied, and lightmap
        // intensity scales just the model's own light.
        R_Shader_SetUniform(uniform::Color_Ambient, (ambient + r_batch.light_ambient * intensity) * colormod);
        R_Shader_SetUniform(uniform::Color_Diffuse, colormod * intensity);
        R_Shader_SetUniform(uniform::DeferredMod_Diffuse, colormod * range);
        R_Shader_SetUniform(uniform::LightColor, r_batch.light_diffuse);
        R_Shader_SetUniform(uniform::LightDir, r_batch.light_direction);
    } else {
        // A flat colour has no light to add, so the entity's colour goes in whole as the ambient
        // term; the other modes scale it by the scene's ambient.
        R_Shader_SetUniform(uniform::Color_Ambient, mode == MODE_FLATCOLOR ? colormod : ambient * colormod);
        R_Shader_SetUniform(uniform::Color_Diffuse, r_batch.texture->lightmap_color.xyz());
        R_Shader_SetUniform(uniform::DeferredMod_Diffuse, colormod * (scales.diffuse * range));
    }
    R_Shader_SetUniform(uniform::Color_Specular, vec3_t::all(intensity * r_refresh.view.color_scale * scales.specular));
    R_Shader_SetUniform(uniform::DeferredMod_Specular, vec3_t::all(scales.specular * range));
}

// A ripple of no number or without end would read the views at no place; the water then shows them unrippled.
float RippleStrength(float setting, float factor)
{
    const float strength = setting * factor;
    // The product is tested and not the setting, because an infinite setting times a factor of 0
    // is no number either.
    return std::isfinite(strength) ? strength : 0;
}

void SetWaterUniforms(const water_parms_t& water)
{
    const float refract = RippleStrength(r_water_refractdistort.value, water.refract_factor);
    const float reflect = RippleStrength(r_water_reflectdistort.value, water.reflect_factor);
    const vec2_t scale = water_state.screen_scale;
    const vec2_t center = water_state.screen_center;
    // Here and in the next two uniforms, x and y are for the refraction and z and w for the
    // reflection.
    R_Shader_SetUniform(uniform::DistortScaleRefractReflect, vec4_t{refract, refract, reflect, reflect});
    R_Shader_SetUniform(uniform::ScreenScaleRefractReflect, vec4_t{scale.x, scale.y, scale.x, scale.y});
    R_Shader_SetUniform(uniform::ScreenCenterRefractReflect, vec4_t{center.x, center.y, center.x, center.y});
    R_Shader_SetUniform(uniform::RefractColor, water.refract_color);
    R_Shader_SetUniform(uniform::ReflectColor, water.reflect_color);
    // The range of reflection is sent as its width and its start: a minimum of 0.25 and a maximum
    // of 0.75 give a factor of 0.5 and an offset of 0.25.
    R_Shader_SetUniform(uniform::ReflectFactor, water.reflect_max - water.reflect_min);
    R_Shader_SetUniform(uniform::ReflectOffset, water.reflect_min);
}

// What is added to the picture fades to black, since the fog's own colour is already there.
void SetFog(bool additive)
{
    R_Shader_SetUniform(uniform::FogColor, additive ? vec3_t{} : r_refresh.fog_color);
    R_Shader_SetUniform(uniform::FogPlane, r_batch.fog_plane);
    R_Shader_SetUniform(uniform::FogPlaneViewDist, r_batch.fog_plane_view_dist);
    R_Shader_SetUniform(uniform::FogRangeRecip, r_batch.fog_range_recip);
    R_Shader_SetUniform(uniform::FogHeightFade, r_batch.fog_height_fade);
    // No test for fog is needed, as a program without the fog features does not read these
    // samplers.
    R_Shader_BindSampler(Texture_FogMask, r_refresh.fog_attenuation_texture);
    R_Shader_BindSampler(Texture_FogHeightTexture, r_refresh.fog_height_texture);
}

// The exact term falls off four times as fast as the half-angle one. A power of no number would make the whole light
// no number; it is the usual one.
void SetSpecularPower(float power, uint32_t features)
{
    if (std::isnan(power))
        power = COM_ToFloat(r_shadow_glossexponent.default_string);
    // An exponent of 32 becomes 8 with the exact term, which gives highlights of about the same
    // size. The features must be those the program was asked for.
    R_Shader_SetUniform(uniform::SpecularPower, features & USEEXACTSPECULARMATH ? power * 0.25f : power);
}

void SetMaterialUniforms(const texture_t& texture)
{
    R_Shader_SetUniform(uniform::TexMatrix, texture.current_texmatrix);
    R_Shader_SetUniform(uniform::BackgroundTexMatrix, texture.current_background_texmatrix);
    R_Shader_SetUniform(uniform::ModelToReflectCube, r_batch.matrix);
    R_Shader_SetUniform(uniform::EyePosition, r_batch.local_view_origin);
    R_Shader_SetUniform(uniform::Alpha, texture.current_alpha);
    R_Shader_SetUniform(uniform::Color_Glow, r_batch.glowmod);
    // Black when the texture lacks that layer, whatever colour the entity wears: USECOLORMAPPING
    // depends on the texture's colormapping alone, so a program may read a layer that is absent.
    R_Shader_SetUniform(uniform::Color_Pants, texture.pants_texture ? r_batch.pants_color : vec3_t{});
    R_Shader_SetUniform(uniform::Color_Shirt, texture.shirt_texture ? r_batch.shirt_color : vec3_t{});
    // A depth of no number or without end would read the surface at no place; it then lies flat.
    const float depth = texture.offset_mapping_scale * r_glsl_offsetmapping_scale.value;
    // The product is tested, so a bad scale of the material is caught as well as a bad setting.
    R_Shader_SetUniform(uniform::OffsetMapping_Scale, std::isfinite(depth) ? depth : 0.0f);
}

void BindMaterialTextures(const texture_t& texture, bool lightmaps_per_draw)
{
    R_Shader_BindSampler(Texture_Normal, texture.nmap_texture);
    R_Shader_BindSampler(Texture_Color, texture.base_texture);
    R_Shader_BindSampler(Texture_Gloss, texture.gloss_texture);
    R_Shader_BindSampler(Texture_Glow, texture.glow_texture);
    R_Shader_BindSampler(Texture_SecondaryNormal, texture.background_nmap_texture);
    R_Shader_BindSampler(Texture_SecondaryColor, texture.background_base_texture);
    R_Shader_BindSampler(Texture_SecondaryGloss, texture.background_gloss_texture);
    // USEGLOW tells of the first glow texture alone, so a blended surface may lack the second one;
    // black then adds nothing.
    R_Shader_BindSampler(Texture_SecondaryGlow,
                         texture.background_glow_texture ? texture.background_glow_texture : r_tex_blankblack);
    R_Shader_BindSampler(Texture_Pants, texture.pants_texture);
    R_Shader_BindSampler(Texture_Shirt, texture.shirt_texture);
    R_Shader_BindSampler(Texture_ReflectMask, texture.reflectmask_texture);
    R_Shader_BindSampler(Texture_ReflectCube,
                         texture.reflect_cube_texture ? texture.reflect_cube_texture : r_tex_whitecube);

    // When lightmaps change with each draw, both samplers are left to the code that draws.
    // Otherwise they get a white lightmap and a flat direction map.
    if (!lightmaps_per_draw) {
        R_Shader_BindSampler(Texture_Lightmap, r_tex_blankwhite);
        R_Shader_BindSampler(Texture_Deluxemap, r_tex_blankbump);
    }
    // Stand for views that have not been bound yet. Real refraction and reflection textures have
    // to be bound after this function, which would replace them.
    R_Shader_BindSampler(Texture_Refraction, r_tex_blankwhite);
    R_Shader_BindSampler(Texture_Reflection, r_tex_blankwhite);
}

// Serves the base pass too, where the light may be null. The uniforms for shadows and for the
// screen buffers are still needed there, by model shadows and deferred light.
void SetRealtimeLighting(const rtlight_t* light)
{
    R_Shader_BindSampler(Texture_Attenuation, r_shading.attenuation);
    R_Shader_BindSampler(Texture_Cube, light ? light->currentcubemap : r_tex_whitecube);

    const shadow_map_state_t& map = r_shading.shadow_map;
    R_Shader_SetUniform(uniform::ShadowMapMatrix, map.matrix);
    R_Shader_SetUniform(uniform::ShadowMap_TextureScale, map.texture_scale);
    R_Shader_SetUniform(uniform::ShadowMap_Parameters, map.parameters);
    // One texture is offered to all three samplers; the program reads the kind that its
    // permutation was compiled for, and the others are passed over.
    for (sampler_t kind : {Texture_ShadowMap2D, Texture_ShadowMapRect, Texture_ShadowMapCube})
        R_Shader_BindSampler(kind, map.texture);
    R_Shader_BindSampler(Texture_CubeProjection, map.vsdct);

    R_Shader_SetUniform(uniform::ScreenToDepth, r_refresh.view.viewport.screen_to_depth);
    const matrix4x4_t& projection = r_refresh.view.viewport.projection_matrix;
    // The third and fourth rows of the projection matrix, each with its translation. Their
    // products with a point in view space are its clip z and w, whose quotient is its depth.
    R_Shader_SetUniform(uniform::DepthProjection, Vec4(projection.row3(2), projection.m[2][3]));
    R_Shader_SetUniform(uniform::DepthProjectionW, Vec4(projection.row3(3), projection.m[3][3]));
    // A driver without textures of any size pads the buffers, in which each pixel keeps its place.
    const render_texture_t* buffer = r_shading.prepass.depth;
    const texture_size_t stored = buffer ? buffer->upload_size : texture_size_t{vid.width, vid.height};
    // Divides by the stored size and not the visible one. With an 800 pixel wide screen in a 1024
    // pixel wide buffer, pixel 512 is read at 0.5; dividing by 800 would read it at 0.64.
    R_Shader_SetUniform(uniform::PixelToScreenTexCoord, vec2_t{1.0f / stored.width, 1.0f / stored.height});
    R_Shader_BindSampler(Texture_ScreenDepth, r_shading.prepass.depth);
    R_Shader_BindSampler(Texture_ScreenNormalMap, r_shading.prepass.normals);
    R_Shader_BindSampler(Texture_ScreenDiffuse, r_shading.prepass.diffuse);
    R_Shader_BindSampler(Texture_ScreenSpecular, r_shading.prepass.specular);
}

} // namespace

void R_SetupShader_Generic(render_texture_t* first, render_texture_t* second, GLenum texture_mode, int rgb_scale)
{
    switch (vid.glpath) {
    case GLPATH_20:
        // The permutation comes first, as R_Shader_BindSampler looks up the units in the current
        // program.
        R_Shader_SetPermutation(MODE_GENERIC, GenericFeatures(first, second, texture_mode));
        R_Shader_BindSampler(Texture_First, first);
        R_Shader_BindSampler(Texture_Second, second);
        break;
    case GLPATH_13:
        R_Mesh_TexBind(0, first);
        R_Mesh_TexCombine(0, GL_MODULATE, GL_MODULATE, 1, 1);
        // Bound even when null, so that a second texture from an earlier draw does not stay on the
        // unit.
        R_Mesh_TexBind(1, second);
        if (second)
            R_Mesh_TexCombine(1, texture_mode, texture_mode, rgb_scale, 1);
        break;
    // This path uses a single unit and ignores the second texture and its mode.
    case GLPATH_11: R_Mesh_TexBind(0, first); break;
    }
}

void R_SetupShader_GenericSingleTexture(render_texture_t* texture)
{
    R_SetupShader_Generic(texture);
}

void R_SetupShader_DepthOrShadow()
{
    // Without GLSL, depth is drawn by the generic setup with no texture.
    if (vid.glpath == GLPATH_20)
        R_Shader_SetPermutation(MODE_DEPTH_OR_SHADOW, 0);
    else
        R_SetupShader_Generic(nullptr);
}

void R_SetupShader_ShowDepth()
{
    // The other paths have no such view, and their state is left as it is.
    if (vid.glpath == GLPATH_20)
        R_Shader_SetPermutation(MODE_SHOWDEPTH, 0);
}

void R_SetupShader_Surface(const vec3_t& light_color, shader_pass_t pass, light_scales_t scales,
                           bool lightmaps_per_draw)
{
    // Chosen on the older paths too, because SetArrays depends on the mode and runs before they
    // return.
    const shader_choice_t shader = ChooseShader(pass, scales);
    SetArrays(shader);
    SetBlending(pass);
    if (vid.glpath != GLPATH_20)
        return;

    const texture_t& texture = *r_batch.texture;
    // Must come before the setters, which write to the current program. That program may have
    // fewer features than asked for; its missing uniforms are then skipped.
    R_Shader_SetPermutation(shader.mode, shader.features);
    if (shader.mode == MODE_LIGHTSOURCE) {
        SetLightSourceUniforms(light_color, scales);
    } else {
        // Zero scales turn off the specular and deferred terms for a flat colour, so the caller's
        // scales cannot brighten it.
        SetBakedLightUniforms(shader.mode, shader.mode == MODE_FLATCOLOR ? light_scales_t{0, 0, 0} : scales);
        SetWaterUniforms(texture.water);
    }
    // A light's pass adds to a base pass that was already fogged, so its fog colour is black like
    // that of additive materials.
    SetFog(shader.mode == MODE_LIGHTSOURCE || MaterialHas(MATERIAL_ADDITIVE));
    SetSpecularPower(texture.specular_power, shader.features);
    SetMaterialUniforms(texture);
    BindMaterialTextures(texture, lightmaps_per_draw);
    SetRealtimeLighting(r_batch.rtlight);
    GL_CheckError();
}

void R_SetupShader_DeferredLight(const rtlight_t& light)
{
    if (vid.glpath != GLPATH_20)
        return;
    // The scales are the light's own here, as no surface is at hand; the material's share is
    // applied when the base pass reads the buffers.
    const uint32_t features = LightFeatures(light, light.diffusescale, light.specularscale);
    R_Shader_SetPermutation(MODE_DEFERREDLIGHTSOURCE, features);

    const matrix4x4_t& world_to_view = r_refresh.view.viewport.view_matrix;
    // Deferred lighting works in view space, so the light's origin is moved there from the world.
    R_Shader_SetUniform(uniform::LightPosition, Matrix4x4_Transform(world_to_view, light.origin));
    // The product leads from the light to the world and on to the view; its inverse takes a point
    // in view space back to the light.
    R_Shader_SetUniform(uniform::ViewToLight, Matrix4x4_Invert_Simple(world_to_view * light.lighttoworld));

    const vec3_t color = light.currentcolor / DeferredRange();
    R_Shader_SetUniform(uniform::DeferredColor_Ambient, color * light.ambientscale);
    R_Shader_SetUniform(uniform::DeferredColor_Diffuse, color * light.diffusescale);
    R_Shader_SetUniform(uniform::DeferredColor_Specular, color * light.specularscale);
    // Gloss mode 2 has an exponent of its own. One power serves the whole screen, because the
    // light is not drawn per material.
    SetSpecularPower((r_shadow_gloss.integer == 2 ? r_shadow_gloss2exponent : r_shadow_glossexponent).value, features);
    SetRealtimeLighting(&light);
    GL_CheckError();
}
