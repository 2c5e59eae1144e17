/*
 * Every measure but the colour count is a mean over pairs of pixels: `Within` clips the area to
 * what both pictures have, and `Mean` averages a small function over it. A measure of one picture
 * passes that picture twice.
 */
#include "support/pictures.h"

#include <algorithm>
#include <cstdlib>
#include <set>

namespace test {

namespace {

// The area within both pictures.
area_t Within(area_t area, const image_t& a, const image_t& b)
{
    const int right = area.width < 0 ? a.width : area.left + area.width;
    const int bottom = area.height < 0 ? a.height : area.top + area.height;
    const int left = std::max(area.left, 0), top = std::max(area.top, 0);
    // The right edge is taken before the left is clipped: left -5 and width 10 give 0 to 5, a
    // width of 5. An area wholly outside gets a size of 0, not a negative one.
    return {left, top, std::max(std::min({right, a.width, b.width}) - left, 0),
            std::max(std::min({bottom, a.height, b.height}) - top, 0)};
}

// The mean over the area of what `measure` gives each pair of pixels.
template <typename measure_t>
double Mean(const image_t& a, const image_t& b, area_t area, measure_t measure)
{
    const area_t within = Within(area, a, b);
    double sum = 0;
    for (int y = within.top; y < within.top + within.height; y++) {
        for (int x = within.left; x < within.left + within.width; x++)
            sum += measure(a.at(x, y), b.at(x, y));
    }
    // An empty area gives 0 instead of a division by zero.
    return sum / std::max(1.0, double(within.width) * within.height);
}

} // namespace

double Brightness(const image_t& picture, area_t area)
{
    return Mean(picture, picture, area, [](bgra_t p, bgra_t) { return (p.r + p.g + p.b) / 3.0; });
}

double MeanDifference(const image_t& a, const image_t& b, area_t area)
{
    return Mean(a, b, area, [](bgra_t p, bgra_t q) {
        return (std::abs(p.r - q.r) + std::abs(p.g - q.g) + std::abs(p.b - q.b)) / 3.0;
    });
}

double DifferingShare(const image_t& a, const image_t& b, area_t area)
{
    return Mean(a, b, area, [](bgra_t p, bgra_t q) { return p == q ? 0.0 : 1.0; });
}

size_t ColourCount(const image_t& picture)
{
    std::set<uint32_t> colours;
    // Alpha is left out, so pixels that differ in nothing else count as one colour.
    for (const bgra_t& pixel : picture.pixels)
        colours.insert(uint32_t(pixel.b) | uint32_t(pixel.g) << 8 | uint32_t(pixel.r) << 16);
    return colours.size();
}

} // namespace test
