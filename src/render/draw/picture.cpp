#include "render/draw/picture.h"

#include "core/byte_reader.h"
#include "core/console.h"
#include "core/digest/crc.h"
#include "core/host_state.h"
#include "core/text/string.h"
#include "fs/file.h"
#include "fs/images/load.h"
#include "fs/images/palette.h"
#include "fs/images/wad.h"
#include "render/cvars/textures.h"
#include "render/draw/builtin_pictures.h"
#include "render/textures/builtin.h"
#include "render/textures/dynamic.h"
#include "render/textures/texture.h"

#include <algorithm>

texture_pool_t* draw_texture_pool;

namespace {

constexpr std::string_view GFX_FOLDER = "gfx/";
constexpr double PURGE_INTERVAL = 0.05;

std::array<cachepic_t, MAX_CACHED_PICS> cachepics;
size_t numcachepics;
std::array<cachepic_t*, 256> buckets;
unsigned pic_generation = 1;
double next_purge_time;
// Where the search for a slot to reuse goes on from, and whether it has found none in this purge pass.
size_t reuse_hand;
bool none_reusable;

// A name counts as far as a slot can hold it.
std::string_view StoredName(std::string_view name)
{
    return name.substr(0, game_path_t::capacity());
}

cachepic_t*& BucketOf(std::string_view name)
{
    const uint16_t crc = CRC_Block(AsBytes(StoredName(name)));
    return buckets[(crc ^ (crc >> 8)) % buckets.size()];
}

cachepic_t* FindSlot(std::string_view name)
{
    cachepic_t* pic = BucketOf(name);
    while (pic && pic->name != StoredName(name))
        pic = pic->chain;
    return pic;
}

// Names from outside (a server's program, its lines and messages) that point at no file would otherwise hold their
// slots until the renderer stops. Such a slot can go to another name once nobody has asked for it or drawn it in this
// purge pass or the one before, so a pointer handed out in this frame keeps its picture. Pictures that were found, or
// made from pixels, have no stand-in and keep their slots.
bool IsReusable(const cachepic_t& pic)
{
    return pic.missing && !pic.kept && pic_generation - std::max(pic.lastused, pic.lastasked) > 1;
}

void Unlink(cachepic_t& pic)
{
    cachepic_t** link = &BucketOf(pic.name.view());
    while (*link != &pic)
        link = &(*link)->chain;
    *link = pic.chain;
}

// No slot becomes reusable within a purge pass, so one search that finds none holds until the next pass.
cachepic_t* TakeReusableSlot()
{
    for (size_t looked = 0; !none_reusable && looked < cachepics.size(); looked++) {
        cachepic_t& pic = cachepics[std::exchange(reuse_hand, (reuse_hand + 1) % cachepics.size())];
        if (IsReusable(pic)) {
            Unlink(pic);
            return &pic;
        }
    }
    none_reusable = true;
    return nullptr;
}

cachepic_t* AddSlot(std::string_view name, const char* caller)
{
    cachepic_t* pic = numcachepics < cachepics.size() ? &cachepics[numcachepics++] : TakeReusableSlot();
    if (!pic) {
        Con_Printf("%s: numcachepics == MAX_CACHED_PICS\n", caller);
        return nullptr;
    }
    *pic = {};
    pic->name = name;
    pic->chain = std::exchange(BucketOf(name), pic);
    return pic;
}

cachepic_t* HandOut(cachepic_t* pic, unsigned flags)
{
    pic->kept |= (flags & PIC_KEEP) != 0;
    pic->lastasked = pic_generation;
    return pic;
}

void ReleaseTexture(cachepic_t& pic)
{
    if (pic.tex && pic.tex != r_tex_notexture)
        R_FreeTexture(pic.tex);
    pic.tex = nullptr;
}

void TakeSizeOf(const render_texture_t* texture, cachepic_t& pic)
{
    pic.width = R_TextureWidth(texture);
    pic.height = R_TextureHeight(texture);
}

// Its producer may replace a dynamic texture at any time, so no slot keeps one.
render_texture_t* FollowDynamicTexture(cachepic_t& pic)
{
    render_texture_t* texture = pic.tex ? nullptr : CL_GetDynTexture(pic.name.view());
    if (texture)
        TakeSizeOf(texture, pic);
    return texture;
}

std::optional<image_t> LoadImageFile(std::string_view name)
{
    const image_load_options_t options{.allow_repair = true, .convert_srgb = bool(r_texture_convertsRGB_2d)};
    auto image = Image_LoadPixelsBGRA(name, options);
    if (!image && name.starts_with(GFX_FOLDER))
        image = Image_LoadPixelsBGRA(name.substr(GFX_FOLDER.size()), options);
    return image;
}

std::optional<image_t> DecodeIndices(bytes_t indices, int width, int height, const bgra_palette_t& palette)
{
    if (!Image_IsValidSize(width, height) || indices.size() < size_t(width) * height)
        return {};
    return Image_FromIndices(indices, width, height, palette);
}

std::optional<image_t> DecodeLump(bytes_t lump)
{
    byte_reader_t in(lump);
    const int width = in.i32();
    const int height = in.i32();
    return DecodeIndices(in.rest(), width, height, palette_bgra_transparent);
}

// From a .lmp file, or else from gfx.wad.
std::optional<image_t> LoadLump(zstring_t name)
{
    if (!name.starts_with(GFX_FOLDER))
        return {};
    if (const fs_blob_t file = FS_LoadFile(COM_FormatTemp("%s.lmp", name.c_str()))) {
        if (developer_loading)
            Con_Printf("loading lump \"%s\"\n", name.c_str());
        return DecodeLump(file.bytes());
    }

    const zstring_t lump_name = name.tail(GFX_FOLDER.size());
    const bytes_t lump = W_GetLumpName(lump_name);
    if (!lump.empty() && developer_loading)
        Con_Printf("loading gfx.wad lump \"%s\"\n", lump_name.c_str());
    // The wad finds its lumps in any case, and the character set is the one lump without a header.
    return EqualsNoCase(lump_name, "conchars") ? DecodeIndices(lump, 128, 128, palette_bgra_font) : DecodeLump(lump);
}

void Upload(cachepic_t& pic, image_view_t image)
{
    pic.tex = R_LoadTexture2D(draw_texture_pool, pic.name.view(), image, pic.texflags);
}

void Load(cachepic_t& pic, unsigned flags)
{
    const auto image = LoadImageFile(pic.name.view());
    const auto lump = LoadLump(pic.name);

    pic.autoload = image && (flags & PIC_AUTOLOAD);
    pic.texflags = TEXFLAG_ALPHA;
    if (!(flags & PIC_NOCLAMP))
        pic.texflags |= TEXFLAG_CLAMP;
    if (image && !(flags & PIC_NOCOMPRESSION) && gl_texturecompression_2d)
        pic.texflags |= TEXFLAG_COMPRESS;

    pic.missing = false;
    if (!image && !lump) {
        pic.tex = Draw_BuiltinPic(pic.name, flags & PIC_QUIET);
        pic.missing = pic.tex == r_tex_notexture;
        return TakeSizeOf(pic.tex, pic);
    }

    // Layouts are made for the lumps, so a finer image is drawn in the size of the lump that it replaces.
    const image_t& measured = lump ? *lump : *image;
    pic.width = measured.width;
    pic.height = measured.height;
    if (!pic.autoload)
        Upload(pic, image ? *image : *lump);
}

// Scripts free the pictures of a menu that closes, and use them again when it opens.
void LoadAgainIfFreed(cachepic_t& pic)
{
    if (std::exchange(pic.freed, false))
        Load(pic, pic.flags);
}

} // namespace

cachepic_t* Draw_CachePic(std::string_view name, unsigned flags)
{
    if (cachepic_t* known = FindSlot(name)) {
        LoadAgainIfFreed(*known);
        FollowDynamicTexture(*known);
        return HandOut(known, flags);
    }
    cachepic_t* pic = AddSlot(name, "Draw_CachePic");
    if (!pic)
        return &cachepics[0];
    pic->flags = flags;
    if (!FollowDynamicTexture(*pic))
        Load(*pic, flags);
    return HandOut(pic, flags);
}

render_texture_t* Draw_GetPicTexture(cachepic_t* pic)
{
    if (!pic)
        return nullptr;
    LoadAgainIfFreed(*pic);
    if (pic->autoload && !pic->tex) {
        if (const auto image = LoadImageFile(pic->name.view()))
            Upload(*pic, *image);
        if (!pic->tex)
            pic->tex = Draw_BuiltinPic(pic->name, true);
    }
    pic->lastused = pic_generation;
    if (pic->tex)
        return pic->tex;
    R_DynTexture_NoteDrawn(pic->name.view());
    return FollowDynamicTexture(*pic);
}

bool Draw_IsPicMissing(const cachepic_t* pic)
{
    return !pic || pic->tex == r_tex_notexture;
}

cachepic_t* Draw_NewPic(std::string_view name, image_view_t image, bool alpha)
{
    cachepic_t* pic = FindSlot(name);
    if (!pic && !(pic = AddSlot(name, "Draw_NewPic")))
        return &cachepics[0];

    const bool updatable = pic->tex && (pic->texflags & TEXFLAG_ALLOWUPDATES);
    if (updatable && pic->width == image.width && pic->height == image.height) {
        R_UpdateTexture(pic->tex, Image_Bytes(image.pixels), 0, 0, image.width, image.height);
        return HandOut(pic, 0);
    }

    ReleaseTexture(*pic);
    pic->width = image.width;
    pic->height = image.height;
    pic->autoload = pic->freed = pic->missing = false;
    pic->texflags = TEXFLAG_ALLOWUPDATES | (alpha ? TEXFLAG_ALPHA : 0);
    Upload(*pic, image);
    return HandOut(pic, 0);
}

void Draw_FreePic(std::string_view name)
{
    cachepic_t* pic = FindSlot(name);
    if (pic && pic->tex) {
        ReleaseTexture(*pic);
        pic->width = pic->height = 0;
        pic->freed = !(pic->texflags & TEXFLAG_ALLOWUPDATES); // one made from pixels has no file to read again
    }
}

void Draw_FreeUnusedPics()
{
    if (host_realtime < next_purge_time)
        return;
    next_purge_time = host_realtime + PURGE_INTERVAL;
    for (cachepic_t& pic : std::span(cachepics).first(numcachepics)) {
        if (pic.autoload && pic.lastused != pic_generation)
            ReleaseTexture(pic);
    }
    pic_generation++;
    none_reusable = false;
}

void Draw_StartPictures()
{
    // Whatever was asked for while the module was stopped has no texture.
    Draw_StopPictures();
    draw_texture_pool = R_AllocTexturePool();
}

void Draw_StopPictures()
{
    R_FreeTexturePool(draw_texture_pool);
    numcachepics = 0;
    buckets = {};
    reuse_hand = 0;
    none_reusable = false;
}
