// Finding an image by name: the folders and formats that are tried, and the picture cache of the server.
#pragma once

#include "core/cvar.h"
#include "fs/images/image.h"

#include <optional>
#include <string_view>

// Registered by FS_Init_Commands.
extern cvar_t r_fixtrans_auto;
extern cvar_t developer_texturelogging;
extern cvar_t sv_writepicture_quality;

struct image_load_options_t {
    bool complain = false;     // print the names tried when none loads
    bool allow_repair = false; // r_fixtrans_auto may recolour transparent pixels
    bool convert_srgb = false; // to linear
};

// The first file that decodes, whatever image extension `name` has.
std::optional<image_t> Image_LoadPixelsBGRA(std::string_view name, image_load_options_t options = {});

// `name` without .tga, .pcx, .lmp, .png or .jpg.
std::string_view Image_StripImageExtension(std::string_view name);

// The named image as a JPEG of at most `budget` bytes, or an empty span, with what finding it took for callers that
// count work. The bytes stay valid until the next call. Pictures are reduced to at most MAX_SENT_PICTURE_PIXELS, so a
// client may refuse larger ones.
struct compressed_picture_t {
    bytes_t data;
    bool looked_up = false;  // the cache did not have it: the image's file names were tried, and one missing complained
    size_t pixels_coded = 0; // decoded and halved, and encoded once for each quality tried
};
compressed_picture_t Image_Compress(std::string_view name, size_t budget);
inline constexpr int MAX_SENT_PICTURE_PIXELS = 256 * 256;

void Image_Init_Commands();
void Image_ClearCompressedCache();
// The pictures the cache holds.
size_t Image_CompressedCacheSize();
