/*
 * Turns the recording's BGRA frame into 4:2:0 planes by table lookup, without floating point per
 * pixel. SCR_CaptureVideo_BuildColorTables has to fill the state's tables before
 * SCR_CaptureVideo_ConvertFrameToYUV reads them, since they start as zeros. One pass gives each
 * pixel its Y, and a second averages 2 x 2 blocks and looks up one U and one V for each.
 */
#include "presentation/capture/state.h"

#include <algorithm>

namespace {

// Rows Y, U, V; columns red, green, blue.
constexpr double yuv_weights[3][3] = {
    {0.299, 0.587, 0.114},
    {-0.169, -0.332, 0.5},
    {0.5, -0.419, -0.0813},
};

struct bgra_view_t {
    const uint8_t* pixels;
    int width, height;

    // Row 0 is the top one; the rows are stored from the bottom up.
    const uint8_t* at(int x, int top_row) const { return pixels + (size_t(height - 1 - top_row) * width + x) * 4; }
};

uint8_t LumaOf(const capturevideostate_t& capture, const uint8_t* bgra)
{
    // Each share was cut toward zero, so white under identity ramps sums to 76 + 149 + 29 = 254,
    // inside the 256 entries.
    const auto& luma = capture.rgb_to_yuv[CAPTURE_Y];
    return capture.yuv_normalize[CAPTURE_Y][luma[CAPTURE_RED][bgra[2]] + luma[CAPTURE_GREEN][bgra[1]] +
                                            luma[CAPTURE_BLUE][bgra[0]]];
}

uint8_t ChromaOf(const capturevideostate_t& capture, int plane, int r, int g, int b)
{
    const auto& shares = capture.rgb_to_yuv[plane];
    // The shares can be negative, and 128 lifts the sum into the table: yellow has the lowest U,
    // -43 - 84 + 128 = 1, and blue the highest, 127 + 128 = 255.
    return capture
        .yuv_normalize[plane][shares[CAPTURE_RED][r] + shares[CAPTURE_GREEN][g] + shares[CAPTURE_BLUE][b] + 128];
}

// From two rows of the picture, for every 2 x 2 block; a block cut by the right or the bottom edge counts the pixels
// it has twice, so that an odd last column or row gets its own colour.
void ConvertChromaRow(const capturevideostate_t& capture, const bgra_view_t& picture, int top_row,
                      std::span<uint8_t> u_row, std::span<uint8_t> v_row)
{
    const int bottom_row = std::min(top_row + 1, picture.height - 1);
    for (int column = 0; column < SCR_CaptureVideo_ChromaSize(picture.width); column++) {
        // In a picture 5 wide, column 2 has left 4 and right min(5, 4) = 4.
        const int left = column * 2, right = std::min(left + 1, picture.width - 1);
        int sums[3] = {};
        for (const uint8_t* pixel : {picture.at(left, top_row), picture.at(right, top_row),
                                     picture.at(left, bottom_row), picture.at(right, bottom_row)}) {
            sums[CAPTURE_RED] += pixel[2];
            sums[CAPTURE_GREEN] += pixel[1];
            sums[CAPTURE_BLUE] += pixel[0];
        }
        // The mean is taken before the lookup, so the ramps act on the block's average and not on
        // each pixel.
        const int r = sums[CAPTURE_RED] >> 2, g = sums[CAPTURE_GREEN] >> 2, b = sums[CAPTURE_BLUE] >> 2;
        u_row[column] = ChromaOf(capture, CAPTURE_U, r, g, b);
        v_row[column] = ChromaOf(capture, CAPTURE_V, r, g, b);
    }
}

} // namespace

void SCR_CaptureVideo_BuildColorTables(capturevideostate_t& capture, const gamma_ramps_t& ramps)
{
    for (int plane = 0; plane < 3; plane++) {
        for (int color = 0; color < 3; color++) {
            for (int value = 0; value < 256; value++)
                capture.rgb_to_yuv[plane][color][value] =
                    int16_t(ramps[color][value] * 255.0 / 65535 * yuv_weights[plane][color]);
        }
    }
    // Sum 255 gives a Y of 16 + 219 = 235 and a U or V of 16 + 223 = 239; the neutral chroma sum
    // 128 stays 128.
    for (int sum = 0; sum < 256; sum++) {
        capture.yuv_normalize[CAPTURE_Y][sum] = uint8_t(16 + ((220 * sum) >> 8));
        capture.yuv_normalize[CAPTURE_U][sum] = capture.yuv_normalize[CAPTURE_V][sum] =
            uint8_t(16 + ((224 * sum) >> 8));
    }
}

void SCR_CaptureVideo_ConvertFrameToYUV(const capturevideostate_t& capture, const capture_yuv_planes_t& planes)
{
    const bgra_view_t picture{capture.frame_pixels.data(), capture.width, capture.height};
    for (int row = 0; row < picture.height; row++) {
        uint8_t* out = planes.y.data() + size_t(row) * planes.y_stride;
        for (int x = 0; x < picture.width; x++)
            out[x] = LumaOf(capture, picture.at(x, row));
    }
    for (int row = 0; row < SCR_CaptureVideo_ChromaSize(picture.height); row++) {
        const size_t start = size_t(row) * planes.uv_stride;
        ConvertChromaRow(capture, picture, row * 2, planes.u.subspan(start), planes.v.subspan(start));
    }
}
