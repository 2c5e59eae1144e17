// Recordings made straight through a writer, and what ffprobe and ffmpeg make of them.
#pragma once

#include "gl_support/renderer.h"
#include "presentation/capture/state.h"
#include "support/game_dir.h"
#include "support/process.h"

#include <gmock/gmock.h>

namespace capture_test {

using rgb_t = test::color_t;

struct recording_t {
    int width = 64, height = 48;
    double fps = 30;
    int sound_rate = 44100;
    int channels = 2;
};

// The screenshot commands and variables, and with them those of recordings.
void RegisterOnce();

// Ramps that leave every colour as it is.
gamma_ramps_t IdentityRamps();

// A writer's record with identity colour tables, sized as asked, its frame_pixels owned by the fixture.
class writer_test_t : public testing::Test {
protected:
    void begin(bool (*writer)(capturevideostate_t&), const recording_t& recording,
               std::string_view name = "video/test");
    // The whole picture in one colour.
    void paint(rgb_t color);
    void video(int count = 1);
    // Sample frames with a tone on one channel, or silence at amplitude 0; the tone's phase follows the recording.
    void sound(int count, int channel = 0, double amplitude = 0, double hertz = 1000);
    void end();
    std::string path() const;

    test::game_dir_t game;
    capturevideostate_t capture;
    std::vector<uint8_t> pixels;
};

// ffprobe's value of one entry of the first stream of a kind ("v" or "a"), with frames counted.
std::string Probe(const std::string& file, const std::string& stream, const std::string& entry);
// What ffmpeg says while decoding the whole file: empty when it has no complaint.
std::string DecodeComplaints(const std::string& file);
// The first picture's pixel at the middle of picture `index`, as ffmpeg decodes it.
rgb_t DecodedPixel(const std::string& file, int index);
// The pixel at the middle of every picture, in order.
std::vector<rgb_t> DecodedCentres(const std::string& file);
// The decoded sound as 16-bit samples, channels interleaved in ffmpeg's order.
std::vector<int16_t> DecodedSound(const std::string& file);

// A pixel (from the upper left) of an image file, as ImageMagick reads it.
rgb_t FilePixel(const std::string& file, int x, int y);

// Of two colours read back from files.
testing::AssertionResult IsNear(rgb_t seen, rgb_t expected, int tolerance = 6);

} // namespace capture_test
