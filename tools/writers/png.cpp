/*
 * Turns a picture's samples into a PNG in memory. WritePNG first gathers the raw rows, from one
 * pass or from the seven interlaced ones, compresses them as a whole, and then puts out the
 * signature and the chunks in the order the format demands: palette and transparency before the
 * image data.
 */
#include "writers/png.h"

#include <zlib.h>

namespace tools {
namespace {

void PutBig32(bytes_t& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(uint8_t(value >> shift));
}

// The rows of one pass, each after a filter byte of 0, packed from the most significant bit.
void PutPass(bytes_t& raw, const png_picture_t& p, int x0, int y0, int dx, int dy)
{
    // A small picture leaves some passes empty: at width 4 the second, which starts at x 4, has no
    // columns, and an empty pass must not leave even its filter bytes.
    if (x0 >= p.width || y0 >= p.height)
        return;
    for (int y = y0; y < p.height; y += dy) {
        raw.push_back(0);
        uint32_t bits = 0;
        int count = 0;
        for (int x = x0; x < p.width; x += dx) {
            for (int c = 0; c < p.channels(); c++) {
                // Only the low `count` bits are still unwritten; the cast to a byte drops the
                // older ones. Samples 1, 2, 3 of depth 2 leave 011011, which the end of the row
                // pads to 01101100.
                bits = bits << p.depth | p.sample(x, y, c);
                for (count += p.depth; count >= 8; count -= 8)
                    raw.push_back(uint8_t(bits >> (count - 8)));
            }
        }
        if (count > 0)
            raw.push_back(uint8_t(bits << (8 - count)));
    }
}

} // namespace

void PutPNGChunk(bytes_t& out, const char* type, const bytes_t& data)
{
    PutBig32(out, uint32_t(data.size()));
    // The checksum covers the type and the data but not the length.
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    PutBig32(out, uint32_t(crc32(0, &out[start], uInt(out.size() - start))));
}

bytes_t WritePNG(const png_picture_t& p)
{
    bytes_t raw;
    if (p.interlaced) {
        constexpr int passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                      {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
        for (const auto& pass : passes)
            PutPass(raw, p, pass[0], pass[1], pass[2], pass[3]);
    } else {
        PutPass(raw, p, 0, 0, 1, 1);
    }
    uLongf packed_size = compressBound(uLong(raw.size()));
    bytes_t packed(packed_size);
    compress(packed.data(), &packed_size, raw.data(), uLong(raw.size()));
    packed.resize(packed_size);

    bytes_t out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    bytes_t header;
    PutBig32(header, p.width);
    PutBig32(header, p.height);
    header.insert(header.end(), {uint8_t(p.depth), uint8_t(p.color_type), 0, 0, uint8_t(p.interlaced)});
    PutPNGChunk(out, "IHDR", header);
    if (!p.palette.empty())
        PutPNGChunk(out, "PLTE", p.palette);
    if (!p.transparency.empty())
        PutPNGChunk(out, "tRNS", p.transparency);
    PutPNGChunk(out, "IDAT", packed);
    PutPNGChunk(out, "IEND", {});
    return out;
}

} // namespace tools
