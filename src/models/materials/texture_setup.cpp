// Turning a name into a material: by its shader, or else by the image of that name.
#include "core/console.h"
#include "core/host_state.h"
#include "models/collision/contents.h"
#include "models/hooks.h"
#include "models/loader.h"
#include "models/materials/shader.h"

namespace {

// Fills in a texture's contents, material flags and images from its name, trying a parsed shader
// first, then the built-in names, then an image file. Mod_SetupTextureFromShader drives this: it
// sets defaults before the chosen source writes its part and plugs gaps in the frames afterwards.
// The shader path turns surfaceparms into supercontents and layer settings into material flags,
// then loads the frames of a primary and possibly a background layer. The caller must set
// texture.surfaceflags beforehand, because both the shader and the image path read it.
constexpr int SOLID_WALL = SUPERCONTENTS_SOLID | SUPERCONTENTS_OPAQUE;
constexpr float POLYGON_OFFSET_UNITS = 2;

int ShaderContents(uint32_t surfaceparms)
{
    struct rule_t {
        uint32_t surfaceparm;
        int supercontents;
    };
    // Each of these makes it something other than a wall. Of them only "nonsolid" adds nothing of its own.
    constexpr uint32_t NOT_A_WALL = SURFACEPARM_LAVA | SURFACEPARM_SLIME | SURFACEPARM_WATER | SURFACEPARM_NONSOLID |
                                    SURFACEPARM_PLAYERCLIP | SURFACEPARM_BOTCLIP | SURFACEPARM_SKY;
    constexpr rule_t RULES[] = {
        {SURFACEPARM_DONOTENTER, SUPERCONTENTS_DONOTENTER},
        {SURFACEPARM_LAVA, SUPERCONTENTS_LAVA},
        {SURFACEPARM_NODROP, SUPERCONTENTS_NODROP},
        {SURFACEPARM_PLAYERCLIP, SUPERCONTENTS_PLAYERCLIP},
        {SURFACEPARM_SKY, SUPERCONTENTS_SKY},
        {SURFACEPARM_SLIME, SUPERCONTENTS_SLIME},
        {SURFACEPARM_WATER, SUPERCONTENTS_WATER},
        {SURFACEPARM_BOTCLIP, SUPERCONTENTS_BOTCLIP | SUPERCONTENTS_MONSTERCLIP},
    };
    // Starts from a solid, opaque wall unless a parm rules that out, and the table then only adds
    // bits. "donotenter" alone thus gives SOLID_WALL plus DONOTENTER, "water" alone gives just
    // WATER, and "nonsolid" alone gives 0.
    int supercontents = surfaceparms & NOT_A_WALL ? 0 : SOLID_WALL;
    for (const rule_t& rule : RULES) {
        if (surfaceparms & rule.surfaceparm)
            supercontents |= rule.supercontents;
    }
    return supercontents;
}

// Sorts a blend into opaque, additive or alpha blending by exact comparison of the factor pair.
// Any other pair is flagged as a custom blend, for which ApplyLayers stores the factors themselves
// in custom_blendfunc.
int BlendFlags(const blendfunc_t& blend)
{
    if (blend == blendfunc_t{BLEND_ONE, BLEND_ZERO})
        return 0;
    if (blend == blendfunc_t{BLEND_ONE, BLEND_ONE} || blend == blendfunc_t{BLEND_SRC_ALPHA, BLEND_ONE})
        return MATERIALS_GLOWING;
    if (blend == blendfunc_t{BLEND_SRC_ALPHA, BLEND_ONE_MINUS_SRC_ALPHA})
        return MATERIALS_TRANSLUCENT;
    return MATERIAL_CUSTOMBLEND | MATERIAL_FULLBRIGHT | MATERIAL_BLENDED | MATERIAL_NOSHADOW;
}

int ShaderMaterialFlags(const shader_t& shader, int surfaceflags)
{
    constexpr std::pair<int, int> BY_SHADER_FLAG[] = {
        {SHADERFLAG_TWOSIDED, MATERIAL_NOCULLFACE | MATERIAL_NOSHADOW},
        {SHADERFLAG_REFRACTION, MATERIAL_REFRACTION},
        {SHADERFLAG_REFLECTION, MATERIAL_REFLECTION},
        {SHADERFLAG_WATER, MATERIAL_WATERSHADER},
        {SHADERFLAG_CAMERA, MATERIAL_CAMERA},
    };
    int flags = MATERIAL_WALL;
    // Sky is tested first, so a sky shader without layers is still flagged as sky and not as
    // hidden.
    if (shader.surfaceparms & SURFACEPARM_SKY)
        flags = MATERIAL_SKY | MATERIAL_NOSHADOW;
    else if ((surfaceflags & Z3SURFACEFLAG_NODRAW) || shader.layer_count == 0)
        flags = MATERIALS_HIDDEN;

    for (const auto& [shader_flag, material_flags] : BY_SHADER_FLAG) {
        if (shader.shader_flags & shader_flag)
            flags |= material_flags;
    }
    // Blend and alpha test come from layer 0, not from the primary layer, in step with the
    // custom_blendfunc that ApplyLayers copies.
    flags |= BlendFlags(shader.layers[0].blend);
    if (shader.layers[0].alpha_test)
        flags |= MATERIAL_ALPHATEST | MATERIAL_NOSHADOW;
    if (!shader.uses_lighting)
        flags |= MATERIAL_FULLBRIGHT;
    // This must follow the steps above, since it takes back the MATERIAL_NOSHADOW that
    // two-sidedness, sky, alpha test or a custom blend may have set. The test of no_shadow comes
    // later still, so it wins when a shader has both.
    if (shader.force_shadow)
        flags &= ~MATERIAL_NOSHADOW;
    if (shader.no_shadow)
        flags |= MATERIAL_NOSHADOW;
    if (shader.mesh_collisions)
        flags |= MATERIAL_MESHCOLLISIONS;
    return flags;
}

// Returns how many frames the layer has.
int LoadLayerImages(const model_t& model, const texture_t& texture, const shader_layer_t& layer, int default_flags,
                    std::span<skin_frame_t*> frames, bool is_background)
{
    // Picmip and compression survive only if both the layer and the request have them. The layer's
    // other flags pass unchanged, and the request can't add a flag that the layer lacks.
    const int flags = layer.texture_flags & (default_flags | ~(TEXFLAG_PICMIP | TEXFLAG_COMPRESS));
    const int count = static_cast<int>(layer.texture_names.size());
    // A dedicated server loads no images and leaves the frames as they are, yet the full count is
    // still returned. Elsewhere `frames` needs room for every name in the layer.
    for (int i = 0; i < count && !host_dedicated; i++) {
        const shader_word_t& image = layer.texture_names[i];
        frames[i] = model_hooks.skin_from_files(image, flags, false);
        if (frames[i])
            continue;
        Con_Printf(is_background
                       ? "^1%s:^7 could not load texture ^3\"%s\"^7 (background frame %i) for shader ^2\"%s\"\n"
                       : "^1%s:^7 could not load texture ^3\"%s\"^7 (frame %i) for shader ^2\"%s\"\n",
                   model.name.c_str(), image.c_str(), i, texture.name.c_str());
        // The sequence keeps its length when one image fails: with the second of four missing, the
        // count stays 4 and the other frames keep their places.
        frames[i] = model_hooks.missing_skin();
    }
    return count;
}

void ApplyLayers(const model_t& model, texture_t& texture, const shader_t& shader, int default_flags)
{
    // Colour, coordinates and animation follow the primary layer, while the blend is that of layer
    // 0, from which the blend flags were derived.
    const shader_layer_t& primary = shader.layers[shader.primary_layer];
    texture.custom_blendfunc = shader.layers[0].blend;
    texture.rgbgen = primary.rgbgen;
    texture.alphagen = primary.alphagen;
    texture.tcgen = primary.tcgen;
    texture.tcmods = primary.tcmods;
    texture.skin_frame_rate = primary.frame_rate;
    texture.skin_frame_count = LoadLayerImages(model, texture, primary, default_flags, texture.skin_frames, false);
    // A negative index means that there is no background, and the texture's background fields then
    // keep their earlier values.
    if (shader.background_layer < 0)
        return;

    const shader_layer_t& background = shader.layers[shader.background_layer];
    texture.background_tcmods = background.tcmods;
    texture.background_skin_frame_rate = background.frame_rate;
    texture.background_skin_frame_count =
        LoadLayerImages(model, texture, background, default_flags, texture.background_skin_frames, true);
}

void ApplyShader(model_t& model, texture_t& texture, const shader_t& shader, int default_flags)
{
    if (developer_loading)
        Con_Printf("%s: loaded shader for %s\n", model.name.c_str(), texture.name.c_str());
    // The box belongs to the model and not to the texture, so the last sky shader applied that
    // names one decides. The name gets an underscore at its end: "env/dusk" is stored as
    // "env/dusk_".
    if ((shader.surfaceparms & SURFACEPARM_SKY) && !shader.sky_box.empty())
        (model.brush.sky_box = shader.sky_box.view()) += '_';

    texture.surfaceparms = shader.surfaceparms;
    // This replaces whatever flags the texture had, unlike ApplyImage, which adds to them.
    texture.base_material_flags = ShaderMaterialFlags(shader, texture.surfaceflags);
    texture.supercontents = ShaderContents(shader.surfaceparms);
    // The offset is relative to what the texture already has: 0 becomes -2, and applying the
    // shader to the same texture again would make it -4.
    if (shader.shader_flags & SHADERFLAG_POLYGONOFFSET)
        texture.polygon_offset -= POLYGON_OFFSET_UNITS;
    // A shader without layers still sets contents, deforms and the rest. Its first frame is then
    // left to the end of Mod_SetupTextureFromShader.
    if (shader.layer_count > 0)
        ApplyLayers(model, texture, shader, default_flags);

    texture.deforms = shader.deforms;
    texture.water = shader.water;
    texture.offset_mapping = shader.offset_mapping;
    texture.offset_mapping_scale = shader.offset_mapping_scale;
    texture.gloss_intensity_mod = shader.gloss_intensity_mod;
    texture.gloss_exponent_mod = shader.gloss_exponent_mod;
    if (!shader.reflect_cube.empty())
        texture.reflect_cube_texture = model_hooks.cubemap(shader.reflect_cube);
}

// The names that map compilers give to faces without a material.
bool ApplyBuiltIn(const model_t& model, texture_t& texture)
{
    // Reached only when no shader was found, so a script that defines one of these names takes
    // precedence. The material flags stay as the caller left them; only the nodraw case below
    // replaces them.
    if (texture.name.empty() || texture.name == "noshader") {
        if (developer_extra)
            Con_DevPrintf("^1%s:^7 using fallback noshader material for ^3\"%s\"\n", model.name.c_str(),
                          texture.name.c_str());
        texture.supercontents = SOLID_WALL;
        return true;
    }
    if (texture.name == "common/nodraw" || texture.name == "textures/common/nodraw") {
        if (developer_extra)
            Con_DevPrintf("^1%s:^7 using fallback nodraw material for ^3\"%s\"\n", model.name.c_str(),
                          texture.name.c_str());
        texture.base_material_flags = MATERIALS_HIDDEN;
        texture.supercontents = SUPERCONTENTS_SOLID;
        return true;
    }
    return false;
}

bool ApplyImage(const model_t& model, texture_t& texture, const texture_request_t& request)
{
    if (developer_extra)
        Con_DevPrintf("^1%s:^7 No shader found for texture ^3\"%s\"\n", model.name.c_str(), texture.name.c_str());
    // Nodraw outranks sky when a surface has both flags.
    if (texture.surfaceflags & Z3SURFACEFLAG_NODRAW) {
        texture.base_material_flags |= MATERIALS_HIDDEN;
        texture.supercontents = SUPERCONTENTS_SOLID;
    } else if (texture.surfaceflags & Z3SURFACEFLAG_SKY) {
        texture.base_material_flags |= MATERIAL_SKY | MATERIAL_NOSHADOW;
        texture.supercontents = SUPERCONTENTS_SKY;
    } else {
        texture.base_material_flags |= MATERIAL_WALL;
        texture.supercontents = SOLID_WALL;
    }
    // Without images to look for, the answer is simply whether the request would have accepted
    // one.
    if (host_dedicated)
        return request.fallback_to_image;

    // When the request forbids the fallback no file is looked up, and the missing skin leads to
    // the same warning and the same false as a failed load.
    skin_frame_t* skin =
        request.fallback_to_image ? model_hooks.skin_from_files(texture.name, request.texture_flags, false) : nullptr;
    if (!skin && request.warn)
        Con_Printf("^1%s:^7 could not load texture ^3\"%s\"\n", model.name.c_str(), texture.name.c_str());
    if (model_hooks.skin_has_alpha(skin))
        texture.base_material_flags |= MATERIALS_TRANSLUCENT;
    texture.set_skin_frame(skin);
    return skin != nullptr;
}

} // namespace

bool Mod_SetupTextureFromShader(model_t& model, texture_t& texture, std::string_view name,
                                const texture_request_t& request)
{
    texture.name = name;
    // The default has to be set before the lookup, because ApplyShader overwrites it with the
    // shader's own choice.
    texture.offset_mapping = Mod_DefaultOffsetMapping();

    // A shader always counts as usable, even if its images were missing; only the image path can
    // return false.
    bool usable = true;
    if (const shader_t* shader = Mod_LookupZ3Shader(name))
        ApplyShader(model, texture, *shader, request.texture_flags);
    else
        usable = ApplyBuiltIn(model, texture) || ApplyImage(model, texture, request);

    // Built-in names and shaders without layers load no frames, and a failed or skipped load may
    // leave slot 0 empty. From here on there is at least one frame.
    if (texture.skin_frame_count == 0)
        texture.skin_frame_count = 1;
    if (!texture.skin_frames[0])
        texture.skin_frames[0] = model_hooks.missing_skin();
    // The texture starts as its own current frame. This is its own address, so it holds only while
    // the texture stays where it is.
    texture.current_frame = &texture;
    texture.current_skin_frame = texture.skin_frames[0];
    texture.current_background_skin_frame = texture.background_skin_frames[0];
    return usable;
}
