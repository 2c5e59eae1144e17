// Sprites: KYSP, which holds its pictures, and KYS2, which names them.
#include "core/console.h"
#include "core/error.h"
#include "core/host_state.h"
#include "fs/images/palette.h"
#include "models/collision/contents.h"
#include "models/formats/mesh_formats.h"
#include "models/formats/mesh_skins.h"
#include "models/hooks.h"
#include "models/loader.h"

#include <algorithm>
#include <cmath>

// Turns both kinds of sprite file into the same model layout. Each loader fills a sprite_source_t
// with groups and pictures, and Mod_Sprite_SharedSetup makes the frames, textures and bounds from
// it, getting each skin through the function that the loader passes. Embedded pixels stay views
// into the file, and the palette is borrowed too, so both must last until the setup is done.
cvar_t r_labelsprites_scale{CVAR_SAVE, "r_labelsprites_scale", "1",
                            "global scale to apply to label sprites before conversion to HUD coordinates"};
cvar_t r_labelsprites_roundtopixels{CVAR_SAVE, "r_labelsprites_roundtopixels", "1",
                                    "try to make label sprites sharper by rounding their size to 0.5x or 1x and by "
                                    "rounding their position to whole pixels if possible"};

namespace {

cvar_t r_mipsprites{CVAR_SAVE, "r_mipsprites", "1",
                    "mipmaps sprites so they render faster in the distance and do not display noise artifacts"};
cvar_t r_picmipsprites{CVAR_SAVE, "r_picmipsprites", "1",
                       "make gl_picmip affect sprites too (saves some graphics memory in sprite heavy games)"};

constexpr int VERSION_INDEXED = 1, VERSION_OWN_PALETTE = 2, VERSION_TRUE_COLOR = 32, KYS2_VERSION = 2;
constexpr int KYS2_SPRITE_TYPE = 2;
// A frame takes 16 bytes of a file when it has no pixels, or 80 when it names its image, and a texture of a few
// kilobytes: more than a few thousand frames, which no sprite has, would take hundreds of megabytes.
constexpr size_t MAX_SPRITE_FRAMES = 4096;

// The values are those of the file, and ReadPalette checks the range by the first and last names,
// so the order must stay.
enum texture_format_t { FORMAT_NORMAL, FORMAT_ADDITIVE, FORMAT_INDEX_ALPHA, FORMAT_ALPHA_TEST };

// The left and upper edges are measured from the sprite's origin, with up positive. The pixels
// stay empty when the picture is only named.
struct sprite_picture_t {
    float left, up;
    int width, height;
    std::string name;
    bytes_t pixels = {};
};

struct sprite_source_t {
    std::vector<model_scene_t> groups;
    std::vector<sprite_picture_t> pictures;
    const bgra_palette_t* palette = nullptr; // null when the pixels are red, green, blue, alpha
    bool additive = false;

    // The group starts at the next picture to be added, so it must be made before its own
    // pictures. The reference holds only until another group is added.
    model_scene_t& add_group()
    {
        const zstring_t name = COM_FormatTemp("frame %i", static_cast<int>(groups.size()));
        return groups.emplace_back(Mod_MakeScene(name, static_cast<int>(pictures.size())));
    }
};

int EmbeddedFlags()
{
    // The cvars are read as each picture loads, so a change does not reach sprites that are
    // already loaded.
    return TEXFLAG_ALPHA | TEXFLAG_CLAMP | (r_mipsprites ? TEXFLAG_MIPMAP : 0) | (r_picmipsprites ? TEXFLAG_PICMIP : 0);
}

skin_frame_t* LoadImageFile(const sprite_picture_t& picture)
{
    return model_hooks.skin_from_files(picture.name, EmbeddedFlags() | TEXFLAG_COMPRESS, false);
}

skin_frame_t* LoadKYSPSkin(const sprite_source_t& source, const sprite_picture_t& picture)
{
    // A picture with no width or no height has no pixels, and gets no skin.
    if (picture.pixels.empty())
        return nullptr;
    // An image file of the picture's name takes the place of the pixels in the sprite.
    if (skin_frame_t* replacement = LoadImageFile(picture))
        return replacement;

    std::vector<bgra_t> pixels(static_cast<size_t>(picture.width) * picture.height);
    if (source.palette) {
        Image_Copy8bitBGRA(picture.pixels, pixels, *source.palette);
    } else {
        for (size_t i = 0; i < pixels.size(); i++) {
            const bytes_t rgba = picture.pixels.subspan(4 * i, 4);
            // The file has red first and the engine blue first, so the two change places.
            pixels[i] = {rgba[2], rgba[1], rgba[0], rgba[3]};
        }
    }
    const bytes_t bytes{reinterpret_cast<const uint8_t*>(pixels.data()), pixels.size() * sizeof(bgra_t)};
    return model_hooks.skin_from_pixels(picture.name, EmbeddedFlags(), bytes, picture.width, picture.height);
}

skin_frame_t* LoadKYS2Skin(const sprite_source_t&, const sprite_picture_t& picture)
{
    skin_frame_t* skin = LoadImageFile(picture);
    // A missing image is reported but does not stop the load: the null skin goes on to
    // SetupTexture.
    if (!skin)
        Con_Printf("Mod_KYS2_Load: failed to load %s\n", picture.name.c_str());
    return skin;
}

void SetupTexture(texture_t& texture, skin_frame_t* skin, bool additive, bool fullbright)
{
    Mod_Alias_TextureFromSkinFrame(texture, skin);
    if (additive) {
        // Replaces the flags that the skin gave, while fullbright below adds to them, so the order
        // of the two matters.
        texture.base_material_flags = MATERIAL_WALL | MATERIALS_GLOWING;
        texture.supercontents = SUPERCONTENTS_SOLID;
    }
    if (fullbright)
        texture.base_material_flags |= MATERIAL_FULLBRIGHT;
    // Copied last, so that the current flags take in both changes above.
    texture.current_material_flags = texture.base_material_flags;
}

void Mod_Sprite_SharedSetup(model_t& model, const sprite_source_t& source,
                            skin_frame_t* (*load_skin)(const sprite_source_t&, const sprite_picture_t&))
{
    model.type = MODEL_SPRITE;
    model.frame_count = static_cast<int>(source.groups.size());
    model.frame_groups = Mem_CopyArray(model.pool, source.groups);
    model.is_animated = source.pictures.size() > 1;
    // Frames and textures run in parallel, one of each for every picture, and share its index.
    model.sprite.frames = Mem_AllocArray<sprite_frame_t>(model.pool, source.pictures.size());
    model.textures = Mem_AllocArray<texture_t>(model.pool, source.pictures.size());
    model.textures_per_skin = 1;

    // An exclamation mark anywhere in the model's name leaves out the fullbright flag.
    const bool fullbright = !Contains(model.name.view(), "!");
    float radius = 0;
    for (size_t i = 0; i < source.pictures.size(); i++) {
        const sprite_picture_t& picture = source.pictures[i];
        const sprite_frame_t frame{picture.up, picture.up - picture.height, picture.left, picture.left + picture.width};
        model.sprite.frames[i] = frame;
        // The distance from the origin to the farthest corner. A picture of 64 by 32 with left -32
        // and up 16 reaches right 32 and down -16, which gives about 35.8. The bounds are then a
        // box of that radius about the origin, large enough however the sprite is turned.
        radius = std::max(radius, std::hypot(std::max(std::abs(frame.left), std::abs(frame.right)),
                                             std::max(std::abs(frame.up), std::abs(frame.down))));
        // A dedicated server loads no images, but still gets the frames and bounds.
        SetupTexture(model.textures[i], host_dedicated ? nullptr : load_skin(source, picture), source.additive,
                     fullbright);
    }
    Mod_SetBounds(model, box_t::around({}, radius), radius, radius);
}

bgra_palette_t ReadPalette(byte_reader_t& in, int texture_format)
{
    bgra_palette_t palette;
    const int color_count = in.i16();
    if (color_count != std::ssize(palette))
        Host_Error("Mod_KYSP_Load: unexpected number of palette colors %i (should be 256)", color_count);
    if (texture_format < FORMAT_NORMAL || texture_format > FORMAT_ALPHA_TEST)
        Host_Error("Mod_KYSP_Load: unknown texFormat (%i, should be 0, 1, 2, or 3)", texture_format);

    for (bgra_t& color : palette) {
        const bytes_t rgb = in.bytes(3);
        color = {rgb[2], rgb[1], rgb[0], 255};
    }
    // The last color becomes wholly transparent, so pixels of index 255 are holes.
    if (texture_format == FORMAT_ALPHA_TEST)
        palette.back() = {};
    if (texture_format == FORMAT_INDEX_ALPHA) {
        for (size_t i = 0; i < palette.size(); i++) {
            // Every entry takes the last color and its own index as alpha: a pixel of 128 is that
            // color at alpha 128. The last entry is changed only in the final pass, so the earlier
            // ones copy it intact.
            palette[i] = palette.back();
            palette[i].a = static_cast<uint8_t>(i);
        }
    }
    return palette;
}

void ReadGroup(const model_t& model, sprite_source_t& source, byte_reader_t& in)
{
    // Taken before the group is added, which makes it the new group's index. It goes into the
    // names of the images.
    const int number = static_cast<int>(source.groups.size());
    model_scene_t& group = source.add_group();
    // Zero means a single picture, with no count or intervals before it.
    if (in.i32() != 0) {
        group.frame_count = in.count(MAX_SPRITE_FRAMES);
        const float interval = Mod_ReadGroupInterval(in, group.frame_count);
        // Written as a negation so that a NaN, which fails every comparison, is refused too.
        if (!(interval >= MIN_GROUP_INTERVAL))
            Host_Error("Mod_Sprite_SharedSetup: invalid interval");
        // An interval of 0.1 seconds plays at 10 frames a second.
        group.frame_rate = 1 / interval;
    }
    // The limit is on the whole sprite, not on one group, and is checked before any picture of
    // this group is read.
    in.require(source.pictures.size() + group.frame_count <= MAX_SPRITE_FRAMES, "too many frames");

    for (int i = 0; i < group.frame_count; i++) {
        // The braces fix the order of the reads: left, up, width, height.
        sprite_picture_t picture{static_cast<float>(in.i32()), static_cast<float>(in.i32()), in.count(INT32_MAX),
                                 in.count(INT32_MAX), Mod_EmbeddedImageName(model, number, i, group.frame_count)};
        // A pixel is one palette index or four color bytes, so 64 by 32 takes 2048 bytes or 8192.
        picture.pixels =
            in.bytes(Mem_ArraySize(static_cast<size_t>(picture.width) * picture.height, source.palette ? 1 : 4));
        source.pictures.push_back(std::move(picture));
    }
}

} // namespace

void Mod_Sprite_Setup()
{
    Cvar_RegisterVariables({&r_mipsprites, &r_picmipsprites, &r_labelsprites_scale, &r_labelsprites_roundtopixels});
}

void Mod_KYSP_Load(model_t& model, bytes_t file)
{
    byte_reader_t in(file, model.name.c_str());
    in.skip(4); // magic
    const int version = in.i32();
    if (version != VERSION_INDEXED && version != VERSION_OWN_PALETTE && version != VERSION_TRUE_COLOR)
        Host_Error("Mod_KYSP_Load: %s has wrong version number (%i). Only %i (zorva), %i (HalfLife), and %i (sprite32) "
                   "supported",
                   model.name.c_str(), version, VERSION_INDEXED, VERSION_OWN_PALETTE, VERSION_TRUE_COLOR);

    model.format_name = "SPR1";
    model.sprite.type = in.i32();
    // Only this version has the field, so reading it for the others would shift the rest of the
    // header.
    const int texture_format = version == VERSION_OWN_PALETTE ? in.i32() : FORMAT_NORMAL;
    in.skip(12); // radius, width and height
    const int group_count = in.i32();
    in.skip(4); // beam length
    model.sync_type = in.i32();
    // The palette lies between the header and the first group, so it is read here. It must stay in
    // scope until the setup below, as the source only points to it.
    const bgra_palette_t palette =
        version == VERSION_OWN_PALETTE ? ReadPalette(in, texture_format) : palette_bgra_transparent;
    if (group_count < 1)
        Host_Error("Mod_Sprite_SharedSetup: Invalid # of frames: %d", group_count);

    sprite_source_t source{.palette = version == VERSION_TRUE_COLOR ? nullptr : &palette,
                           .additive = texture_format == FORMAT_ADDITIVE};
    for (int i = 0; i < group_count; i++)
        ReadGroup(model, source, in);
    Mod_Sprite_SharedSetup(model, source, LoadKYSPSkin);
}

void Mod_KYS2_Load(model_t& model, bytes_t file)
{
    byte_reader_t in(file, model.name.c_str());
    in.skip(4); // magic
    const int version = in.i32();
    if (version != KYS2_VERSION)
        Host_Error("Mod_KYS2_Load: %s has wrong version number (%i should be 2 (zorva 2)", model.name.c_str(), version);
    const int frame_count = in.i32();
    // Each frame becomes a group with one picture, so this also limits the groups.
    if (frame_count < 1 || static_cast<size_t>(frame_count) > MAX_SPRITE_FRAMES)
        Host_Error("Mod_KYS2_Load: Invalid # of frames: %d", frame_count);

    model.format_name = "SPR2";
    model.sprite.type = KYS2_SPRITE_TYPE;
    sprite_source_t source;
    for (int i = 0; i < frame_count; i++) {
        source.add_group();
        // The file has the size before the origin, but the picture has it after, so it is read
        // ahead of the braces.
        const int width = in.i32(), height = in.i32();
        // The file gives the origin's distance from the left edge, so the edge is its negative: a
        // picture 64 wide with its origin at 32 runs from -32 to 32.
        source.pictures.push_back(
            {-static_cast<float>(in.i32()), static_cast<float>(in.i32()), width, height, std::string(in.text(64))});
    }
    Mod_Sprite_SharedSetup(model, source, LoadKYS2Skin);
}
