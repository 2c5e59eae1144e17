// Writers of the two sprite formats.
#pragma once

#include "writers/pictures.h"

namespace tools {

struct sprite_image_t {
    int origin_x = 0, origin_y = 0; // stored as they are: KYSP has the left edge at x, KYS2 at -x
    int width = 0, height = 0;
    bytes_t pixels;   // KYSP: palette indices, or red, green, blue, alpha in version 32
    std::string file; // KYS2: the image's name
};

struct sprite_group_t {
    std::vector<sprite_image_t> frames; // one frame is written as a single frame, more as a group
    double interval = 0.1;
};

struct sprite_file_t {
    std::vector<sprite_group_t> groups;
    int version = 1; // 1, 2 or 32
    int orientation = 2;
    int sync_type = 0;
    int texture_format = 0; // version 2 only
    palette_t palette{};    // version 2 only
};

bytes_t WriteKYSP(const sprite_file_t& sprite);
bytes_t WriteKYS2(const std::vector<sprite_image_t>& frames);

} // namespace tools
