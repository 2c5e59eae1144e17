// The materials of a Z1BSP map, whose names say what they are: "*" liquids, "sky", "+" animations.
#include "core/console.h"
#include "core/error.h"
#include "core/game_mode.h"
#include "core/host_state.h"
#include "core/text/file_name.h"
#include "fs/images/load.h"
#include "fs/images/palette.h"
#include "fs/images/wad.h"
#include "models/collision/operations.h"
#include "models/hooks.h"
#include "models/maps/z1bsp.h"

#include <algorithm>
#include <map>
#include <optional>
#include <vector>

cvar_t r_nosurftextures{
    0, "r_nosurftextures", "0",
    "pretends there was no texture lump found in the z1bsp/hlbsp loading (useful for debugging this rare case)"};

namespace {

constexpr int MAX_MIPTEXTURES = 32768;
constexpr size_t MIPTEX_HEADER_SIZE = 40;
constexpr int FALLBACK_SIZE = 16;
constexpr int LIQUID_FLAGS = MATERIAL_WALL | MATERIAL_WATERSCROLL | MATERIAL_LIGHTBOTHSIDES | MATERIAL_NOSHADOW;

struct miptex_t {
    std::string name;
    int width = 0, height = 0;
    bytes_t record;  // from its header to the end of the lump
    bytes_t indices; // empty when the pixels are not in the map
};

// A sky face lies on rock, or on sky that the hulls of bodies fill in. Collision by polygons has nothing behind the
// face that would stop a body or a solid line, so the face itself must, or they leave the map through the sky. A hit on
// it is still a hit on sky. So too where a shader script makes the texture sky.
void SetBacking(texture_t& texture)
{
    texture.backing_supercontents = texture.supercontents & SUPERCONTENTS_SKY ? SUPERCONTENTS_SOLID : 0;
}

void SetContents(texture_t& texture, int supercontents)
{
    const texture_t& built_in = Mod_Z1BSP_ContentsTexture(supercontents);
    texture.supercontents = built_in.supercontents;
    texture.surfaceflags = built_in.surfaceflags;
    SetBacking(texture);
}

int ContentsOfName(std::string_view name)
{
    if (name.starts_with("*lava"))
        return SUPERCONTENTS_LAVA;
    if (name.starts_with("*slime"))
        return SUPERCONTENTS_SLIME;
    if (name.starts_with('*'))
        return SUPERCONTENTS_WATER;
    return name.starts_with("sky") ? SUPERCONTENTS_SKY : SUPERCONTENTS_SOLID;
}

void MakeFallback(texture_t& texture, bool liquid)
{
    texture.name = "NO TEXTURE FOUND";
    texture.width = texture.height = FALLBACK_SIZE;
    texture.set_skin_frame(model_hooks.missing_skin());
    texture.base_material_flags = liquid ? LIQUID_FLAGS : MATERIAL_WALL;
    SetContents(texture, liquid ? SUPERCONTENTS_WATER : SUPERCONTENTS_SOLID);
}

std::optional<miptex_t> ReadMiptex(const model_t& model, bytes_t lump, int offset, repeated_fault_t& corrupt)
{
    byte_reader_t in = byte_reader_t(lump).slice(offset);
    miptex_t miptex;
    miptex.record = in.rest();
    miptex.name = in.text(16);
    miptex.width = in.i32();
    miptex.height = in.i32();
    const uint32_t pixel_offset = in.u32();
    in.require(Image_IsValidSize(miptex.width, miptex.height), "bad size");
    if (in.ok() && pixel_offset != 0) {
        in.require(pixel_offset >= MIPTEX_HEADER_SIZE, "pixels inside the header");
        miptex.indices = in.records(pixel_offset, miptex.height, miptex.width).rest();
    }
    if (!in.ok()) {
        if (corrupt.print_next())
            Con_Printf("%s: Texture \"%s\" is corrupt or incomplete\n", model.name.c_str(), miptex.name.c_str());
        return std::nullopt;
    }
    if (miptex.width % 16 != 0 || miptex.height % 16 != 0)
        Con_DevPrintf("%s: warning: texture \"%s\" is not 16 aligned\n", model.name.c_str(), miptex.name.c_str());
    return miptex;
}

// The left half is the layer of clouds, which drifts over the right half.
void R_Z1BSP_SplitSkyTexture(model_brush_t& map, image_view_t sky)
{
    const auto load_half = [&](zstring_t name, int flags, int left) {
        image_t half(sky.width / 2, sky.height);
        for (int y = 0; y < half.height; y++)
            std::copy_n(&sky.at(left, y), half.width, half.row(y).begin());
        return model_hooks.skin_from_pixels(name, flags, half.bytes(), half.width, half.height);
    };
    map.sky_solid_skin = load_half("sky_solidtexture", 0, sky.width / 2);
    map.sky_alpha_skin = load_half("sky_alphatexture", TEXFLAG_ALPHA, 0);
}

// Index 0 is a gap in the clouds. It takes the sky's average colour, so that filtering leaves no dark fringes.
image_t SkyFromIndices(const miptex_t& miptex)
{
    image_t sky = Image_FromIndices(miptex.indices, miptex.width, miptex.height, palette_bgra_opaque);
    const int half = sky.width / 2;
    uint64_t blue = 0, green = 0, red = 0;
    for (int y = 0; y < sky.height; y++) {
        for (const bgra_t& pixel : sky.row(y).subspan(half)) {
            blue += pixel.b;
            green += pixel.g;
            red += pixel.r;
        }
    }
    const size_t count = sky.pixels.size() / 2;
    const bgra_t gap{uint8_t(blue / count), uint8_t(green / count), uint8_t(red / count), 0};
    for (size_t i = 0; i < sky.pixels.size(); i++) {
        if (miptex.indices[i] == 0 && static_cast<int>(i % sky.width) < half)
            sky.pixels[i] = gap;
    }
    return sky;
}

void LoadSkyLayers(model_brush_t& map, const miptex_t& miptex)
{
    const bool convert_srgb = Cvar_VariableValue("r_texture_convertsRGB_skin") != 0;
    const std::optional<image_t> image = Image_LoadPixelsBGRA(miptex.name, {.convert_srgb = convert_srgb});
    if (image && image->width == 2 * image->height)
        R_Z1BSP_SplitSkyTexture(map, *image);
    else if (!miptex.indices.empty())
        R_Z1BSP_SplitSkyTexture(map, SkyFromIndices(miptex));
}

skin_frame_t* LoadReplacementImage(const model_t& model, const std::string& name)
{
    const int flags = TEXFLAG_ALPHA | TEXFLAG_MIPMAP | TEXFLAG_COMPRESS | Mod_WorldPicmipFlag();
    if (gamemode == GAME_OSSIVANE)
        return model_hooks.skin_from_files(name, flags, false);

    const zstring_t path = model.name;
    const std::string directory = FS_StripExtension(path.starts_with("maps/") ? path.tail(5) : path);
    skin_frame_t* skin =
        model_hooks.skin_from_files(COM_Format("textures/%s/%s", directory.c_str(), name.c_str()), flags, false);
    return skin ? skin : model_hooks.skin_from_files(COM_Format("textures/%s", name.c_str()), flags, false);
}

// A texture from a wad may have another size than the map says.
skin_frame_t* LoadSkin(const model_t& model, texture_t& texture, const miptex_t& miptex)
{
    if (skin_frame_t* skin = LoadReplacementImage(model, miptex.name))
        return skin;

    const int flags = TEXFLAG_MIPMAP | Mod_WorldPicmipFlag();
    if (!model.brush.is_halflife) {
        const bool glow = SaturateToInt(Cvar_VariableValue("r_fullbrights", 1)) != 0;
        return miptex.indices.empty() ? nullptr
                                      : model_hooks.skin_from_indices(miptex.name, flags, false, glow, miptex.indices,
                                                                      miptex.width, miptex.height);
    }

    std::optional<image_t> image = miptex.indices.empty() ? std::nullopt : W_ConvertWAD3TextureBGRA(miptex.record);
    if (!image)
        image = W_GetTexture(miptex.name);
    if (!image)
        return nullptr;
    texture.width = image->width;
    texture.height = image->height;
    return model_hooks.skin_from_pixels(miptex.name, TEXFLAG_ALPHA | flags, image->bytes(), image->width,
                                        image->height);
}

// Mirrors show what they reflect, over a skin of one pixel.
void MakeMirror(texture_t& texture, uint8_t level, int texture_flags)
{
    const std::array<uint8_t, 4> pixel{level, level, level, level};
    texture.set_skin_frame(model_hooks.skin_from_pixels(texture.name, texture_flags, pixel, 1, 1));
    texture.base_material_flags = MATERIAL_WALL | MATERIAL_REFLECTION;
}

void SetFlagsByName(texture_t& texture)
{
    const zstring_t name = texture.name;
    if (name.starts_with("sky")) {
        texture.base_material_flags = MATERIAL_SKY | MATERIAL_NOSHADOW;
    } else if (name == "caulk") {
        texture.base_material_flags = MATERIALS_HIDDEN;
    } else if (name.starts_with("mirror")) {
        MakeMirror(texture, 0, 0);
    } else {
        if (name.starts_with("*glassmirror")) {
            MakeMirror(texture, 0x80, TEXFLAG_ALPHA | TEXFLAG_MIPMAP);
            texture.base_material_flags |= MATERIALS_GLOWING;
        } else if (name.starts_with("*lava") || name.starts_with("*teleport") || name.starts_with("*rift")) {
            texture.base_material_flags = LIQUID_FLAGS;
        } else if (name.starts_with('*')) {
            texture.base_material_flags = LIQUID_FLAGS | MATERIAL_WATERALPHA | MATERIAL_WATERSHADER;
        }
        if (model_hooks.skin_has_alpha(texture.skin_frames[0]))
            texture.base_material_flags |= MATERIALS_TRANSLUCENT;
    }
}

void LoadMaterial(model_t& model, texture_t& texture, miptex_t miptex)
{
    texture.width = miptex.width;
    texture.height = miptex.height;
    if (miptex.name.empty()) {
        texture.name = miptex.name = COM_Format("unnamed%i", model.texture_index(&texture));
        Con_DevPrintf("%s: warning: renaming unnamed texture to %s\n", model.name.c_str(), miptex.name.c_str());
    } else {
        miptex.name = COM_ToLowerString(miptex.name);
        if (Mod_SetupTextureFromShader(model, texture, miptex.name, {})) {
            SetBacking(texture);
            return;
        }
    }

    SetContents(texture, ContentsOfName(miptex.name));
    if (host_dedicated)
        return;
    if (!model.brush.is_halflife && miptex.name.starts_with("sky") && miptex.width == 2 * miptex.height)
        LoadSkyLayers(model.brush, miptex);
    else if (skin_frame_t* skin = LoadSkin(model, texture, miptex))
        texture.set_skin_frame(skin);
    SetFlagsByName(texture);
}

// "+0name" to "+9name" are the frames of an animation, "+aname" to "+jname" those of its alternate.
struct animation_t {
    std::array<texture_t*, MAX_ANIMATION_FRAMES> frames{};
    int count = 0;

    void add(int frame, texture_t& texture)
    {
        frames[frame] = &texture;
        count = std::max(count, frame + 1);
    }
};

// Missing frames and frame characters that are none, each printed a few times over the load.
struct animation_faults_t {
    repeated_fault_t bad{"animating textures are bad"}, missing{"animation frames are missing"};
};

bool IsComplete(const animation_t& animation, const texture_t& first, bool alternate, repeated_fault_t& faults)
{
    bool complete = true;
    for (int i = 0; i < animation.count; i++) {
        if (animation.frames[i])
            continue;
        if (faults.print_next())
            Con_Printf(alternate ? "Missing altframe %i of %s\n" : "Missing frame %i of %s\n", i, first.name.c_str());
        complete = false;
    }
    return complete;
}

void LinkFrames(const animation_t& own, const animation_t& other)
{
    for (texture_t* texture : std::span(own.frames).first(own.count)) {
        texture->animated = true;
        texture->anim_total = {own.count, other.count};
        texture->anim_frames = {own.frames, other.frames};
    }
}

// The textures whose names differ only in the character after the '+', in lump order. A texture that is not yet
// animated begins an animation of those from it on, in which a later texture of a frame takes the place of an earlier.
// So only the last of each frame counts, and a lump of many textures of one name need not be gone through for each.
struct animation_group_t {
    std::vector<texture_t*> members;
    std::array<int, 2 * MAX_ANIMATION_FRAMES> last; // the place among them of the last of each frame, -1 for none
    int last_bad = -1;                              // ... of the last whose character is no frame

    animation_group_t() { last.fill(-1); }
};

bool IsAnimationName(zstring_t name)
{
    return name.size() > 2 && name[0] == '+';
}

// "+0name" to "+9name" are frames 0 to 9, "+aname" to "+jname" the alternate frames 10 to 19.
int FrameSlot(char c)
{
    if (IsDigit(c))
        return c - '0';
    return c >= 'a' && c <= 'j' ? MAX_ANIMATION_FRAMES + (c - 'a') : -1;
}

// Links the animation that member `first` of the group begins.
void LinkAnimation(const animation_group_t& group, int first, animation_faults_t& faults)
{
    const texture_t& start = *group.members[first];
    animation_t primary, alternate;
    for (int slot = 0; slot < 2 * MAX_ANIMATION_FRAMES; slot++) {
        if (group.last[slot] >= first)
            (slot < MAX_ANIMATION_FRAMES ? primary : alternate)
                .add(slot % MAX_ANIMATION_FRAMES, *group.members[group.last[slot]]);
    }
    if (group.last_bad >= first && faults.bad.print_next())
        Con_Printf("Bad animating texture %s\n", start.name.c_str());
    const bool primary_complete = IsComplete(primary, start, false, faults.missing);
    if (!IsComplete(alternate, start, true, faults.missing) || !primary_complete)
        return;
    LinkFrames(primary, alternate.count > 0 ? alternate : primary);
    LinkFrames(alternate, primary);
}

void LinkAnimations(std::span<texture_t> textures)
{
    std::map<std::string_view, animation_group_t> groups;
    std::vector<std::pair<animation_group_t*, int>> places(textures.size(), {nullptr, 0});
    for (size_t i = 0; i < textures.size(); i++) {
        const zstring_t name = textures[i].name;
        if (!IsAnimationName(name))
            continue;
        animation_group_t& group = groups[name.tail(2)];
        const int place = static_cast<int>(group.members.size());
        group.members.push_back(&textures[i]);
        const int slot = FrameSlot(name[1]);
        (slot >= 0 ? group.last[slot] : group.last_bad) = place;
        places[i] = {&group, place};
    }

    animation_faults_t faults;
    for (size_t i = 0; i < textures.size(); i++) {
        if (places[i].first && !textures[i].animated)
            LinkAnimation(*places[i].first, places[i].second, faults);
    }
}

// The mip textures that the lump's directory lists, each read where its offset points; one that is missing or corrupt
// leaves its entry empty. With r_nosurftextures set, none is read.
std::vector<std::optional<miptex_t>> ReadMiptexes(const model_t& model, byte_reader_t& directory, bytes_t lump,
                                                  int count)
{
    std::vector<std::optional<miptex_t>> miptexes(r_nosurftextures ? 0 : count);
    repeated_fault_t missing("miptexes are missing"), corrupt("textures are corrupt or incomplete");
    for (int i = 0; i < static_cast<int>(miptexes.size()); i++) {
        const int offset = directory.i32();
        if (offset != -1)
            miptexes[i] = ReadMiptex(model, lump, offset, corrupt);
        else if (missing.print_next())
            Con_DevPrintf("%s: miptex #%i missing\n", model.name.c_str(), i);
    }
    return miptexes;
}

// Each texture that a compiler embeds has pixels of its own. Headers of forty bytes that all named one large picture
// would make a texture of megabytes each.
void CheckPixelTotal(const model_t& model, std::span<const std::optional<miptex_t>> miptexes, bytes_t lump)
{
    size_t pixel_count = 0;
    for (const std::optional<miptex_t>& miptex : miptexes) {
        if (miptex)
            pixel_count += miptex->indices.size();
    }
    if (pixel_count > lump.size())
        Host_Error("Mod_Z1BSP_LoadTextures: the textures of %s have %zu pixels, more than the %zu bytes of their lump",
                   model.name.c_str(), pixel_count, lump.size());
}

} // namespace

void Mod_Z1BSP_LoadTextures(model_t& model, bytes_t lump)
{
    byte_reader_t in(lump, model.name.c_str());
    const int count = lump.empty() ? 0 : in.count(std::min<size_t>(MAX_MIPTEXTURES, lump.size() / 4));
    model.textures = Mem_AllocArray<texture_t>(model.pool, count + 2);
    for (texture_t& texture : model.textures)
        MakeFallback(texture, &texture == &model.textures.back());
    if (lump.empty())
        Con_Printf("%s: no miptex lump to load textures from\n", model.name.c_str());

    std::vector<std::optional<miptex_t>> miptexes = ReadMiptexes(model, in, lump, count);
    CheckPixelTotal(model, miptexes, lump);
    for (size_t i = 0; i < miptexes.size(); i++) {
        if (miptexes[i])
            LoadMaterial(model, model.textures[i], std::move(*miptexes[i]));
    }
    LinkAnimations(model.textures.first(count));
}
