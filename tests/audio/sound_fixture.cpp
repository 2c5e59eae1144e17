/*
 * Runs the sound code in a game directory that a whole suite shares, and measures what the mixer
 * puts out. Start() brings sound up with known settings, Write() and Load() supply sounds, and
 * Mix() pulls frames straight from the mixer into a mix_t, whose methods work on those samples.
 * Start() must come before Mix(), which reads snd_renderbuffer, and TearDown() shuts sound down
 * after each test.
 */
#include "sound_fixture.h"

#include "audio/music.h"
#include "core/cvar.h"
#include "writers/bytes.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace test {

game_dir_t* SoundTest::game;
sound_client_t SoundTest::client;

int mix_t::peak(unsigned channel) const
{
    int peak = 0;
    for (size_t f = 0; f < frames(); f++)
        peak = std::max(peak, std::abs(int(at(f, channel))));
    return peak;
}

unsigned mix_t::loudest() const
{
    unsigned best = 0;
    for (unsigned c = 1; c < channels; c++) {
        // A tie keeps the lower channel, so silence gives 0.
        if (peak(c) > peak(best))
            best = c;
    }
    return best;
}

double mix_t::frequency(unsigned channel) const
{
    // Counts upward zero crossings, which lie one period apart: crossings at frames 50, 100 and
    // 150 at 22050 Hz give 2 * 22050 / 100 = 441 Hz. Fewer than two span no period and give 0,
    // which also avoids dividing by 0.
    int crossings = 0;
    size_t first = 0, last = 0;
    for (size_t f = 1; f < frames(); f++) {
        if (at(f - 1, channel) < 0 && at(f, channel) >= 0) {
            if (crossings++ == 0)
                first = f;
            last = f;
        }
    }
    return crossings > 1 ? double(crossings - 1) * rate / double(last - first) : 0;
}

int mix_t::largest_step(unsigned channel) const
{
    int step = 0;
    for (size_t f = 1; f < frames(); f++)
        step = std::max(step, std::abs(at(f, channel) - at(f - 1, channel)));
    return step;
}

void SoundTest::SetUpTestSuite()
{
    game = new game_dir_t({"-simsound"});
}

void SoundTest::TearDownTestSuite()
{
    delete game;
    game = nullptr;
}

void SoundTest::TearDown()
{
    S_Terminate();
    // The directory outlives the test, so a file left here would be found by the next one.
    for (const std::string& name : written)
        std::filesystem::remove(*game / name);
    written.clear();
    audio_hooks = {};
    Console("cvar_resettodefaults_all");
}

std::string SoundTest::Start(unsigned speed, unsigned channels, unsigned width)
{
    client = {};
    client.view_entity = LISTENER;
    client.max_players = 8;
    // Reads the static member at each call, so a test can change client after Start().
    audio_hooks.client_state = [] { return client; };
    return Printed([&] {
        S_Init();
        Cvar_SetValue("snd_speed", float(speed));
        Cvar_SetValue("snd_channels", float(channels));
        Cvar_SetValue("snd_width", float(width));
        Cvar_SetValue("volume", 1);
        // Nothing is painted past the clock unless a test raises this.
        Cvar_SetValue("_snd_mixahead", 0);
        S_Startup();
    });
}

mix_t SoundTest::Mix(uint32_t frames)
{
    const snd_format_t format = snd_renderbuffer->format;
    mix_t mix{std::vector<int16_t>(size_t(frames) * format.channels), format.channels, format.speed};
    // Lives until the return, so it spans the mixing.
    const sound_lock_t lock;
    S_MixToBuffer(reinterpret_cast<uint8_t*>(mix.samples.data()), frames);
    return mix;
}

void SoundTest::Listen(const matrix4x4_t& listener)
{
    S_Update(listener, false);
}

void SoundTest::Write(std::string_view name, const tools::bytes_t& bytes)
{
    game->write_bytes(name, bytes);
    written.emplace_back(name);
}

bool SoundTest::Shell(const std::string& command)
{
    return std::system(("cd '" + (*game / "") + "' && " + command + " 2>/dev/null").c_str()) == 0;
}

sfx_t* SoundTest::Load(zstring_t name)
{
    sfx_t* sfx = S_PrecacheSound(name, true, false);
    return S_IsSoundPrecached(sfx) ? sfx : nullptr;
}

int AnswersOutsideTheTrackWhile(double seconds, const std::function<void(int)>& step)
{
    std::atomic<bool> done = false;
    std::atomic<int> asked = 0, wrong = 0;
    std::thread server([&] {
        for (; !done; asked++) {
            // -1 passes as no position; any other answer must lie in [0, seconds).
            const float position = CDAudio_GetPosition();
            wrong += position != -1 && (position < 0 || position >= seconds);
        }
    });
    // Waiting for 1000 answers as well keeps the steps from ending before the thread has really
    // run.
    for (int i = 0; i < 200 || asked < 1000; i++)
        step(i);
    done = true;
    server.join();
    return wrong;
}

// A four-channel module of one pattern at speed 1: a looped sine sample played from one row on.
tools::bytes_t TrackerModule(int first_row)
{
    constexpr int SAMPLE_BYTES = 32; // one period
    tools::output_t out(std::endian::big);
    out.name("tone", 20);
    // Lengths are in 16-bit words, hence the halving: 32 bytes are 16 words.
    out.name("sine", 22).u16(SAMPLE_BYTES / 2).u8(0).u8(64).u16(0).u16(SAMPLE_BYTES / 2);
    for (int i = 1; i < 31; i++)
        out.zeros(22).u16(0).u8(0).u8(0).u16(0).u16(1);
    out.u8(1).u8(127).zeros(128).text("M.K.");
    for (int row = 0; row < 64; row++) {
        for (int channel = 0; channel < 4; channel++) {
            // The speed command sits in channel 1, so the note in channel 0 can start on row 0
            // too.
            if (row == 0 && channel == 1)
                out.zeros(2).u8(0x0F).u8(0x01); // set speed 1
            else if (row == first_row && channel == 0)
                out.u8(0x01).u8(0xAC).u8(0x10).u8(0x00); // sample 1, period 428
            else
                out.zeros(4);
        }
    }
    for (int i = 0; i < SAMPLE_BYTES; i++)
        out.u8(int(std::lround(100 * std::sin(i * 2 * M_PI / SAMPLE_BYTES))) & 0xFF);
    return out.bytes;
}

} // namespace test
