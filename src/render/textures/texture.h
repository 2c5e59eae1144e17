// GL textures. Each belongs to a pool, and each pool to a module, from its start to its shutdown.
#pragma once

#include "core/memory.h"
#include "core/text/string.h"
#include "fs/images/image.h"
#include "models/texture_flags.h"
#include "platform/gl.h"

struct image_load_options_t;
struct render_texture_t;
struct texture_pool_t;
struct textypeinfo_t;

enum pixel_type_t {
    PIXELTYPE_PALETTE, // a byte for each pixel
    PIXELTYPE_RGBA,
    PIXELTYPE_BGRA,
    PIXELTYPE_SHADOWMAP, // depths; made without pixels
    PIXELTYPE_ALPHA,     // a byte for each pixel; the colour is white
    PIXELTYPE_DXT1,      // these four come only from DDS files
    PIXELTYPE_DXT1A,
    PIXELTYPE_DXT3,
    PIXELTYPE_DXT5,
    PIXELTYPE_COLORBUFFER, // as BGRA, to be rendered or copied into
};

enum texture_target_t { TEXTARGET_2D, TEXTARGET_3D, TEXTARGET_CUBEMAP, TEXTARGET_RECTANGLE, TEXTARGET_COUNT };

constexpr GLenum GL_TargetEnum(texture_target_t target)
{
    constexpr GLenum enums[] = {GL_TEXTURE_2D, GL_TEXTURE_3D, GL_TEXTURE_CUBE_MAP, GL_TEXTURE_RECTANGLE_ARB};
    return enums[target];
}

struct texture_size_t {
    int width = 1, height = 1, depth = 1;

    size_t texels() const { return size_t(width) * height * depth; }
    bool operator==(const texture_size_t&) const = default;
};

// Texels from column `left` and row `top` up to, not including, column `right` and row `bottom`.
struct texture_rect_t {
    int left = 0, top = 0, right = 0, bottom = 0;

    bool empty() const { return left >= right || top >= bottom; }
    // The smallest rectangle that holds both.
    texture_rect_t united(const texture_rect_t& other) const;
    int64_t area() const; // in texels
    bool operator==(const texture_rect_t&) const = default;
};

// The parts of a texture's copy that GL has not been sent yet, as a few rectangles. A change joins the first rectangle
// that the two would fill but for a few texels; when there are as many as there may be, the one that it grows least.
class texture_changes_t {
public:
    texture_changes_t() = default;
    explicit texture_changes_t(mem_pool_t* pool) : list(pool) { list.reserve(MAX_RECTS); }

    void add(texture_rect_t rect);
    void clear() { list.clear(); }
    bool empty() const { return list.empty(); }
    std::span<const texture_rect_t> rects() const { return list; }

private:
    static constexpr size_t MAX_RECTS = 64;
    pool_vector_t<texture_rect_t> list;
};

using texture_callback_t = void (*)(render_texture_t* texture, void* data);

// Only the texture manager changes it.
struct render_texture_t {
    GLuint gl_name = 0;
    texture_target_t target = TEXTARGET_2D;
    bool dirty = false; // needs R_PrepareTexture before use
    int flags = 0;      // TEXFLAG_*

    texture_pool_t* pool = nullptr;
    fixed_string_t<160> name;
    const textypeinfo_t* type = nullptr;
    const bgra_palette_t* palette = nullptr;
    texture_size_t input_size;  // as it was supplied
    texture_size_t upload_size; // as GL holds it
    size_t input_bytes = 0;

    texture_callback_t update_callback = nullptr;
    void* update_data = nullptr;
    pool_vector_t<uint8_t> cpu_copy;    // collects updates for one upload; laid out like the input
    texture_changes_t cpu_copy_changed; // what the copy holds that GL has not been sent
    bool stored = false;                // whether GL has storage for every level, so that a part can be replaced

    int sides() const { return target == TEXTARGET_CUBEMAP ? 6 : 1; }
};

// Registers the texture cvars, gl_texturemode, r_texturestats and the module "R_Textures".
void R_Textures_Init();
// Once a frame: follows gl_texture_anisotropy.
void R_Textures_Frame();
void R_TextureStats_Print(bool each_texture, bool each_pool, bool total);
bool R_TextureTargetSupported(texture_target_t target);
bool R_HasTransparency(std::span<const bgra_t> pixels);

// Null while the renderer is stopped.
texture_pool_t* R_AllocTexturePool();
// With its textures. Sets `pool` to null; a null pool is accepted.
void R_FreeTexturePool(texture_pool_t*& pool);

// These give null without a pool, and with a message when the driver lacks the kind or the size is unusable. Without
// pixels the texture is black. TEXFLAG_ALPHA is dropped unless some pixel needs it. A palette must outlive updates.
render_texture_t* R_LoadTexture2D(texture_pool_t* pool, std::string_view name, int width, int height, bytes_t pixels,
                                  pixel_type_t type, int flags, const bgra_palette_t* palette = nullptr);
render_texture_t* R_LoadTexture2D(texture_pool_t* pool, std::string_view name, image_view_t image, int flags);
render_texture_t* R_LoadTexture3D(texture_pool_t* pool, std::string_view name, texture_size_t size, bytes_t pixels,
                                  pixel_type_t type, int flags, const bgra_palette_t* palette = nullptr);
// The sides follow one another: +x, -x, +y, -y, +z, -z.
render_texture_t* R_LoadTextureCubeMap(texture_pool_t* pool, std::string_view name, int size, bytes_t pixels,
                                       pixel_type_t type, int flags, const bgra_palette_t* palette = nullptr);
// A render target, whose content is undefined at first.
render_texture_t* R_LoadTextureRectangle(texture_pool_t* pool, std::string_view name, int width, int height,
                                         pixel_type_t type, int flags);

// Depth textures of 16 or 24 bits. With `filter` a read compares depths and blends the results.
render_texture_t* R_LoadTextureShadowMap2D(texture_pool_t* pool, std::string_view name, int width, int height,
                                           int precision, bool filter);
render_texture_t* R_LoadTextureShadowMapRectangle(texture_pool_t* pool, std::string_view name, int width, int height,
                                                  int precision, bool filter);
render_texture_t* R_LoadTextureShadowMapCube(texture_pool_t* pool, std::string_view name, int size, int precision,
                                             bool filter);

// From an image file; null when none loads.
render_texture_t* Image_LoadTexture(texture_pool_t* pool, std::string_view name, int flags,
                                    const image_load_options_t& options);

// Replaces a rectangle of a 2D texture with pixels of its own type. A texture that is mipmapped, or not stored at its
// input size, can only be replaced whole, unless it collects its updates (TEXFLAG_ALLOWUPDATES).
void R_UpdateTexture(render_texture_t* texture, bytes_t pixels, int x, int y, int width, int height);
void R_ClearTexture(render_texture_t* texture);

// The callback, which may call R_UpdateTexture, runs before the first use after each R_MarkTextureDirty.
void R_SetTextureUpdateCallback(render_texture_t* texture, texture_callback_t callback, void* data);
void R_MarkTextureDirty(render_texture_t* texture);
// Brings the texture up to date and gives its GL name, or 0 for null.
GLuint R_PrepareTexture(render_texture_t* texture);

void R_FreeTexture(render_texture_t* texture);
// Frees it unless it is null or TEXFLAG_PERSISTENT.
void R_PurgeTexture(render_texture_t* texture);

inline int R_TextureWidth(const render_texture_t* texture)
{
    return texture ? texture->input_size.width : 0;
}

inline int R_TextureHeight(const render_texture_t* texture)
{
    return texture ? texture->input_size.height : 0;
}
