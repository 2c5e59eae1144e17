/*
 * Works out the size and rate of a recording's pictures, counts its drawn frames and scales
 * pictures by averaging areas. No state is kept between calls. Scaling finds the source rows and
 * columns under each output pixel, then sums their pixels, weighed by the area shared.
 */
#include "presentation/capture/framing.h"

#include "core/numeric.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int MAX_FRAME_STEP = 64;
constexpr float MAX_FRAMES_PER_SECOND = 1001;

// The parts of source pixels first..last-1 that [start, end) covers.
struct span_t {
    float start, end;
    int first, last;
};

// From 5 pixels to 2, index 0 covers [0, 2.5), pixels 0 to 2, and index 1 covers [2.5, 5), pixels
// 2 to 4. The cap keeps an end rounded upwards from reading past the picture.
span_t Covered(int index, int to_size, int from_size)
{
    const float start = float(index) / float(to_size) * float(from_size);
    const float end = float(index + 1) / float(to_size) * float(from_size);
    return {start, end, int(std::floor(start)), std::min(int(std::ceil(end)), from_size)};
}

float Share(int pixel, const span_t& span)
{
    return std::min(float(pixel + 1), span.end) - std::max(float(pixel), span.start);
}

void ScalePixel(const bgra_picture_t& from, const span_t& across, const span_t& down, float normalise, uint8_t* out)
{
    float sums[4] = {};
    for (int y = down.first; y < down.last; y++) {
        const float height = Share(y, down);
        for (int x = across.first; x < across.last; x++) {
            const float weight = height * Share(x, across);
            const uint8_t* pixel = from.pixels + (size_t(y) * from.width + x) * 4;
            for (int c = 0; c < 4; c++)
                sums[c] += pixel[c] * weight;
        }
    }
    // Float rounding may carry a sum just past 255, which would not fit the byte.
    for (int c = 0; c < 4; c++)
        out[c] = uint8_t(std::clamp(sums[c] * normalise, 0.0f, 255.0f));
}

} // namespace

capture_size_t SCR_CaptureVideo_Size(capture_size_t window, double pixel_height, capture_size_t requested)
{
    capture_size_t size = requested;
    if (!size.width && !size.height) {
        size = window;
    } else if (!size.height) {
        // A 1920x1080 window with pixel_height 1 and a width of 960 gives 540.
        size.height = SaturateToInt(window.height * pixel_height * size.width / window.width);
    } else if (!size.width) {
        // vid_pixelheight may be 0, or not a number; the height, any int.
        size.width = SaturateToInt(double(size.height) * window.width / (window.height * pixel_height));
        if (!size.width)
            size.width = window.width;
    }
    // A side of 1 or less, negative ones included, becomes the window's whole side, not the
    // smallest allowed.
    if (size.width <= 1 || size.width > window.width)
        size.width = window.width;
    if (size.height <= 1 || size.height >= window.height)
        size.height = window.height;
    return size;
}

capture_rate_t SCR_CaptureVideo_Rate(float frames_per_second, int frame_step)
{
    const float fps = Clamp(frames_per_second, 1.0f, MAX_FRAMES_PER_SECOND); // NaN too gives 1
    const int step = std::clamp(frame_step, 1, MAX_FRAME_STEP);
    // 30 video frames a second at step 2 need 60 drawn ones.
    return {step, double(fps * float(step))};
}

int64_t SCR_CaptureVideo_NextFrame(bool realtime, double seconds, double frame_rate, int64_t frame)
{
    // In real time `frame` is ignored, so the count may stand still or jump: 2.5 seconds at 60
    // give 150.
    return realtime ? SaturateToInt<int64_t>(seconds * frame_rate) : frame + 1;
}

void SCR_CaptureVideo_Scale(const bgra_picture_t& from, const bgra_picture_t& to)
{
    if (from.width == to.width && from.height == to.height) {
        std::memcpy(to.pixels, from.pixels, size_t(from.width) * from.height * 4);
        return;
    }
    // One over the source area under an output pixel: 4x4 to 2x2 gives 4/16, or 0.25, for four
    // whole pixels.
    const float normalise = float(to.width) * float(to.height) / float(from.width) / float(from.height);
    for (int y = 0; y < to.height; y++) {
        const span_t down = Covered(y, to.height, from.height);
        for (int x = 0; x < to.width; x++)
            ScalePixel(from, Covered(x, to.width, from.width), down, normalise,
                       to.pixels + (size_t(y) * to.width + x) * 4);
    }
}
