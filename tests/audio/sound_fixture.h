// What the sound tests share: sound started on simulated output over a temporary game directory, and measurements
// of what the mixer paints.
#pragma once

#include "audio/channels.h"
#include "audio/hooks.h"
#include "audio/mixer.h"
#include "audio/output.h"
#include "audio/sfx.h"
#include "audio/sound.h"
#include "core/math/matrix4x4.h"
#include "support/console.h"
#include "support/game_dir.h"
#include "writers/media.h"

#include <functional>
#include <gmock/gmock.h>
#include <string>
#include <vector>

namespace test {

// Interleaved 16-bit frames of the output.
struct mix_t {
    std::vector<int16_t> samples;
    unsigned channels = 2;
    unsigned rate = 48000;

    size_t frames() const { return samples.size() / channels; }
    int16_t at(size_t frame, unsigned channel) const { return samples[frame * channels + channel]; }
    int peak(unsigned channel) const;
    // The loudest channel.
    unsigned loudest() const;
    // From rising zero crossings of one channel, in Hz.
    double frequency(unsigned channel = 0) const;
    // The largest step between neighbouring frames of one channel.
    int largest_step(unsigned channel = 0) const;
};

class SoundTest : public testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void TearDown() override;

    // Sound on simulated output in this format; nothing is painted ahead. Returns what was printed.
    std::string Start(unsigned speed = 48000, unsigned channels = 2, unsigned width = 2);
    static mix_t Mix(uint32_t frames);
    // Places the channels for a listener at the origin, facing +x (left is +y).
    static void Listen(const matrix4x4_t& listener = Matrix4x4_CreateTranslate({}));

    // The file lasts until the test ends: the suite shares one game directory.
    static void Write(std::string_view name, const tools::bytes_t& bytes);
    // Runs a command in the game directory.
    static bool Shell(const std::string& command);

    static sfx_t* Load(zstring_t name);

    static game_dir_t* game;
    static inline std::vector<std::string> written; // by Write, in this test
    static sound_client_t client;                   // what audio_hooks.client_state gives
};

inline constexpr int LISTENER = 1;  // the view entity
inline constexpr int MONSTER = 100; // any other

// Asks for the music's position on a thread of its own, as a script's clock on the server thread does, while this
// thread runs `step` (with its count) at least 200 times and until the position has been asked 1000 times. Returns
// how many answers lay outside a track of `seconds`; a track that has stopped answers -1, which is right.
int AnswersOutsideTheTrackWhile(double seconds, const std::function<void(int)>& step);

// A tracker module whose song plays a tone from row `first_row` (of 64, 20 ms each) and ends.
tools::bytes_t TrackerModule(int first_row = 0);

} // namespace test
