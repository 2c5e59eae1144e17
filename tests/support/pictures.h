// Measures of what the real renderer drew, over a part of a picture or the whole of it, for judging pictures by what
// must be true of them.
#pragma once

#include "fs/images/image.h"

#include <cstddef>

namespace test {

// A part of a picture, in pixels from its top left; by default the whole of it.
struct area_t {
    int left = 0, top = 0, width = -1, height = -1;
};

// The mean of the colour channels, 0..255.
double Brightness(const image_t& picture, area_t area = {});
// The mean difference of the colour channels of two pictures, 0..255, over the part that both have.
double MeanDifference(const image_t& a, const image_t& b, area_t area = {});
// The share of the pixels that differ, 0..1, likewise.
double DifferingShare(const image_t& a, const image_t& b, area_t area = {});
// A drawn screen has many colours; a blank or a cleared one has one or two.
size_t ColourCount(const image_t& picture);

} // namespace test
