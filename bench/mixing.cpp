// Mixing many channels at the output's own rate, against a software mixer rendering to a loopback device.
#include "sound_fixture.h"
#include "support.h"

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <cmath>

namespace {

constexpr int VOICES = 128;
constexpr unsigned RATE = 48000;
constexpr uint32_t FRAMES = 1024; // a block, as a device asks for it
// A whole number of cycles a second, so a sample lasting whole seconds loops without a jump in the
// wave.
constexpr double TONE = 441;

// Around the listener, at distances that each side turns down differently but neither silences.
vec3_t VoiceOrigin(int voice)
{
    // One full turn shared out evenly: voice 32 of 128 stands a quarter of the way round.
    const double angle = voice * 2 * 3.14159265358979 / VOICES;
    // Eight rings, 64 to 288 units out, taken in turn: voice 9 gets 64 + 1 * 32 = 96.
    const double distance = 64 + voice % 8 * 32;
    return vec3_t(dvec3_t{std::cos(angle) * distance, std::sin(angle) * distance, 0});
}

// The engine's mixer on simulated output.
class our_mixer_t : public test::SoundTest {
public:
    our_mixer_t()
    {
        // No test runner drives this fixture, so the constructor and destructor make the suite
        // calls themselves.
        SetUpTestSuite();
        Start(RATE, 2, 2);
        Listen();
        tools::recording_t tone = tools::SineTone(TONE, 1, RATE, 0.5);
        // Looping from the first sample keeps the voices sounding however many blocks a run asks
        // for.
        tone.loop_start = 0;
        Write("sound/tone.wav", tools::WriteWAV(tone));
        sfx_t* sfx = Load("tone.wav");
        for (int voice = 0; voice < VOICES; voice++)
            S_StartSound(test::MONSTER + voice, 1, sfx, VoiceOrigin(voice), 0.01f, 0.5f);
        Listen();
    }
    ~our_mixer_t() override
    {
        TearDown();
        TearDownTestSuite();
    }
    // GoogleTest leaves this pure virtual; without a body the fixture could not be made as a plain
    // object.
    void TestBody() override {}

    static int voices()
    {
        return static_cast<int>(std::count_if(channels.begin(), channels.end(), [](auto& c) { return c.sound; }));
    }
    static test::mix_t mix(uint32_t frames) { return Mix(frames); }
    void mix_into(std::vector<int16_t>& block) const
    {
        // Held until the block is mixed, so taking the lock is part of the time measured.
        const sound_lock_t lock;
        S_MixToBuffer(reinterpret_cast<uint8_t*>(block.data()), FRAMES);
    }
};

// The same tone from as many sources, rendered by the application's call.
class their_mixer_t {
public:
    their_mixer_t()
    {
        // A loopback device renders only when alcRenderSamplesSOFT asks, so no sound hardware sets
        // the pace.
        device = alcLoopbackOpenDeviceSOFT(nullptr);
        // Pairs of name and value, ended by 0. Stereo shorts must match the two int16_t per frame
        // that the callers make room for.
        const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT,
                                     ALC_SHORT_SOFT,           ALC_FREQUENCY,   RATE,
                                     ALC_MONO_SOURCES,         VOICES,          0};
        context = alcCreateContext(device, attributes);
        // The al calls below act on the current context, so this has to come before them.
        alcMakeContextCurrent(context);
        alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);

        const tools::recording_t tone = tools::SineTone(TONE, 1, RATE, 0.5);
        std::vector<int16_t> samples;
        // Expects samples within -1 to 1; 0.5 becomes 16384.
        for (const float s : tone.samples)
            samples.push_back(static_cast<int16_t>(std::lround(s * 32767)));
        alGenBuffers(1, &buffer);
        // The size is in bytes, two a sample. The buffer is mono because OpenAL does not position
        // stereo ones, and the data is copied, so the vector may go.
        alBufferData(buffer, AL_FORMAT_MONO16, samples.data(), static_cast<ALsizei>(samples.size() * 2), RATE);

        sources.resize(VOICES);
        alGenSources(VOICES, sources.data());
        for (int voice = 0; voice < VOICES; voice++) {
            const vec3_t at = VoiceOrigin(voice);
            const ALuint source = sources[voice];
            alSourcei(source, AL_BUFFER, static_cast<ALint>(buffer));
            alSourcei(source, AL_LOOPING, AL_TRUE);
            alSourcef(source, AL_GAIN, 0.01f);
            // With the inverse model the gain is 64 / distance, from 1 down to 0.22. Over 16
            // voices on each ring, at 0.01 each, that adds up to about 0.59 before panning, which
            // leaves headroom.
            alSourcef(source, AL_REFERENCE_DISTANCE, 64);
            alSource3f(source, AL_POSITION, at.x, at.y, at.z);
        }
        alSourcePlayv(VOICES, sources.data());
    }
    ~their_mixer_t()
    {
        // Sources go first, as a buffer still attached to one cannot be deleted. The context must
        // likewise stop being current before it is destroyed, and be gone before its device
        // closes.
        alDeleteSources(VOICES, sources.data());
        alDeleteBuffers(1, &buffer);
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(context);
        alcCloseDevice(device);
    }

    int voices() const
    {
        int playing = 0;
        for (const ALuint source : sources) {
            ALint state = 0;
            alGetSourcei(source, AL_SOURCE_STATE, &state);
            playing += state == AL_PLAYING;
        }
        return playing;
    }
    test::mix_t mix(uint32_t frames)
    {
        test::mix_t mix{std::vector<int16_t>(size_t(frames) * 2), 2, RATE};
        alcRenderSamplesSOFT(device, mix.samples.data(), static_cast<ALCsizei>(frames));
        return mix;
    }
    void mix_into(std::vector<int16_t>& block) { alcRenderSamplesSOFT(device, block.data(), FRAMES); }

private:
    ALCdevice* device;
    ALCcontext* context;
    ALuint buffer = 0;
    std::vector<ALuint> sources;
};

// How much of a speaker's power is in the tone, in percent.
long ToneShare(const test::mix_t& mix, unsigned side)
{
    // Correlates the signal with a cosine and a sine, so the tone's phase does not matter. A pure
    // sine of amplitude A over N frames gives re² + im² = (AN/2)² and power = NA²/2, and the
    // formula below makes that 100.
    double re = 0, im = 0, power = 0;
    for (size_t f = 0; f < mix.frames(); f++) {
        const double x = mix.at(f, side), phase = 2 * 3.14159265358979 * TONE * double(f) / RATE;
        re += x * std::cos(phase);
        im += x * std::sin(phase);
        power += x * x;
    }
    // Silence has no power to divide by and counts as 0.
    return power > 0 ? std::lround(100 * 2 * (re * re + im * im) / double(mix.frames()) / power) : 0;
}

our_mixer_t* ours;
their_mixer_t* theirs;

template <typename Mixer>
void Mix(benchmark::State& state, Mixer* mixer)
{
    std::vector<int16_t> block(FRAMES * 2);
    for (auto _ : state) {
        mixer->mix_into(block);
        benchmark::DoNotOptimize(block.data());
    }
    // An item is one stereo frame, whatever the number of voices.
    state.SetItemsProcessed(state.iterations() * FRAMES);
}

// Neither pans nor fades as the other does, so what must agree is that every voice sounds, and the tone they make.
void CheckAndRegister()
{
    Bench_Same("voices playing", our_mixer_t::voices(), VOICES);
    Bench_Same("voices playing", theirs->voices(), VOICES);
    // Half a second, 24000 frames, from each side.
    const test::mix_t a = our_mixer_t::mix(RATE / 2), b = theirs->mix(RATE / 2);
    for (unsigned side = 0; side < 2; side++) {
        Bench_Same("most of a speaker's power is in the tone", ToneShare(a, side) >= 90 && ToneShare(b, side) >= 90,
                   true);
        Bench_Same("a speaker is silent", a.peak(side) == 0 || b.peak(side) == 0, false);
        // A peak at the top of the 16-bit range is taken as clipping, which would also spoil the
        // tone's share.
        Bench_Same("a speaker clips", a.peak(side) >= 32767 || b.peak(side) >= 32767, false);
    }
    benchmark::RegisterBenchmark("mix 128 channels/ours", Mix<our_mixer_t>, ours)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("mix 128 channels/theirs", Mix<their_mixer_t>, theirs)->Unit(benchmark::kMicrosecond);
}

} // namespace

int main(int argc, char** argv)
{
    our_mixer_t engine;
    their_mixer_t peer;
    // The checks take no arguments, so they reach both mixers through these pointers, which must
    // be set before Bench_Main. Both objects outlive the timings.
    ours = &engine;
    theirs = &peer;
    return Bench_Main(argc, argv, CheckAndRegister);
}
