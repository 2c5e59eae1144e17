// Image file formats. A decoder takes a whole file, and prints why when it returns nothing.
// Writers create the file under fs_realdir, and return false when any part of that fails.
#pragma once

#include "fs/images/image.h"

#include <optional>
#include <string_view>

std::optional<image_t> LoadTGA(bytes_t file);
std::optional<image_t> LoadPCX(bytes_t file);
std::optional<image_t> LoadWAL(bytes_t file);
std::optional<image_t> PNG_LoadImage(bytes_t file);
std::optional<image_t> JPEG_LoadImage(bytes_t file);
// The same, but a picture of more than `max_pixels` is refused before it is decoded.
std::optional<image_t> JPEG_LoadImageOfAtMost(bytes_t file, int64_t max_pixels);

// The palette indices of a player skin, cut or padded with 0 to width * height. Prints nothing.
std::optional<std::vector<uint8_t>> LoadPCX_Indexed(bytes_t file, int width, int height);

// With alpha only when some pixel is not opaque.
bool Image_WriteTGABGRA(std::string_view name, image_view_t image);

// These take rows from the bottom up, without gaps, as glReadPixels gives them.
bool Image_WriteTGABGR(std::string_view name, int width, int height, bytes_t bgr);
bool PNG_SaveImage(std::string_view name, int width, int height, bool has_alpha, bytes_t bgr_or_bgra);
// `quality` is 0..1.
bool JPEG_SaveImage(std::string_view name, int width, int height, bytes_t rgb, float quality);

// Encodes rows from the top down at the best quality found to fit, starting `quality_offset` above a guess, and
// trying each lower one in turn.
struct jpeg_fit_t {
    size_t size = 0; // the bytes used, or 0
    int qualities_tried = 0;
};
jpeg_fit_t JPEG_SaveImage_to_Buffer(std::span<uint8_t> buffer, int width, int height, bytes_t rgb, int quality_offset);
