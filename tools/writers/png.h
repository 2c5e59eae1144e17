// PNG files of every colour type, depth and interlacing, written by hand over zlib, so that a test can also spoil any
// chunk of them.
#pragma once

#include "writers/bytes.h"

namespace tools {

// A picture of any colour type and depth: the samples of each pixel, each below 1 << depth.
struct png_picture_t {
    int width, height;
    int depth;      // bits a sample
    int color_type; // 0 grey, 2 RGB, 3 palette, 4 grey and alpha, 6 RGBA
    bool interlaced = false;
    std::vector<uint16_t> samples; // channels() a pixel, rows from the top
    bytes_t palette;               // RGB triplets
    bytes_t transparency;          // the tRNS chunk

    int channels() const { return color_type == 2 ? 3 : color_type == 4 ? 2 : color_type == 6 ? 4 : 1; }
    uint16_t sample(int x, int y, int c) const { return samples[(size_t(y) * width + x) * channels() + c]; }
};

// With a PLTE chunk when there is a palette and a tRNS chunk when there is transparency, and all the data in one IDAT
// chunk, whose rows are all of filter type 0.
bytes_t WritePNG(const png_picture_t& picture);

// Appends a chunk with its length and checksum.
void PutPNGChunk(bytes_t& out, const char* type, const bytes_t& data);

} // namespace tools
