#include "sound_fixture.h"

#include "core/cvar.h"
#include "models/model.h"
#include "support/paths.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

namespace {

using test::LISTENER;
using test::MONSTER;
using tools::recording_t;

class Mixer : public test::SoundTest {
protected:
    // A looping tone, loud enough to measure, that starts at the listener's ear or at `origin`.
    sound_handle_t Tone(const vec3_t& origin, int entity = MONSTER, float attenuation = 0.5f)
    {
        recording_t tone = tools::SineTone(441, 1, 48000, 0.5);
        tone.loop_start = 0;
        Write("sound/tone.wav", tools::WriteWAV(tone));
        return S_StartSound(entity, 1, Load("tone.wav"), origin, 1, attenuation);
    }

    // 100 frames whose sample i is 100 × (i + 1), at the output rate.
    sfx_t* Ramp(std::optional<int> loop_start = std::nullopt)
    {
        recording_t ramp{{}, 22050};
        for (int i = 0; i < 100; i++)
            ramp.samples.push_back(float(100 * (i + 1)) / 32768);
        ramp.loop_start = loop_start;
        Write("sound/ramp.wav", tools::WriteWAV(ramp));
        return Load("ramp.wav");
    }

    // What a ramp sample comes out as on a speaker at full volume (255 × 256).
    static int Heard(int sample) { return (sample * 255 * 256) >> 16; }
};

TEST_F(Mixer, ChannelsMoveThroughDelaysLoopsAndEnds)
{
    Start(22050);
    Listen();
    sfx_t* looped = Ramp(50);
    ASSERT_TRUE(looped);
    const sound_handle_t handle = S_StartSound(LISTENER, 1, looped, {}, 1, 0);
    snd_channel_t& channel = channels[handle.channel];

    // Frames 0..99, then 50..99 twice, and it stays at the loop's start.
    const test::mix_t mix = Mix(200);
    EXPECT_EQ(mix.at(0, 0), Heard(100));
    EXPECT_EQ(mix.at(99, 0), Heard(10000));
    EXPECT_EQ(mix.at(100, 0), Heard(5100));
    EXPECT_EQ(mix.at(150, 1), Heard(5100));
    EXPECT_EQ(channel.position, 50);

    // A delay is counted down first.
    channel.position = -1000;
    EXPECT_EQ(Mix(512).peak(0), 0);
    EXPECT_EQ(channel.position, -488);
    const test::mix_t late = Mix(512);
    EXPECT_EQ(late.at(487, 0), 0);
    EXPECT_EQ(late.at(488, 0), Heard(100));
    EXPECT_EQ(late.at(511, 0), Heard(2400));

    // A paused channel keeps its place.
    ASSERT_TRUE(S_SetChannelFlag(handle, CHANFLAG_PAUSED, true));
    const int position = channel.position;
    EXPECT_EQ(Mix(300).peak(0), 0);
    EXPECT_EQ(channel.position, position);
}

TEST_F(Mixer, ASoundWithoutLoopStopsInsideTheBlockUnlessForcedToLoop)
{
    Start(22050);
    Listen();
    sfx_t* once = Ramp();
    const sound_handle_t handle = S_StartSound(LISTENER, 1, once, {}, 1, 0);
    ASSERT_TRUE(handle);
    EXPECT_EQ(once->references, 1);
    const test::mix_t mix = Mix(150);
    EXPECT_EQ(mix.at(99, 0), Heard(10000));
    EXPECT_EQ(mix.at(100, 0), 0);
    EXPECT_FALSE(S_IsChannelPlaying(handle));
    EXPECT_EQ(once->references, 0);
    EXPECT_EQ(S_GetChannelPosition(handle), -1);

    const sound_handle_t forced = S_StartSound(LISTENER, 1, once, {}, 1, 0);
    ASSERT_TRUE(S_SetChannelFlag(forced, CHANFLAG_FORCE_LOOP, true));
    const test::mix_t again = Mix(150);
    EXPECT_EQ(again.at(100, 0), Heard(100));
    EXPECT_EQ(channels[forced.channel].position, 50);
}

// A static sound always loops; one of no frames at all could never move on, and must not hold the mixer.
TEST_F(Mixer, AnEmptySoundThatMustLoopEndsAtOnce)
{
    Start(22050);
    Listen();
    Write("sound/empty.wav", tools::WriteWAV(recording_t{{}, 22050}));
    sfx_t* empty = Load("empty.wav");
    ASSERT_TRUE(empty);
    ASSERT_EQ(empty->length, 0u);
    S_StaticSound(empty, {}, 1, 0);
    ASSERT_EQ(channels[FIRST_STATIC_CHANNEL].sound, empty);
    EXPECT_EQ(Mix(100).peak(0), 0);
    EXPECT_FALSE(channels[FIRST_STATIC_CHANNEL].sound);
    EXPECT_EQ(empty->references, 0);
}

TEST_F(Mixer, LoudSoundsClipInsteadOfWrapping)
{
    for (const unsigned width : {2u, 1u}) {
        Start(22050, 2, width);
        Listen();
        recording_t square{{}, 22050};
        for (int i = 0; i < 2000; i++)
            square.samples.push_back(i % 20 < 10 ? 1.0f : -1.0f);
        Write("sound/square.wav", tools::WriteWAV(square));
        sfx_t* sfx = Load("square.wav");
        S_StartSound(LISTENER, 1, sfx, {}, 1, 0);
        channels[S_StartSound(LISTENER, 2, sfx, {}, 1, 0).channel].position = 0; // not delayed

        std::vector<uint8_t> bytes(1000 * 2 * width);
        {
            const sound_lock_t lock;
            S_MixToBuffer(bytes.data(), 1000);
        }
        if (width == 2) {
            const auto* samples = reinterpret_cast<const int16_t*>(bytes.data());
            EXPECT_EQ(*std::max_element(samples, samples + 2000), 32767);
            EXPECT_EQ(*std::min_element(samples, samples + 2000), -32768);
            EXPECT_EQ(samples[0], 32767); // the first half-period is high
        } else {
            EXPECT_EQ(*std::max_element(bytes.begin(), bytes.end()), 255);
            EXPECT_EQ(*std::min_element(bytes.begin(), bytes.end()), 0);
            EXPECT_EQ(bytes[0], 255);
        }

        // Silence sits in the middle of the unsigned 8-bit range, and at 0 in 16 bits.
        S_StopAllSounds();
        {
            const sound_lock_t lock;
            S_MixToBuffer(bytes.data(), 1000);
        }
        const uint8_t silence = width == 1 ? 128 : 0;
        EXPECT_EQ(std::count(bytes.begin(), bytes.end(), silence), std::ssize(bytes)) << width << "-byte output";
        S_Terminate();
    }
}

TEST_F(Mixer, AFullScaleStereoPairDoesNotWrapOnTheCentreSpeaker)
{
    // Two identical statics merge into one channel at twice the volume; the centre adds left and right, which at this
    // volume is more than 32 bits hold.
    Start(22050, 6);
    Listen();
    recording_t loud{{}, 22050, 2};
    for (int i = 0; i < 4000; i++)
        loud.samples.push_back(1.0f);
    loud.loop_start = 0;
    Write("sound/loud.wav", tools::WriteWAV(loud));
    sfx_t* sfx = Load("loud.wav");
    S_StaticSound(sfx, {}, 1, 0);
    S_StaticSound(sfx, {}, 1, 0);
    Listen();
    EXPECT_EQ(channels[FIRST_STATIC_CHANNEL].speaker_volume[2], 254);
    const test::mix_t mix = Mix(100);
    const int64_t volume = 254 * 256;
    EXPECT_EQ(mix.at(50, 2), (2 * 32767 * volume) >> 17);
    EXPECT_EQ(mix.at(50, 0), (32767 * volume) >> 16);
}

TEST_F(Mixer, EachSpeakerHearsEverySampleAtItsOwnVolume)
{
    // Speaker volumes on either side of 128, where their product with the mix volume (× 256) outgrows 16 bits, up to
    // where it is held at 65,536; and a negative one, which is silence.
    const std::array<int16_t, MAX_SPEAKERS> speaker_volume = {1, 127, 128, 129, 255, 256, 200, -5};
    for (const float mix_volume : {1.0f, 0.5f, 2.0f})
        for (const int bits : {16, 8})
            for (const int source_channels : {1, 2}) {
                Cvar_SetValue("snd_channellayout", 1); // the standard order: centre and low frequencies at 2 and 3
                Start(22050, 8);
                Listen();
                Cvar_SetValue("volume", mix_volume);
                S_PaintAndSubmit(); // hands the volume to the mixer
                recording_t noise{{}, 22050, source_channels};
                noise.bits = bits;
                for (int i = 0; i < 600 * source_channels; i++) // both extremes, then values of every size and sign
                    noise.samples.push_back(i < 4 ? (i % 2 ? -1.0f : 1.0f) : 0.999f * std::sin(float(i * i) * 0.37f));
                Write("sound/noise.wav", tools::WriteWAV(noise));
                sfx_t* sfx = Load("noise.wav");
                snd_channel_t& channel = channels[S_StartSound(LISTENER, 1, sfx, {}, 1, 0).channel];
                channel.position = 0;
                channel.speaker_volume = speaker_volume;

                const auto& buffer = *static_cast<const snd_buffer_t*>(sfx->fetcher_state);
                ASSERT_EQ(buffer.frames, 600u);
                const auto sample = [&](int frame, int side) -> int64_t {
                    const size_t index = size_t(frame) * source_channels + side;
                    if (bits == 8)
                        return static_cast<int8_t>(buffer.samples()[index]);
                    int16_t value;
                    std::memcpy(&value, buffer.samples() + index * 2, 2);
                    return value;
                };
                const int shift = bits == 8 ? 8 : 16;
                const test::mix_t mix = Mix(600);
                for (int f = 0; f < 600; f++)
                    for (unsigned k = 0; k < MAX_SPEAKERS; k++) {
                        const int64_t volume =
                            std::clamp<int64_t>(speaker_volume[k] * int64_t(mix_volume * 256), 0, 65536);
                        int64_t expected;
                        if (source_channels == 1)
                            expected = (sample(f, 0) * volume) >> shift;
                        else if (k == 2 || k == 3) // the centre and low frequencies hear both sides at half volume
                            expected = ((sample(f, 0) + sample(f, 1)) * volume) >> (shift + 1);
                        else
                            expected = (sample(f, k % 2) * volume) >> shift;
                        ASSERT_EQ(mix.at(f, k), std::clamp<int64_t>(expected, -32768, 32767))
                            << bits << "-bit, " << source_channels << " channel(s), volume " << mix_volume << ", frame "
                            << f << ", speaker " << k;
                    }
                S_Terminate();
            }
    Cvar_SetValue("volume", 1);
}

TEST_F(Mixer, VolumeZeroSilencesEffectsButNotMusic)
{
    Start(22050);
    Listen();
    sfx_t* sfx = Ramp(0);
    const sound_handle_t effect = S_StartSound(LISTENER, 1, sfx, {}, 1, 0);
    Cvar_SetValue("volume", 0);
    S_PaintAndSubmit(); // hands the volume to the mixer
    EXPECT_EQ(Mix(40).peak(0), 0);
    EXPECT_EQ(channels[effect.channel].position, 40);

    ASSERT_TRUE(S_SetChannelFlag(effect, CHANFLAG_FULL_VOLUME, true));
    EXPECT_EQ(Mix(1).at(0, 0), Heard(4100));

    // A timed demo mixes silence, and time goes on.
    client.timedemo = true;
    S_PaintAndSubmit();
    EXPECT_EQ(Mix(40).peak(0), 0);
    EXPECT_EQ(channels[effect.channel].position, 81 % 100);
}

TEST_F(Mixer, AVolumeOutOfRangeIsHeldAtTheMixersLimits)
{
    Start(22050);
    Listen();
    const sound_handle_t effect = S_StartSound(LISTENER, 1, Ramp(0), {}, 1, 0);
    const auto peak = [&](const char* volume) {
        Cvar_Set("volume", volume);
        S_PaintAndSubmit(); // hands the volume to the mixer
        channels[effect.channel].position = 0;
        return Mix(40).peak(0);
    };
    const int loudest = peak("1000");
    EXPECT_GT(loudest, 0);
    const struct {
        const char* volume;
        int peak;
    } cases[] = {
        {"1e30", loudest},
        {"inf", loudest},
        {"nan", 0},
        {"-1e30", 0},
        {"281474976710656", loudest}, // 2^48: times 256 and a speaker's 255, past 64 bits
    };
    for (const auto& c : cases)
        EXPECT_EQ(peak(c.volume), c.peak) << c.volume;
    Cvar_SetValue("volume", 1);
}

TEST_F(Mixer, SoundsFadeWithDistance)
{
    Start();
    Listen();
    const int close = (Tone({1, 0, 0}, MONSTER, 1), Mix(4800).peak(0));
    S_StopAllSounds();
    ASSERT_GT(close, 1000);
    for (const float distance : {300.0f, 600.0f, 900.0f}) {
        Tone({distance, 0, 0}, MONSTER, 1);
        const double expected = close * (1 - distance / 1200);
        EXPECT_NEAR(Mix(4800).peak(0), expected, close * 0.01) << distance;
        S_StopAllSounds();
    }
    Tone({1200, 0, 0}, MONSTER, 1);
    EXPECT_EQ(Mix(4800).peak(0), 0);
}

// A volume below 0 (a client program's ambientsound takes any) is silence close by, and also past the sound's radius,
// where the fade's factor is below 0 too.
TEST_F(Mixer, ASoundOfNegativeVolumeIsSilentAtEveryDistance)
{
    Start();
    recording_t tone = tools::SineTone(441, 1, 48000, 0.5);
    tone.loop_start = 0;
    Write("sound/tone.wav", tools::WriteWAV(tone));
    sfx_t* sfx = Load("tone.wav");
    ASSERT_TRUE(sfx);
    for (const float distance : {1.0f, 600.0f, 1200.0f, 2400.0f, 1e6f}) {
        S_StaticSound(sfx, {distance, 0, 0}, -1, 64); // 64ths: an attenuation of 1
        S_SetChannelVolume(S_StartSound(MONSTER, 1, sfx, {0, distance, 0}, 1, 1), -0.5f);
        Listen();
        const test::mix_t mix = Mix(4800);
        EXPECT_EQ(mix.peak(0), 0) << distance;
        EXPECT_EQ(mix.peak(1), 0) << distance;
        S_StopAllSounds();
    }
}

// With spatialization control a sound's direction counts for 0.70 of itself far out, 0.95 close by, and in between
// as the falloff curve says; the speakers' volumes are worked out by hand. Rows run in order: equal radii keep the
// offset that the row before computed.
TEST_F(Mixer, HeadphoneModeWeighsTheDirectionByDistance)
{
    Start();
    Listen();
    const struct {
        int control;
        float power, min_radius, max_radius;
        float distance, attenuation; // to the listener's left
        int left, right;
    } cases[] = {
        {0, 0, 10000, 100, 1000, 1, 42, 0},        // v = 255 × (1 - 1000/1200) = 42.5, undamped
        {1, 0, 10000, 100, 1000, 1, 38, 3},        // ln: halfway, 0.825: 42.5 × 0.9125 and × 0.0875
        {1, 0, 10000, 100, 50, 1, 238, 6},         // within the near radius, 0.95: 244.4 × 0.975 and × 0.025
        {1, 0, 10000, 100, 12000, 0.05f, 108, 19}, // beyond the far radius, 0.70: 127.5 × 0.85 and × 0.15
        {1, 0, 500, 500, 100, 1, 198, 35},         // 100 is not below ln 10000: 0.70 on 233.75
        {1, 2, 10000, 100, 1000, 1, 41, 1},        // squares: 0.9475 on 42.5
        {1, 0, 500, 500, 100, 1, 227, 5},          // 100 is below 10000 squared: 0.95 on 233.75
    };
    tools::recording_t tone = tools::SineTone(441, 1, 48000, 0.5);
    tone.loop_start = 0;
    Write("sound/tone.wav", tools::WriteWAV(tone));
    sfx_t* sfx = Load("tone.wav");
    ASSERT_TRUE(sfx);
    for (const auto& c : cases) {
        Cvar_SetValue("snd_spatialization_control", float(c.control));
        Cvar_SetValue("snd_spatialization_power", c.power);
        Cvar_SetValue("snd_spatialization_min_radius", c.min_radius);
        Cvar_SetValue("snd_spatialization_max_radius", c.max_radius);
        const sound_handle_t handle = S_StartSound(MONSTER, 1, sfx, {0, c.distance, 0}, 1, c.attenuation);
        ASSERT_TRUE(handle);
        Listen();
        const auto& volumes = channels[handle.channel].speaker_volume;
        EXPECT_EQ(volumes[0], c.left) << "power " << c.power << ", radii " << c.min_radius << " " << c.max_radius
                                      << ", at " << c.distance;
        EXPECT_EQ(volumes[1], c.right) << "power " << c.power << ", radii " << c.min_radius << " " << c.max_radius
                                       << ", at " << c.distance;
        S_StopAllSounds();
    }
}

TEST_F(Mixer, AWallBetweenHalvesASoundUnlessOcclusionIsOff)
{
    // A wall stands at x = 200: the sound at 300 is behind it, the one at 100 in the open.
    model_t world;
    world.ops.trace_line_of_sight = [](const model_t&, vec3_t start, vec3_t end) {
        return (start.x < 200) == (end.x < 200);
    };
    const struct {
        float x;
        int occlusion;
        double share; // of the same sound with nothing in the way
    } cases[] = {{100, 1, 1}, {300, 1, 0.5}, {300, 0, 1}};
    for (const auto& c : cases) {
        Cvar_SetValue("snd_spatialization_occlusion", float(c.occlusion));
        Start();
        client.world_model = nullptr;
        Listen();
        Tone({c.x, 0, 0}, MONSTER, 1);
        const int open = Mix(4800).peak(0);
        S_StopAllSounds();
        client.world_model = &world;
        Listen();
        Tone({c.x, 0, 0}, MONSTER, 1);
        EXPECT_NEAR(Mix(4800).peak(0), open * c.share, open * 0.01) << c.x << ", occlusion " << c.occlusion;
        client.world_model = nullptr;
        S_Terminate();
    }
}

TEST_F(Mixer, SoundsPanToTheSpeakerOnTheirSide)
{
    const struct {
        unsigned channels;
        int layout;
        int swap;
        vec3_t direction;
        unsigned speaker;
    } cases[] = {
        {2, 0, 0, {0, 1, 0}, 0},   {2, 0, 0, {0, -1, 0}, 1}, {2, 0, 1, {0, 1, 0}, 1},  {4, 0, 0, {1, 1, 0}, 0},
        {4, 0, 0, {-1, -1, 0}, 3}, {6, 0, 0, {1, 0, 0}, 2},  {6, 0, 0, {-1, 1, 0}, 4}, {6, 2, 0, {1, 0, 0}, 4},
        {6, 2, 0, {-1, 1, 0}, 2},  {8, 1, 0, {0, 1, 0}, 6},  {8, 1, 0, {0, -1, 0}, 7}, {8, 1, 0, {1, -1, 0}, 1},
    };
    for (const auto& c : cases) {
        Cvar_SetValue("snd_channellayout", float(c.layout));
        Cvar_SetValue("snd_swapstereo", float(c.swap));
        Start(48000, c.channels);
        Listen();
        Tone(c.direction * 100);
        EXPECT_EQ(Mix(4800).loudest(), c.speaker)
            << c.channels << " channels, layout " << c.layout << ", towards " << c.direction.x << " " << c.direction.y;
        S_Terminate();
    }
}

TEST_F(Mixer, SurroundSpeakersHearASoundAndItsMirrorImageAlike)
{
    // A sound on the left heard on each speaker as the same sound on the right is heard on that speaker's counterpart,
    // so that nothing leans to one side and a sound straight behind comes out of the rear pair.
    const unsigned mirror[] = {1, 0, 2, 3, 5, 4, 7, 6}; // the standard order: front, centre, low, rear, side pairs
    const vec3_t directions[] = {{0, 1, 0}, {-1, 1, 0}, {-1, 0, 0}, {1, 1, 0}, {1, 0, 0}};
    for (const unsigned count : {4u, 6u, 8u}) {
        Cvar_SetValue("snd_channellayout", 1);
        Start(48000, count);
        for (const vec3_t& direction : directions) {
            const auto heard = [&](const vec3_t& towards) {
                Listen();
                Tone(towards * 100);
                test::mix_t mix = Mix(4800);
                S_StopAllSounds();
                return mix;
            };
            const test::mix_t left = heard(direction), right = heard({direction.x, -direction.y, 0});
            for (unsigned k = 0; k < count; k++) {
                const unsigned other = count == 4 ? k ^ 1 : mirror[k];
                EXPECT_EQ(left.peak(k), right.peak(other))
                    << count << " channels, towards " << direction.x << " " << direction.y << ", speaker " << k;
            }
            if (direction.x == -1 && direction.y == 0) {
                const unsigned rear = count == 4 ? 2 : 4;
                EXPECT_EQ(left.loudest(), rear) << count << " channels";
            }
        }
        S_Terminate();
    }
    Cvar_SetValue("snd_channellayout", 0);
}

// 100 units away at attenuation 0.5, v = 255 × (1 - 100 × 0.5 / 1200) = 244.375, and speaker k hears
// v × max(0, scale × cos(the angle between the sound and the speaker) + bias): 0.3 and 0.3 for the four of 4.0, 0.2 and
// 0.2 for the others (and nothing on the low frequencies), in the standard order.
TEST_F(Mixer, SurroundSpeakersHearTheGainsWorkedOutByHand)
{
    const struct {
        unsigned channels;
        vec3_t towards;
        std::array<int16_t, MAX_SPEAKERS> volumes;
    } cases[] = {
        {4, {0, 1, 0}, {125, 21, 125, 21}},
        {4, {1, 0, 0}, {125, 125, 21, 21}},
        {4, {-1, 0, 0}, {21, 21, 125, 125}},
        {4, {0, 0, 1}, {73, 73, 73, 73}},
        {6, {0, 1, 0}, {83, 14, 48, 0, 83, 14}},
        {6, {1, 0, 0}, {83, 83, 97, 0, 14, 14}},
        {6, {-1, 0, 0}, {14, 14, 0, 0, 83, 83}},
        {6, {0, 0, 1}, {48, 48, 48, 0, 48, 48}},
        {8, {0, 1, 0}, {83, 14, 48, 0, 83, 14, 97, 0}},
        {8, {1, 0, 0}, {83, 83, 97, 0, 14, 14, 48, 48}},
        {8, {-1, 0, 0}, {14, 14, 0, 0, 83, 83, 48, 48}},
        {8, {0, 0, 1}, {48, 48, 48, 0, 48, 48, 48, 48}},
    };
    for (const auto& c : cases) {
        Start(48000, c.channels);
        Listen();
        const sound_handle_t handle = Tone(c.towards * 100);
        ASSERT_TRUE(handle);
        EXPECT_EQ(channels[handle.channel].speaker_volume, c.volumes)
            << c.channels << " channels, towards " << c.towards.x << " " << c.towards.y << " " << c.towards.z;
        S_Terminate();
    }
}

TEST_F(Mixer, EachSpeakerHearsTheSideOfAStereoSoundThatItStandsOn)
{
    // A stereo sound with nothing on one side, heard everywhere alike: the speakers on that side carry it, the centre
    // carries half of it, whatever order the layout and snd_swapstereo give the output's channels.
    const struct {
        unsigned channels;
        int layout, swap;
        bool right; // the side that sounds
        std::vector<unsigned> full, half;
    } cases[] = {
        {2, 1, 0, false, {0}, {}},        {2, 1, 1, false, {1}, {}},       {2, 1, 0, true, {1}, {}},
        {4, 1, 0, false, {0, 2}, {}},     {4, 1, 1, false, {1, 3}, {}},    {6, 1, 0, false, {0, 4}, {2}},
        {6, 1, 0, true, {1, 5}, {2}},     {6, 2, 0, false, {0, 2}, {4}},   {6, 1, 1, false, {1, 5}, {2}},
        {8, 1, 0, false, {0, 4, 6}, {2}}, {8, 1, 1, true, {0, 4, 6}, {2}}, {8, 2, 0, true, {1, 3, 7}, {4}},
    };
    for (const auto& c : cases) {
        Cvar_SetValue("snd_channellayout", float(c.layout));
        Cvar_SetValue("snd_swapstereo", float(c.swap));
        Start(48000, c.channels);
        Listen();
        recording_t one_side{{}, 48000, 2};
        for (int i = 0; i < 4800; i++) {
            const float sample = 0.5f * std::sin(float(i) * 0.0576f);
            one_side.samples.insert(one_side.samples.end(), {c.right ? 0 : sample, c.right ? sample : 0});
        }
        one_side.loop_start = 0;
        Write("sound/one_side.wav", tools::WriteWAV(one_side));
        S_StartSound(LISTENER, 1, Load("one_side.wav"), {}, 1, 0);
        const test::mix_t mix = Mix(4800);
        const int full = mix.peak(c.full.front());
        ASSERT_GT(full, 1000);
        for (unsigned k = 0; k < c.channels; k++) {
            const bool is_full = std::count(c.full.begin(), c.full.end(), k) > 0;
            const bool is_half = std::count(c.half.begin(), c.half.end(), k) > 0;
            const int expected = is_full ? full : is_half ? full / 2 : 0;
            EXPECT_NEAR(mix.peak(k), expected, 2) << c.channels << " channels, layout " << c.layout << ", swap "
                                                  << c.swap << (c.right ? ", right" : ", left") << ", speaker " << k;
        }
        S_Terminate();
    }
    Cvar_SetValue("snd_swapstereo", 0);
    Cvar_SetValue("snd_channellayout", 0);
}

TEST_F(Mixer, TheListenerTurnsWithTheView)
{
    Start();
    // Turned to face +y, a sound at +y is straight ahead and one at +x on the right.
    Listen(Matrix4x4_CreateFromOriginAnglesScale({}, {0, 90, 0}));
    Tone({100, 0, 0});
    const test::mix_t mix = Mix(4800);
    EXPECT_EQ(mix.loudest(), 1u);
    EXPECT_LT(mix.peak(0), mix.peak(1) / 10);
}

// A sound played where the listener stands (play) has no direction: each speaker hears it by its bias alone,
// 255 × bias, however the listener stands and turns.
TEST_F(Mixer, ASoundWhereTheListenerStandsHasNoDirection)
{
    const struct {
        vec3_t origin, angles;
    } listeners[] = {
        {{0, 0, 0}, {0, 0, 0}},
        {{1000.3f, 2000.7f, 50.1f}, {10, 37, 0}},
        {{-523.7f, 171.9f, -33.3f}, {-20, 123.4f, 5}},
        {{3.3f, 7.7f, 1.1f}, {0, 200.5f, 0}},
    };
    const struct {
        unsigned channels;
        std::array<int16_t, MAX_SPEAKERS> volumes;
    } layouts[] = {
        {2, {127, 127}},
        {4, {76, 76, 76, 76}},
        {6, {51, 51, 51, 0, 51, 51}},
        {8, {51, 51, 51, 0, 51, 51, 51, 51}},
    };
    recording_t tone = tools::SineTone(441, 1, 48000, 0.5);
    tone.loop_start = 0;
    Write("sound/tone.wav", tools::WriteWAV(tone));
    for (const auto& layout : layouts) {
        Start(48000, layout.channels);
        for (const auto& at : listeners) {
            const matrix4x4_t listener = Matrix4x4_CreateFromOriginAnglesScale(at.origin, at.angles);
            Listen(listener);
            test::Console("play tone");
            Listen(listener);
            const auto playing = std::find_if(channels.begin(), channels.end(), [](auto& c) { return c.sound; });
            ASSERT_NE(playing, channels.end());
            EXPECT_EQ(playing->speaker_volume, layout.volumes)
                << layout.channels << " channels, at " << at.origin.x << " " << at.origin.y << " " << at.origin.z
                << " turned " << at.angles.x << " " << at.angles.y << " " << at.angles.z;
            S_StopAllSounds();
        }
        S_Terminate();
    }
}

TEST_F(Mixer, ALoopedToneHasNoClickWhereItLoops)
{
    Start(48000);
    Listen();
    recording_t tone = tools::SineTone(440, 0.1, 44100, 0.5); // 44 whole periods
    tone.loop_start = 0;
    Write("sound/loop.wav", tools::WriteWAV(tone));
    sfx_t* sfx = Load("loop.wav");
    ASSERT_EQ(sfx->length, 4800u);
    S_StartSound(LISTENER, 1, sfx, {}, 1, 0);
    const test::mix_t one_pass = Mix(4700);
    const test::mix_t across = Mix(10000); // passes the loop point twice
    EXPECT_NEAR(across.frequency(), 440, 1);
    // At the seam the resampled tone steps by up to 1.25 output frames' worth (the truncated step leaves a fraction of
    // an input frame unplayed); a click would be a step of the tone's whole amplitude.
    EXPECT_LE(across.largest_step(), one_pass.largest_step() * 4 / 3);
}

// The doors, lifts and ambiences of the sample game as the engine loads and plays them, at their own rate: each
// starts from silence and goes round its loop with no jump larger than its own steps.
TEST_F(Mixer, TheSampleGamesLoopsStartAndGoRoundWithoutAClick)
{
    Start(22050);
    Listen();
    const std::filesystem::path sounds = test::BuildPath("sample/ky1/sound");
    std::set<std::string> looped;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(sounds)) {
        if (entry.path().extension() != ".wav")
            continue;
        const std::string name = std::filesystem::relative(entry.path(), sounds).generic_string();
        std::ifstream file(entry.path(), std::ios::binary);
        Write("sound/" + name, tools::bytes_t(std::istreambuf_iterator<char>(file), {}));
        sfx_t* sfx = Load(name.c_str());
        ASSERT_NE(sfx, nullptr) << name;
        if (sfx->loop_start >= sfx->length)
            continue;
        looped.insert(name);
        ASSERT_EQ(sfx->loop_start, 0u) << name;
        S_StartSound(LISTENER, 1, sfx, {}, 1, 0);
        const test::mix_t mix = Mix(sfx->length + 1);
        S_StopAllSounds();
        std::vector<int> steps;
        for (size_t f = 1; f < sfx->length; f++)
            steps.push_back(std::abs(mix.at(f, 0) - mix.at(f - 1, 0)));
        std::sort(steps.begin(), steps.end());
        const int ordinary = steps[steps.size() / 2], large = steps[steps.size() * 99 / 100];
        EXPECT_LE(std::abs(mix.at(0, 0)), ordinary) << name << " starts mid-wave";
        EXPECT_LE(std::abs(mix.at(sfx->length, 0) - mix.at(sfx->length - 1, 0)), large)
            << name << " clicks at its loop";
    }
    EXPECT_TRUE(looped.contains("world/door_move.wav") && looped.contains("world/lift_move.wav"));
}

TEST_F(Mixer, MonoOutputCarriesHalfOfACentredSound)
{
    Start(22050, 1);
    Listen();
    sfx_t* sfx = Ramp();
    S_StartSound(LISTENER, 1, sfx, {}, 1, 0);
    EXPECT_EQ(Mix(1).at(0, 0), Heard(100) / 2);
}

// A single speaker hears both sides of a stereo sound: neither is lost, and a centred one is as loud as a mono one.
TEST_F(Mixer, MonoOutputHearsBothSidesOfAStereoSound)
{
    Start(22050, 1);
    Listen();
    const struct {
        int left, right, heard;
    } cases[] = {
        {16000, 16000, Heard(16000) / 2},
        {0, 16000, Heard(16000) / 4},
        {16000, 0, Heard(16000) / 4},
        {16000, -16000, 0},
    };
    for (const auto& c : cases) {
        recording_t pair{{}, 22050, 2};
        for (int i = 0; i < 100; i++)
            pair.samples.insert(pair.samples.end(), {float(c.left) / 32768, float(c.right) / 32768});
        Write("sound/pair.wav", tools::WriteWAV(pair));
        sfx_t* sfx = Load("pair.wav");
        S_StartSound(LISTENER, 1, sfx, {}, 1, 0);
        EXPECT_NEAR(Mix(1).at(0, 0), c.heard, 1) << c.left << ", " << c.right;
        S_StopAllSounds();
        S_FreeSfx(sfx, true);
    }
}

// With mixing done by the device's callback, nothing but the mixer stands between a looping sound and the speakers:
// nosound must quiet it there, and give it back, still in time, once sound is on again.
TEST_F(Mixer, TurningSoundOffSilencesWhatIsAlreadyPlaying)
{
    Start();
    Listen();
    const sound_handle_t tone = Tone({}, LISTENER);
    Cvar_SetValue("nosound", 1);
    Listen();
    const test::mix_t off = Mix(4800);
    EXPECT_EQ(off.peak(0), 0);
    EXPECT_EQ(off.peak(1), 0);
    EXPECT_EQ(channels[tone.channel].position, 4800);
    Cvar_SetValue("nosound", 0);
    Listen();
    EXPECT_GT(Mix(4800).peak(0), 10000);
}

} // namespace
