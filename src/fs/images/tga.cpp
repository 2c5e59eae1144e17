// Truevision TGA: true colour, colour-mapped and grey, each plain or run-length encoded.
#include "core/byte_reader.h"
#include "core/console.h"
#include "core/text/string.h"
#include "fs/file.h"
#include "fs/images/allocate.h"
#include "fs/images/formats.h"

#include <algorithm>

namespace {

// Decodes TGA files into BGRA images and writes uncompressed true-colour ones. Loading follows the
// order of the file: header, id, colormap, pixels. The header is checked first, then condensed
// into a pixel format that turns stored bytes into colours for plain and run-length rows alike.
// The amount of data is checked before the image is allocated, and damage found later keeps the
// rows decoded so far. Both writers fill in the same blank file and differ in how they copy the
// pixels.
constexpr size_t TGA_HEADER_SIZE = 18;
constexpr int TYPE_COLORMAPPED = 1;
constexpr int TYPE_TRUECOLOR = 2;
constexpr int TYPE_GREY = 3;
constexpr int TYPE_RUN_LENGTH = 8; // added to the others
constexpr int ATTRIBUTE_ODD_ALPHA_BITS = 0x07;
constexpr int ATTRIBUTE_8_ALPHA_BITS = 0x08;
constexpr int ATTRIBUTE_RIGHT_FIRST = 0x10;
constexpr int ATTRIBUTE_TOP_FIRST = 0x20;
constexpr int PACKET_IS_RUN = 0x80;
// The low seven bits of a packet's first byte hold the count less one, so 0x7F means 128.
constexpr size_t MAX_PACKET_PIXELS = 128;

// The fields stand in file order and add up to the 18 header bytes. They are read one by one, as
// the compiler may pad the struct.
struct tga_header_t {
    uint8_t id_length, colormap_type, image_type;
    uint16_t colormap_index, colormap_length;
    uint8_t colormap_size;
    uint16_t x_origin, y_origin, width, height;
    uint8_t pixel_size, attributes;

    // Types 9, 10 and 11 become 1, 2 and 3, so the format checks need not care about the encoding.
    int kind() const { return image_type & ~TYPE_RUN_LENGTH; }
};

tga_header_t ReadHeader(byte_reader_t& in)
{
    // The braces matter: they guarantee that the reads run from left to right, which the arguments
    // of a function call would not.
    return {in.u8(),  in.u8(),  in.u8(),  in.u16(), in.u16(), in.u8(),
            in.u16(), in.u16(), in.u16(), in.u16(), in.u8(),  in.u8()};
}

void PrintHeader(const tga_header_t& header)
{
    const auto print = [](const char* name, auto value) {
        // The type shown comes from the size of the field, so a uint16_t prints as uint16.
        Con_Printf("uint%i %s = %i;\n", int(8 * sizeof value), name, value);
    };
    Con_Print("TargaHeader:\n");
    print("id_length", header.id_length);
    print("colormap_type", header.colormap_type);
    print("image_type", header.image_type);
    print("colormap_index", header.colormap_index);
    print("colormap_length", header.colormap_length);
    print("colormap_size", header.colormap_size);
    print("x_origin", header.x_origin);
    print("y_origin", header.y_origin);
    print("width", header.width);
    print("height", header.height);
    print("pixel_size", header.pixel_size);
    print("attributes", header.attributes);
}

// Why the size, colormap or pixel format cannot be decoded, or an empty text.
zstring_t FormatObjection(const tga_header_t& header)
{
    if (!Image_IsValidSide(header.width) || !Image_IsValidSide(header.height))
        return "LoadTGA: invalid size\n";
    // Checked for every image type, since ReadPixelFormat reads whatever colormap is there to get
    // past it. The limit of 256 keeps its entries within the palette.
    if (header.colormap_type) {
        if (header.colormap_length > 256)
            return "LoadTGA: only up to 256 colormap_length supported\n";
        if (header.colormap_index != 0)
            return "LoadTGA: colormap_index not supported\n";
        if (header.colormap_size != 24 && header.colormap_size != 32)
            return "LoadTGA: Only 32 and 24 bit colormap_size supported\n";
    }
    switch (header.kind()) {
    case TYPE_TRUECOLOR:
        return header.pixel_size == 24 || header.pixel_size == 32
                   ? ""
                   : "LoadTGA: only 24bit and 32bit pixel sizes supported for type 2 and type 10 images\n";
    case TYPE_COLORMAPPED:
    case TYPE_GREY:
        // With 8-bit pixels an index cannot exceed 255, so the palette lookup needs no range
        // check.
        return header.pixel_size == 8 ? ""
                                      : "LoadTGA: only 8bit pixel size for type 1, 3, 9, and 11 images supported\n";
    default:
        return COM_FormatTemp("LoadTGA: Only type 1, 2, 3, 9, 10, and 11 targa RGB images supported, image_type = %i\n",
                              header.image_type);
    }
}

bool IsSupported(const tga_header_t& header)
{
    if (const zstring_t objection = FormatObjection(header); !objection.empty()) {
        Con_Print(objection);
        PrintHeader(header);
    } else if (header.attributes & ATTRIBUTE_RIGHT_FIRST) {
        Con_Print("LoadTGA: origin must be in top left or bottom left, top right and bottom right are not supported\n");
    } else if (header.attributes & ATTRIBUTE_ODD_ALPHA_BITS) {
        Con_Print("LoadTGA: only 0 or 8 attribute (alpha) bits supported\n");
    } else {
        return true;
    }
    return false;
}

// How stored pixels become BGRA. The same reader serves the image rows and the entries of the
// colormap, which are themselves pixels of 3 or 4 bytes.
struct pixel_format_t {
    size_t size; // bytes; 1 means an index
    bool has_alpha;
    bgra_palette_t palette = {};

    // False, with nothing written, when the data ends first.
    bool read(byte_reader_t& in, std::span<bgra_t> out) const
    {
        const bytes_t data = in.bytes(out.size() * size);
        if (!in.ok())
            return false;
        if (size == 1) {
            Image_Copy8bitBGRA(data, out, palette);
        } else if (has_alpha) {
            // The file stores blue, green, red, alpha, the layout of bgra_t, so the pixels can be
            // copied as they are.
            std::copy_n(Image_Pixels(data).begin(), out.size(), out.begin());
        } else {
            const uint8_t* next = data.data();
            for (bgra_t& pixel : out) {
                pixel = {next[0], next[1], next[2], 255};
                // Steps by the stored size, so a 32-bit pixel without declared alpha has its
                // fourth byte skipped and comes out opaque.
                next += size;
            }
        }
        return true;
    }
};

pixel_format_t ReadPixelFormat(byte_reader_t& in, const tga_header_t& header)
{
    // 32-bit pixels count as having alpha only if the attributes say so; for 32-bit colormap
    // entries the size alone decides.
    pixel_format_t format{header.pixel_size / 8u,
                          header.pixel_size == 32 && header.attributes & ATTRIBUTE_8_ALPHA_BITS};
    if (header.colormap_type) {
        const pixel_format_t entries{header.colormap_size / 8u, header.colormap_size == 32};
        // The result can be ignored here: a colormap cut short leaves the reader failed, which
        // LoadTGA checks before it decodes any pixels. Entries past the colormap's length stay
        // zero.
        entries.read(in, std::span(format.palette).first(header.colormap_length));
    }
    // Comes after the colormap, so that a grey image which carries one has it read past and then
    // replaced by the grey ramp.
    if (header.kind() == TYPE_GREY) {
        for (int i = 0; i < 256; i++)
            format.palette[i] = {uint8_t(i), uint8_t(i), uint8_t(i), 255};
    }
    return format;
}

// Decodes packets until the row is full. 0x85 is a run: one stored pixel, repeated to make 6. 0x05
// is followed by 6 pixels of its own. A packet that would run over the end of the row is refused,
// so each row starts with a fresh packet.
bool ReadRunLengthRow(byte_reader_t& in, const pixel_format_t& format, std::span<bgra_t> row)
{
    while (!row.empty()) {
        const uint8_t packet = in.u8();
        const size_t count = (packet & ~PACKET_IS_RUN) + 1;
        const size_t stored = packet & PACKET_IS_RUN ? 1 : count;
        if (count > row.size() || !format.read(in, row.first(stored)))
            return false;
        // Only a run has anything left to fill; for a raw packet count equals stored.
        std::fill_n(row.begin() + stored, count - stored, bgra_t(row[0]));
        row = row.subspan(count);
    }
    return true;
}

// The fewest bytes of pixel data that are decoded. Plain data must be whole. Run-length data cut short still gives its
// first rows, but a whole picture takes at least a packet of a first byte and one pixel for every 128 pixels of each
// row: a few bytes cannot stand for a picture of a gigabyte.
size_t LeastDataSize(const tga_header_t& header, const pixel_format_t& format, bool run_length)
{
    if (!run_length)
        return size_t(header.width) * header.height * format.size;
    // A 24-bit picture of 300 by 2 needs 1800 bytes when plain. Run-length encoded, each row takes
    // at least 3 packets of 4 bytes, 24 in all.
    const size_t packets_per_row = (header.width + MAX_PACKET_PIXELS - 1) / MAX_PACKET_PIXELS;
    return header.height * packets_per_row * (1 + format.size);
}

// A true-colour file with its rows from the bottom up, and its pixels still to be filled in.
std::vector<uint8_t> BlankFile(int width, int height, bool has_alpha)
{
    const int components = has_alpha ? 4 : 3;
    std::vector<uint8_t> file(TGA_HEADER_SIZE + size_t(width) * height * components);
    // The offsets are those of the fields in tga_header_t. What is not set stays zero: no id, no
    // colormap, origin 0, and no top-first bit.
    file[2] = TYPE_TRUECOLOR;
    COM_PutLittleShort(&file[12], width);
    COM_PutLittleShort(&file[14], height);
    file[16] = 8 * components;
    file[17] = has_alpha ? ATTRIBUTE_8_ALPHA_BITS : 0;
    return file;
}

} // namespace

std::optional<image_t> LoadTGA(bytes_t file)
{
    if (file.size() <= TGA_HEADER_SIZE)
        return std::nullopt;
    byte_reader_t in(file);
    const tga_header_t header = ReadHeader(in);
    // Must come before ReadPixelFormat, which relies on the colormap limits checked here.
    if (!IsSupported(header))
        return std::nullopt;

    in.skip(header.id_length);
    const pixel_format_t format = ReadPixelFormat(in, header);
    const bool run_length = header.image_type & TYPE_RUN_LENGTH;
    if (!Image_IsValidSize(header.width, header.height))
        return Image_Allocate("LoadTGA", header.width, header.height); // says why, and allocates nothing
    // Catches a failed read of the id or colormap as well as too little pixel data, before memory
    // is taken for the image.
    if (!in.ok() || in.remaining() < LeastDataSize(header, format, run_length)) {
        Con_Print("LoadTGA: truncated file\n");
        return std::nullopt;
    }

    std::optional<image_t> image = Image_Allocate("LoadTGA", header.width, header.height);
    for (int y = 0; image && y < image->height; y++) {
        // Without the top-first bit the first stored row is the bottom one: with a height of 4, y
        // = 0 fills row 3.
        const std::span<bgra_t> row = image->row(header.attributes & ATTRIBUTE_TOP_FIRST ? y : image->height - 1 - y);
        if (!(run_length ? ReadRunLengthRow(in, format, row) : format.read(in, row))) {
            Con_Print("LoadTGA: corrupt file\n");
            // The image is still returned, with the rows decoded up to here.
            break;
        }
    }
    return image;
}

bool Image_WriteTGABGR(std::string_view name, int width, int height, bytes_t bgr)
{
    std::vector<uint8_t> file = BlankFile(width, height, false);
    // Copied as it is, so `bgr` must hold width * height * 3 bytes with its bottom row first.
    std::copy_n(bgr.begin(), file.size() - TGA_HEADER_SIZE, file.begin() + TGA_HEADER_SIZE);
    return FS_WriteFile(name, file);
}

bool Image_WriteTGABGRA(std::string_view name, image_view_t image)
{
    static constexpr int channels[] = {0, 1, 2, 3};
    // A single pixel that is not fully opaque makes the file 32-bit; otherwise alpha is dropped
    // and each pixel takes 3 bytes.
    const bool has_alpha = std::any_of(image.pixels.begin(), image.pixels.end(), [](bgra_t p) { return p.a != 255; });
    std::vector<uint8_t> file = BlankFile(image.width, image.height, has_alpha);
    // Flipped vertically, since the image has its top row first and the file its bottom row. The
    // length of the channel list sets how many bytes are written for each pixel, which must match
    // what BlankFile made room for.
    Image_CopyMux(std::span(file).subspan(TGA_HEADER_SIZE), Image_Bytes(image.pixels), image.width, image.height,
                  {.y = true}, 4, std::span(channels).first(has_alpha ? 4 : 3));
    return FS_WriteFile(name, file);
}
