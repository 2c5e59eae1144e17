// From a caller's pixels to GL's levels: formats, sizes, resampling and mipmaps.
#include "render/textures/manager.h"

#include "core/console.h"
#include "core/error.h"
#include "core/text/file_name.h"
#include "platform/vid.h"
#include "render/backend/state.h"
#include "render/backend/texture_units.h"
#include "render/cvars/textures.h"

#include <algorithm>

namespace {

// A type has a row for each variant that the flags can ask of it.
struct type_row_t {
    int variant;
    textypeinfo_t info;
};

constexpr int WITH_ALPHA = 1;
constexpr int COMPRESSED = 2;
constexpr int LOW_PRECISION = 4;

// clang-format off
constexpr type_row_t type_rows[] = {
    {0,                       {PIXELTYPE_PALETTE, 1, 4, GL_RGB, GL_BGRA, GL_UNSIGNED_BYTE}},
    {WITH_ALPHA,              {PIXELTYPE_PALETTE, 1, 4, GL_RGBA, GL_BGRA, GL_UNSIGNED_BYTE}},
    {0,                       {PIXELTYPE_RGBA, 4, 4, GL_RGB, GL_RGBA, GL_UNSIGNED_BYTE}},
    {WITH_ALPHA,              {PIXELTYPE_RGBA, 4, 4, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE}},
    {COMPRESSED,              {PIXELTYPE_RGBA, 4, 0.5, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, GL_RGBA, GL_UNSIGNED_BYTE}},
    {COMPRESSED | WITH_ALPHA, {PIXELTYPE_RGBA, 4, 1, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, GL_RGBA, GL_UNSIGNED_BYTE}},
    {0,                       {PIXELTYPE_BGRA, 4, 4, GL_RGB, GL_BGRA, GL_UNSIGNED_BYTE}},
    {WITH_ALPHA,              {PIXELTYPE_BGRA, 4, 4, GL_RGBA, GL_BGRA, GL_UNSIGNED_BYTE}},
    {COMPRESSED,              {PIXELTYPE_BGRA, 4, 0.5, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, GL_BGRA, GL_UNSIGNED_BYTE}},
    {COMPRESSED | WITH_ALPHA, {PIXELTYPE_BGRA, 4, 1, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, GL_BGRA, GL_UNSIGNED_BYTE}},
    {0,                       {PIXELTYPE_SHADOWMAP, 4, 4, GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT}},
    {LOW_PRECISION,           {PIXELTYPE_SHADOWMAP, 2, 2, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT}},
    // Not GL_ALPHA, which a shader would read as black.
    {0,                       {PIXELTYPE_ALPHA, 1, 4, GL_RGBA, GL_BGRA, GL_UNSIGNED_BYTE}},
    {0,                       {PIXELTYPE_DXT1, 4, 0.5, GL_COMPRESSED_RGB_S3TC_DXT1_EXT}},
    {0,                       {PIXELTYPE_DXT1A, 4, 0.5, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT}},
    {0,                       {PIXELTYPE_DXT3, 4, 1, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT}},
    {0,                       {PIXELTYPE_DXT5, 4, 1, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT}},
    {0,                       {PIXELTYPE_COLORBUFFER, 4, 4, GL_RGBA, GL_BGRA, GL_UNSIGNED_BYTE}},
};
// clang-format on

constexpr bgra_palette_t white_alpha_ramp = [] {
    bgra_palette_t ramp{};
    for (size_t i = 0; i < ramp.size(); i++)
        ramp[i] = {255, 255, 255, static_cast<uint8_t>(i)};
    return ramp;
}();

int VariantOf(pixel_type_t type, int flags)
{
    const int alpha = flags & TEXFLAG_ALPHA ? WITH_ALPHA : 0;
    const bool compress = (flags & TEXFLAG_COMPRESS) && gl_texturecompression.integer > 0 &&
                          vid.caps.arb_texture_compression && vid.caps.ext_texture_compression_s3tc;
    switch (type) {
    case PIXELTYPE_PALETTE: return alpha;
    case PIXELTYPE_RGBA:
    case PIXELTYPE_BGRA: return alpha | (compress ? COMPRESSED : 0);
    case PIXELTYPE_SHADOWMAP: return flags & TEXFLAG_LOWPRECISION ? LOW_PRECISION : 0;
    default: return 0;
    }
}

// The length from which a side is halved to its stored one.
int PreparedLength(int length)
{
    return vid.caps.arb_texture_non_power_of_two ? length : Math_CeilPowerOf2(std::min(length, 1 << 30));
}

// Four bytes a pixel, in whichever order the type's format says. `storage` holds them if they had to be converted.
std::span<const bgra_t> Expand(const render_texture_t& texture, bytes_t pixels, std::vector<bgra_t>& storage)
{
    if (texture.type->input_bytes != 1)
        return Image_Pixels(pixels);
    storage.resize(pixels.size());
    Image_Copy8bitBGRA(pixels, storage,
                       texture.type->pixel_type == PIXELTYPE_ALPHA ? white_alpha_ramp : *texture.palette);
    return storage;
}

void SendLevel(const render_texture_t& texture, int side, int level, texture_size_t size, const bgra_t* pixels)
{
    const textypeinfo_t& type = *texture.type;
    if (texture.target == TEXTARGET_3D) {
        glTexImage3DEXT(GL_TEXTURE_3D, level, type.internal_format, size.width, size.height, size.depth, 0, type.format,
                        type.data_type, pixels);
        return;
    }
    const GLenum target =
        texture.target == TEXTARGET_CUBEMAP ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + side : GL_TargetEnum(texture.target);
    glTexImage2D(target, level, type.internal_format, size.width, size.height, 0, type.format, type.data_type, pixels);
}

// Calls `send` with the number and size of each level that the texture has.
template <typename Send>
void ForEachLevel(const render_texture_t& texture, Send send)
{
    texture_size_t size = texture.upload_size;
    for (int level = 0;; level++, size = R_NextMipSize(size)) {
        send(level, size);
        if (!(texture.flags & TEXFLAG_MIPMAP) || size.texels() == 1)
            return;
    }
}

void SendEmpty(const render_texture_t& texture)
{
    // These are always rendered into before they are read.
    const bool undefined = texture.type->pixel_type == PIXELTYPE_SHADOWMAP || texture.target == TEXTARGET_RECTANGLE;
    const std::vector<bgra_t> black(undefined ? 0 : texture.upload_size.texels());
    for (int side = 0; side < texture.sides(); side++) {
        ForEachLevel(texture, [&](int level, texture_size_t size) {
            SendLevel(texture, side, level, size, undefined ? nullptr : black.data());
        });
    }
}

// Pixels that already have the stored size go to GL without being copied.
void SendImage(const render_texture_t& texture, int side, image_view_t image)
{
    image_t scaled;
    const int width = PreparedLength(image.width), height = PreparedLength(image.height);
    if (width != image.width || height != image.height)
        image = scaled = Image_Resample(image, width, height, bool(r_lerpimages));

    ForEachLevel(texture, [&](int level, texture_size_t size) {
        while (image.width > size.width || image.height > size.height)
            image = scaled = Image_MipReduce(image, size.width, size.height);
        SendLevel(texture, side, level, size, image.pixels.data());
    });
}

// Volumes are small tables of smooth functions, for which the nearest texel will do.
void SendVolume(const render_texture_t& texture, std::span<const bgra_t> input)
{
    const texture_size_t from = texture.input_size;
    const auto nearest = [](size_t index, size_t length, size_t input_length) {
        return (2 * index + 1) * input_length / (2 * length);
    };
    ForEachLevel(texture, [&](int level, texture_size_t size) {
        std::vector<bgra_t> texels(size.texels());
        for (size_t i = 0; i < texels.size(); i++) {
            const size_t x = nearest(i % size.width, size.width, from.width);
            const size_t y = nearest(i / size.width % size.height, size.height, from.height);
            const size_t z = nearest(i / size.width / size.height, size.depth, from.depth);
            texels[i] = input[(z * from.height + y) * from.width + x];
        }
        SendLevel(texture, 0, level, size, texels.data());
    });
}

void SendPixels(const render_texture_t& texture, bytes_t pixels)
{
    const texture_size_t size = texture.input_size;
    const size_t side_bytes = size.texels() * texture.type->input_bytes;
    std::vector<bgra_t> storage;
    for (int side = 0; side < texture.sides(); side++) {
        const auto expanded = Expand(texture, pixels.subspan(side * side_bytes, side_bytes), storage);
        if (texture.target == TEXTARGET_3D)
            SendVolume(texture, expanded);
        else
            SendImage(texture, side, {size.width, size.height, expanded});
    }
}

// GL holds each kind of error until it is asked; a lost context would answer for ever.
constexpr int MAX_PENDING_ERRORS = 8;

// Takes the errors that GL holds, printing them under gl_paranoid as its check would, and tells whether one was
// GL_OUT_OF_MEMORY. With `own_memory` that one is the caller's to report, and not printed.
bool TakeErrors(bool own_memory, source_position_t at = source_position_t::here())
{
    bool out_of_memory = false;
    for (int i = 0; i < MAX_PENDING_ERRORS; i++) {
        const GLenum error = glGetError();
        if (error == GL_NO_ERROR)
            break;
        out_of_memory |= error == GL_OUT_OF_MEMORY;
        if (gl_paranoid.integer && !(own_memory && error == GL_OUT_OF_MEMORY))
            GL_PrintError(error, FS_FileWithoutPath(at.file).data(), at.line);
    }
    return out_of_memory;
}

// Whether a rectangle of level 0 can be replaced on its own.
bool StoredAsSupplied(const render_texture_t& texture)
{
    return !(texture.flags & (TEXFLAG_MIPMAP | TEXFLAG_PICMIP)) && texture.upload_size == texture.input_size;
}

} // namespace

const textypeinfo_t& R_GetTexTypeInfo(pixel_type_t type, int flags)
{
    const int variant = VariantOf(type, flags);
    for (const type_row_t& row : type_rows) {
        if (row.info.pixel_type == type && row.variant == variant)
            return row.info;
    }
    Host_Error("R_GetTexTypeInfo: unknown texture format");
}

texture_size_t R_CalcTextureSize(texture_target_t target, int flags, texture_size_t input)
{
    if (target == TEXTARGET_RECTANGLE)
        return input;

    int limit = target == TEXTARGET_3D ? vid.max_tex_3d : target == TEXTARGET_2D ? vid.max_tex_2d : vid.max_tex_cube;
    int shift = 0;
    if (target == TEXTARGET_2D && (flags & TEXFLAG_PICMIP)) {
        limit = Clamp(gl_max_size.integer, 1, limit);
        shift = Clamp(gl_picmip.integer, 0, 30);
    }
    const auto stored = [=](int length) {
        length = PreparedLength(length) >> shift;
        while (length > limit)
            length /= 2;
        return std::max(length, 1);
    };
    return {stored(input.width), stored(input.height), stored(input.depth)};
}

texture_size_t R_NextMipSize(texture_size_t size)
{
    return {std::max(size.width / 2, 1), std::max(size.height / 2, 1), std::max(size.depth / 2, 1)};
}

texture_edit_t::texture_edit_t(const render_texture_t& texture) : target(texture.target)
{
    GL_SetActiveTextureUnit(0);
    glBindTexture(GL_TargetEnum(target), texture.gl_name);
}

texture_edit_t::~texture_edit_t()
{
    glBindTexture(GL_TargetEnum(target), R_Mesh_BoundTexture(0, target));
    GL_CheckError();
}

void R_StoreLevels(render_texture_t& texture, const char* caller, function_ref_t<void()> send)
{
    TakeErrors(false); // what GL held before is no fault of this texture
    send();
    // GL keeps nothing of a texture that it had no memory for. Taken for stored, one that collects its updates would
    // be sent only the parts that change, into nothing, and stay black; its next update sends it whole instead.
    texture.stored = !TakeErrors(true);
    if (!texture.stored)
        Con_Printf("%s: out of GL memory for texture \"%s\"\n", caller, texture.name.c_str());
}

void R_Upload(render_texture_t& texture, bytes_t pixels)
{
    const texture_edit_t edit(texture);
    if (vid.caps.arb_texture_compression)
        glHint(GL_TEXTURE_COMPRESSION_HINT, gl_texturecompression.integer > 1 ? GL_NICEST : GL_FASTEST);
    R_StoreLevels(texture, "R_Upload", [&] {
        if (pixels.empty())
            SendEmpty(texture);
        else
            SendPixels(texture, pixels);
    });
    R_ApplyTextureSampling(texture);
}

void R_UploadRectangle(render_texture_t& texture, bytes_t pixels, int x, int y, int width, int height)
{
    if (!StoredAsSupplied(texture))
        Host_Error("R_Upload: partial update not allowed on initial upload or in combination with PICMIP or MIPMAP\n");

    std::vector<bgra_t> storage;
    const auto expanded = Expand(texture, pixels.first(size_t(width) * height * texture.type->input_bytes), storage);
    const texture_edit_t edit(texture);
    glTexSubImage2D(GL_TEXTURE_2D, 0, x, y, width, height, texture.type->format, texture.type->data_type,
                    expanded.data());
}

void R_UploadFromCopy(render_texture_t& texture, std::span<const texture_rect_t> changed)
{
    const texture_size_t size = texture.input_size;
    // Copies of one byte a pixel hold palette indexes, which GL cannot take as they are, and a compressed texture can
    // only be replaced a whole block at a time.
    const textypeinfo_t& type = *texture.type;
    const bool plain = type.input_bytes == 4 && (type.internal_format == GL_RGB || type.internal_format == GL_RGBA);
    if (!texture.stored || !plain || texture.target != TEXTARGET_2D || !StoredAsSupplied(texture)) {
        R_Upload(texture, texture.cpu_copy);
        return;
    }
    // GL reads each rectangle's rows out of the copy's, which are the texture's width apart.
    const texture_edit_t edit(texture);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, size.width);
    for (const texture_rect_t& rect : changed) {
        const size_t first = (size_t(rect.top) * size.width + rect.left) * type.input_bytes;
        glTexSubImage2D(GL_TEXTURE_2D, 0, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                        type.format, type.data_type, &texture.cpu_copy[first]);
    }
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}
