/*
 * Saves 2D textures as DDS files and loads them again. Saving reads each level back from GL behind
 * a blank header, which is filled in last. Loading goes through ParseFile, which checks the header
 * and splits the data into levels, then ContentsOf, which settles pixel type, alpha and average
 * colour, and at last SendLevels, which hands the levels to GL. R_DDS_ReadContents stops before
 * that last step and makes no texture. The parsed levels point into the bytes of the file, so
 * those must outlive the dds_image_t.
 */
#include "render/textures/dds.h"

#include "core/byte_reader.h"
#include "core/console.h"
#include "core/console/log.h"
#include "core/progress.h"
#include "fs/file.h"
#include "fs/gamedir.h"
#include "platform/vid.h"
#include "render/textures/manager.h"

#include <algorithm>
#include <climits>
#include <string>
#include <unordered_set>

namespace {

constexpr size_t HEADER_SIZE = 128;
constexpr uint32_t PIXEL_FORMAT_SIZE = 32;
constexpr int MAX_LEVELS = 16;

// Where each 32-bit field lies in the header.
enum header_field_t {
    FIELD_MAGIC = 0,
    FIELD_SIZE = 4, // we write the size of the file; other programs write that of the header
    FIELD_FLAGS = 8,
    FIELD_HEIGHT = 12,
    FIELD_WIDTH = 16,
    FIELD_PITCH = 20,
    FIELD_DEPTH = 24,
    FIELD_LEVELS = 28,
    FIELD_FORMAT_SIZE = 76,
    FIELD_FORMAT_FLAGS = 80,
    FIELD_FOURCC = 84,
    FIELD_BIT_COUNT = 88,
    FIELD_RED_MASK = 92,
    FIELD_GREEN_MASK = 96,
    FIELD_BLUE_MASK = 100,
    FIELD_ALPHA_MASK = 104,
    FIELD_CAPS = 108,
};

constexpr uint32_t FLAGS_ALWAYS = 0x21007; // caps, height, width, pixel format, level count
constexpr uint32_t FLAG_PITCH = 0x8;
constexpr uint32_t FLAG_LINEAR_SIZE = 0x80000;
constexpr uint32_t FORMAT_ALPHA = 0x1;
constexpr uint32_t FORMAT_FOURCC = 0x4;
constexpr uint32_t FORMAT_RGB = 0x40;
constexpr uint32_t CAPS_COMPLEX_TEXTURE = 0x1008;
constexpr uint32_t CAPS_MIPMAP = 0x400000;

struct dds_format_t {
    const char* name; // the FourCC, for the compressed ones
    pixel_type_t type;
    int block_side;
    int block_bytes;

    bool compressed() const { return block_side > 1; }
    // Rounds each side up to whole blocks, since a small level still takes a full block. A DXT1
    // level of 5 by 5 has 2 by 2 blocks, 32 bytes; one of 1 by 1 has 8. With a block side of 1
    // this is simply 4 bytes a texel.
    size_t level_bytes(texture_size_t size) const
    {
        const auto blocks = [this](size_t length) { return (length + block_side - 1) / block_side; };
        return blocks(size.width) * blocks(size.height) * block_bytes;
    }
};

constexpr dds_format_t format_bgra{"BGRA", PIXELTYPE_BGRA, 1, 4};
// Both DXT1 rows carry the same FourCC. Saving tells them apart by GL's internal format; a search
// by name stops at the first, and PixelTypeOf decides later whether the file needs DXT1A.
constexpr dds_format_t compressed_formats[] = {
    {"DXT1", PIXELTYPE_DXT1, 4, 8},
    {"DXT1", PIXELTYPE_DXT1A, 4, 8},
    {"DXT3", PIXELTYPE_DXT3, 4, 16},
    {"DXT5", PIXELTYPE_DXT5, 4, 16},
};

// Asks GL about whatever is bound to GL_TEXTURE_2D, so the texture must be bound first. Any format
// outside the table counts as BGRA, which GL can convert to when it is read back.
const dds_format_t& FormatOfBoundTexture()
{
    GLint internal_format = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &internal_format);
    for (const dds_format_t& format : compressed_formats) {
        if (R_GetTexTypeInfo(format.type, 0).internal_format == internal_format)
            return format;
    }
    return format_bgra;
}

// Down to 1 by 1 at the most.
std::vector<texture_size_t> LevelSizes(texture_size_t size, uint32_t max_levels)
{
    // The full size is there from the start, so even a file that declares 0 levels gets one. A
    // huge declared count does no more than run down to 1 by 1.
    std::vector<texture_size_t> sizes{size};
    while (sizes.size() < max_levels && sizes.back().texels() > 1)
        sizes.push_back(R_NextMipSize(sizes.back()));
    return sizes;
}

// Needs the whole file, with its level data, already in place, because the size of the file goes
// into the header. Fields that are not put here keep what the buffer held.
void WriteHeader(std::span<uint8_t> file, const dds_format_t& format, std::span<const texture_size_t> levels)
{
    const auto put = [file](header_field_t field, uint32_t value) { COM_PutLittleLong(&file[field], value); };
    std::copy_n("DDS ", 4, &file[FIELD_MAGIC]);
    put(FIELD_SIZE, file.size());
    put(FIELD_HEIGHT, levels[0].height);
    put(FIELD_WIDTH, levels[0].width);
    put(FIELD_DEPTH, 1);
    put(FIELD_LEVELS, levels.size());
    put(FIELD_FORMAT_SIZE, PIXEL_FORMAT_SIZE);
    // The mipmap bit is set even for a single level. ParseFile then reads the level count, which
    // is 1, and comes to the same result.
    put(FIELD_CAPS, CAPS_COMPLEX_TEXTURE | CAPS_MIPMAP);
    if (format.compressed()) {
        put(FIELD_FLAGS, FLAGS_ALWAYS | FLAG_LINEAR_SIZE);
        // The same field has two meanings: the bytes of the whole top level for a compressed
        // format, the bytes of one row for BGRA. A 256 by 256 image has 32768 here as DXT1, and
        // 1024 as BGRA.
        put(FIELD_PITCH, format.level_bytes(levels[0]));
        put(FIELD_FORMAT_FLAGS, FORMAT_FOURCC);
        std::copy_n(format.name, 4, &file[FIELD_FOURCC]);
    } else {
        put(FIELD_FLAGS, FLAGS_ALWAYS | FLAG_PITCH);
        put(FIELD_PITCH, levels[0].width * 4);
        put(FIELD_FORMAT_FLAGS, FORMAT_RGB | FORMAT_ALPHA);
        put(FIELD_BIT_COUNT, 32);
        // Masks over a little-endian 32-bit pixel, so the bytes lie in the file as blue, green,
        // red, alpha, the order that GL_BGRA reads and writes.
        put(FIELD_RED_MASK, 0x00FF0000);
        put(FIELD_GREEN_MASK, 0x0000FF00);
        put(FIELD_BLUE_MASK, 0x000000FF);
        put(FIELD_ALPHA_MASK, 0xFF000000);
    }
}

struct dds_level_t {
    texture_size_t size;
    bytes_t data;
};

struct dds_image_t {
    const dds_format_t* format;
    std::vector<dds_level_t> levels; // those that the file holds whole; at least one
};

// The file must be longer than the header; ParseFile tests that before its first call.
uint32_t Field(bytes_t file, header_field_t field)
{
    return byte_reader_t(file).slice(field).u32();
}

const dds_format_t* FormatOfFile(bytes_t file)
{
    if ((Field(file, FIELD_FORMAT_FLAGS) & FORMAT_RGB) && Field(file, FIELD_BIT_COUNT) == 32)
        return &format_bgra;
    for (const dds_format_t& format : compressed_formats) {
        if (AsText(file.subspan(FIELD_FOURCC, 4)) == format.name)
            return &format;
    }
    return nullptr;
}

std::optional<dds_image_t> ParseFile(bytes_t file, const char* name)
{
    // The length is tested first, since the later tests read header fields. The size field may be
    // that of the file or of the header alone, so it only has to be no larger than the file; one
    // of our own files that was cut short fails here.
    if (file.size() <= HEADER_SIZE || !AsText(file).starts_with("DDS ") || Field(file, FIELD_SIZE) > file.size() ||
        Field(file, FIELD_FORMAT_SIZE) != PIXEL_FORMAT_SIZE) {
        Con_Printf("^1%s: not a DDS image\n", name);
        return std::nullopt;
    }
    dds_image_t image{FormatOfFile(file)};
    if (!image.format) {
        Con_Printf("^1%s: unrecognized/unsupported DDS format\n", name);
        return std::nullopt;
    }

    const uint32_t width = Field(file, FIELD_WIDTH), height = Field(file, FIELD_HEIGHT);
    // A size out of range skips the reading and leaves no levels, which ends in the same message
    // as a file too short for its first level.
    if (Image_IsValidSize(width, height) && std::max(width, height) <= vid.max_tex_2d) {
        // Without the mipmap bit the level count is ignored and only the full size is read.
        const uint32_t declared = Field(file, FIELD_CAPS) & CAPS_MIPMAP ? Field(file, FIELD_LEVELS) : 1;
        byte_reader_t in(file.subspan(HEADER_SIZE));
        for (const texture_size_t size : LevelSizes({int(width), int(height)}, declared)) {
            // A level counts only when all its bytes are there, so a file that ends early keeps
            // the larger levels before the cut.
            if (const bytes_t data = in.bytes(image.format->level_bytes(size)); in.ok())
                image.levels.push_back({size, data});
        }
    }
    if (image.levels.empty()) {
        Con_Printf("^1%s: invalid %s DDS image\n", name, image.format->name);
        return std::nullopt;
    }
    return image;
}

// The colour half of a block: two 5-6-5 colours, and a 2-bit code for each of its 16 texels.
struct color_block_t {
    uint16_t first, second;
    uint32_t codes;

    // Only a block whose colours are not in falling order has a transparent code, and it may leave it unused:
    // compressors make such blocks of opaque images too, for flat areas above all.
    bool transparent() const
    {
        if (first > second)
            return false;
        // Takes the lowest code first and stops once only zero codes remain. Codes of 0xC give 0
        // for the first texel and 3 for the second, so the block is transparent.
        for (uint32_t rest = codes; rest; rest >>= 2) {
            if ((rest & 3) == 3)
                return true;
        }
        return false;
    }
};

// Calls `visit` with the colour half of each block of the level.
template <typename Visit>
void ForEachBlock(const dds_image_t& image, const dds_level_t& level, Visit visit)
{
    // For compressed formats only. The colour half is the last 8 bytes of a block: nothing is
    // skipped in DXT1, and the 8 bytes of alpha in DXT3 and DXT5.
    for (byte_reader_t in(level.data); !in.at_end();) {
        in.skip(image.format->block_bytes - 8);
        const uint16_t first = in.u16();
        const uint16_t second = in.u16();
        visit(color_block_t{first, second, in.u32()});
    }
}

// DXT1 with alpha only when some texel is transparent, so that an opaque image stays opaque. The smaller levels
// count too: read as opaque, their transparent texels would be drawn black.
pixel_type_t PixelTypeOf(const dds_image_t& image)
{
    if (image.format->type != PIXELTYPE_DXT1)
        return image.format->type;
    bool transparent = false;
    for (const dds_level_t& level : image.levels)
        ForEachBlock(image, level, [&](const color_block_t& block) { transparent |= block.transparent(); });
    return transparent ? PIXELTYPE_DXT1A : PIXELTYPE_DXT1;
}

// For compressed images this is an estimate: the mean of the two stored colours of each block,
// whatever its codes say, with an opacity of 1. A single block of 0xF800 and 0x001F gives (0.5, 0,
// 0.5). For BGRA it is the mean of all texels. Only the top level is used, and as ParseFile never
// gives an image without one, the count is not 0.
vec4_t AverageColor(const dds_image_t& image)
{
    dvec3_t sum{};
    double alpha = 0, count = 0;
    const auto add = [&](const dvec3_t& color, double opacity) {
        sum += color;
        alpha += opacity;
        count++;
    };
    if (image.format->compressed()) {
        ForEachBlock(image, image.levels[0], [&](const color_block_t& block) {
            for (const uint16_t color : {block.first, block.second})
                add({(color >> 11) / 31.0, (color >> 5 & 63) / 63.0, (color & 31) / 31.0}, 1);
        });
    } else {
        for (const bgra_t pixel : Image_Pixels(image.levels[0].data))
            add({pixel.r / 255.0, pixel.g / 255.0, pixel.b / 255.0}, pixel.a / 255.0);
    }
    return Vec4(vec3_t(sum / count), alpha / count);
}

dds_contents_t ContentsOf(const dds_image_t& image)
{
    const dds_level_t& top = image.levels[0];
    const pixel_type_t type = PixelTypeOf(image);
    // BGRA is judged by the texels of its top level. DXT3 and DXT5 count as having alpha without a
    // look at their blocks, and DXT1A was only chosen because a transparent texel was found.
    const bool has_alpha = type == PIXELTYPE_BGRA ? R_HasTransparency(Image_Pixels(top.data)) : type != PIXELTYPE_DXT1;
    return {type, has_alpha, image.levels.size(), top.size, AverageColor(image)};
}

void SendLevels(render_texture_t& texture, const dds_image_t& image)
{
    const texture_edit_t edit(texture);
    const textypeinfo_t& type = *texture.type;
    // Serves as the GL level inside the callback and as the count of levels after it, so the
    // callback has to run exactly once.
    int number = 0;
    R_StoreLevels(texture, "R_DDS_LoadTexture", [&] {
        for (const auto& [size, data] : image.levels) {
            if (image.format->compressed())
                glCompressedTexImage2DARB(GL_TEXTURE_2D, number++, type.internal_format, size.width, size.height, 0,
                                          data.size(), data.data());
            else
                glTexImage2D(GL_TEXTURE_2D, number++, type.internal_format, size.width, size.height, 0, type.format,
                             type.data_type, data.data());
        }
    });
    // The file may stop before 1 by 1. GL treats a mipmapped texture as incomplete unless it has
    // every level up to this limit, so the limit is set to the last one sent.
    if (number > 1)
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, number - 1);
    R_ApplyTextureSampling(texture);
}

// Once a run in each game directory: the skins look for the same cache files at every level and every restart, and the
// log, which stays on the player's disk, would grow by all of them each time.
void LogMissingFile(zstring_t file_name)
{
    static std::unordered_set<std::string> logged;
    // The zero byte keeps directory and file name apart, so that two different pairs cannot join
    // into the same key. The insertion succeeds only the first time.
    if (logged.insert(fs_realdir + '\0' + file_name.c_str()).second)
        Log_Printf("ddstexturefailures.log", "%s\n", file_name.c_str());
}

} // namespace

int R_DDS_SaveTexture(render_texture_t* texture, zstring_t file_name, bool skip_uncompressed)
{
    if (!texture || texture->target != TEXTARGET_2D)
        return DDS_NO_TEXTURE;
    // This driver cannot be trusted to read textures back.
    if (std::string_view(reinterpret_cast<const char*>(glGetString(GL_VERSION))) == "2.0.5885 WinXP Release")
        return DDS_BAD_DRIVER;

    // Has to come before FormatOfBoundTexture, which asks GL about the bound texture.
    const texture_edit_t edit(*texture);
    const dds_format_t& format = FormatOfBoundTexture();
    if (!format.compressed() && skip_uncompressed)
        return DDS_NOT_COMPRESSED;

    const auto levels = LevelSizes(texture->upload_size, texture->flags & TEXFLAG_MIPMAP ? MAX_LEVELS : 1);
    pool_vector_t<uint8_t> file(HEADER_SIZE, tempmempool);
    for (size_t level = 0; level < levels.size(); level++) {
        const size_t offset = file.size(), end = offset + format.level_bytes(levels[level]);
        // The size is returned as an int, with negative values for errors, so a larger file could
        // not be reported. The test comes before the memory is asked for.
        if (end > INT_MAX)
            return DDS_TOO_LARGE;
        // GL writes a whole level into this space, so the sizes from LevelSizes must match those
        // the texture really has. The offset is kept rather than a pointer, as growing may move
        // the buffer.
        file.resize(end);
        if (format.compressed())
            glGetCompressedTexImageARB(GL_TEXTURE_2D, level, &file[offset]);
        else
            glGetTexImage(GL_TEXTURE_2D, level, GL_BGRA, GL_UNSIGNED_BYTE, &file[offset]);
    }
    WriteHeader(file, format, levels);
    return FS_WriteFile(file_name, bytes_t(file)) ? static_cast<int>(file.size()) : DDS_WRITE_FAILED;
}

std::optional<dds_contents_t> R_DDS_ReadContents(bytes_t file, zstring_t name)
{
    const std::optional<dds_image_t> image = ParseFile(file, name.c_str());
    return image ? std::optional(ContentsOf(*image)) : std::nullopt;
}

render_texture_t* R_DDS_LoadTexture(texture_pool_t* pool, zstring_t file_name, int flags, vec4_t* average_color)
{
    if (!pool)
        return nullptr;
    // Has to stay alive until SendLevels is done, because the levels of the image point into it.
    const fs_blob_t file = FS_LoadFile(file_name, true);
    if (!file) {
        LogMissingFile(file_name);
        return nullptr;
    }
    const std::optional<dds_image_t> image = ParseFile(file.bytes(), file_name.c_str());
    if (!image)
        return nullptr;
    // Tested before the texture is made, so there is nothing to undo on failure.
    if (image->format->compressed() && !(vid.caps.arb_texture_compression && vid.caps.ext_texture_compression_s3tc)) {
        Con_Printf("^1%s: DDS file is compressed but OpenGL driver does not support S3TC\n", file_name.c_str());
        return nullptr;
    }

    const dds_contents_t contents = ContentsOf(*image);
    // The caller's values for these two are dropped. They must be settled before the type info is
    // looked up and the texture made, as both take the flags.
    flags &= ~(TEXFLAG_ALPHA | TEXFLAG_MIPMAP);
    flags |= (contents.has_alpha ? TEXFLAG_ALPHA : 0) | (contents.levels > 1 ? TEXFLAG_MIPMAP : 0);
    if (average_color)
        *average_color = contents.average_color;

    // The type comes from the contents and not from the parsed format, which says DXT1 even where
    // DXT1A is needed.
    render_texture_t& texture =
        R_NewTexture(pool, file_name, TEXTARGET_2D, R_GetTexTypeInfo(contents.type, flags), flags);
    texture.input_size = texture.upload_size = contents.size;
    texture.input_bytes = file.size();
    SendLevels(texture, *image);
    Progress_KeepAlive();
    return &texture;
}
