#include "core/cvar.h"
#include "fs/gamedir.h"
#include "sound_fixture.h"
#include "support/allocations.h"
#include "writers/archives.h"
#include "writers/bytes.h"

#include <ogg/ogg.h>

#include <cmath>
#include <filesystem>

namespace {

using test::LISTENER;
using testing::HasSubstr;
using tools::recording_t;

class Loading : public test::SoundTest {
protected:
    // The sound's data as the mixer gets it, from its first frame.
    static const snd_buffer_t* Buffer(sfx_t* sfx)
    {
        uint32_t start = 0;
        void* stream = nullptr;
        const sound_lock_t lock;
        return sfx->fetcher_ops->get_buffer(sfx->fetcher_state, &stream, start, 1);
    }

    // Plays the sound from `from_frame` on and measures a second of it.
    static test::mix_t Played(sfx_t* sfx, int from_frame = 0)
    {
        const sound_handle_t handle = S_StartSound(LISTENER, 1, sfx, {}, 1, 0);
        EXPECT_TRUE(handle) << sfx->name.c_str();
        if (!handle)
            return {};
        channels[handle.channel].position = from_frame;
        const test::mix_t mix = Mix(S_GetSoundRate());
        S_StopChannel(handle);
        return mix;
    }
};

TEST_F(Loading, WavFilesAreResampledToTheOutputRate)
{
    Start(44100);
    recording_t ramp{{}, 11025, 1, 8};
    for (int i = 0; i < 11025; i++)
        ramp.samples.push_back(float(i % 200 - 100) / 128);
    Write("sound/ramp.wav", tools::WriteWAV(ramp));
    sfx_t* sfx = Load("ramp.wav");
    ASSERT_TRUE(sfx);
    const snd_buffer_t& buffer = *Buffer(sfx);
    ASSERT_EQ(buffer.frames, 44100u);
    EXPECT_EQ(buffer.format, (snd_format_t{44100, 1, 1}));
    const auto sample = [&](int i) { return int(int8_t(buffer.samples()[i])); };
    // Four output frames to an input frame; halfway between -100 and -99 truncates to -100.
    EXPECT_EQ(sample(0), -100);
    EXPECT_EQ(sample(2), -100);
    EXPECT_EQ(sample(6), -99);
    // The last input frame (-76) has none after it to interpolate towards: the last four output frames repeat it.
    EXPECT_EQ(sample(44095), -77);
    for (int i = 44096; i < 44100; i++)
        EXPECT_EQ(sample(i), -76) << i;
}

TEST_F(Loading, WavLoopPoints)
{
    Start(48000);
    const struct {
        int loop_start;
        std::optional<int> loop_length;
        uint32_t expected_start, expected_length;
        const char* message;
    } cases[] = {
        {1000, {}, 1088, 48000, ""},
        {50000, {}, 48000, 48000, ""},                                      // beyond the data: no loop
        {1000, 60000, 1088, 48000, "Sound loop.wav has a bad loop length"}, // past the data
        {1000, 2000, 1088, 3265, ""},                                       // the sound ends with its loop
        // A start near the top of 32 bits, whose end would wrap to frame 256.
        {-256, 0x200, 48000, 48000, "Sound loop.wav has a bad loop length"},
    };
    for (const auto& c : cases) {
        recording_t tone = tools::SineTone(100, 1, 44100);
        tone.channels = 2;
        tone.samples.resize(88200);
        tone.loop_start = c.loop_start;
        tone.loop_length = c.loop_length;
        Write("sound/loop.wav", tools::WriteWAV(tone));
        sfx_t* sfx = nullptr;
        const std::string printed = test::Printed([&] { sfx = Load("loop.wav"); });
        ASSERT_TRUE(sfx);
        EXPECT_EQ(sfx->loop_start, c.expected_start) << c.loop_start;
        EXPECT_EQ(sfx->length, c.expected_length) << c.loop_start;
        EXPECT_THAT(printed, HasSubstr(c.message));
        S_FreeSfx(sfx, true);
    }
}

tools::bytes_t operator+(tools::bytes_t a, const tools::bytes_t& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

tools::bytes_t Chunk(std::string_view id, const tools::bytes_t& content)
{
    return tools::output_t().text(id).u32(int64_t(content.size())).append(content).bytes;
}

tools::bytes_t Riff(const tools::bytes_t& chunks)
{
    return tools::output_t().text("RIFF").u32(int64_t(chunks.size() + 4)).text("WAVE").append(chunks).bytes;
}

tools::bytes_t Fmt(int tag, int channels, int rate, int bits)
{
    return Chunk("fmt ", tools::output_t().u16(tag).u16(channels).u32(rate).u32(0).u16(0).u16(bits).bytes);
}

// A chunk of an odd length is followed by a byte of padding, which the walk steps over to the next chunk: after 8-bit
// mono data of an odd number of frames comes the loop, and after an odd chunk of a converter's own comes the format.
TEST_F(Loading, OddLengthChunksArePaddedToAnEvenByte)
{
    Start(22050);
    recording_t odd = tools::SineTone(440, 0.1, 22050);
    odd.bits = 8;
    odd.loop_start = 1000;
    odd.loop_length = 500;
    ASSERT_EQ(odd.samples.size() % 2, 1u);
    const tools::bytes_t comment = tools::output_t().text("conv").u32(3).text("abc").u8(0).bytes;
    const tools::bytes_t data = Chunk("data", tools::bytes_t(401, 0xC0));
    const struct {
        const char* what;
        tools::bytes_t file;
        uint32_t loop_start, length;
    } cases[] = {
        {"a loop after odd data", tools::WriteWAV(odd), 1000, 1500},
        {"an odd chunk before the format", Riff(comment + Fmt(1, 1, 22050, 8) + data), 401, 401},
    };
    for (const auto& c : cases) {
        Write("sound/odd.wav", c.file);
        sfx_t* sfx = nullptr;
        const std::string printed = test::Printed([&] { sfx = Load("odd.wav"); });
        ASSERT_TRUE(sfx) << c.what << ": " << printed;
        EXPECT_EQ(sfx->loop_start, c.loop_start) << c.what;
        EXPECT_EQ(sfx->length, c.length) << c.what;
        S_FreeSfx(sfx, true);
    }
}

TEST_F(Loading, DamagedFilesGiveAMessageAndSilence)
{
    Start(22050);
    Listen();
    const tools::bytes_t data = Chunk("data", tools::bytes_t(400, 0x40));
    const tools::bytes_t ogg = tools::WriteOggVorbis(tools::SineTone(440, 0.5, 22050));
    recording_t three = tools::SineTone(440, 0.5, 22050);
    three.samples.resize(three.samples.size() / 3 * 3);
    three.channels = 3;
    const struct {
        const char* name;
        tools::bytes_t bytes;
        const char* message;
    } cases[] = {
        {"float.wav", Riff(Fmt(3, 1, 22050, 32) + data),
         "Microsoft PCM format only\nfloat.wav has an unsupported number of channels (0)"},
        {"nofmt.wav", Riff(data), "Missing fmt chunk\n"},
        {"none.wav", Riff(Fmt(1, 0, 22050, 16) + data), "none.wav has an unsupported number of channels (0)"},
        {"five.wav", Riff(Fmt(1, 5, 22050, 16) + data), "five.wav has an unsupported number of channels (5)"},
        {"wide.wav", Riff(Fmt(1, 1, 22050, 24) + data), "unsupported sample size (24 bits)"},
        {"still.wav", Riff(Fmt(1, 1, 0, 16) + data), "bad sample rate (0 Hz)"},
        {"fast.wav", Riff(Fmt(1, 1, 1000001, 16) + data), "bad sample rate (1000001 Hz)"},
        {"shortfmt.wav", Riff(Chunk("fmt ", tools::output_t().u16(1).u16(1).u32(22050).bytes) + data),
         "Missing fmt chunk\n"},
        {"short.ogg", tools::bytes_t(ogg.begin(), ogg.begin() + 60),
         "error while opening Ogg Vorbis file \"sound/short.ogg\""},
        {"three.ogg", tools::WriteOggVorbis(three), "three.ogg has an unsupported number of channels (3)"},
        {"noise.mod", tools::bytes_t(3000, 0xA5), "error while opening ModPlug file \"sound/noise.mod\""},
    };
    for (const auto& c : cases) {
        Write(std::string("sound/") + c.name, c.bytes);
        sfx_t* sfx = nullptr;
        const std::string printed = test::Printed([&] { sfx = S_PrecacheSound(c.name, true, false); });
        EXPECT_THAT(printed, HasSubstr(c.message)) << c.name;
        EXPECT_FALSE(S_IsSoundPrecached(sfx)) << c.name;
        EXPECT_TRUE(sfx->flags & SFXFLAG_FILE_MISSING);
        EXPECT_FALSE(S_StartSound(LISTENER, 1, sfx, {}, 1, 0)) << c.name;
    }
    EXPECT_EQ(Mix(1000).peak(0), 0);
}

// Every width and channel count a WAV may have, at rates the resampler takes and one it cannot.
TEST_F(Loading, WavRatesWidthsAndChannels)
{
    Start(48000);
    const struct {
        int rate, channels, bits;
        uint32_t length; // a tenth of a second of input at 48,000 Hz, truncated; 0: refused
        const char* message;
    } cases[] = {
        {11025, 1, 8, 4797, ""},
        {22050, 2, 8, 4800, ""},
        {44100, 1, 16, 4800, ""},
        {96000, 2, 16, 4800, ""},
        {48000, 2, 8, 4800, ""},
        {48000, 1, 16, 4800, ""},
        {192000, 2, 16, 0, "ResampleSfx: sound quality too high for resampling (192000Hz, 2 channel(s))\n"},
        {131072, 2, 16, 4799, ""}, // exactly the limit
    };
    for (const auto& c : cases) {
        const int frames = c.rate / 10;
        const tools::bytes_t data = Chunk("data", tools::bytes_t(size_t(frames) * c.channels * c.bits / 8, 0x40));
        Write("sound/rate.wav", Riff(Fmt(1, c.channels, c.rate, c.bits) + data));
        sfx_t* sfx = nullptr;
        const std::string printed = test::Printed([&] { sfx = S_PrecacheSound("rate.wav", true, false); });
        const std::string at = std::to_string(c.rate) + " Hz, " + std::to_string(c.bits) + " bits";
        EXPECT_EQ(S_IsSoundPrecached(sfx), c.length > 0) << at;
        EXPECT_EQ(sfx->length, c.length) << at;
        EXPECT_THAT(printed, HasSubstr(c.message)) << at;
        if (c.length) {
            const snd_format_t format = Buffer(sfx)->format;
            EXPECT_EQ(format, (snd_format_t{48000, uint16_t(c.bits / 8), uint16_t(c.channels)})) << at;
        }
        S_FreeSfx(sfx, true);
    }
}

// A WAV this reader does not take gives way to the Ogg Vorbis file of the same name.
TEST_F(Loading, AFloatWavGivesWayToTheOggOfItsName)
{
    Start(22050);
    Write("sound/both.wav", Riff(Fmt(3, 1, 22050, 32) + Chunk("data", tools::bytes_t(400, 0))));
    Write("sound/both.ogg", tools::WriteOggVorbis(tools::SineTone(440, 0.1, 22050)));
    sfx_t* sfx = nullptr;
    const std::string printed = test::Printed([&] { sfx = Load("both.wav"); });
    ASSERT_TRUE(sfx);
    EXPECT_EQ(sfx->length, 2205u);
    EXPECT_THAT(printed, HasSubstr("Microsoft PCM format only\nboth.wav has an unsupported number of channels (0)\n"));
}

// A file under a WAV's name that is no WAV at all, nor long enough to be one, gives way to it without a word.
TEST_F(Loading, AFileThatIsNoWavGivesWayToTheOggOfItsNameSilently)
{
    Start(22050);
    Write("sound/both.ogg", tools::WriteOggVorbis(tools::SineTone(440, 0.1, 22050)));
    const tools::bytes_t riff = Riff(Fmt(1, 1, 22050, 16) + Chunk("data", tools::bytes_t(400, 0x40)));
    const struct {
        const char* what;
        tools::bytes_t bytes;
    } cases[] = {
        {"text", tools::output_t().text("not a sound at all").bytes},
        {"a RIFF tag alone", tools::bytes_t(riff.begin(), riff.begin() + 5)},
    };
    for (const auto& c : cases) {
        Write("sound/both.wav", c.bytes);
        sfx_t* sfx = nullptr;
        const std::string printed = test::Printed([&] { sfx = Load("both.wav"); });
        ASSERT_TRUE(sfx) << c.what;
        EXPECT_EQ(sfx->length, 2205u) << c.what;
        EXPECT_EQ(printed, "") << c.what;
        S_FreeSfx(sfx, true);
    }
}

// Also one whose length a program writing to a pipe left at its largest, not knowing it.
TEST_F(Loading, ADataChunkLongerThanTheFilePlaysWhatIsThere)
{
    Start(22050);
    for (const uint32_t claimed : {400u + 655u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
        tools::bytes_t file = Riff(Fmt(1, 1, 22050, 16) + Chunk("data", tools::bytes_t(400, 0x40)));
        for (int i = 0; i < 4; i++)
            file[file.size() - 400 - 4 + i] = uint8_t(claimed >> (8 * i));
        Write("sound/cut.wav", file);
        sfx_t* sfx = Load("cut.wav");
        ASSERT_TRUE(sfx) << claimed;
        EXPECT_EQ(sfx->length, 200u) << claimed;
        S_FreeSfx(sfx, true);
    }
}

// The RIFF chunk's own length is not needed to read the chunks inside it: a program writing to a pipe may have left
// it at 0, or at its largest.
TEST_F(Loading, TheRiffLengthNeedNotCoverTheWaveTag)
{
    Start(22050);
    const tools::bytes_t chunks = Fmt(1, 1, 22050, 16) + Chunk("data", tools::bytes_t(400, 0x40));
    const struct {
        int64_t riff_length;
        bool loads;
    } cases[] = {{0, true}, {2, true}, {4, true}, {0x7FFFFFFF, true}, {0x80000000, true}, {0xFFFFFFFF, true}};
    for (const auto& c : cases) {
        Write("sound/riff.wav", tools::output_t().text("RIFF").u32(c.riff_length).text("WAVE").append(chunks).bytes);
        sfx_t* sfx = nullptr;
        const std::string printed = test::Printed([&] { sfx = S_PrecacheSound("riff.wav", true, false); });
        EXPECT_EQ(S_IsSoundPrecached(sfx), c.loads) << c.riff_length;
        EXPECT_EQ(sfx->length, c.loads ? 200u : 0u) << c.riff_length;
        EXPECT_EQ(printed.find("Missing RIFF/WAVE chunks\n") != std::string::npos, !c.loads) << c.riff_length;
        S_FreeSfx(sfx, true);
    }
}

// The chunks' own lengths and fields may stop short: what is missing is taken as not there, and what is there plays.
TEST_F(Loading, WavChunksThatStopShortAreTakenAsMissing)
{
    Start(22050);
    const tools::bytes_t fmt = Fmt(1, 1, 22050, 16), data = Chunk("data", tools::bytes_t(400, 0x40));
    // A loop of 100 frames, which would cut the sound short had the cue given it a start.
    const tools::bytes_t mark =
        Chunk("LIST", tools::output_t().text("adtlltxt").u32(20).u32(1).u32(100).text("mark").zeros(8).bytes);
    const struct {
        const char* what;
        tools::bytes_t file;
        uint32_t length;
        const char* message;
    } cases[] = {
        // Stray bytes after the last chunk, fewer than a chunk header.
        {"a tail of 5 bytes", Riff(fmt + data + tools::bytes_t(5, 0x63)), 200, ""},
        // Its count and a cue point's first fields, but not the point's place in the data.
        {"a cue cut short", Riff(fmt + Chunk("cue ", tools::bytes_t(24, 0)) + mark + data), 200, ""},
        {"no data chunk", Riff(fmt), 0, "Missing data chunk\n"},
    };
    for (const auto& c : cases) {
        Write("sound/short.wav", c.file);
        sfx_t* sfx = nullptr;
        const std::string printed = test::Printed([&] { sfx = Load("short.wav"); });
        ASSERT_TRUE(sfx) << c.what;
        EXPECT_EQ(sfx->length, c.length) << c.what;
        EXPECT_EQ(sfx->loop_start, c.length) << c.what << ": no loop";
        EXPECT_THAT(printed, HasSubstr(c.message)) << c.what;
        S_FreeSfx(sfx, true);
    }
}

// Every frame of a sound at a low rate becomes many at the output's: a rate far below any real recording's would let
// a file of a few kilobytes fill a gigabyte.
TEST_F(Loading, ARateTooLowToBeARecordingIsRefused)
{
    Start(48000);
    const tools::bytes_t data = Chunk("data", tools::bytes_t(2000, 0x40));
    const struct {
        int rate;
        uint32_t length; // 0: refused
    } cases[] = {{1, 0}, {999, 0}, {1000, 96000}};
    for (const auto& c : cases) {
        Write("sound/slow.wav", Riff(Fmt(1, 1, c.rate, 8) + data));
        sfx_t* sfx = nullptr;
        std::string printed;
        const size_t largest = test::LargestAllocation(
            [&] { printed = test::Printed([&] { sfx = S_PrecacheSound("slow.wav", true, false); }); });
        EXPECT_LT(largest, size_t(1) << 20) << c.rate;
        EXPECT_EQ(S_IsSoundPrecached(sfx), c.length > 0) << c.rate;
        EXPECT_EQ(sfx->length, c.length) << c.rate;
        EXPECT_EQ(printed.find("sample rate too low") != std::string::npos, c.length == 0) << c.rate;
        S_FreeSfx(sfx, true);
    }
}

// The last page of an Ogg stream says how long it is; a cached sound does not take that on trust before decoding.
TEST_F(Loading, AnOggStreamThatClaimsToBeLongerIsCachedAsLongAsItIs)
{
    Start(48000);
    // Long enough for pages of its own: the first page of sound says where the sound starts.
    tools::bytes_t file = tools::WriteOggVorbis(tools::SineTone(440, 10, 24000));
    const std::string_view text(reinterpret_cast<const char*>(file.data()), file.size());
    const size_t last_page = text.rfind("OggS");
    ASSERT_NE(last_page, std::string_view::npos);
    ogg_page page{&file[last_page], 27 + file[last_page + 26], nullptr, 0};
    for (int segment = 0; segment < file[last_page + 26]; segment++)
        page.body_len += file[last_page + 27 + segment];
    page.body = page.header + page.header_len;
    ASSERT_EQ(last_page + page.header_len + page.body_len, file.size());
    constexpr int64_t CLAIMED_FRAMES = 100'000'000; // at 24 kHz: about an hour, 200 MB decoded
    for (int i = 0; i < 8; i++)
        file[last_page + 6 + i] = uint8_t(CLAIMED_FRAMES >> 8 * i);
    ogg_page_checksum_set(&page);
    Write("sound/claims.ogg", file);

    Cvar_SetValue("snd_streaming", 0);
    sfx_t* sfx = nullptr;
    const size_t largest = test::LargestAllocation([&] { sfx = Load("claims.ogg"); });
    ASSERT_TRUE(sfx);
    EXPECT_FALSE(sfx->flags & SFXFLAG_STREAMED);
    EXPECT_NEAR(sfx->length, 480000, 2048);
    EXPECT_LT(largest, size_t(4) << 20);
    EXPECT_GT(Played(sfx).peak(0), 1000);
    S_FreeAllSounds();
}

// The Ogg Vorbis file with the length its last page claims changed.
tools::bytes_t WithClaimedFrames(tools::bytes_t file, int64_t frames)
{
    const std::string_view text(reinterpret_cast<const char*>(file.data()), file.size());
    const size_t last_page = text.rfind("OggS");
    ogg_page page{&file[last_page], 27 + file[last_page + 26], nullptr, 0};
    for (int segment = 0; segment < file[last_page + 26]; segment++)
        page.body_len += file[last_page + 27 + segment];
    page.body = page.header + page.header_len;
    EXPECT_EQ(last_page + page.header_len + page.body_len, file.size());
    for (int i = 0; i < 8; i++)
        file[last_page + 6 + i] = uint8_t(frames >> 8 * i);
    ogg_page_checksum_set(&page);
    return file;
}

// A length past what a sound may hold is refused, streamed as cached: a streamed sound takes its length from the claim.
TEST_F(Loading, AnOggThatClaimsMoreThanASoundHoldsIsRefused)
{
    Start(48000);
    const tools::bytes_t tone = tools::WriteOggVorbis(tools::SineTone(440, 10, 24000));
    const struct {
        int64_t claimed; // frames at 24 kHz, each two output frames
        bool loads;
    } cases[] = {{134'217'728, true}, {134'217'729, false}, {int64_t(1) << 40, false}}; // a sound holds 2^28 frames
    for (const auto& c : cases) {
        Write("sound/claims.ogg", WithClaimedFrames(tone, c.claimed));
        for (const int streaming : {0, 2}) {
            Cvar_SetValue("snd_streaming", float(streaming));
            sfx_t* sfx = nullptr;
            const std::string printed = test::Printed([&] { sfx = Load("claims.ogg"); });
            EXPECT_EQ(sfx != nullptr, c.loads) << c.claimed << ", snd_streaming " << streaming;
            EXPECT_EQ(printed.find("bad length or rate") != std::string::npos, !c.loads)
                << c.claimed << ": " << printed;
            if (sfx && streaming) {
                EXPECT_EQ(sfx->length, 2 * uint64_t(c.claimed)) << c.claimed;
            }
            S_FreeSfx(S_FindName("claims.ogg"), true);
        }
    }
}

// A streamed sound's fetch starts within the sound and asks for no more than its window holds; another is refused with
// a message.
TEST_F(Loading, AStreamedSoundRefusesAFetchItCannotServe)
{
    Start(48000);
    Cvar_SetValue("snd_streaming", 2);
    Write("sound/second.ogg", tools::WriteOggVorbis(tools::SineTone(440, 1, 48000)));
    Write("sound/tune.mod", test::TrackerModule());
    const struct {
        const char* name;
        uint32_t start, count;
        const char* message;
    } cases[] = {
        {"second.ogg", 57600, 1,
         "OGG_FetchSound: asked for a start position after the end of the sfx! (57600 > 48000)\n"},
        {"second.ogg", 0, 14401, "OGG_FetchSound: stream buffer too small (14401 sample frames required)\n"},
        {"tune.mod", 0, 14401, "ModPlug_FetchSound: stream buffer too small (14401 sample frames required)\n"},
    };
    for (const auto& c : cases) {
        sfx_t* sfx = Load(c.name);
        ASSERT_TRUE(sfx && (sfx->flags & SFXFLAG_STREAMED)) << c.name;
        void* state = nullptr;
        const sound_lock_t lock;
        uint32_t start = c.start;
        const snd_buffer_t* buffer = nullptr;
        const std::string printed =
            test::Printed([&] { buffer = sfx->fetcher_ops->get_buffer(sfx->fetcher_state, &state, start, c.count); });
        EXPECT_FALSE(buffer) << c.name << " from " << c.start;
        EXPECT_EQ(printed, c.message) << c.name << " from " << c.start;
        if (state)
            sfx->fetcher_ops->stop_channel(state);
    }
}

// A sound at the output's rate copies its samples as they are; one whose only page of sound fails its checksum has
// none to copy, and no block of them either.
TEST_F(Loading, AnOggAtTheOutputRateWhoseSoundIsDamagedIsCachedEmpty)
{
    Start(48000);
    recording_t stereo = tools::SineTone(330, 0.5, 48000);
    stereo.channels = 2;
    tools::bytes_t file = tools::WriteOggVorbis(stereo);
    const std::string_view text(reinterpret_cast<const char*>(file.data()), file.size());
    const size_t last_page = text.rfind("OggS");
    ASSERT_NE(last_page, std::string_view::npos);
    ASSERT_GT(last_page, text.find("OggS", 4)) << "the sound has a page of its own";
    file.back() ^= 0x40;
    Write("sound/damaged.ogg", file);

    Cvar_SetValue("snd_streaming", 0);
    sfx_t* sfx = Load("damaged.ogg");
    ASSERT_TRUE(sfx);
    EXPECT_FALSE(sfx->flags & SFXFLAG_STREAMED);
    EXPECT_EQ(sfx->length, 0u);
    S_FreeSfx(sfx, true);
}

// Played from a place past what its file holds, a streamed sound that claims to be longer is silent there, also when it
// is resampled: what the shared decoding area holds from the sound played before is no part of it.
TEST_F(Loading, AStreamedOggPlayedPastWhatItHoldsIsSilent)
{
    for (const unsigned rate : {24000u, 48000u}) {
        Start(48000);
        Cvar_SetValue("snd_streaming", 2);
        Listen();
        // Long enough for pages of its own: the first page of sound says where the sound starts.
        const tools::bytes_t tone = tools::WriteOggVorbis(tools::SineTone(330, 10, rate));
        Write("sound/before.ogg", tone);
        Write("sound/claims.ogg", WithClaimedFrames(tone, 20 * rate));
        sfx_t* before = Load("before.ogg");
        sfx_t* claims = Load("claims.ogg");
        ASSERT_TRUE(before && claims);
        ASSERT_TRUE(claims->flags & SFXFLAG_STREAMED);
        ASSERT_NEAR(claims->length, 20 * 48000, 2048);
        ASSERT_GT(Played(before).peak(0), 1000);
        test::mix_t mix;
        const std::string printed = test::Printed([&] { mix = Played(claims, 15 * 48000); });
        EXPECT_EQ(printed, "") << rate;
        EXPECT_EQ(mix.peak(0), 0) << rate;
        S_Terminate();
    }
}

TEST_F(Loading, NamesFindTheirFiles)
{
    Start(22050);
    const tools::bytes_t wav = tools::WriteWAV(tools::SineTone(440, 0.1, 22050));
    const tools::bytes_t ogg = tools::WriteOggVorbis(tools::SineTone(440, 0.1, 22050));
    Write("sound/weapons/ric1.ogg", ogg); // asked for as a WAV
    Write("SOUND/SHOUT.WAV", wav);
    Write("misc/plain.wav", wav);
    for (const char* name : {"weapons/ric1.wav", "SOUND/SHOUT.WAV", "misc/plain.wav"})
        EXPECT_TRUE(Load(name)) << name;
    EXPECT_EQ(S_FindName("weapons/ric1.wav")->length, 2205u);
}

// A sound whose files are missing is looked for once: a later load gives up at once, without a search or a message.
TEST_F(Loading, AMissingSoundIsLookedForOnce)
{
    Start(22050);
    sfx_t* sfx = S_FindName("missing.wav");
    ASSERT_TRUE(sfx);
    Cvar_SetValue("developer", 1);
    const std::string printed = test::Printed([&] {
        for (int start = 0; start < 3; start++)
            EXPECT_FALSE(S_LoadSound(sfx, true));
    });
    Cvar_SetValue("developer", 0);
    EXPECT_EQ(test::CountOf(printed, "failed to load sound \"missing.wav\""), 1u) << printed;
}

// A pack answers to a name in any case of its letters: each spelling of a sound there is one sound, loaded once, or a
// program could fill the memory with copies of one large file. Loose files that differ in case are different sounds.
TEST_F(Loading, SpellingsOfASoundInAPackAreOneSound)
{
    Start(22050);
    Write("pak0.pk3", tools::WritePk3({{"sound/big.wav", tools::WriteWAV(tools::SineTone(440, 1, 22050))}}));
    Write("sound/loose.wav", tools::WriteWAV(tools::SineTone(440, 0.1, 22050)));
    Write("sound/LOOSE.WAV", tools::WriteWAV(tools::SineTone(440, 0.2, 22050)));
    FS_Rescan();
    const char* const spellings[] = {"big.wav", "BIG.WAV", "Big.wav", "bIg.WaV"};
    for (const char* name : spellings)
        ASSERT_TRUE(Load(name)) << name;
    uint32_t loaded = 0;
    for (const sfx_t* sfx = known_sfx; sfx; sfx = sfx->next)
        loaded += sfx->fetcher_ops ? sfx->memory_size : 0;
    EXPECT_LT(loaded, 2 * Load("big.wav")->memory_size);
    for (const char* name : spellings) {
        EXPECT_EQ(S_FindName(name), Load("big.wav")) << name;
        EXPECT_GT(Played(S_FindName(name)).peak(0), 1000) << name;
    }
    ASSERT_TRUE(Load("loose.wav") && Load("LOOSE.WAV"));
    EXPECT_NE(Load("loose.wav"), Load("LOOSE.WAV"));
    EXPECT_EQ(Load("LOOSE.WAV")->length, 4410u);
    // Freeing all lets go of the spellings before the sound they stand for.
    S_FreeAllSounds();
    EXPECT_EQ(known_sfx, nullptr);
    std::filesystem::remove(*game / "pak0.pk3");
    FS_Rescan();
}

// Which file each spelling names is found without reading it: a program that asks for one large sound under a thousand
// spellings has it read once, where each spelling read it, and the sound it stood for, whole again.
TEST_F(Loading, SpellingsOfALargeSoundReadItOnce)
{
    Start(22050);
    Write("pak0.pk3",
          tools::WritePk3({{"sound/thunderclap.wav", tools::WriteWAV(tools::SineTone(440, 25, 22050)), false}}));
    FS_Rescan();
    const std::string name = "thunderclap.wav";
    Cvar_Set("developer_loadfile", "1");
    const std::string printed = test::Printed([&] {
        for (int spelling = 0; spelling < 1000; spelling++) {
            std::string spelled = name;
            for (size_t bit = 0, letter = 0; letter < spelled.size(); letter++) {
                if (std::isalpha(static_cast<unsigned char>(spelled[letter])) && (spelling >> bit++ & 1))
                    spelled[letter] = static_cast<char>(std::toupper(static_cast<unsigned char>(spelled[letter])));
            }
            ASSERT_EQ(Load(spelled.c_str()), Load("thunderclap.wav")) << spelled;
        }
    });
    Cvar_Set("developer_loadfile", "0");
    EXPECT_EQ(test::CountOf(printed, "loaded file"), 1u);
    S_FreeAllSounds();
    std::filesystem::remove(*game / "pak0.pk3");
    FS_Rescan();
}

TEST_F(Loading, FilesMadeByOtherProgramsKeepTheirPitchAtEveryRate)
{
    ASSERT_TRUE(Shell("mkdir -p sound && sox -n -r 22050 -b 16 -c 1 sound/sox.wav synth 3 sine 1000 vol 0.5"));
    ASSERT_TRUE(Shell("sox -n -r 44100 -b 16 -c 2 tone.wav synth 3 sine 440 vol 0.5 && "
                      "oggenc -Q -o sound/oggenc.ogg tone.wav"));
    const struct {
        const char* name;
        int streaming;
        double hertz;
    } files[] = {{"sox.wav", 1, 1000}, {"oggenc.ogg", 0, 440}, {"oggenc.ogg", 2, 440}};
    for (const unsigned rate : {8000u, 22050u, 44100u, 48000u}) {
        for (const auto& file : files) {
            Cvar_SetValue("snd_streaming", float(file.streaming));
            Start(rate);
            sfx_t* sfx = Load(file.name);
            ASSERT_TRUE(sfx) << file.name;
            EXPECT_EQ(bool(sfx->flags & SFXFLAG_STREAMED), file.streaming == 2) << file.name;
            EXPECT_NEAR(sfx->length, 3.0 * rate, 2) << file.name << " at " << rate;
            // From the start, and from a place that a streamed sound must seek to.
            for (const int from : {0, int(rate * 1.3)}) {
                const test::mix_t mix = Played(sfx, from);
                EXPECT_NEAR(mix.frequency(), file.hertz, 1.5) << file.name << " at " << rate << " from " << from;
                // Half scale is 16,384; at 8,000 Hz a 1,000 Hz tone is sampled 45 degrees apart and may peak at 0.7.
                EXPECT_GT(mix.peak(0), 11000) << file.name << " at " << rate << " from " << from;
            }
            S_Terminate();
        }
    }
}

TEST_F(Loading, OggCommentsGiveLoopsAndReplayGain)
{
    Start(48000);
    const struct {
        std::vector<std::string> comments;
        uint32_t loop_start, length;
        float gain;
    } cases[] = {
        {{"LOOP_START=44100", "LOOP_LENGTH=88200"}, 48000, 144000, 1},
        {{"LOOP_START=2996", "LOOP_LENGTH=2991"}, 3260, 6515, 1}, // 3260.8 + 3255.6: the length adds to the start
        {{"LOOPSTART=22050", "LOOPEND=44100"}, 24000, 48000, 1},
        {{"LOOPPOINT=441000"}, 192000, 192000, 1}, // past the end: no loop
        {{"REPLAYGAIN_TRACK_GAIN=-6 dB", "REPLAYGAIN_TRACK_PEAK=0.9"}, 192000, 192000, 0.501f},
        {{"REPLAYGAIN_TRACK_GAIN=+10 dB", "REPLAYGAIN_TRACK_PEAK=0.95"}, 192000, 192000, 1.053f},
        {{"LOOP_START=nan"}, 0, 192000, 1}, // no number: from the first frame, as every such value is read
        // A ReplayGain value that is no finite number counts as missing: a gain of 0 dB, or no ReplayGain at all.
        {{"REPLAYGAIN_TRACK_GAIN=nan", "REPLAYGAIN_TRACK_PEAK=0.5"}, 192000, 192000, 1},
        {{"REPLAYGAIN_TRACK_GAIN=-inf", "REPLAYGAIN_TRACK_PEAK=0.5"}, 192000, 192000, 1},
        {{"REPLAYGAIN_TRACK_GAIN=abc", "REPLAYGAIN_TRACK_PEAK=0.5"}, 192000, 192000, 1},
        {{"REPLAYGAIN_TRACK_GAIN=inf", "REPLAYGAIN_TRACK_PEAK=2"}, 192000, 192000, 0.5f},
        {{"REPLAYGAIN_TRACK_GAIN=-6 dB", "REPLAYGAIN_TRACK_PEAK=inf"}, 192000, 192000, 1},
        {{"REPLAYGAIN_TRACK_GAIN=-6 dB", "REPLAYGAIN_TRACK_PEAK=nan"}, 192000, 192000, 1},
        {{"REPLAYGAIN_TRACK_GAIN=-6 dB", "REPLAYGAIN_TRACK_PEAK=1e39"}, 192000, 192000, 1},
    };
    const recording_t tone = tools::SineTone(440, 4, 44100);
    for (const auto& c : cases) {
        for (const int streaming : {0, 2}) {
            Cvar_SetValue("snd_streaming", float(streaming));
            Write("sound/tagged.ogg", tools::WriteOggVorbis(tone, c.comments));
            sfx_t* sfx = Load("tagged.ogg");
            ASSERT_TRUE(sfx);
            EXPECT_EQ(sfx->loop_start, c.loop_start) << c.comments[0];
            EXPECT_EQ(sfx->length, c.length) << c.comments[0];
            EXPECT_NEAR(sfx->gain, c.gain, 0.001) << c.comments[0] << " " << c.comments.back();
            EXPECT_NEAR(S_ApplyGain(sfx, 1), c.gain, 0.001) << c.comments[0] << " " << c.comments.back();
            S_FreeSfx(sfx, true);
        }
    }
}

TEST_F(Loading, SmallOggFilesAreCachedUnlessStreamingIsForced)
{
    Start(48000);
    Write("sound/long.ogg", tools::WriteOggVorbis(tools::SineTone(440, 10, 44100)));
    Write("sound/short.ogg", tools::WriteOggVorbis(tools::SineTone(440, 0.1, 44100)));
    const struct {
        int streaming;
        bool long_streamed, short_streamed;
    } cases[] = {{0, false, false}, {1, true, false}, {2, true, true}};
    for (const auto& c : cases) {
        Cvar_SetValue("snd_streaming", float(c.streaming));
        sfx_t* long_sound = Load("long.ogg");
        sfx_t* short_sound = Load("short.ogg");
        EXPECT_EQ(bool(long_sound->flags & SFXFLAG_STREAMED), c.long_streamed) << c.streaming;
        EXPECT_EQ(bool(short_sound->flags & SFXFLAG_STREAMED), c.short_streamed) << c.streaming;
        EXPECT_EQ(long_sound->length, 480000u);
        S_FreeAllSounds();
    }
}

TEST_F(Loading, ChannelsOfOneStreamedSoundDecodeApart)
{
    Cvar_SetValue("snd_streaming", 2);
    Start(48000);
    Listen();
    Write("sound/music.ogg", tools::WriteOggVorbis(tools::SineTone(440, 3, 44100)));
    sfx_t* sfx = Load("music.ogg");
    const sound_handle_t first = S_StartSound(LISTENER, 1, sfx, {}, 1, 0);
    const sound_handle_t second = S_StartSound(LISTENER, 2, sfx, {}, 1, 0);
    ASSERT_TRUE(first && second);
    channels[second.channel].position = 20000;
    Mix(4000);
    void* state = channels[second.channel].stream_state;
    ASSERT_TRUE(state);
    EXPECT_NE(channels[first.channel].stream_state, state);
    S_StopChannel(first);
    EXPECT_EQ(channels[second.channel].stream_state, state);
    EXPECT_NEAR(Mix(24000).frequency(), 440, 1.5);
}

// A steady tone converted to the output rate moves by no more than the tone itself does between two output frames,
// at the seconds of a sound decoded whole as at the refills of a streamed one.
TEST_F(Loading, ResampledTonesAreSmoothAcrossSecondsAndRefills)
{
    // A 440 Hz sine of amplitude 16,384 changes by at most 16,384 × 2π × 440 / 48,000 = 944 per output frame.
    constexpr int SMOOTH = 944 * 105 / 100;
    const struct {
        const char* name;
        unsigned rate;
        int streaming;
    } cases[] = {{"tone.wav", 44100, 0}, {"tone.wav", 22050, 0}, {"tone.ogg", 32000, 0}, {"tone.ogg", 22050, 2}};
    for (const auto& c : cases) {
        Start(48000);
        Cvar_SetValue("snd_streaming", float(c.streaming));
        Listen();
        const recording_t tone = tools::SineTone(440, 3, c.rate);
        const bool wav = std::string_view(c.name).ends_with(".wav");
        Write(std::string("sound/") + c.name, wav ? tools::WriteWAV(tone) : tools::WriteOggVorbis(tone));
        sfx_t* sfx = Load(c.name);
        ASSERT_TRUE(sfx) << c.name;
        EXPECT_EQ(bool(sfx->flags & SFXFLAG_STREAMED), c.streaming == 2) << c.name;
        S_StartSound(LISTENER, 1, sfx, {}, 1, 0);
        Mix(2000);
        const test::mix_t mix = Mix(100000); // past two seconds and ten refills
        EXPECT_GT(mix.peak(0), 16000) << c.name << " at " << c.rate;
        EXPECT_LE(mix.largest_step(), SMOOTH) << c.name << " at " << c.rate;
        S_Terminate();
    }
}

// A streamed loop whose file goes bad in the middle, at a page that fails its checksum: the decoder stops there, and
// the rest of that pass is silent, with no message and no stall, up to the loop's end, where the sound plays again
// from its start. (Decoding on behind the damage would put the rest early by the lost page, with a click.)
TEST_F(Loading, AStreamedLoopDamagedInTheMiddleFallsSilentUntilItLoops)
{
    Start(48000);
    Cvar_SetValue("snd_streaming", 2);
    Listen();
    tools::bytes_t file = tools::WriteOggVorbis(tools::SineTone(440, 10, 44100));
    const std::string_view text(reinterpret_cast<const char*>(file.data()), file.size());
    const size_t damaged = text.find("OggS", file.size() / 2);
    ASSERT_LT(text.find("OggS", damaged + 1), file.size()) << "a page of sound follows the damaged one";
    file[damaged + 27 + file[damaged + 26] + 10] ^= 0x40; // a byte of the page's body
    Write("sound/damaged.ogg", file);
    sfx_t* sfx = Load("damaged.ogg");
    ASSERT_TRUE(sfx);
    ASSERT_TRUE(sfx->flags & SFXFLAG_STREAMED);
    ASSERT_EQ(sfx->length, 480000u);
    S_StaticSound(sfx, {}, 1, 0); // loops, as the ambient sounds do

    test::mix_t mix;
    const std::string printed = test::Printed([&] { mix = Mix(2 * 480000); });
    EXPECT_EQ(printed, "");
    // The loudest sample of each second.
    std::vector<int> peaks;
    for (size_t second = 0; second < 20; second++) {
        int peak = 0;
        for (size_t f = second * 48000; f < (second + 1) * 48000; f++)
            peak = std::max(peak, std::abs(int(mix.at(f, 0))));
        peaks.push_back(peak);
    }
    for (const size_t pass : {0, 10}) {
        EXPECT_GT(peaks[pass], 10000) << pass;
        EXPECT_GT(peaks[pass + 4], 10000) << pass << ": up to the damage";
        EXPECT_EQ(peaks[pass + 8], 0) << pass << ": behind it";
        EXPECT_EQ(peaks[pass + 9], 0) << pass;
    }
}

// A page missing from the middle of the file is a hole, which the decoder reports as an error: a cached sound ends
// there, as at a damaged page, while a streamed one plays on with the pages after it.
TEST_F(Loading, AnOggMissingAPageEndsAtTheHoleCachedAndPlaysOnPastItStreamed)
{
    Start(48000);
    Listen();
    tools::bytes_t file = tools::WriteOggVorbis(tools::SineTone(440, 10, 48000));
    const std::string_view text(reinterpret_cast<const char*>(file.data()), file.size());
    const size_t lost = text.find("OggS", file.size() / 2), next = text.find("OggS", lost + 1);
    ASSERT_LT(next, file.size()) << "a page of sound follows the lost one";
    file.erase(file.begin() + std::ptrdiff_t(lost), file.begin() + std::ptrdiff_t(next));
    Write("sound/holed.ogg", file);
    for (const int streaming : {0, 2}) {
        Cvar_SetValue("snd_streaming", float(streaming));
        sfx_t* sfx = nullptr;
        test::mix_t mix;
        const std::string printed = test::Printed([&] {
            sfx = Load("holed.ogg");
            if (sfx && S_StartSound(LISTENER, 1, sfx, {}, 1, 0))
                mix = Mix(10 * 48000);
        });
        ASSERT_TRUE(sfx) << streaming;
        EXPECT_EQ(printed, "") << streaming;
        if (!streaming) {
            EXPECT_NEAR(sfx->length, 5 * 48000, 48000) << "cached up to the hole";
        }
        // The loudest sample well before the hole and well after it.
        int before = 0, after = 0;
        for (size_t f = 0; f < 4 * 48000; f++)
            before = std::max(before, std::abs(int(mix.at(f, 0))));
        for (size_t f = 7 * 48000; f < 10 * 48000; f++)
            after = std::max(after, std::abs(int(mix.at(f, 0))));
        EXPECT_GT(before, 10000) << streaming;
        if (streaming)
            EXPECT_GT(after, 10000) << "played on past the hole";
        else
            EXPECT_EQ(after, 0) << "ended at the hole";
        S_FreeSfx(sfx, true);
    }
}

// The Ogg Vorbis file with the rate its identification header claims changed.
tools::bytes_t WithRate(tools::bytes_t file, uint32_t rate)
{
    // The first page holds only the identification header; its rate is the 32-bit word after the channel count.
    ogg_page page{file.data(), 27 + file[26], nullptr, 0};
    for (int segment = 0; segment < file[26]; segment++)
        page.body_len += file[27 + segment];
    page.body = page.header + page.header_len;
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(page.body) + 1, 6), "vorbis");
    for (int i = 0; i < 4; i++)
        page.body[12 + i] = uint8_t(rate >> (8 * i));
    ogg_page_checksum_set(&page);
    return file;
}

// The Ogg file with every page given another stream's serial number, so that it can follow another file as the next
// link of a chain.
tools::bytes_t WithSerial(tools::bytes_t file, uint32_t serial)
{
    for (size_t at = 0; at + 27 <= file.size();) {
        ogg_page page{&file[at], 27 + file[at + 26], nullptr, 0};
        for (int segment = 0; segment < file[at + 26]; segment++)
            page.body_len += file[at + 27 + segment];
        page.body = page.header + page.header_len;
        for (int i = 0; i < 4; i++)
            file[at + 14 + i] = uint8_t(serial >> (8 * i));
        ogg_page_checksum_set(&page);
        at += page.header_len + page.body_len;
    }
    return file;
}

// A chained file plays from its first link on, and on through the links of the first one's layout; a link of another
// channel count or rate ends the sound, which has one.
TEST_F(Loading, AChainedOggPlaysItsLinksOfTheFirstLayout)
{
    Start(48000);
    const auto link = [](double hertz, int channels, int rate, uint32_t serial) {
        recording_t tone = tools::SineTone(hertz, 1, rate);
        if (channels == 2) {
            std::vector<float> stereo;
            for (const float sample : tone.samples)
                stereo.insert(stereo.end(), {sample, sample});
            tone.samples = stereo;
            tone.channels = 2;
        }
        return WithSerial(tools::WriteOggVorbis(tone), serial);
    };
    const struct {
        int second_channels, second_rate;
        uint32_t length;
        double second_hertz; // heard in the second second, 0 for silence
    } cases[] = {{1, 48000, 96000, 660}, {2, 48000, 48000, 0}, {1, 24000, 48000, 0}};
    for (const auto& c : cases) {
        tools::bytes_t file = link(440, 1, 48000, 1);
        const tools::bytes_t second = link(660, c.second_channels, c.second_rate, 2);
        file.insert(file.end(), second.begin(), second.end());
        Write("sound/chain.ogg", file);
        for (const int streaming : {0, 2}) {
            Cvar_SetValue("snd_streaming", float(streaming));
            sfx_t* sfx = Load("chain.ogg");
            ASSERT_TRUE(sfx);
            const std::string what = COM_Format("%i channel(s) at %i Hz next, snd_streaming %i", c.second_channels,
                                                c.second_rate, streaming);
            EXPECT_EQ(sfx->fetcher_ops->get_format(*sfx), (snd_format_t{48000, 2, 1})) << what;
            EXPECT_EQ(sfx->length, c.length) << what;
            Listen();
            ASSERT_TRUE(S_StartSound(LISTENER, 1, sfx, {}, 1, 0));
            const test::mix_t first = Mix(36000);
            Mix(24000);
            const test::mix_t next = Mix(24000);
            EXPECT_NEAR(first.frequency(), 440, 2) << what;
            EXPECT_NEAR(next.frequency(), c.second_hertz, 2) << what;
            S_FreeSfx(sfx, true);
        }
    }
}

// The links' lengths add up past what 64 bits hold, which wraps round in the decoder's own sum: the file is refused, as
// one too long.
TEST_F(Loading, AChainedOggWhoseLengthsAddUpPast64BitsIsRefused)
{
    Start(48000);
    // Long enough for pages of its own: the first page of sound says where the sound starts.
    const tools::bytes_t tone = tools::WriteOggVorbis(tools::SineTone(440, 10, 24000));
    tools::bytes_t file;
    for (uint32_t link = 1; link <= 4; link++) {
        const tools::bytes_t next = WithSerial(WithClaimedFrames(tone, int64_t(1) << 62), link);
        file.insert(file.end(), next.begin(), next.end());
    }
    Write("sound/endless.ogg", file);
    for (const int streaming : {0, 2}) {
        Cvar_SetValue("snd_streaming", float(streaming));
        sfx_t* sfx = nullptr;
        const std::string printed = test::Printed([&] { sfx = Load("endless.ogg"); });
        EXPECT_FALSE(sfx) << streaming;
        EXPECT_THAT(printed,
                    HasSubstr("error while opening Ogg Vorbis file \"sound/endless.ogg\": bad length or rate\n"))
            << streaming;
        S_FreeSfx(S_FindName("endless.ogg"), true);
    }
}

// The sound's tags are its first link's, as its layout is, however far it was decoded: those of the link decoded last
// say nothing of where the sound loops or how loud it is.
TEST_F(Loading, AChainedOggTakesItsFirstLinksTags)
{
    Start(48000);
    tools::bytes_t file = WithSerial(
        tools::WriteOggVorbis(tools::SineTone(440, 1, 48000),
                              {"LOOP_START=24000", "REPLAYGAIN_TRACK_GAIN=-6 dB", "REPLAYGAIN_TRACK_PEAK=0.9"}),
        1);
    const tools::bytes_t second = WithSerial(tools::WriteOggVorbis(tools::SineTone(660, 1, 48000)), 2);
    file.insert(file.end(), second.begin(), second.end());
    Write("sound/tagged_chain.ogg", file);
    for (const int streaming : {0, 2}) {
        Cvar_SetValue("snd_streaming", float(streaming));
        sfx_t* sfx = Load("tagged_chain.ogg");
        ASSERT_TRUE(sfx);
        EXPECT_EQ(sfx->length, 96000u) << streaming;
        EXPECT_EQ(sfx->loop_start, 24000u) << streaming;
        EXPECT_NEAR(sfx->gain, 0.501f, 0.001) << streaming;
        S_FreeSfx(sfx, true);
    }
}

// The resampler refuses what no output could need; a streamed sound that claims such a rate is silent, with a message.
TEST_F(Loading, AStreamedOggOfAnImpossibleRateIsSilent)
{
    Start(48000);
    Cvar_SetValue("snd_streaming", 2);
    Listen();
    // Long enough to last a few output frames at that rate.
    Write("sound/fast.ogg", WithRate(tools::WriteOggVorbis(tools::SineTone(440, 5, 44100)), 0x7FFFFFFF));
    sfx_t* sfx = nullptr;
    const std::string loaded = test::Printed([&] { sfx = Load("fast.ogg"); });
    ASSERT_TRUE(sfx) << loaded;
    ASSERT_TRUE(sfx->flags & SFXFLAG_STREAMED);
    ASSERT_TRUE(S_StartSound(LISTENER, 1, sfx, {}, 1, 0));
    test::mix_t mix;
    const std::string printed = test::Printed([&] { mix = Mix(4800); });
    EXPECT_THAT(printed, HasSubstr("sound quality too high for resampling (2147483647Hz, 1 channel(s))"));
    EXPECT_EQ(mix.peak(0), 0);
}

// Decoded whole, such a sound is refused as well, before it is decoded: at that rate its length in output frames says
// nothing of what its file decodes to, and a few kilobytes of silence decode to megabytes.
TEST_F(Loading, ACachedOggOfAnImpossibleRateIsRefusedBeforeItIsDecoded)
{
    Start(48000);
    Cvar_SetValue("snd_streaming", 0);
    const recording_t silence{std::vector<float>(44100 * 60, 0.0f), 44100, 1};
    const tools::bytes_t file = WithRate(tools::WriteOggVorbis(silence), 0x7FFFFFFF);
    Write("sound/fast.ogg", file);
    sfx_t* sfx = nullptr;
    std::string printed;
    const size_t largest = test::LargestAllocation([&] { printed = test::Printed([&] { sfx = Load("fast.ogg"); }); });
    EXPECT_FALSE(sfx);
    EXPECT_THAT(printed, HasSubstr("sound quality too high for resampling (2147483647Hz, 1 channel(s))"));
    EXPECT_LT(largest, 4 * file.size()) << "decoded: " << silence.samples.size() * 2 << " bytes";
}

// A refill decodes a fifth of a second of the file: below 5 Hz that is not one frame, and a single frame would not fit
// a channel's window. Such a rate is refused at load, with one message, as a cached sound's is, instead of each block
// of the mix failing with one.
TEST_F(Loading, AnOggOfARateFarBelowAnyRecordingIsRefusedOnce)
{
    Start(48000);
    Listen();
    const tools::bytes_t tone = tools::WriteOggVorbis(tools::SineTone(100, 0.05, 44100));
    const struct {
        uint32_t rate;
        int streaming;
        bool plays;
    } cases[] = {{4, 2, false}, {4, 0, false}, {1, 2, false}, {1000, 2, true}, {1000, 0, true}};
    for (const auto& c : cases) {
        Cvar_SetValue("snd_streaming", float(c.streaming));
        Write("sound/slow.ogg", WithRate(tone, c.rate));
        sfx_t* sfx = nullptr;
        const std::string loaded = test::Printed([&] { sfx = Load("slow.ogg"); });
        EXPECT_EQ(sfx != nullptr, c.plays) << c.rate << " Hz, snd_streaming " << c.streaming;
        EXPECT_EQ(loaded.find("error while opening Ogg Vorbis file \"sound/slow.ogg\"") != std::string::npos, !c.plays)
            << c.rate << " Hz: " << loaded;
        if (sfx) {
            ASSERT_TRUE(S_StartSound(LISTENER, 1, sfx, {}, 1, 0));
            test::mix_t mix;
            const std::string printed = test::Printed([&] {
                for (int block = 0; block < 8; block++)
                    mix = Mix(2048);
            });
            EXPECT_EQ(printed, "") << c.rate << " Hz";
            EXPECT_GT(mix.peak(0), 1000) << c.rate << " Hz";
        }
        S_FreeSfx(S_FindName("slow.ogg"), true);
    }
}

// Decoded a refill at a time, from its start or from where a seek lands, a streamed sound gives the very samples that
// the same file decoded whole does, to its last frame.
TEST_F(Loading, AStreamedSoundIsTheSameAsItsCachedCopy)
{
    const struct {
        unsigned rate, channels;
    } cases[] = {{11025, 1}, {22050, 2}, {32000, 2}, {44100, 1}};
    for (const auto& c : cases) {
        Start(48000);
        recording_t tone = tools::SineTone(440, 1.37, c.rate);
        if (c.channels == 2) { // the right channel at half the left's level and opposite
            std::vector<float> stereo;
            for (const float sample : tone.samples)
                stereo.insert(stereo.end(), {sample, -sample / 2});
            tone.samples = stereo;
            tone.channels = 2;
        }
        Write("sound/both.ogg", tools::WriteOggVorbis(tone));
        Cvar_SetValue("snd_streaming", 0);
        sfx_t* cached = Load("both.ogg");
        ASSERT_TRUE(cached);
        const snd_buffer_t& whole = *Buffer(cached);
        const auto* first = reinterpret_cast<const int16_t*>(whole.samples());
        const std::vector<int16_t> expected(first, first + size_t(whole.frames) * c.channels);
        const uint32_t length = cached->length;
        S_FreeSfx(cached, true);

        Cvar_SetValue("snd_streaming", 2);
        sfx_t* sfx = Load("both.ogg");
        ASSERT_TRUE(sfx && (sfx->flags & SFXFLAG_STREAMED));
        EXPECT_EQ(sfx->length, length) << c.rate;
        for (const uint32_t from : {0u, 30000u}) {
            void* state = nullptr;
            size_t differ = 0;
            const sound_lock_t lock;
            for (uint32_t frame = from; frame < length; frame += 1000) {
                uint32_t start = frame;
                const uint32_t count = std::min(1000u, length - frame);
                const snd_buffer_t* buffer = sfx->fetcher_ops->get_buffer(sfx->fetcher_state, &state, start, count);
                ASSERT_TRUE(buffer) << c.rate << " at " << frame;
                const auto* samples =
                    reinterpret_cast<const int16_t*>(buffer->samples()) + (frame - start) * c.channels;
                for (uint32_t i = 0; i < count * c.channels; i++)
                    differ += samples[i] != expected[frame * c.channels + i];
            }
            sfx->fetcher_ops->stop_channel(state);
            EXPECT_EQ(differ, 0u) << c.rate << " Hz, " << c.channels << " channel(s), from " << from;
        }
        S_Terminate();
    }
}

TEST_F(Loading, TrackerModulesStreamAtEveryRate)
{
    for (const unsigned rate : {22050u, 48000u}) {
        Start(rate);
        Listen();
        Write("sound/tune.mod", test::TrackerModule());
        sfx_t* sfx = Load("tune.mod");
        ASSERT_TRUE(sfx);
        EXPECT_TRUE(sfx->flags & SFXFLAG_STREAMED);
        const test::mix_t mix = Played(sfx);
        EXPECT_GT(mix.peak(0), 1000) << rate;
        // Period 428 plays the sample at 8,363 Hz; its 32 bytes are one period of the tone.
        EXPECT_NEAR(mix.frequency(), 8363.0 / 32, 3) << rate;
        S_Terminate();
    }
}

TEST_F(Loading, AModuleStartedPartWayPlaysFromThere)
{
    // A start on a fifth of a second is sought exactly; the song loops, so it plays on from any time. The second
    // start lies past what five times its frame number holds in 32 bits.
    Start(48000);
    Listen();
    Write("sound/tune.mod", test::TrackerModule());
    sfx_t* sfx = Load("tune.mod");
    ASSERT_TRUE(sfx);
    const uint32_t endless = sfx->length;
    const struct {
        int from;
        const char* sought;
    } cases[] = {{12297600, "seek (to 256200)"}, {900000000, "seek (to 18750000)"}};
    Cvar_SetValue("developer", 1);
    for (const auto& c : cases) {
        test::mix_t mix;
        const std::string printed = test::Printed([&] { mix = Played(sfx, c.from); });
        EXPECT_THAT(printed, HasSubstr(c.sought)) << c.from;
        EXPECT_GT(mix.peak(0), 1000) << c.from;
        EXPECT_EQ(sfx->length, endless) << c.from << ": not at its end";
    }
    Cvar_SetValue("developer", 0);
    S_Terminate();
}

TEST_F(Loading, ALoopingModuleJoinsItsEndToItsStart)
{
    // The song's end is learnt inside a mix, whose pieces have an awkward size so that the end falls inside one. What
    // follows the end is the song again from its start, as it first played, not silence.
    for (const unsigned rate : {48000u, 44100u}) {
        Start(rate);
        Listen();
        Write("sound/tune.mod", test::TrackerModule());
        sfx_t* sfx = Load("tune.mod");
        ASSERT_TRUE(sfx);
        const sound_handle_t handle = S_StartSound(LISTENER, 1, sfx, {}, 1, 0);
        ASSERT_TRUE(handle);
        const uint32_t endless = sfx->length;
        std::vector<int16_t> played;
        while (played.size() < size_t(2) * rate * 2) {
            const test::mix_t mix = Mix(997);
            played.insert(played.end(), mix.samples.begin(), mix.samples.end());
        }
        S_StopChannel(handle);
        // The song lasts 1.4 s: 64 rows of 20 ms and the player's fade after them.
        ASSERT_LT(sfx->length, endless) << rate;
        EXPECT_NEAR(sfx->length, 1.4 * rate, rate / 100) << rate;
        // The loudness of each millisecond after the join against the same millisecond of the first play.
        const size_t length = sfx->length, window = rate / 1000;
        const auto peak = [&](size_t from) {
            int loudest = 0;
            for (size_t i = from * 2; i < (from + window) * 2; i++)
                loudest = std::max(loudest, std::abs(int(played[i])));
            return loudest;
        };
        int quieter = 0;
        for (size_t w = 0; w < 100; w++)
            quieter += peak(length + w * window) < peak(w * window) - 256;
        EXPECT_EQ(quieter, 0) << rate << " Hz: milliseconds after the join quieter than the song's start";
        S_Terminate();
    }
}

// The module player mixes every song through one reverb. A song that begins with silence is silent when it starts,
// whatever played before it: after a song stopped, and after the sound system restarted.
TEST_F(Loading, AModuleDoesNotBeginWithTheEndOfTheOneBefore)
{
    for (const bool restart : {false, true}) {
        Start(48000);
        Listen();
        Write("sound/tune.mod", test::TrackerModule());
        Write("sound/late.mod", test::TrackerModule(10)); // 200 ms of silence first
        sfx_t* tune = Load("tune.mod");
        ASSERT_TRUE(tune);
        const sound_handle_t playing = S_StartSound(LISTENER, 1, tune, {}, 1, 0);
        ASSERT_TRUE(playing);
        ASSERT_GT(Mix(24000).peak(0), 1000);
        S_StopChannel(playing);
        if (restart) {
            S_Terminate();
            Start(48000);
            Listen();
        }
        sfx_t* late = Load("late.mod");
        ASSERT_TRUE(late);
        ASSERT_TRUE(S_StartSound(LISTENER, 1, late, {}, 1, 0));
        // What fades out of the reverb may leave a step or two; the song before played at some 14,000.
        const test::mix_t first = Mix(4800);
        EXPECT_LE(first.peak(0), 4) << (restart ? "after a restart" : "after a stop");
        EXPECT_LE(first.peak(1), 4) << (restart ? "after a restart" : "after a stop");
        EXPECT_GT(Mix(9600).peak(0), 1000) << "the song's tone";
        S_Terminate();
    }
}

} // namespace
