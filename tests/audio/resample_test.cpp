#include "audio/buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Output frame n of the input at `from` Hz, converted to `to` Hz, worked out on its own: it lies on input position
// (n * from << 14) / to in 64 bits, and between two input frames takes the straight line between them.
std::vector<uint8_t> FrameByFrame(uint64_t first, uint32_t count, const snd_input_t& input, const snd_format_t& format,
                                  unsigned to)
{
    const auto sample = [&](uint64_t index) {
        if (format.width == 1)
            return int(input.samples[index]);
        int16_t value;
        std::memcpy(&value, &input.samples[index * 2], 2);
        return int(value);
    };
    std::vector<uint8_t> output(size_t(count) * format.frame_size());
    for (uint32_t i = 0; i < count; i++) {
        const uint64_t position = ((first + i) * format.speed << 14) / to;
        const uint64_t frame = position >> 14;
        const int64_t fraction = int64_t(position & 16383);
        uint64_t j = frame > input.first ? frame - input.first : 0;
        const bool between = j + 1 < input.frames;
        if (!between && j >= input.frames)
            j = input.frames - 1;
        for (unsigned c = 0; c < format.channels; c++) {
            const int a = sample(j * format.channels + c);
            const int b = between ? sample((j + 1) * format.channels + c) : a;
            const int value = a + int(((b - a) * fraction) >> 14);
            const size_t at = size_t(i) * format.channels + c;
            if (format.width == 1)
                output[at] = uint8_t(value - 128);
            else {
                const auto stored = int16_t(value);
                std::memcpy(&output[at * 2], &stored, 2);
            }
        }
    }
    return output;
}

TEST(Resampling, EveryFrameLiesWhereItsOwnNumberPutsIt)
{
    const struct {
        unsigned from, to;
        uint16_t width, channels;
        uint64_t first; // the first output frame
    } cases[] = {
        {11025, 48000, 2, 1, 0},
        {22050, 44100, 1, 1, 0},
        {44100, 48000, 2, 2, 0},
        {48000, 22050, 2, 2, 12345},
        {8000, 44100, 1, 2, 999},
        {44100, 11025, 2, 1, 3},
        {262144, 48000, 2, 1, 7},
        {44100, 48000, 2, 2, 2'000'000'000},
        // Where the frame number times the rate no longer fits in 50 bits, and the shifted product wraps.
        {22050, 48000, 2, 1, (uint64_t(1) << 50) / 22050 - 600},
        {48000, 44100, 1, 2, (uint64_t(1) << 50) / 48000 - 1},
    };
    for (const auto& c : cases) {
        const snd_format_t format{c.from, c.width, c.channels};
        const uint32_t count = 1500;
        const uint64_t first_input = (c.first * c.from / c.to) & ~uint64_t(3);
        const uint64_t input_frames = uint64_t(count) * c.from / c.to + 3;
        std::vector<uint8_t> samples(input_frames * format.frame_size());
        for (size_t i = 0; i < samples.size(); i++)
            samples[i] = uint8_t(i * 37 + (i >> 3) * 101);
        const snd_input_t input{samples, first_input, input_frames};

        std::vector<uint8_t> output(size_t(count) * format.frame_size());
        Snd_ResampleFrames(output.data(), c.first, count, input, format, c.to);
        EXPECT_EQ(output, FrameByFrame(c.first, count, input, format, c.to))
            << c.from << " Hz to " << c.to << " Hz from output frame " << c.first;
    }
}

} // namespace
