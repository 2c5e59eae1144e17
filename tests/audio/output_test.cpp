#include "sound_fixture.h"

#include "audio/format.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "core/host_state.h"

#include <algorithm>
#include <set>

namespace {

using test::LISTENER;
using testing::HasSubstr;
using testing::Not;

class Output : public test::SoundTest {};

TEST_F(Output, TheFormatIsKeptWithinWhatTheMixerCanWrite)
{
    const struct {
        unsigned speed, channels, width;
        snd_format_t expected;
    } cases[] = {
        {200000, 2, 2, {96000, 2, 2}}, {4000, 2, 2, {8000, 2, 2}},   {22050, 0, 2, {22050, 2, 1}},
        {22050, 2, 3, {22050, 2, 2}},  {22050, 3, 2, {22050, 2, 2}}, {22050, 7, 1, {22050, 1, 6}},
    };
    for (const auto& c : cases) {
        Start(c.speed, c.channels, c.width);
        ASSERT_TRUE(snd_renderbuffer);
        const snd_format_t format = snd_renderbuffer->format;
        EXPECT_EQ(format, c.expected) << c.speed << " Hz, " << c.channels << " channels, " << c.width << " bytes";
        EXPECT_EQ(snd_speed.integer, int(format.speed));
        EXPECT_EQ(snd_channels.integer, int(format.channels));
        S_Terminate();
    }
}

TEST_F(Output, EveryRefusedFormatLeadsToACheaperOneUntilNoneIsLeft)
{
    // From every start, with any parameters fixed, the search never repeats a format and comes to an end.
    for (const unsigned speed : {8000u, 11025u, 22050u, 44100u, 48000u, 96000u}) {
        for (const uint16_t width : {1, 2}) {
            for (const uint16_t channels : {1, 2, 4, 6, 8}) {
                for (int fixed_bits = 0; fixed_bits < 8; fixed_bits++) {
                    format_fixed_t fixed{bool(fixed_bits & 1), bool(fixed_bits & 2), bool(fixed_bits & 4)};
                    std::set<std::tuple<unsigned, int, int>> seen;
                    std::optional<snd_format_t> format = snd_format_t{speed, width, channels};
                    while (format) {
                        ASSERT_TRUE(seen.insert({format->speed, format->width, format->channels}).second)
                            << speed << " " << width << " " << channels << " fixed " << fixed_bits;
                        format = Snd_CheaperFormat(*format, fixed);
                    }
                    EXPECT_LE(seen.size(), 12u);
                }
            }
        }
    }
    // The common refusal: the speed goes down first, and the channels when the speed is fixed.
    format_fixed_t free;
    EXPECT_EQ(Snd_CheaperFormat({48000, 2, 2}, free), (snd_format_t{44100, 2, 2}));
    format_fixed_t speed_fixed{.speed = true};
    EXPECT_EQ(Snd_CheaperFormat({48000, 2, 2}, speed_fixed), (snd_format_t{48000, 2, 1}));
}

TEST_F(Output, EachFormatIsTriedOnceWhateverTheDeviceSuggests)
{
    test::StartCore();
    const struct {
        const char* device;
        std::optional<snd_format_t> suggestion; // what a refusing device offers instead
        std::optional<snd_format_t> takes;      // the one format it opens
    } cases[] = {
        {"takes its own suggestion", snd_format_t{44100, 2, 2}, snd_format_t{44100, 2, 2}},
        {"suggests the refused format", snd_format_t{48000, 2, 2}, std::nullopt},
        {"suggests nothing", std::nullopt, snd_format_t{11025, 1, 1}},
        {"suggests what it refuses", snd_format_t{96000, 2, 8}, std::nullopt},
    };
    for (const auto& c : cases) {
        std::vector<snd_format_t> attempts;
        const auto open = [&](const snd_format_t& wanted, snd_format_t& suggested) {
            attempts.push_back(wanted);
            if (wanted == c.takes)
                return true;
            if (c.suggestion)
                suggested = *c.suggestion;
            return false;
        };
        std::optional<snd_format_t> opened;
        const std::string printed = test::Printed([&] { opened = Snd_OpenBestFormat({48000, 2, 2}, {}, open); });
        EXPECT_EQ(opened, c.takes) << c.device;
        for (size_t i = 0; i < attempts.size(); i++) {
            for (size_t j = 0; j < i; j++)
                EXPECT_NE(attempts[i], attempts[j]) << c.device << ": attempt " << i;
        }
        if (!c.takes) {
            EXPECT_THAT(printed, HasSubstr("S_Startup: SndSys_Init failed.\n")) << c.device;
            EXPECT_EQ(attempts.back(), (snd_format_t{8000, 1, 1})) << c.device;
        }
    }
}

TEST_F(Output, ARestartKeepsTheSpeedAndTheClock)
{
    Start(22050);
    Listen();
    Write("sound/tone.wav", tools::WriteWAV(tools::SineTone(440, 1, 22050)));
    const sound_handle_t handle = S_StartSound(LISTENER, 1, Load("tone.wav"), {}, 1, 0);
    Cvar_SetValue("_snd_mixahead", 0.1f);
    S_Update(Matrix4x4_CreateTranslate({}), false); // paints ahead
    const uint32_t painted = snd_renderbuffer->end;
    EXPECT_EQ(painted, 2205u);
    EXPECT_EQ(channels[handle.channel].position, 2205);

    Cvar_SetValue("snd_speed", 44100);
    const std::string printed = test::Console("snd_restart");
    EXPECT_THAT(printed, HasSubstr("S_Startup: sound speed has changed! This is NOT supported yet. Falling back to "
                                   "previous speed (22050 Hz)\n"));
    EXPECT_EQ(snd_speed.integer, 22050);
    // The new clock begins at a whole ring past the old end.
    EXPECT_THAT(printed, HasSubstr("S_Startup: extra sound time = 11025\n"));
    EXPECT_EQ(snd_renderbuffer->end, 11025u);
    EXPECT_TRUE(S_IsChannelPlaying(handle));

    client.connected = true;
    EXPECT_THAT(test::Console("snd_restart"),
                HasSubstr("snd_restart would wreak havoc if you do that while connected!\n"));
}

TEST_F(Output, TheClockFollowsATimedDemoOrACapture)
{
    Start(22050);
    Cvar_SetValue("_snd_mixahead", 0.1f);
    client.timedemo = true;
    client.server_time = 2;
    S_PaintAndSubmit();
    EXPECT_EQ(snd_renderbuffer->end, 44100u + 2205); // simulated output has played it at once
    client.server_time = 2.05;
    S_PaintAndSubmit();
    EXPECT_EQ(snd_renderbuffer->end, 45202u + 2205);
    // A demo's times may be no number, or more frames than any counter holds: they read as 0, and the clock follows
    // the demo again once its times are sane.
    for (const double odd : {1e30, 1e300, double(INFINITY), double(NAN), double(-INFINITY)}) {
        client.server_time = odd;
        S_PaintAndSubmit();
    }
    client.server_time = 3;
    S_PaintAndSubmit();
    EXPECT_EQ(snd_renderbuffer->end, 66150u + 2205);

    // Without real time, a capture's frames give the time.
    client.timedemo = false;
    static sound_capture_t capture{.active = true, .realtime = false, .frame = 1, .frame_rate = 2};
    audio_hooks.capture_state = [] { return capture; };
    S_PaintAndSubmit();
    EXPECT_EQ(snd_renderbuffer->end, 11025u + 2205);
    // 35 frames at 25 a second are 1.4 s, which a division first would make 30,869.999.
    capture = {.active = true, .realtime = false, .frame = 35, .frame_rate = 25};
    S_PaintAndSubmit();
    EXPECT_EQ(snd_renderbuffer->end, 30870u + 2205);
}

// A mix-ahead below 0 or that is no number paints up to the clock, and a huge one as far as the ring has room.
TEST_F(Output, AMixAheadOutOfRangePaintsWithinTheRing)
{
    const struct {
        const char* mixahead;
        uint32_t ahead;
    } cases[] = {{"0.1", 2205}, {"-1", 0}, {"nan", 0}, {"1e30", 11025}};
    for (const auto& c : cases) {
        Start(22050);
        test::Console(std::string("_snd_mixahead ") + c.mixahead);
        client.timedemo = true;
        client.server_time = 1;
        S_PaintAndSubmit();
        EXPECT_EQ(snd_renderbuffer->end, 22050 + c.ahead) << c.mixahead;
        S_Terminate();
    }
}

// The frame counters run round 2^32 after a day at 48 kHz: a sound that plays across it is mixed once, frame for frame,
// whether the clock comes from a recording or from the host's clock.
TEST_F(Output, TheClockRunsRoundWithoutMixingAnyFrameTwice)
{
    constexpr double ROUND = 4294967296.0;
    for (const bool capturing : {true, false}) {
        host_realtime = 1024;
        Start(48000);
        Cvar_SetValue("_snd_mixahead", 0.1f); // 4,800 frames ahead, past a step of 1,500
        Listen();
        Write("sound/long.wav", tools::WriteWAV(tools::SineTone(440, 2, 48000)));
        static sound_capture_t capture;
        capture = {.active = capturing, .realtime = false, .frame_rate = 32};
        audio_hooks.capture_state = [] { return capture; };
        // Ten frames of 1,500 short of the turn, then twenty on; the times are exact in binary.
        const int first = int(ROUND / 1500) - 10;
        const auto at_frame = [&](int frame) {
            capture.frame = frame;
            host_realtime = 1024 + frame / 32.0;
            S_PaintAndSubmit();
        };
        at_frame(first);
        const sound_handle_t handle = S_StartSound(LISTENER, 1, Load("long.wav"), {}, 1, 0);
        at_frame(first + 1);
        const int position = channels[handle.channel].position;
        const std::string printed = test::Printed([&] {
            for (int frame = first + 2; frame <= first + 20; frame++)
                at_frame(frame);
        });
        EXPECT_EQ(channels[handle.channel].position - position, 19 * 1500) << capturing;
        EXPECT_LT(snd_renderbuffer->end, 20u * 1500 + 4800) << "the counter ran round";
        EXPECT_THAT(printed, Not(HasSubstr("WARNING"))) << capturing;
        S_Terminate();
    }
}

TEST(SoundRing, ARunOfFramesStopsAtTheRingsEndAndWhereTheCounterRunsRound)
{
    const snd_ringbuffer_t ring{.capacity = 24000};
    // Frame 2^32 - 10 (0xFFFFFFF6) is at 23,286, and frame 0 comes next at 0.
    const struct {
        uint32_t frame, count, run;
    } cases[] = {
        {0, 100, 100}, {23990, 100, 10}, {48000, 24000, 24000}, {0xFFFFFFF6, 100, 10}, {0xFFFFFFF6, 5, 5}, {7, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ring.run(c.frame, c.count), c.run) << c.frame << " " << c.count;
}

TEST_F(Output, ACaptureOfAFewFramesASecondHearsEverySoundFrame)
{
    Start(22050);
    Cvar_SetValue("_snd_mixahead", 0.1f);
    static sound_capture_t capture{.active = true, .realtime = false, .frame_rate = 1};
    static size_t captured;
    captured = 0;
    audio_hooks.capture_state = [] { return capture; };
    audio_hooks.capture_block = [](std::span<const capture_frame_t> frames) { captured += frames.size(); };
    // One frame a second: a step of the clock is twenty times what is painted ahead and twice the ring.
    for (int frame = 0; frame <= 3; frame++) {
        capture.frame = frame;
        S_PaintAndSubmit();
    }
    EXPECT_EQ(captured, 3 * 22050u + 2205) << "three seconds and what is painted ahead, without a gap";
}

TEST_F(Output, ARestartDuringACaptureHandsOnEachSoundFrameOnce)
{
    Start(22050);
    Cvar_SetValue("_snd_mixahead", 0.1f);
    static sound_capture_t capture{.active = true, .realtime = false, .frame_rate = 25};
    static std::vector<capture_frame_t> captured;
    captured.clear();
    audio_hooks.capture_state = [] { return capture; };
    audio_hooks.capture_block = [](std::span<const capture_frame_t> frames) {
        captured.insert(captured.end(), frames.begin(), frames.end());
    };
    Listen();
    Write("sound/tone.wav", tools::WriteWAV(tools::SineTone(440, 1, 22050)));
    sfx_t* tone = Load("tone.wav");
    // A second at 25 frames a second (882 sound frames each), restarted twice on the way as a video restart does,
    // with a sound that starts at frame 20.
    for (int frame = 0; frame <= 25; frame++) {
        if (frame == 8 || frame == 17) {
            S_Shutdown();
            S_Startup();
        }
        if (frame == 20)
            S_StartSound(LISTENER, 1, tone, {}, 1, 0);
        capture.frame = frame;
        S_PaintAndSubmit();
    }
    EXPECT_EQ(captured.size(), 22050u + 2205) << "a second and what is painted ahead, nothing twice";
    const auto first_heard =
        std::find_if(captured.begin(), captured.end(), [](const capture_frame_t& frame) { return frame[0] != 0; });
    // Where the last paint before frame 20 ended, and one on: a sine begins at 0.
    EXPECT_EQ(first_heard - captured.begin(), 19 * 882 + 2205 + 1);
}

// A recording in real time follows the ring. When painting resumes at the clock after the output ran dry (a stall, or
// sound muted in the background), the time passed over reaches the recording as the silence it was, so that every
// later sound keeps its place.
TEST_F(Output, ARealTimeCaptureHearsTheTimeTheOutputRanDryAsSilence)
{
    host_realtime = 1000;
    Start(32000);
    Cvar_SetValue("_snd_mixahead", 0.125f); // 4000 frames
    static std::vector<capture_frame_t> captured;
    captured.clear();
    audio_hooks.capture_state = [] { return sound_capture_t{.active = true, .realtime = true}; };
    audio_hooks.capture_block = [](std::span<const capture_frame_t> frames) {
        captured.insert(captured.end(), frames.begin(), frames.end());
    };
    Write("sound/long.wav", tools::WriteWAV(tools::SineTone(440, 3, 32000)));
    S_StartSound(LISTENER, 1, Load("long.wav"), {}, 1, 0);
    Listen(); // paints from 0 s
    // Painted at 0.125 s and 0.25 s (up to 0.375 s), then not until 1.25 s.
    for (const double seconds : {0.125, 0.25, 1.25, 1.375}) {
        host_realtime = 1000 + seconds;
        S_PaintAndSubmit();
    }
    ASSERT_EQ(captured.size(), 48000u) << "up to 1.375 s and what is painted ahead, without a gap";
    const auto heard = [](size_t from, size_t to) {
        return std::any_of(captured.begin() + ptrdiff_t(from), captured.begin() + ptrdiff_t(to),
                           [](const capture_frame_t& frame) { return frame[0] != 0; });
    };
    EXPECT_TRUE(heard(11000, 12000));
    EXPECT_FALSE(heard(12000, 40000)) << "0.375 s to 1.25 s were not painted";
    EXPECT_TRUE(heard(40000, 41000));
}

TEST_F(Output, SixChannelsUseTheStandardOrderUnlessAskedOtherwise)
{
    const std::string standard = Start(22050, 6);
    EXPECT_THAT(standard, HasSubstr("S_SetChannelLayout: using standard speaker layout for 3D sound\n"));
    EXPECT_EQ(snd_channellayout.integer, 1);
    EXPECT_EQ(snd_active_layout.speakers[2].yaw, 0); // the centre
    S_Terminate();

    Cvar_SetValue("snd_channellayout", 2);
    const std::string alsa = Start(22050, 6);
    EXPECT_THAT(alsa, HasSubstr("using ALSA speaker layout"));
    EXPECT_EQ(snd_active_layout.speakers[2].yaw, 135);
    // Back to automatic, the order in use stays.
    Cvar_SetValue("snd_channellayout", 0);
    S_Update(Matrix4x4_CreateTranslate({}), false);
    EXPECT_EQ(snd_active_layout.speakers[2].yaw, 135);
    EXPECT_EQ(snd_channellayout.integer, 0);

    // Swapped speakers and a flipped view cancel out.
    Cvar_SetValue("snd_swapstereo", 1);
    S_Update(Matrix4x4_CreateTranslate({}), true);
    EXPECT_EQ(snd_active_layout.speakers[0].yaw, 45);
    S_Update(Matrix4x4_CreateTranslate({}), false);
    EXPECT_EQ(snd_active_layout.speakers[0].yaw, 315);
}

TEST_F(Output, TheCaptureHearsEachSpeakerAtItsOwnChannel)
{
    Start(22050, 6);
    Listen();
    static std::vector<capture_frame_t> captured;
    captured.clear();
    audio_hooks.capture_state = [] { return sound_capture_t{.active = true, .realtime = true}; };
    audio_hooks.capture_block = [](std::span<const capture_frame_t> frames) {
        captured.insert(captured.end(), frames.begin(), frames.end());
    };
    Write("sound/tone.wav", tools::WriteWAV(tools::SineTone(440, 1, 22050)));
    S_StartSound(test::MONSTER, 1, Load("tone.wav"), {100, 0, 0}, 1, 0.5f); // ahead: loudest in the centre
    const test::mix_t mix = Mix(3000);
    ASSERT_EQ(captured.size(), 3000u);
    EXPECT_EQ(mix.loudest(), 2u); // the output's order puts the centre third
    int peak[MAX_SPEAKERS] = {};
    for (const capture_frame_t& frame : captured) {
        for (int k = 0; k < MAX_SPEAKERS; k++)
            peak[k] = std::max(peak[k], std::abs(frame[k]));
    }
    EXPECT_EQ(std::max_element(peak, peak + MAX_SPEAKERS) - peak, 4); // the table's, fifth
    EXPECT_EQ(peak[4], mix.peak(2));
    EXPECT_EQ(peak[5], 0);
}

// The recorded picture is mirrored with the view, so its sound is too; speakers wired the other way round are the
// player's own and stay out of the recording.
TEST_F(Output, ARecordingIsMirroredWithTheViewButNotWithSwappedSpeakers)
{
    static std::vector<capture_frame_t> captured;
    audio_hooks.capture_state = [] { return sound_capture_t{.active = true, .realtime = true}; };
    audio_hooks.capture_block = [](std::span<const capture_frame_t> frames) {
        captured.insert(captured.end(), frames.begin(), frames.end());
    };
    Write("sound/tone.wav", tools::WriteWAV(tools::SineTone(440, 1, 22050)));
    const struct {
        unsigned channels;
        bool flipped;
        int swap;
        vec3_t direction;
        unsigned heard, recorded; // the loudest channel of the output and of the recording
    } cases[] = {
        {2, false, 0, {0, 1, 0}, 0, 0}, {2, true, 0, {0, 1, 0}, 1, 1},   {2, false, 1, {0, 1, 0}, 1, 0},
        {2, true, 1, {0, 1, 0}, 0, 1},  {6, false, 0, {-1, 1, 0}, 4, 2}, {6, true, 0, {-1, 1, 0}, 5, 3},
        {6, true, 1, {-1, 1, 0}, 4, 3},
    };
    for (const auto& c : cases) {
        Cvar_SetValue("snd_swapstereo", float(c.swap));
        Start(22050, c.channels);
        S_Update(Matrix4x4_CreateTranslate({}), c.flipped);
        captured.clear();
        S_StartSound(test::MONSTER, 1, Load("tone.wav"), c.direction * 100, 1, 0.5f);
        const test::mix_t mix = Mix(3000);
        int peak[MAX_SPEAKERS] = {};
        for (const capture_frame_t& frame : captured) {
            for (int k = 0; k < MAX_SPEAKERS; k++)
                peak[k] = std::max(peak[k], std::abs(frame[k]));
        }
        const std::string name = COM_Format("%u channels, flipped %d, swapped %d", c.channels, c.flipped, c.swap);
        EXPECT_EQ(mix.loudest(), c.heard) << name;
        EXPECT_EQ(std::max_element(peak, peak + MAX_SPEAKERS) - peak, c.recorded) << name;
        S_Terminate();
    }
}

TEST_F(Output, WithoutSoundOnlyTheTwoPlayCommandsExist)
{
    test::game_dir_t* simulated = game;
    game = nullptr;
    delete simulated;
    {
        test::game_dir_t silent({"-nosound"});
        test::Printed([] { S_Init(); });
        EXPECT_TRUE(Cmd_Exists("play") && Cmd_Exists("play2"));
        EXPECT_FALSE(snd_initialized);
        EXPECT_EQ(S_PrecacheSound("any.wav", true, false), nullptr);
        EXPECT_TRUE(S_LocalSound("any.wav"));
    }
    game = new test::game_dir_t({"-simsound"});
}

} // namespace
