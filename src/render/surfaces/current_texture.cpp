/*
 * Works out how a material looks for the entity in r_batch at this moment, and stores the result
 * in the texture itself. R_GetCurrentTexture picks the animation frame or skin, then Evaluate
 * fills in its skin frames, alpha, flags, matrices, images and finally the layers to draw, where
 * later steps read what earlier ones stored. Since entities share textures, a result holds just
 * for one entity and one r_texture_frame, and another entity's evaluation overwrites it.
 */
#include "render/surfaces/current_texture.h"

#include "models/collision/operations.h"
#include "models/model.h"
#include "render/batch.h"
#include "render/cvars/debug.h"
#include "render/cvars/effects.h"
#include "render/cvars/scene.h"
#include "render/cvars/shading.h"
#include "render/entity.h"
#include "render/refresh.h"
#include "render/surfaces/player_skins.h"
#include "render/textures/builtin.h"
#include "render/textures/dynamic.h"
#include "render/textures/skin_frame.h"
#include "render/water_state.h"

// Results stored under another value are stale, so changing this makes R_GetCurrentTexture
// evaluate again.
uint32_t r_texture_frame;
matrix4x4_t r_water_scroll_matrix = identity_matrix;

namespace {

constexpr double CHAIN_FRAME_RATE = 5;
// Squared lengths, below which a colour counts as black and a light as coming from nowhere.
constexpr float FAINTEST_COLOR = 1.0f / 1048576;
constexpr float FAINTEST_DIRECTIONAL_LIGHT = 1.0f / 256;

constexpr blendfunc_t BLEND_ADD{BLEND_SRC_ALPHA, BLEND_ONE};
constexpr blendfunc_t BLEND_OVER{BLEND_SRC_ALPHA, BLEND_ONE_MINUS_SRC_ALPHA};

// Stands in for a skin frame that is not there.
const skin_frame_t no_skin;

const model_t* EntityModel()
{
    return r_batch.entity ? r_batch.entity->model : nullptr;
}

// Custom meshes all pass for the world's entity, though each has its own colour and flags.
bool IsCustomMesh()
{
    return !r_batch.entity || !r_batch.model_surfaces;
}

// Endless loop through `count` frames, which must not be zero. At 2 seconds and 5 frames a second,
// frame 10 of a loop of 4 is frame 2. The positive modulo keeps the index valid for negative times
// too.
int FrameAt(double time, double rate, int count)
{
    return PositiveModulo(SaturateToInt<int64_t>(time * rate), count);
}

texture_t& InChosenSkin(texture_t& texture, const model_t& model)
{
    // A skin number that the model does not have shows skin 0.
    int skin = r_batch.skin_number >= 0 && r_batch.skin_number < model.skin_count ? r_batch.skin_number : 0;
    if (IsValidIndex(skin, model.skin_groups)) {
        const model_scene_t& group = model.skin_groups[skin];
        skin = group.first_frame + FrameAt(r_refresh.scene.time, group.frame_rate, group.frame_count);
    }
    if (skin <= 0)
        return texture;
    // The textures of a skin lie together, one block after another: with 10 per skin, texture 2 in
    // skin 3 is number 32. The 64-bit product cannot overflow, and an index outside the model
    // falls back to the requested texture.
    const int64_t index = model.texture_index(&texture) + int64_t{skin} * model.textures_per_skin;
    return IsValidIndex(index, model.textures) ? model.textures[index] : texture;
}

texture_t& ChooseFrame(texture_t& requested)
{
    texture_t& texture = IsCustomMesh() ? requested : InChosenSkin(requested, *EntityModel());
    if (!texture.animated)
        return texture;
    // The alternate chain is used just when it has frames; otherwise the main one goes on.
    const int chain = r_batch.alt_textures && texture.anim_total[1] > 0;
    const int frame = FrameAt(r_refresh.scene.time, CHAIN_FRAME_RATE, texture.anim_total[chain]);
    // A gap in the chain shows the texture itself.
    return texture.anim_frames[chain][frame] ? *texture.anim_frames[chain][frame] : texture;
}

void ChooseSkinFrames(texture_t& t)
{
    // Skin frames count from the batch's own start time, whereas the chains in ChooseFrame follow
    // the scene's clock and so run in step.
    const double age = r_refresh.client.time - r_batch.shader_time;
    skin_frame_t* player_skin = r_batch.zw_skin >= 0 ? R_GetPlayerSkin(r_batch.zw_skin) : nullptr;
    // A single frame too is set again: the texture may still hold the player skin of the entity drawn before.
    if (player_skin)
        t.current_skin_frame = player_skin;
    else if (t.skin_frame_count > 0)
        t.current_skin_frame = t.skin_frames[FrameAt(age, t.skin_frame_rate, t.skin_frame_count)];

    if (const int count = t.background_skin_frame_count; count > 0)
        t.current_background_skin_frame = t.background_skin_frames[FrameAt(age, t.background_skin_frame_rate, count)];
}

bool ViewHasWaterPlanes()
{
    return water_state.enabled && !r_refresh.view.overlay;
}

// The factors multiply: an entity at 0.5 with r_wateralpha 0.5 and a water alpha of 0.8 ends at
// 0.2. The last factor counts only while the view has water planes.
float CurrentAlpha(const texture_t& t)
{
    float alpha = r_batch.colormod.w;
    const model_t* model = EntityModel();
    if ((t.base_material_flags & MATERIAL_WATERALPHA) && (r_novis || (model && model->brush.water_vis)))
        alpha *= r_wateralpha.value;
    if ((t.base_material_flags & MATERIAL_WATERSHADER) && ViewHasWaterPlanes())
        alpha *= t.water.alpha;
    return alpha;
}

// Without RENDER_LIGHT the entity is fullbright. With it, lightmap coordinates or a fullbright
// material add nothing, and the remaining surfaces are lit by the entity's model light,
// directional if its diffuse part is strong enough.
int LightingFlags(int base_flags)
{
    if (!(r_batch.entity_flags & RENDER_LIGHT))
        return MATERIAL_FULLBRIGHT;
    if (r_batch.model_lmcoord || (base_flags & MATERIAL_FULLBRIGHT))
        return 0;
    const bool directional = LengthSquared(r_batch.light_diffuse) >= FAINTEST_DIRECTIONAL_LIGHT;
    return MATERIAL_MODELLIGHT | (directional ? MATERIAL_MODELLIGHT_DIRECTIONAL : 0);
}

// Needs current_alpha, so CurrentAlpha has to run first. The water plane flags go before the
// backgrounds are settled, and the blending flags come before both that and the depth test below,
// which read them.
int CurrentFlags(const texture_t& t)
{
    const uint32_t entity_flags = r_batch.entity_flags;
    int flags = t.base_material_flags | LightingFlags(t.base_material_flags);
    if (!ViewHasWaterPlanes())
        flags &= ~MATERIALS_WATERPLANE;

    if (entity_flags & RENDER_ADDITIVE)
        flags |= MATERIALS_GLOWING;
    else if (t.current_alpha < 1)
        flags |= MATERIALS_TRANSLUCENT;
    if (entity_flags & RENDER_DOUBLESIDED)
        flags |= MATERIAL_NOCULLFACE | MATERIAL_NOSHADOW;
    if (entity_flags & (RENDER_NODEPTHTEST | RENDER_VIEWMODEL))
        flags |= MATERIAL_SHORTDEPTHRANGE;
    if (t.background_skin_frame_count > 0)
        flags |= MATERIAL_VERTEXTEXTUREBLEND;

    // A surface that brings its own background is drawn with the opaque ones, and an opaque one would hide it.
    if (!(flags & MATERIAL_BLENDED))
        flags &= ~MATERIALS_WITH_BACKGROUND;
    else if (flags & MATERIALS_WITH_BACKGROUND)
        flags &= ~MATERIAL_BLENDED;

    // Blending that the material lacks by itself and gained here, for instance because the
    // entity's alpha is below 1.
    const bool faded = flags & ~t.base_material_flags & MATERIAL_BLENDED;
    if (faded && r_transparentdepthmasking && !(flags & MATERIAL_NODEPTHTEST))
        flags |= MATERIAL_DEPTHFIRST;
    return flags;
}

// Scrolling water starts from the shared scroll matrix, a custom surface from the matrix it
// already has, and anything else from identity. The tcmods are then applied in their order.
void MoveTexture(matrix4x4_t& matrix, const tcmods_t& tcmods, int flags)
{
    if (flags & MATERIAL_WATERSCROLL)
        matrix = r_water_scroll_matrix;
    else if (!(flags & MATERIAL_CUSTOMSURFACE))
        matrix = identity_matrix;

    for (const tcmod_t& tcmod : tcmods) {
        // The first NONE ends the list, so entries after it are ignored.
        if (tcmod.kind == tcmod_kind_t::NONE)
            break;
        R_ComputeTextureMatrix(matrix, tcmod);
    }
}

render_texture_t* Either(render_texture_t* wanted, render_texture_t* substitute)
{
    return wanted ? wanted : substitute;
}

// A skin without pants or shirt pixels has only the whole image, which coloured players wear as it is.
render_texture_t* ColorTexture(const skin_frame_t& skin, bool colormapping)
{
    return colormapping ? Either(skin.base, skin.merged) : Either(skin.merged, skin.base);
}

// At r_shadow_gloss 0 nothing shines, at 1 surfaces with a gloss map do, and from 2 those without
// one do too, with their own intensity and exponent. The foreground and background are decided
// together: if one has a map, the other gets plain white.
void ChooseGloss(texture_t& t, const skin_frame_t& skin, const skin_frame_t& background)
{
    const bool has_map = skin.gloss || background.gloss;
    const bool forced = !has_map && r_shadow_gloss.integer >= 2;
    float intensity = 0;
    if (forced)
        intensity = r_shadow_gloss2intensity.value;
    else if (has_map && r_shadow_gloss.integer >= 1)
        intensity = r_shadow_glossintensity.value;

    const bool glossy = intensity > 0;
    t.gloss_texture = glossy ? Either(skin.gloss, r_tex_blankwhite) : r_tex_blankblack;
    t.background_gloss_texture = glossy ? Either(background.gloss, r_tex_blankwhite) : r_tex_blankblack;
    t.specular_scale = glossy ? t.gloss_intensity_mod * intensity : 0;
    t.specular_power =
        t.gloss_exponent_mod * (forced && glossy ? r_shadow_gloss2exponent : r_shadow_glossexponent).value;
}

// Base and normal maps always get a substitute, so they can be bound without a test. Glow, fog and
// reflection masks may stay null, as may pants and shirt, which are null whenever colormapping is
// off.
void ChooseImages(texture_t& t, const skin_frame_t& skin, const skin_frame_t& background)
{
    t.base_texture = Either(ColorTexture(skin, t.colormapping), r_tex_notexture);
    t.pants_texture = t.colormapping ? skin.pants : nullptr;
    t.shirt_texture = t.colormapping ? skin.shirt : nullptr;
    t.nmap_texture = Either(skin.nmap, r_tex_blankbump);
    t.glow_texture = skin.glow;
    t.fog_texture = skin.fog;
    t.reflectmask_texture = skin.reflect;
    t.background_base_texture = Either(ColorTexture(background, t.colormapping), r_tex_blankwhite);
    t.background_nmap_texture = Either(background.nmap, r_tex_blankbump);
    t.background_glow_texture = background.glow;
    ChooseGloss(t, skin, background);
}

// A surface that shows a dynamic texture is a use of it, which may bring its texture back before the frame is read.
void NoteDrawn(const skin_frame_t* skin)
{
    if (skin)
        R_DynTexture_NoteDrawn(skin->name.view());
}

void ChooseImages(texture_t& t)
{
    // The two are summed, so one visible colour is enough to turn colormapping on.
    t.colormapping = LengthSquared(r_batch.pants_color) + LengthSquared(r_batch.shirt_color) >= FAINTEST_COLOR;
    skin_frame_t* skin = t.current_skin_frame;
    NoteDrawn(skin);
    // Has to come before the other ChooseImages copies the skin's image pointers, since generating
    // can change them.
    if (skin && !skin->palette_pixels.empty())
        R_SkinFrame_GenerateTextures(*skin, t.colormapping);

    // The count is tested because the pointer is not reset when there are no background frames.
    const skin_frame_t* background = t.background_skin_frame_count > 0 ? t.current_background_skin_frame : nullptr;
    NoteDrawn(background);
    ChooseImages(t, skin ? *skin : no_skin, background ? *background : no_skin);
}

// For gl_lightmaps.
void MakePlainGrey(texture_t& t)
{
    // Passing no skins also clears glow and fog, so no glow layer is added over the grey.
    ChooseImages(t, no_skin, no_skin);
    t.base_texture = r_tex_blankgrey128;
    t.pants_texture = t.shirt_texture = t.gloss_texture = t.background_gloss_texture = r_tex_blankblack;
    t.specular_scale = 0;
    // Dropping the blending and fullbright flags leaves an opaque surface that shows its lighting.
    // MATERIAL_WALL is then set because BuildLayers makes no layers without it.
    t.current_material_flags &= MATERIAL_MODELLIGHT | MATERIAL_MODELLIGHT_DIRECTIONAL | MATERIAL_SHORTDEPTHRANGE |
                                MATERIAL_NOCULLFACE | MATERIAL_NODEPTHTEST;
    t.current_material_flags |= MATERIAL_WALL;
}

// Additive wins over alpha blending, and both win over the material's own function.
blendfunc_t FirstLayerBlend(const texture_t& t)
{
    const int flags = t.current_material_flags;
    if (flags & MATERIAL_ADDITIVE)
        return BLEND_ADD;
    if (flags & MATERIAL_ALPHABLEND)
        return BLEND_OVER;
    return flags & MATERIAL_CUSTOMBLEND ? t.custom_blendfunc : blendfunc_t{};
}

void AddLayer(texture_t& t, texture_layer_type_t type, render_texture_t* image, const vec3_t& color,
              blendfunc_t blend = BLEND_ADD)
{
    // Depth is written by the first layer alone, and not at all for a blended surface.
    const bool depthmask = t.layer_count == 0 && !(t.current_material_flags & MATERIAL_BLENDED);
    // There is no bounds check. BuildLayers can add eight at most: three lit, three ambient, glow
    // and fog.
    t.layers[t.layer_count++] = {type, depthmask, blend, image, t.current_texmatrix, Vec4(color, t.current_alpha)};
}

// The skin, and the player's colours on it.
void AddSkinLayers(texture_t& t, texture_layer_type_t type, const vec3_t& color, blendfunc_t blend)
{
    AddLayer(t, type, t.base_texture, color, blend);
    if (t.pants_texture && LengthSquared(r_batch.pants_color) >= FAINTEST_COLOR)
        AddLayer(t, type, t.pants_texture, color * r_batch.pants_color);
    if (t.shirt_texture && LengthSquared(r_batch.shirt_color) >= FAINTEST_COLOR)
        AddLayer(t, type, t.shirt_texture, color * r_batch.shirt_color);
}

// Lightmaps hold half the light. Those of Z3BSP maps are never rebuilt, so their one style is applied here.
float LightmapScale()
{
    const model_t* model = EntityModel();
    const float style = model && model->type == MODEL_Z3BSP ? r_refresh.scene.rtlightstyle_values[0] : 1;
    // The 2 gives back the halved light: at intensity 1 and style 0.5 the scale is 1.
    return 2 * r_refresh.lightmap_intensity * style;
}

// Lays the skin down first with the surface's own blending and adds the rest over it, fog last so
// that it also covers the glow. The colours are set before the test for MATERIAL_WALL, so they are
// valid even when no layers follow. For a fullbright surface rtlight_color stays black.
void BuildLayers(texture_t& t)
{
    const int flags = t.current_material_flags;
    const vec3_t color = r_batch.colormod.xyz();
    t.lightmap_color = Vec4(color, t.current_alpha);
    t.rtlight_color = {};
    t.layer_count = 0;
    if (!(flags & MATERIAL_WALL))
        return;

    if (flags & MATERIAL_FULLBRIGHT) {
        AddSkinLayers(t, TEXTURELAYER_TEXTURE, color, FirstLayerBlend(t));
    } else {
        // This colour has no alpha of its own, so the fading is multiplied in.
        t.rtlight_color = color * t.current_alpha;
        t.lightmap_color = Vec4(color * LightmapScale(), t.current_alpha);
        AddSkinLayers(t, TEXTURELAYER_LITTEXTURE, t.lightmap_color.xyz(), FirstLayerBlend(t));
        // Ambient light does not depend on the lightmap, so it goes on as unlit layers, skipped
        // when too dark to see.
        if (const vec3_t ambient = color * r_refresh.scene.ambient; LengthSquared(ambient) >= FAINTEST_COLOR)
            AddSkinLayers(t, TEXTURELAYER_TEXTURE, ambient, BLEND_ADD);
    }
    if (t.glow_texture)
        AddLayer(t, TEXTURELAYER_TEXTURE, t.glow_texture, r_batch.glowmod);
    if (r_refresh.fog_enabled && !(flags & MATERIAL_ADDITIVE))
        AddLayer(t, TEXTURELAYER_FOG, t.fog_texture, r_refresh.fog_color,
                 flags & MATERIAL_BLENDED ? BLEND_ADD : BLEND_OVER);
}

// The order matters: flags read the alpha, matrices and layers read the flags, and layers copy the
// images and the matrix. MakePlainGrey changes both images and flags, so it has to come before
// BuildLayers.
void Evaluate(texture_t& t)
{
    ChooseSkinFrames(t);
    t.current_alpha = CurrentAlpha(t);
    t.current_material_flags = CurrentFlags(t);
    MoveTexture(t.current_texmatrix, t.tcmods, t.current_material_flags);
    MoveTexture(t.current_background_texmatrix, t.background_tcmods, t.current_material_flags);
    ChooseImages(t);
    if (gl_lightmaps)
        MakePlainGrey(t);
    BuildLayers(t);
}

// Passes on numbers from FIRST_SCRIPT_ENTITY_NUMBER up to, but not including, twice that. Others,
// and a batch without an entity, give 0.
int CameraEntity()
{
    const int number = r_batch.entity ? r_batch.entity->entity_number : 0;
    return number >= FIRST_SCRIPT_ENTITY_NUMBER && number < 2 * FIRST_SCRIPT_ENTITY_NUMBER ? number : 0;
}

} // namespace

// The result is valid until the same frame is evaluated for another entity, so it should be used
// before the batch moves on. Custom meshes have a null owner and are evaluated on every call.
texture_t* R_GetCurrentTexture(texture_t* texture)
{
    // Several materials can lead to one frame, so another entity may have had that since.
    const render_entity_t* owner = IsCustomMesh() ? nullptr : r_batch.entity;
    if (owner && texture->update_entity == owner && texture->update_frame == r_texture_frame &&
        texture->current_frame->update_entity == owner)
        return texture->current_frame;

    texture_t& chosen = ChooseFrame(*texture);
    if (chosen.update_entity != owner) {
        // The frame now belongs to this owner, but as a requested texture it has not chosen its
        // own frame yet. The older number makes such a request evaluate. If the frame is the
        // requested texture itself, the assignments below set the right number again, so they have
        // to come after.
        chosen.update_entity = owner;
        chosen.update_frame = r_texture_frame - 1;
    }
    texture->update_entity = owner;
    texture->update_frame = r_texture_frame;
    texture->current_frame = &chosen;
    texture->camera_entity = chosen.camera_entity = CameraEntity();
    Evaluate(chosen);
    return &chosen;
}
