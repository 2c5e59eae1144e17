// The life of textures and their pools.
#include "render/textures/manager.h"

#include "core/console.h"
#include "core/error.h"
#include "core/progress.h"
#include "fs/images/load.h"
#include "platform/vid.h"
#include "render/backend/texture_units.h"
#include "render/cvars/textures.h"
#include "render/modules.h"

#include <algorithm>
#include <climits>

// Creates, updates and frees textures and the pools that own them. The loaders for each kind of
// texture all end in Create, which checks the request, settles the alpha flag, fills in an entry
// of r_textures and either uploads it or leaves it dirty. Updates go straight to GL, or into a
// copy in memory whose changed rectangles R_PrepareTexture sends later. Entries, pools and copies
// share one memory pool that exists from the module's start to its shutdown, so a pool must be
// allocated after the start and before the textures that go in it.
mem_expandablearray_t<render_texture_t> r_textures;
mem_expandablearray_t<texture_pool_t> r_texture_pools;

namespace {

// Null until the first start, which is how R_AllocTexturePool knows that it cannot hand out a pool
// yet. The two arrays, the copies and their lists of changes take their memory from here.
mem_pool_t* texture_mempool;

// The pixels are a view that is read only while Create runs. The palette pointer is kept in the
// texture, because later updates are expanded through it.
struct texture_request_t {
    texture_target_t target;
    texture_size_t size;
    pixel_type_t type;
    int flags;
    bytes_t pixels = {};
    const bgra_palette_t* palette = nullptr;
};

bool CheckTargetSupported(texture_target_t target)
{
    if (R_TextureTargetSupported(target))
        return true;
    constexpr const char* names[TEXTARGET_COUNT] = {"2d", "3d", "cubemap", "rectangle"};
    Con_Printf("R_LoadTexture: %s texture not supported by driver\n", names[target]);
    return false;
}

// 0, with a message, for a size that is empty, beyond reason, or more than the pixels given.
size_t CheckedInputSize(const texture_request_t& request)
{
    const auto [width, height, depth] = request.size;
    const int pixel_bytes = R_GetTexTypeInfo(request.type, request.flags).input_bytes;
    const int sides = request.target == TEXTARGET_CUBEMAP ? 6 : 1;
    // Reckoned in double because the product can exceed an int: 70000 x 70000 texels of 4 bytes
    // come to 19.6 billion, which must be refused rather than wrap to a small number.
    const double bytes = double(width) * height * depth * pixel_bytes * sides;
    // Each length is tested by itself, since two negative ones would give a positive product.
    // Having more pixels than needed is accepted, and Create cuts off the rest.
    if (std::min({width, height, depth}) >= 1 && bytes <= INT_MAX &&
        (request.pixels.empty() || bytes <= request.pixels.size()))
        return static_cast<size_t>(bytes);
    Con_Printf("R_LoadTexture: bogus texture size (%dx%dx%dx%dbppx%dsides = %d bytes)\n", width, height, depth,
               pixel_bytes * 8, sides, SaturateToInt(bytes));
    return 0;
}

// For palette and colour types the flag survives only if it was asked for and some pixel has alpha
// below 255. Without pixels any_of finds none, so such a texture loses the flag.
bool NeedsAlpha(const texture_request_t& request, bytes_t pixels)
{
    const bool wanted = request.flags & TEXFLAG_ALPHA;
    switch (request.type) {
    case PIXELTYPE_PALETTE:
        return wanted && std::any_of(pixels.begin(), pixels.end(),
                                     [&](uint8_t index) { return (*request.palette)[index].a < 255; });
    case PIXELTYPE_RGBA:
    case PIXELTYPE_BGRA: return wanted && R_HasTransparency(Image_Pixels(pixels));
    case PIXELTYPE_SHADOWMAP: return wanted;
    // PIXELTYPE_ALPHA and PIXELTYPE_COLORBUFFER get the flag even if it was not asked for.
    // VariantOf gives them one variant whatever the flags, so their format stays the same.
    default: return true;
    }
}

// An empty texture that collects its updates goes to GL with them at its first use, rather than once black now and
// again at that use: its copy starts all zero, the black of these types.
bool StartsAsItsCopy(const render_texture_t& texture, bytes_t pixels)
{
    // In a copy of one byte a pixel, zero is an index and need not mean black: for PIXELTYPE_ALPHA
    // it expands to white with alpha 0.
    const pixel_type_t type = texture.type->pixel_type;
    return pixels.empty() && !texture.cpu_copy.empty() && texture.target == TEXTARGET_2D &&
           (type == PIXELTYPE_BGRA || type == PIXELTYPE_RGBA);
}

render_texture_t* Create(texture_pool_t* pool, std::string_view name, const texture_request_t& request)
{
    if (!pool || !CheckTargetSupported(request.target))
        return nullptr;
    // The DXT rows of the type table have no format, so requests for those types stop here.
    if (!R_GetTexTypeInfo(request.type, request.flags).format)
        Host_Error("R_GetTexTypeInfo: unknown texture format");
    // Measured before alpha is settled. That is sound because the rows of a type with and without
    // alpha have the same input_bytes.
    const size_t input_bytes = CheckedInputSize(request);
    if (input_bytes == 0)
        return nullptr;

    const bytes_t pixels = request.pixels.empty() ? bytes_t() : request.pixels.first(input_bytes);
    const int flags = NeedsAlpha(request, pixels) ? request.flags | TEXFLAG_ALPHA : request.flags & ~TEXFLAG_ALPHA;
    render_texture_t& texture = R_NewTexture(pool, name, request.target, R_GetTexTypeInfo(request.type, flags), flags);
    // R_Upload reads the palette and both sizes from the texture, so they must be set before it is
    // called.
    texture.palette = request.palette;
    texture.input_size = request.size;
    texture.input_bytes = input_bytes;
    texture.upload_size = R_CalcTextureSize(request.target, flags, request.size);

    // The cvar is looked at when the texture is made. From then on, whether cpu_copy is empty
    // decides which way updates go.
    if ((flags & TEXFLAG_ALLOWUPDATES) && gl_nopartialtextureupdates) {
        texture.cpu_copy = pool_vector_t<uint8_t>(pixels.begin(), pixels.end(), texture_mempool);
        // Adds nothing if there were pixels, as they were cut to this length. Without them it
        // makes the whole copy zero: 65536 bytes for 128 x 128 BGRA.
        texture.cpu_copy.resize(input_bytes);
        texture.cpu_copy_changed = texture_changes_t(texture_mempool);
    }
    if (StartsAsItsCopy(texture, pixels)) {
        // Both marks are needed: dirty tells users to call R_PrepareTexture, and the rectangle
        // gives that call something to send. As `stored` is still false, R_UploadFromCopy then
        // uploads the copy whole, which creates the storage.
        texture.dirty = true;
        texture.cpu_copy_changed.add({0, 0, request.size.width, request.size.height});
    } else
        R_Upload(texture, pixels);
    Progress_KeepAlive();
    return &texture;
}

render_texture_t* CreateShadowMap(texture_pool_t* pool, std::string_view name, texture_target_t target,
                                  texture_size_t size, int precision, bool filter)
{
    // A precision of 16 or less selects the 16-bit depth format; 17 and above get 24 bits.
    const int flags = TEXFLAG_CLAMP | (filter ? TEXFLAG_COMPARE | TEXFLAG_FORCELINEAR : TEXFLAG_FORCENEAREST) |
                      (precision <= 16 ? TEXFLAG_LOWPRECISION : 0);
    return Create(pool, name, {target, size, PIXELTYPE_SHADOWMAP, flags});
}

// What lies outside the texture is left out.
void UpdateCpuCopy(render_texture_t& texture, bytes_t pixels, int64_t x, int64_t y, int64_t width, int64_t height)
{
    const int64_t left = std::max<int64_t>(x, 0), right = std::min<int64_t>(x + width, texture.input_size.width);
    const int64_t top = std::max<int64_t>(y, 0), bottom = std::min<int64_t>(y + height, texture.input_size.height);
    if (left >= right || top >= bottom)
        return;

    const size_t pixel_bytes = texture.type->input_bytes;
    // The source is indexed from the unclipped corner, so cut-off texels are skipped. With x = -2
    // and width = 8 on a texture 64 wide, left is 0 and right is 6: each row skips 2 source pixels
    // and copies 6.
    for (int64_t row = top; row < bottom; row++)
        std::copy_n(&pixels[((row - y) * width + left - x) * pixel_bytes], (right - left) * pixel_bytes,
                    &texture.cpu_copy[(row * texture.input_size.width + left) * pixel_bytes]);
    texture.dirty = true;
    texture.cpu_copy_changed.add(
        {static_cast<int>(left), static_cast<int>(top), static_cast<int>(right), static_cast<int>(bottom)});
}

// Compares addresses without reading through the pointer, so it can be asked about a pool that is
// already gone.
bool IsLivePool(const texture_pool_t* pool)
{
    for (const texture_pool_t& live : r_texture_pools) {
        if (&live == pool)
            return true;
    }
    return false;
}

void R_Textures_Start()
{
    // Rows are packed tightly. With GL's default alignment of 4, a row of three 16-bit depths, 6
    // bytes long, would be taken to occupy 8.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    texture_mempool = Mem_AllocPool("texture management");
    r_textures = {texture_mempool, 512};
    r_texture_pools = {texture_mempool, 64};
}

void R_Textures_Shutdown()
{
    // Textures go first, while their entries still hold the GL names to delete. The arrays are
    // emptied next, because their memory belongs to the pool freed last.
    for (render_texture_t& texture : r_textures)
        R_FreeTexture(&texture);
    r_textures = {};
    r_texture_pools = {};
    Mem_FreePool(texture_mempool);
}

} // namespace

texture_rect_t texture_rect_t::united(const texture_rect_t& other) const
{
    // An empty rectangle has no place of its own. Joining {0, 0, 0, 0} to {10, 10, 20, 20} must
    // give the latter, not stretch it to the origin.
    if (empty())
        return other;
    if (other.empty())
        return *this;
    return {std::min(left, other.left), std::min(top, other.top), std::max(right, other.right),
            std::max(bottom, other.bottom)};
}

int64_t texture_rect_t::area() const
{
    return empty() ? 0 : int64_t{right - left} * (bottom - top);
}

void texture_changes_t::add(texture_rect_t rect)
{
    // Spare texels that a joined rectangle may send. On llvmpipe, a frame of flickering lightmaps took least with about
    // this many: with 64 times as many the joined rectangles sent four times the texels that changed.
    constexpr int64_t JOIN_SLACK = 32 * 32;
    if (rect.empty())
        return;
    // Newest first: a change most often lies beside the one before it.
    for (auto kept = list.rbegin(); kept != list.rend(); ++kept) {
        // Two 16 x 16 changes side by side join, as 512 is within 256 + 256 + 1024. At opposite
        // corners of a 128 x 128 texture they would cover 16384 texels, so they stay apart.
        if (const texture_rect_t joined = kept->united(rect);
            joined.area() <= kept->area() + rect.area() + JOIN_SLACK) {
            *kept = joined;
            // The grown rectangle is not compared with the others, so rectangles may overlap. That
            // only sends some texels twice.
            return;
        }
    }
    if (list.size() < MAX_RECTS) {
        list.push_back(rect);
        return;
    }
    // With the list full, the change is still covered by whichever rectangle gains the least area,
    // so no change is lost and the list stays within its reserved length.
    const auto growth = [&rect](const texture_rect_t& kept) { return kept.united(rect).area() - kept.area(); };
    texture_rect_t& nearest =
        *std::ranges::min_element(list, [&](const auto& a, const auto& b) { return growth(a) < growth(b); });
    nearest = nearest.united(rect);
}

void R_Textures_Init()
{
    R_TextureSampling_Init();
    R_TextureStats_Init();
    R_RegisterTexturesCvars();
    R_RegisterModule("R_Textures", R_Textures_Start, R_Textures_Shutdown);
}

bool R_TextureTargetSupported(texture_target_t target)
{
    // Indexed by texture_target_t, so the order must match the enum, as it must in
    // CheckTargetSupported and GL_TargetEnum.
    const bool supported[TEXTARGET_COUNT] = {true, vid.caps.ext_texture_3d, vid.caps.arb_texture_cube_map,
                                             vid.caps.arb_texture_rectangle};
    return supported[target];
}

bool R_HasTransparency(std::span<const bgra_t> pixels)
{
    return std::any_of(pixels.begin(), pixels.end(), [](bgra_t pixel) { return pixel.a < 255; });
}

texture_pool_t* R_AllocTexturePool()
{
    return texture_mempool ? &r_texture_pools.alloc() : nullptr;
}

void R_FreeTexturePool(texture_pool_t*& pool)
{
    // The caller's pointer is cleared at once, but other copies of it may remain. Freeing through
    // one of those is what the check for a live pool catches.
    texture_pool_t* const doomed = std::exchange(pool, nullptr);
    if (!doomed)
        return;
    if (!IsLivePool(doomed))
        Host_Error("R_FreeTexturePool: pool already freed");
    for (render_texture_t& texture : r_textures) {
        if (texture.pool == doomed)
            R_FreeTexture(&texture);
    }
    r_texture_pools.free(*doomed);
}

// Only reserves an entry and a GL name; storage comes with the first upload. The address of `type`
// is kept, so pass a row from R_GetTexTypeInfo and not a temporary.
render_texture_t& R_NewTexture(texture_pool_t* pool, std::string_view name, texture_target_t target,
                               const textypeinfo_t& type, int flags)
{
    render_texture_t& texture = r_textures.alloc();
    glGenTextures(1, &texture.gl_name);
    texture.target = target;
    texture.flags = flags;
    texture.pool = pool;
    texture.name = name;
    texture.type = &type;
    return texture;
}

void R_FreeTexture(render_texture_t* texture)
{
    if (!texture)
        Host_Error("R_FreeTexture: texture == NULL");
    // GL may give a deleted name to the next texture, so the record of bindings has to drop it
    // first.
    R_Mesh_ForgetTexture(texture->gl_name);
    glDeleteTextures(1, &texture->gl_name);
    GL_CheckError();
    r_textures.free(*texture);
}

void R_PurgeTexture(render_texture_t* texture)
{
    if (texture && !(texture->flags & TEXFLAG_PERSISTENT))
        R_FreeTexture(texture);
}

render_texture_t* R_LoadTexture2D(texture_pool_t* pool, std::string_view name, int width, int height, bytes_t pixels,
                                  pixel_type_t type, int flags, const bgra_palette_t* palette)
{
    return Create(pool, name, {TEXTARGET_2D, {width, height}, type, flags, pixels, palette});
}

render_texture_t* R_LoadTexture2D(texture_pool_t* pool, std::string_view name, image_view_t image, int flags)
{
    return R_LoadTexture2D(pool, name, image.width, image.height, Image_Bytes(image.pixels), PIXELTYPE_BGRA, flags);
}

render_texture_t* R_LoadTexture3D(texture_pool_t* pool, std::string_view name, texture_size_t size, bytes_t pixels,
                                  pixel_type_t type, int flags, const bgra_palette_t* palette)
{
    return Create(pool, name, {TEXTARGET_3D, size, type, flags, pixels, palette});
}

render_texture_t* R_LoadTextureCubeMap(texture_pool_t* pool, std::string_view name, int size, bytes_t pixels,
                                       pixel_type_t type, int flags, const bgra_palette_t* palette)
{
    return Create(pool, name, {TEXTARGET_CUBEMAP, {size, size}, type, flags, pixels, palette});
}

render_texture_t* R_LoadTextureRectangle(texture_pool_t* pool, std::string_view name, int width, int height,
                                         pixel_type_t type, int flags)
{
    // GL lets a rectangle neither repeat nor have levels.
    return Create(pool, name, {TEXTARGET_RECTANGLE, {width, height}, type, (flags | TEXFLAG_CLAMP) & ~TEXFLAG_MIPMAP});
}

render_texture_t* R_LoadTextureShadowMap2D(texture_pool_t* pool, std::string_view name, int width, int height,
                                           int precision, bool filter)
{
    return CreateShadowMap(pool, name, TEXTARGET_2D, {width, height}, precision, filter);
}

render_texture_t* R_LoadTextureShadowMapRectangle(texture_pool_t* pool, std::string_view name, int width, int height,
                                                  int precision, bool filter)
{
    return CreateShadowMap(pool, name, TEXTARGET_RECTANGLE, {width, height}, precision, filter);
}

render_texture_t* R_LoadTextureShadowMapCube(texture_pool_t* pool, std::string_view name, int size, int precision,
                                             bool filter)
{
    return CreateShadowMap(pool, name, TEXTARGET_CUBEMAP, {size, size}, precision, filter);
}

render_texture_t* Image_LoadTexture(texture_pool_t* pool, std::string_view name, int flags,
                                    const image_load_options_t& options)
{
    const std::optional<image_t> image = Image_LoadPixelsBGRA(name, options);
    // The image may die on return, because by then its pixels have been uploaded and, if the
    // texture collects updates, copied.
    return image ? R_LoadTexture2D(pool, name, *image, flags) : nullptr;
}

void R_UpdateTexture(render_texture_t* texture, bytes_t pixels, int x, int y, int width, int height)
{
    if (!texture)
        Host_Error("R_UpdateTexture: no texture supplied");
    // Must come before the size check, where a negative width cast to size_t would become
    // enormous.
    if (width < 1 || height < 1)
        return;
    if (pixels.size() / texture->type->input_bytes < size_t(width) * height)
        Host_Error("R_UpdateTexture: no data supplied");
    if (texture->target != TEXTARGET_2D)
        Host_Error("R_Upload: partial update of type other than 2D");

    // A texture with a copy sends nothing to GL here. Otherwise an update of the full input size
    // rebuilds every level, which also suits mipmapped textures, while a smaller one needs level 0
    // stored just as supplied.
    if (!texture->cpu_copy.empty())
        UpdateCpuCopy(*texture, pixels, x, y, width, height);
    else if (x == 0 && y == 0 && texture->input_size == texture_size_t{width, height})
        R_Upload(*texture, pixels);
    else
        R_UploadRectangle(*texture, pixels, x, y, width, height);
}

void R_ClearTexture(render_texture_t* texture)
{
    if (!texture)
        return;
    // The copy is zeroed as well, or the next upload from it would bring back the old texels.
    std::fill(texture->cpu_copy.begin(), texture->cpu_copy.end(), 0);
    R_Upload(*texture, {});
}

void R_SetTextureUpdateCallback(render_texture_t* texture, texture_callback_t callback, void* data)
{
    if (!texture)
        return;
    // R_MarkTextureDirty ignores textures without this flag. Setting a callback does not itself
    // mark the texture dirty.
    texture->flags |= TEXFLAG_DYNAMIC;
    texture->update_callback = callback;
    texture->update_data = data;
}

void R_MarkTextureDirty(render_texture_t* texture)
{
    if (texture && (texture->flags & TEXFLAG_DYNAMIC))
        texture->dirty = true;
}

GLuint R_PrepareTexture(render_texture_t* texture)
{
    if (!texture)
        return 0;
    // Cleared first, so that the callback may bind the texture.
    texture->dirty = false;
    // Runs whether or not the texture was dirty, so each call to R_PrepareTexture runs the
    // callback again.
    if (texture->update_callback)
        texture->update_callback(texture, texture->update_data);
    // Comes after the callback, so that updates it put in the copy are sent in this same call. The
    // list is cleared only after the upload, which reads the rectangles from it.
    if (!texture->cpu_copy_changed.empty()) {
        R_UploadFromCopy(*texture, texture->cpu_copy_changed.rects());
        texture->cpu_copy_changed.clear();
    }
    // Cleared again because an update from the callback into the copy sets it, and that change has
    // just been sent.
    texture->dirty = false;
    return texture->gl_name;
}
