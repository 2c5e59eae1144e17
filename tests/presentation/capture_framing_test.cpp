#include "capture_test_support.h"

#include "presentation/capture/framing.h"

#include <cmath>

using namespace capture_test;

namespace {

TEST(CaptureFraming, SizeFollowsTheWindowsShapeAndStaysInsideIt)
{
    const struct {
        capture_size_t window;
        double pixel_height;
        capture_size_t requested, expected;
    } cases[] = {
        {{640, 480}, 1, {0, 0}, {640, 480}},
        {{640, 480}, 1, {320, 0}, {320, 240}},
        {{640, 480}, 1, {0, 240}, {320, 240}},
        {{640, 480}, 2, {320, 0}, {320, 480}}, // tall pixels: 480 is the window's height
        {{640, 480}, 1, {1280, 960}, {640, 480}},
        {{640, 480}, 1, {1, 1}, {640, 480}},
        // Pixels of no height, or of one that is not a number, make no size of their own.
        {{640, 480}, 0, {0, 240}, {640, 240}},
        {{640, 480}, NAN, {0, 240}, {640, 240}},
        {{640, 480}, NAN, {320, 0}, {320, 480}},
        {{640, 480}, 1e300, {320, 0}, {320, 480}},
        // A height so large that, multiplied by the window's width, it leaves an int: 3 wide if that wraps round.
        {{1280, 720}, 1, {0, 3355445}, {1280, 720}},
    };
    for (const auto& c : cases) {
        const capture_size_t size = SCR_CaptureVideo_Size(c.window, c.pixel_height, c.requested);
        EXPECT_EQ(size.width, c.expected.width) << c.requested.width << "x" << c.requested.height;
        EXPECT_EQ(size.height, c.expected.height) << c.requested.width << "x" << c.requested.height;
    }
}

TEST(CaptureFraming, RateAndStepAreKeptInBounds)
{
    const struct {
        float fps;
        int step;
        int expected_step;
        double expected_rate;
    } cases[] = {
        {30, 1, 1, 30},      {30, 2, 2, 60}, {30, 0, 1, 30},     {30, -3, 1, 30},
        {30, 100, 64, 1920}, {0, 1, 1, 1},   {5000, 1, 1, 1001}, {NAN, 2, 2, 2},
    };
    for (const auto& c : cases) {
        const capture_rate_t rate = SCR_CaptureVideo_Rate(c.fps, c.step);
        EXPECT_EQ(rate.frame_step, c.expected_step) << c.fps << " " << c.step;
        EXPECT_EQ(rate.frame_rate, c.expected_rate) << c.fps << " " << c.step;
    }
}

// At the highest rate, 1001 a second with a frame step of 64, the count passes 2^31 after less than ten hours.
TEST(CaptureFraming, TheFrameCountStaysWholeInVeryLongRecordings)
{
    const struct {
        bool realtime;
        double seconds, frame_rate;
        int64_t frame, expected;
    } cases[] = {
        {true, 0.5, 30, 0, 15},
        {true, 36000, 64064, 0, 2306304000},
        {false, 36000, 64064, 2147483647, 2147483648},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SCR_CaptureVideo_NextFrame(c.realtime, c.seconds, c.frame_rate, c.frame), c.expected) << c.seconds;
}

TEST(CaptureFraming, ScalingAveragesTheAreaEachPixelCovers)
{
    // Three columns into two: each output pixel has one whole source pixel and half of the middle one.
    uint8_t from[3 * 4] = {0, 0, 0, 0, 100, 100, 100, 100, 200, 200, 200, 200};
    uint8_t to[2 * 4] = {};
    SCR_CaptureVideo_Scale({from, 3, 1}, {to, 2, 1});
    EXPECT_NEAR(to[0], (0 + 50) / 1.5, 1);
    EXPECT_NEAR(to[4], (50 + 200) / 1.5, 1);

    // Four into two, both ways: plain means of 2 x 2 blocks.
    uint8_t square[16 * 4];
    for (int i = 0; i < 16; i++)
        std::fill_n(square + i * 4, 4, uint8_t(i % 4 < 2 ? 40 : 120));
    uint8_t half[4 * 4] = {};
    SCR_CaptureVideo_Scale({square, 4, 4}, {half, 2, 2});
    EXPECT_NEAR(half[0], 40, 1);
    EXPECT_NEAR(half[4], 120, 1);
}

TEST(CaptureColors, PlanesAreTopRowFirstWithChromaToTheEdges)
{
    // 3 x 3, stored from the bottom up: the top row is white, the rest black. The only whole chroma block is the upper
    // left 2 x 2, half white; the odd right column and bottom row have blocks of their own.
    capturevideostate_t capture;
    capture.width = capture.height = 3;
    SCR_CaptureVideo_BuildColorTables(capture, IdentityRamps());
    std::vector<uint8_t> pixels(3 * 3 * 4, 0);
    std::fill(pixels.begin() + 2 * 3 * 4, pixels.end(), uint8_t(255));
    capture.frame_pixels = pixels;

    std::vector<uint8_t> y(9), u(4), v(4);
    SCR_CaptureVideo_ConvertFrameToYUV(capture, {.y = y, .u = u, .v = v, .y_stride = 3, .uv_stride = 2});
    // Video range: Y 16..235.
    EXPECT_THAT(y, testing::ElementsAre(234, 234, 234, 16, 16, 16, 16, 16, 16)); // shares 76 + 149 + 29
    for (size_t i = 0; i < 4; i++) {
        EXPECT_NEAR(u[i], 128, 1) << i;
        EXPECT_NEAR(v[i], 128, 1) << i;
    }

    // A red right column and a blue bottom row: the edge blocks have their colours. With the tables, red is U 90 and
    // V 239, blue U 239 and V 110, black 128 and 128.
    std::fill(pixels.begin(), pixels.end(), uint8_t(0));
    const auto set = [&](int x, int top_row, uint8_t blue, uint8_t red) {
        uint8_t* bgra = pixels.data() + (size_t(2 - top_row) * 3 + x) * 4;
        bgra[0] = blue;
        bgra[2] = red;
    };
    for (int row = 0; row < 2; row++)
        set(2, row, 0, 255);
    for (int x = 0; x < 3; x++)
        set(x, 2, 255, 0);
    capture.frame_pixels = pixels;
    SCR_CaptureVideo_ConvertFrameToYUV(capture, {.y = y, .u = u, .v = v, .y_stride = 3, .uv_stride = 2});
    EXPECT_THAT(u, testing::ElementsAre(128, 90, 239, 239));
    EXPECT_THAT(v, testing::ElementsAre(128, 239, 110, 110));
}

} // namespace
