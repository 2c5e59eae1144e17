/*
 * Fills a model's texture array, laid out skin frame by skin frame with one texture for each mesh
 * part, in part order. Mod_Alias_LoadSkins drives it: it sets how many textures a skin frame has,
 * then takes the skins from skin files, from the loader's own callback, or from the parts' shader
 * names, in that order of preference. Whichever source is taken, Mod_Alias_AllocSkins must run
 * before a texture is written, and it relies on textures_per_skin being set already.
 */
#include "models/formats/mesh_skins.h"

#include "core/error.h"
#include "models/collision/contents.h"
#include "models/hooks.h"
#include "models/loader.h"

namespace {

// Each skin file gives every surface a texture of its own, of a few kilobytes: a few hundred empty skin files beside a
// model of many meshes would take gigabytes. As many as the most materials an OBJ model may have.
constexpr size_t MAX_SKIN_TEXTURES = 8192;

// A mesh that the file does not name is hidden in that skin.
void Mod_Alias_TexturesFromSkinFiles(model_t& model, std::span<const mesh_part_t> parts, const skinfiles_t& files)
{
    // This makes one texture for each pair of file and part, so the iterator below steps through
    // the array exactly once.
    Mod_Alias_AllocSkins(model, files.size());
    auto texture = model.textures.begin();
    for (const skinfile_t& file : files) {
        for (const mesh_part_t& part : parts) {
            if (const skinfile_replacement_t* line = file.find(part.mesh_name)) {
                Mod_Alias_TextureFromName(model, *texture, line->replacement.view(), true);
            } else {
                Mod_Alias_TextureFromSkinFrame(*texture, nullptr);
                // Set after the call above, which would otherwise leave the flags of a visible
                // wall.
                texture->base_material_flags = texture->current_material_flags = MATERIALS_HIDDEN;
            }
            ++texture;
        }
    }
}

} // namespace

int Mod_Alias_EmbeddedSkinFlags()
{
    return TEXFLAG_PICMIP | (r_mipskins ? TEXFLAG_MIPMAP : 0);
}

int Mod_Alias_SkinFlags()
{
    return Mod_Alias_EmbeddedSkinFlags() | TEXFLAG_ALPHA | TEXFLAG_COMPRESS;
}

void Mod_Alias_AllocSkins(model_t& model, std::span<const model_scene_t> skins)
{
    // Only the last skin is looked at, so the list must not be empty and its last entry must end
    // the frame range. A last skin with first frame 3 and 2 frames gives 5 frames; with 4 textures
    // per skin that is 20 textures.
    const size_t frame_count = skins.back().first_frame + skins.back().frame_count;
    model.skin_count = static_cast<int>(skins.size());
    model.skin_groups = Mem_CopyArray(model.pool, skins);
    model.textures = Mem_AllocArray<texture_t>(model.pool, frame_count * model.textures_per_skin);
}

void Mod_Alias_AllocSkins(model_t& model, size_t count)
{
    // The count must be at least one, since the overload called below reads the last entry.
    std::vector<model_scene_t> skins(count);
    for (int i = 0; i < std::ssize(skins); i++)
        skins[i].first_frame = i;
    Mod_Alias_AllocSkins(model, skins);
}

bool Mod_Alias_TextureFromName(model_t& model, texture_t& texture, std::string_view name, bool warn)
{
    return Mod_SetupTextureFromShader(
        model, texture, name, {.warn = warn, .fallback_to_image = true, .texture_flags = Mod_Alias_SkinFlags()});
}

void Mod_Alias_TextureFromSkinFrame(texture_t& texture, skin_frame_t* skin)
{
    texture = {};
    texture.set_skin_frame(skin ? skin : model_hooks.missing_skin());
    // Asked of the frame just set, so a null argument gets the alpha of the missing skin.
    const bool has_alpha = model_hooks.skin_has_alpha(texture.current_skin_frame);
    texture.base_material_flags = texture.current_material_flags =
        MATERIAL_WALL | (has_alpha ? MATERIALS_TRANSLUCENT : 0);
    texture.supercontents = SUPERCONTENTS_SOLID | (has_alpha ? 0 : SUPERCONTENTS_OPAQUE);
}

void Mod_Alias_LoadSkins(model_t& model, std::span<const mesh_part_t> parts, own_skins_t own_skins)
{
    // Has to come first: the allocation in each branch multiplies by it.
    model.textures_per_skin = static_cast<int>(parts.size());
    if (const skinfiles_t files = Mod_LoadSkinFiles(model); !files.empty()) {
        // Checked before anything is allocated. 300 files for 30 meshes would need 9000 textures
        // and are refused; exactly 8192 still pass.
        if (files.size() * parts.size() > MAX_SKIN_TEXTURES)
            Host_Error("%s has %zu skin files for %zu meshes, more than %zu textures", model.name.c_str(), files.size(),
                       parts.size(), MAX_SKIN_TEXTURES);
        Mod_Alias_TexturesFromSkinFiles(model, parts, files);
    } else if (own_skins) {
        (*own_skins)();
    } else {
        Mod_Alias_AllocSkins(model, 1);
        for (size_t i = 0; i < parts.size(); i++)
            Mod_Alias_TextureFromName(model, model.textures[i], parts[i].shader_name, true);
    }
}

std::string Mod_EmbeddedImageName(const model_t& model, int group, int frame, int frame_count)
{
    // Group 2 of a model "a" gives "a_2" when it has one picture, and "a_2_0", "a_2_1" when it has
    // more.
    return frame_count == 1 ? COM_Format("%s_%i", model.name.c_str(), group)
                            : COM_Format("%s_%i_%i", model.name.c_str(), group, frame);
}
