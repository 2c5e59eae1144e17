// JPEG files of every kind the codec library writes: arithmetic or Huffman codes, progressive or in one scan.
#pragma once

#include <cstdio>
#include <jpeglib.h>

#include "writers/bytes.h"

namespace tools {

struct jpeg_options_t {
    int width, height;
    int components;
    J_COLOR_SPACE input, stored;
    int luma_h = 1, luma_v = 1; // the sampling of the first component; the others are 1 by 1
    bool progressive = false;
    int restart_rows = 0; // MCU rows between restart markers
    bool arithmetic = false;
    bool adobe_marker = true; // for the colour spaces that write one
    bool scan_per_component = false;
};

// `samples` holds width * height * components bytes, interleaved, rows from the top. A library error ends the
// program: the options are a fault of the caller.
bytes_t WriteJPEG(const jpeg_options_t& options, const bytes_t& samples);

} // namespace tools
