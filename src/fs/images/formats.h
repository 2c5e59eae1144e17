// Image file formats. A decoder takes a whole file, and prints why when it returns nothing.
// Writers create the file under fs_realdir, and return false when any part of that fails.
#pragma once

#include "fs/images/image.h"

#include <optional>
#include <string_view>

std::optional<image_t> LoadTGA(std::span<const uint8_t> file);
std::optional<image_t> LoadPCX(std::span<const uint8_t> file);
std::optional<image_t> LoadWAL(std::span<const uint8_t> file);
std::optional<image_t> PNG_LoadImage(std::span<const uint8_t> file);
std::optional<image_t> JPEG_LoadImage(std::span<const uint8_t> file);

// The palette indices of a player skin, cut or padded with 0 to width * height. Prints nothing.
std::optional<std::vector<uint8_t>> LoadPCX_Indexed(std::span<const uint8_t> file, int width, int height);

// With alpha only when some pixel is not opaque.
bool Image_WriteTGABGRA(std::string_view name, image_view_t image);

// These take rows from the bottom up, without gaps, as glReadPixels gives them.
bool Image_WriteTGABGR(std::string_view name, int width, int height, std::span<const uint8_t> bgr);
bool PNG_SaveImage(std::string_view name, int width, int height, bool has_alpha, std::span<const uint8_t> bgr_or_bgra);
// `quality` is 0..1.
bool JPEG_SaveImage(std::string_view name, int width, int height, std::span<const uint8_t> rgb, float quality);

// Encodes rows from the top down at the best quality found to fit, starting `quality_offset` above a guess.
// Returns the bytes used, or 0.
size_t JPEG_SaveImage_to_Buffer(std::span<uint8_t> buffer, int width, int height, std::span<const uint8_t> rgb,
                                int quality_offset);
