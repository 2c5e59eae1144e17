// For the decoders: pixels for a size that a file has stated.
#pragma once

#include "fs/images/image.h"

#include <optional>

// Nothing when the image is too large to be had. Both sides are at least 1.
std::optional<image_t> Image_TryAllocate(int width, int height);
// The same, but says so in the decoder's name.
std::optional<image_t> Image_Allocate(const char* decoder, int width, int height);

constexpr bool Image_IsValidSide(int64_t side)
{
    return side >= 1 && side <= MAX_IMAGE_SIDE;
}
