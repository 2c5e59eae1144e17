// Making a skin frame's textures, from files or from pixels in memory.
#include "render/textures/skin_frame.h"

#include "core/console.h"
#include "core/digest/crc.h"
#include "core/host_state.h"
#include "core/math/random.h"
#include "fs/images/load.h"
#include "fs/images/palette.h"
#include "render/cvars/shading.h"
#include "render/cvars/textures.h"
#include "render/gl_main.h"
#include "render/textures/dds.h"

namespace {

// Weighted by alpha. Black pixels count towards the alpha alone.
vec4_t AverageColor(std::span<const bgra_t> pixels)
{
    uint64_t red = 0, green = 0, blue = 0, weight = 0, alpha = 0;
    for (const bgra_t pixel : pixels) {
        alpha += pixel.a;
        // Leaving black out of the weight keeps it from darkening the average: one opaque pure red
        // pixel and one opaque black pixel give red = 65025 and weight = 255, so the mean is 65025
        // / (255 * 255) = 1.0 and not 0.5.
        weight += pixel.r | pixel.g | pixel.b ? pixel.a : 0;
        red += pixel.r * pixel.a;
        green += pixel.g * pixel.a;
        blue += pixel.b * pixel.a;
    }
    // The division by 255 brings the result to the range 0 to 1. A count of 0, as for an image
    // that is wholly black or transparent, gives 0 instead of a division by zero.
    const auto mean = [](uint64_t sum, uint64_t count) { return count ? float(sum / (255.0 * count)) : 0.0f; };
    return {mean(red, weight), mean(green, weight), mean(blue, weight), mean(alpha, pixels.size())};
}

image_t FogMask(image_view_t image)
{
    image_t mask(image);
    for (bgra_t& pixel : mask.pixels)
        pixel = {255, 255, 255, pixel.a};
    return mask;
}

std::string Suffixed(const skin_frame_t& frame, const char* suffix)
{
    return COM_Format("%s%s", frame.name.c_str(), suffix);
}

render_texture_t* MakeTexture(const skin_frame_t& frame, const char* suffix, image_view_t image, int flags)
{
    return R_LoadTexture2D(r_renderer_texture_pool, Suffixed(frame, suffix), image, flags);
}

// Takes the size from the frame's identity, so it suits only frames that were found with the size
// of their pixels; frames made from files have an identity of zeros.
render_texture_t* MakeIndexedTexture(const skin_frame_t& frame, const char* suffix, bytes_t indices,
                                     const bgra_palette_t& palette)
{
    return R_LoadTexture2D(r_renderer_texture_pool, Suffixed(frame, suffix), frame.identity.width,
                           frame.identity.height, indices, PIXELTYPE_PALETTE, frame.texture_flags, &palette);
}

bool WantsBumpsFromColor()
{
    return r_load_normal_maps && r_shadow_bumpscale_basetexture.value > 0;
}

image_t BumpsFromColor(image_view_t image)
{
    return Image_HeightmapToNormalmap_BGRA(image, r_shadow_bumpscale_basetexture.value);
}

// Returns whether the frame needs a fog mask.
bool ExaminePixels(skin_frame_t& frame, image_view_t image)
{
    frame.avg_color = AverageColor(image.pixels);
    // Transparent pixels count only when the caller asked for TEXFLAG_ALPHA; without the flag
    // there is no fog mask either.
    frame.has_alpha = (frame.texture_flags & TEXFLAG_ALPHA) && R_HasTransparency(image.pixels);
    return frame.has_alpha && r_load_fog_masks;
}

// What the loaders from memory share. `load` is called unless the frame is already loaded.
template <typename Load>
skin_frame_t* LoadFromMemory(std::string_view name, int flags, bytes_t pixels, int width, int height, int pixel_bytes,
                             const char* announcement, Load load)
{
    if (!Image_IsValidSize(width, height) || pixels.size() < size_t(width) * height * pixel_bytes)
        return nullptr;
    // Bytes beyond the image are cut off, so that they do not change the checksum that identifies
    // it. For 64 by 64 pixels of 4 bytes, the first 16384 bytes are kept.
    pixels = pixels.first(size_t(width) * height * pixel_bytes);

    // Size and checksum are part of the key, so different pixels under the same name get a frame
    // of their own instead of the textures made earlier.
    skin_frame_t* frame = R_SkinFrame_Find(name, flags, {width, height, CRC_Block(pixels)}, true);
    if (!frame || frame->loaded())
        return frame;
    if (developer_loading)
        Con_Printf(announcement, std::string(name).c_str());
    // loaded() looks only at base, merged and the palette pixels, so the frame could still hold
    // another texture. Releasing it first keeps `load` from overwriting the last pointer to it.
    R_SkinFrame_Unload(*frame);
    load(*frame, pixels);
    return frame;
}

// After the name as a frame holds it, which the files are saved under.
std::string CacheFileName(std::string_view name, const char* suffix)
{
    // LoadCached can run with the caller's name before a frame exists, while MakeLayer saves under
    // the name in the frame. Stripping and cutting here leads both to the same file: "wall.tga"
    // and "wall" with "_norm" both give dds/wall_norm.dds.
    const std::string_view held = Image_StripImageExtension(name).substr(0, decltype(skin_frame_t::name)::capacity());
    return "dds/" + std::string(held) + suffix + ".dds";
}

render_texture_t* LoadCached(std::string_view name, const char* suffix, int flags, vec4_t* average_color = nullptr)
{
    if (!r_load_dds_cache)
        return nullptr;
    return R_DDS_LoadTexture(r_renderer_texture_pool, CacheFileName(name, suffix), flags, average_color);
}

// One of the textures of a skin that comes from files.
struct skin_layer_t {
    const char* file_suffix; // also in the cache
    const char* texture_suffix;
    const cvar_t& compress;
    int extra_flags = 0;
};

render_texture_t* MakeLayer(const skin_frame_t& frame, const skin_layer_t& layer, image_view_t image)
{
    // The layer's cvar can only take compression away: when it is off TEXFLAG_COMPRESS is cleared,
    // and when it is on the flags of the frame stand as they are.
    const int flags = (frame.texture_flags | layer.extra_flags) & ~(layer.compress ? 0 : TEXFLAG_COMPRESS);
    render_texture_t* texture = MakeTexture(frame, layer.texture_suffix, image, flags);
    if (r_save_dds_cache)
        R_DDS_SaveTexture(texture, CacheFileName(frame.name.view(), layer.file_suffix), true);
    return texture;
}

std::optional<image_t> LoadColorImage(const skin_frame_t& frame, const char* suffix)
{
    return Image_LoadPixelsBGRA(Suffixed(frame, suffix), {.convert_srgb = bool(r_texture_convertsRGB_skin)});
}

// The cache is asked under the main suffix alone. An image found under `other_suffix` is also made
// and saved under the main one, so a skin that has just name_luma is cached as name_glow.
render_texture_t* LoadColorLayer(const skin_frame_t& frame, const char* suffix, const cvar_t& compress,
                                 const char* other_suffix = nullptr)
{
    if (render_texture_t* cached = LoadCached(frame.name.view(), suffix, frame.texture_flags))
        return cached;
    std::optional<image_t> image = LoadColorImage(frame, suffix);
    if (!image && other_suffix)
        image = LoadColorImage(frame, other_suffix);
    return image ? MakeLayer(frame, {suffix, suffix, compress}, *image) : nullptr;
}

// Tries a finished normal map, then a height map, then heights taken from the colours. The last
// needs `color`, which is empty when the base texture came from the cache.
std::optional<image_t> NormalImage(const skin_frame_t& frame, const std::optional<image_t>& color)
{
    if (auto normals = Image_LoadPixelsBGRA(Suffixed(frame, "_norm")))
        return normals;
    if (r_shadow_bumpscale_bumpmap.value > 0) {
        if (const auto heights = Image_LoadPixelsBGRA(Suffixed(frame, "_bump")))
            return Image_HeightmapToNormalmap_BGRA(*heights, r_shadow_bumpscale_bumpmap.value);
    }
    if (color && WantsBumpsFromColor())
        return BumpsFromColor(*color);
    return std::nullopt;
}

render_texture_t* LoadNormalLayer(const skin_frame_t& frame, const std::optional<image_t>& color)
{
    if (render_texture_t* cached = LoadCached(frame.name.view(), "_norm", frame.texture_flags | TEXFLAG_ALPHA))
        return cached;
    const std::optional<image_t> image = NormalImage(frame, color);
    return image ? MakeLayer(frame, {"_norm", "_nmap", gl_texturecompression_normal, TEXFLAG_ALPHA}, *image) : nullptr;
}

void LoadCompanions(skin_frame_t& frame, const std::optional<image_t>& color)
{
    if (r_load_normal_maps)
        frame.nmap = LoadNormalLayer(frame, color);
    frame.glow = LoadColorLayer(frame, "_glow", gl_texturecompression_glow, "_luma");
    if (r_load_gloss_maps)
        frame.gloss = LoadColorLayer(frame, "_gloss", gl_texturecompression_gloss);
    frame.pants = LoadColorLayer(frame, "_pants", gl_texturecompression_color);
    frame.shirt = LoadColorLayer(frame, "_shirt", gl_texturecompression_color);
    frame.reflect = LoadColorLayer(frame, "_reflect", gl_texturecompression_reflectmask);
}

} // namespace

skin_frame_t* R_SkinFrame_LoadFromFiles(std::string_view name, int flags, bool complain)
{
    if (!r_renderer_texture_pool)
        return nullptr;
    // Searches without adding, so that a name without an image leaves no empty frame in the table.
    // The name of a dynamic texture still gives a loaded frame here.
    if (skin_frame_t* known = R_SkinFrame_Find(name, flags, {}, false); known && known->loaded())
        return known;

    vec4_t cached_color{};
    render_texture_t* const cached = LoadCached(name, "", flags, &cached_color);
    std::optional<image_t> color;
    if (!cached)
        color = Image_LoadPixelsBGRA(name, {complain, true, bool(r_texture_convertsRGB_skin)});
    if (!cached && !color)
        return nullptr;
    if (developer_loading)
        Con_Printf("loading skin \"%s\"\n", std::string(name).c_str());

    // Cannot be null: with `add`, R_SkinFrame_Find gives null only without a texture pool, which
    // was ruled out at the top. By now there is an image, so the frame is worth adding.
    skin_frame_t& frame = *R_SkinFrame_Find(name, flags, {}, true);
    // Has to come before base is assigned, because it would purge the new texture along with the
    // old ones.
    R_SkinFrame_Unload(frame);
    if (cached) {
        frame.base = cached;
        frame.avg_color = cached_color;
        // No pixels were decoded on this path, so the alpha is judged by the flags of the cached
        // texture.
        frame.has_alpha = cached->flags & TEXFLAG_ALPHA;
        if (frame.has_alpha && r_load_fog_masks)
            frame.fog = LoadCached(name, "_mask", flags | TEXFLAG_ALPHA);
    } else {
        frame.base = MakeLayer(frame, {"", "", gl_texturecompression_color}, *color);
        if (ExaminePixels(frame, *color))
            frame.fog = MakeLayer(frame, {"_mask", "_mask", gl_texturecompression_color}, FogMask(*color));
    }
    LoadCompanions(frame, color);
    return &frame;
}

skin_frame_t* R_SkinFrame_Load32bit(std::string_view name, int flags, image_view_t source)
{
    const auto load = [&](skin_frame_t& frame, bytes_t pixels) {
        // Built from `pixels`, which LoadFromMemory has cut to the size of the image, and not from
        // source.pixels, which may be longer.
        const image_view_t image{source.width, source.height, Image_Pixels(pixels)};
        if (WantsBumpsFromColor())
            frame.nmap = MakeTexture(frame, "_nmap", BumpsFromColor(image), flags | TEXFLAG_ALPHA);
        // Both pointers share one texture; R_SkinFrame_Unload relies on comparing them to release
        // it once.
        frame.base = frame.merged = MakeTexture(frame, "", image, flags);
        if (ExaminePixels(frame, image))
            frame.fog = MakeTexture(frame, "_fog", FogMask(image), flags);
    };
    return LoadFromMemory(name, flags, Image_Bytes(source.pixels), source.width, source.height, sizeof(bgra_t),
                          "loading 32bit skin \"%s\"\n", load);
}

skin_frame_t* R_SkinFrame_LoadEmbedded8bit(std::string_view name, int flags, bytes_t indices, int width, int height,
                                           const bgra_palette_t& palette, const bgra_palette_t& alpha_palette)
{
    const auto load = [&](skin_frame_t& frame, bytes_t pixels) {
        frame.base = frame.merged = MakeIndexedTexture(frame, "", pixels, palette);
        // The indices are expanded to colours only to be measured. The fog mask is made from the
        // same indices, with another palette.
        if (ExaminePixels(frame, Image_FromIndices(pixels, width, height, palette)))
            frame.fog = MakeIndexedTexture(frame, "_fog", pixels, alpha_palette);
    };
    return LoadFromMemory(name, flags, indices, width, height, 1, "loading embedded 8bit image \"%s\"\n", load);
}

skin_frame_t* R_SkinFrame_LoadZorvaSkin(std::string_view name, int flags, bool pants_and_shirt, bool glow,
                                        bytes_t indices, int width, int height)
{
    const auto load = [&](skin_frame_t& frame, bytes_t pixels) {
        // Collects the flags of all indices used, so a single pixel in a pants or shirt colour is
        // enough to give the skin colour mapping.
        unsigned features = 0;
        for (const uint8_t index : pixels)
            features |= palette_feature_flags[index];

        // Holding these pixels makes loaded() true although no texture exists yet, so a second
        // request for the same skin returns this frame without loading it again.
        frame.palette_pixels = pool_vector_t<uint8_t>(pixels.begin(), pixels.end(), r_renderer_pool);
        frame.has_colormapping = pants_and_shirt && (features & (PALETTE_FLAG_PANTS | PALETTE_FLAG_SHIRT));
        frame.generate_base = frame.has_colormapping;
        frame.generate_merged = true;
        frame.generate_nmap = WantsBumpsFromColor();
        frame.generate_glow = glow && (features & PALETTE_FLAG_GLOW);
        frame.avg_color = AverageColor(Image_FromIndices(pixels, width, height, palette_bgra_opaque).pixels);
    };
    return LoadFromMemory(name, flags, indices, width, height, 1, "loading zorva skin \"%s\"\n", load);
}

void R_SkinFrame_GenerateTextures(skin_frame_t& frame, bool colormapped)
{
    const bytes_t indices = frame.palette_pixels;
    colormapped = colormapped && frame.has_colormapping;
    // The pixels are tested first, because R_SkinFrame_Unload drops them but leaves the generate
    // flags as they were. The exchange then clears the flag for the variant asked for, so a
    // repeated call ends here.
    if (indices.empty() || !std::exchange(colormapped ? frame.generate_base : frame.generate_merged, false))
        return;

    // The normal map and the glow serve both variants, so whichever variant is asked for first
    // makes them.
    if (std::exchange(frame.generate_nmap, false)) {
        const image_t color =
            Image_FromIndices(indices, frame.identity.width, frame.identity.height, palette_bgra_opaque);
        frame.nmap = MakeTexture(frame, "_nmap", BumpsFromColor(color), frame.texture_flags | TEXFLAG_ALPHA);
    }
    // Has to come before the textures below, which choose their palette by whether frame.glow
    // exists.
    if (std::exchange(frame.generate_glow, false))
        frame.glow = MakeIndexedTexture(frame, "_glow", indices, palette_bgra_fullbrightonly);

    if (colormapped) {
        frame.base = MakeIndexedTexture(frame, "_nospecial", indices,
                                        frame.glow ? palette_bgra_nocolormap_nofullbright : palette_bgra_nocolormap);
        frame.pants = MakeIndexedTexture(frame, "_pants", indices, palette_bgra_pants_white);
        frame.shirt = MakeIndexedTexture(frame, "_shirt", indices, palette_bgra_shirt_white);
    } else {
        frame.merged =
            MakeIndexedTexture(frame, "", indices, frame.glow ? palette_bgra_nofullbright : palette_bgra_opaque);
    }

    // Without colour mapping generate_base was false from the start, so making the merged texture
    // is enough to release the pixels; with it they stay until both variants have been made.
    // `indices` refers to these pixels and must not be used after this.
    if (!frame.generate_base && !frame.generate_merged)
        frame.palette_pixels = pool_vector_t<uint8_t>();
}

skin_frame_t* R_SkinFrame_LoadMissing()
{
    skin_frame_t* frame = R_SkinFrame_Find("missing", TEXFLAG_FORCENEAREST, {}, true);
    // Each call draws a new colour for the one shared frame, so it changes for earlier users as
    // well.
    if (frame)
        frame->avg_color = {Random_Float(0, 1), Random_Float(0, 1), Random_Float(0, 1), 1};
    return frame;
}
