// ZSoft PCX: run-length encoded rows of 8-bit indices, with the palette at the end of the file.
#include "core/byte_reader.h"
#include "core/console.h"
#include "fs/images/allocate.h"
#include "fs/images/formats.h"
#include "fs/images/palette.h"

#include <algorithm>

namespace {

constexpr size_t PCX_HEADER_SIZE = 128;
constexpr size_t PLANES_OFFSET = 65;                          // then the bytes a line
constexpr std::string_view PCX_IDENTITY = "\x0A\x05\x01\x08"; // manufacturer, version, encoding, bits a pixel
constexpr uint8_t RUN_MARK = 0xC0;
constexpr size_t MAX_RUN = 0xFF - RUN_MARK;
constexpr int MAX_SKIN_SIDE = 4096;

struct pcx_t {
    int width;
    int height;
    int stride; // decoded bytes a row, with its padding
    byte_reader_t rows;
};

std::optional<pcx_t> ReadHeader(bytes_t file, int max_side)
{
    byte_reader_t in(file);
    if (file.size() < PCX_HEADER_SIZE + PALETTE_RGB_SIZE || in.text(4) != PCX_IDENTITY)
        return std::nullopt;
    const int left = in.u16();
    const int top = in.u16();
    const int width = in.u16() - left + 1;
    const int height = in.u16() - top + 1;
    if (width < 1 || width > max_side || height < 1 || height > max_side)
        return std::nullopt;
    // Of several planes, each row holds a line for every one, which indices of one byte a pixel cannot describe.
    in.seek(PLANES_OFFSET);
    if (in.u8() > 1)
        return std::nullopt;
    const int stride = std::max<int>(in.u16(), width);
    return pcx_t{width, height, stride, in.slice(PCX_HEADER_SIZE, file.size() - PCX_HEADER_SIZE - PALETTE_RGB_SIZE)};
}

// Whether the data could give every row: a code byte gives at most 63 bytes of one row. Data that ends early still
// gives an image with its last rows empty, but a few bytes cannot stand for a picture of a gigabyte.
bool CouldFillEveryRow(const pcx_t& pcx)
{
    const size_t codes_a_row = (size_t(pcx.stride) + MAX_RUN - 1) / MAX_RUN;
    return pcx.rows.size() >= codes_a_row * pcx.height;
}

// False when a run had to be cut at the end of the row, or the data ended first, which leaves zeros.
bool DecodeRow(byte_reader_t& in, std::span<uint8_t> row)
{
    while (!row.empty()) {
        const uint8_t code = in.u8();
        const bool is_run = code >= RUN_MARK;
        const uint8_t index = is_run ? in.u8() : code;
        const size_t count = !in.ok() ? row.size() : is_run ? code - RUN_MARK : 1;
        std::fill_n(row.begin(), std::min(count, row.size()), index);
        if (count > row.size())
            return false;
        row = row.subspan(count);
    }
    return in.ok();
}

} // namespace

std::optional<image_t> LoadPCX(bytes_t file)
{
    std::optional<pcx_t> pcx = ReadHeader(file, MAX_IMAGE_SIDE);
    if (!pcx || (Image_IsValidSize(pcx->width, pcx->height) && !CouldFillEveryRow(*pcx))) {
        Con_Print("Bad pcx file\n");
        return std::nullopt;
    }

    const bgra_palette_t palette = Palette_FromRGB(file.last(PALETTE_RGB_SIZE));
    std::vector<uint8_t> row(pcx->stride);
    std::optional<image_t> image = Image_Allocate("LoadPCX", pcx->width, pcx->height);
    for (int y = 0; image && y < image->height; y++) {
        DecodeRow(pcx->rows, row);
        Image_Copy8bitBGRA(bytes_t(row).first(image->width), image->row(y), palette);
    }
    return image;
}

std::optional<std::vector<uint8_t>> LoadPCX_Indexed(bytes_t file, int width, int height)
{
    std::optional<pcx_t> pcx = ReadHeader(file, MAX_SKIN_SIDE);
    if (!pcx)
        return std::nullopt;

    std::vector<uint8_t> indices(size_t(width) * height);
    std::vector<uint8_t> row(pcx->stride);
    for (int y = 0; y < std::min(height, pcx->height) && !pcx->rows.at_end(); y++) {
        if (!DecodeRow(pcx->rows, row))
            return std::nullopt;
        std::copy_n(row.begin(), std::min(width, pcx->width), indices.begin() + size_t(y) * width);
    }
    return indices;
}
