/*
 * Feeds made-up pictures and tones to the AVI and Ogg capture writers and checks the files that
 * result. A test calls begin() with a writer, then sound() and video() for the recording's
 * content, then end(); most tests look at the file only after that, since end() completes it.
 * Tests run on both writers judge the file by what ffprobe and ffmpeg decode from it. Tests for
 * one writer also read header fields at byte offsets worked out from the container's layout. The
 * fixture's capture record is shared by these calls, so a test that needs a special setting puts
 * it there before the writer begins.
 */
#include "capture_test_support.h"

#include "core/bytes.h"
#include "core/host_state.h"
#include "support/console.h"

#include <ogg/ogg.h>
#include <thread>

using namespace capture_test;
using testing::IsEmpty;

// The Ogg library's flush, wrapped by the build, is refused while this is set.
bool ogg_flush_refused = false;

extern "C" int __real_ogg_stream_flush(ogg_stream_state* stream, ogg_page* page);
// With the linker's wrap option, calls to ogg_stream_flush land here, and the __real_ name reaches
// the library's own function. A refused call never enters the library, so its packets stay in the
// stream and no page is filled.
extern "C" int __wrap_ogg_stream_flush(ogg_stream_state* stream, ogg_page* page)
{
    return ogg_flush_refused ? -1 : __real_ogg_stream_flush(stream, page);
}

namespace {

constexpr rgb_t RED{200, 30, 30}, BLUE{30, 30, 200};
// 1470 exactly: at the default rates a picture and its sound cover the same time with no remainder
// to build up.
constexpr int SOUND_PER_FRAME = 44100 / 30;

struct writer_case_t {
    const char* name;
    bool (*begin)(capturevideostate_t&);
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// writer_case_t. Without it a failure would print the struct's raw bytes.
void PrintTo(const writer_case_t& writer, std::ostream* out)
{
    *out << writer.name;
}

class CaptureWriters : public writer_test_t, public testing::WithParamInterface<writer_case_t> {};

// The first sample at which one channel of interleaved sound gets loud.
int FirstLoud(const std::vector<int16_t>& samples, int channels, int channel)
{
    // Starts at the channel's own offset and steps over whole groups of samples, so the division
    // gives a position in time: with 2 channels, index 5 is channel 1 at sample 2. The threshold
    // of 4000 lies well under the 16000 of the test tones and above the faint noise a lossy codec
    // can add to silence.
    for (size_t i = size_t(channel); i < samples.size(); i += size_t(channels)) {
        if (std::abs(samples[i]) > 4000)
            return int(i / size_t(channels));
    }
    return -1;
}

// A little-endian 32-bit number, as RIFF files store them. Past the end it gives 0, so a file cut
// short fails a comparison instead of being read out of bounds.
uint32_t Field(const std::string& bytes, size_t offset)
{
    return offset + 4 <= bytes.size() ? uint32_t(COM_GetLittleLong(reinterpret_cast<const uint8_t*>(&bytes[offset])))
                                      : 0;
}

TEST_P(CaptureWriters, AnotherProgramReadsSizeFramesColoursAndSoundInStep)
{
    begin(GetParam().begin, {.width = 64, .height = 48});
    for (int frame = 0; frame < 12; frame++) {
        sound(SOUND_PER_FRAME, 0, frame < 6 ? 0 : 16000);
        // Has to come before the band, as it fills the whole picture. The band covers 8 rows of 64
        // pixels at 4 bytes each, at one edge, so the middle pixel checked below keeps its colour.
        paint(frame < 6 ? RED : BLUE);
        // A band that changes in each picture: Theora codes an unchanged picture as an empty packet, which readers
        // do not count.
        std::fill_n(pixels.begin(), 64 * 4 * 8, uint8_t(frame * 20));
        video();
    }
    end();
    EXPECT_FALSE(capture.write_error);

    const std::string file = path();
    EXPECT_THAT(DecodeComplaints(file), IsEmpty());
    EXPECT_EQ(Probe(file, "v", "width"), "64");
    EXPECT_EQ(Probe(file, "v", "height"), "48");
    EXPECT_EQ(Probe(file, "v", "nb_read_frames"), "12");
    EXPECT_EQ(Probe(file, "a", "sample_rate"), "44100");
    EXPECT_TRUE(IsNear(DecodedPixel(file, 5), RED));
    EXPECT_TRUE(IsNear(DecodedPixel(file, 6), BLUE));

    // The tone begins with the first blue picture, give or take a tenth of a frame.
    const int channels = std::stoi(Probe(file, "a", "channels"));
    // Six silent frames put the start of the tone at sample 8820, and 147 samples either way are
    // allowed.
    EXPECT_NEAR(FirstLoud(DecodedSound(file), channels, 0), 6 * SOUND_PER_FRAME, SOUND_PER_FRAME / 10);
}

TEST_P(CaptureWriters, FailedWritesAreReported)
{
    // Writing to /dev/full fails as if the disk had no room. Both extensions are linked because
    // the same test runs for either writer.
    ASSERT_TRUE(test::Shell("mkdir -p " + game / "video" + " && ln -s /dev/full " + game / "video/full.avi" +
                            " && ln -s /dev/full " + game / "video/full.ogv")
                    .empty());
    begin(GetParam().begin, {}, "video/full");
    sound(SOUND_PER_FRAME, 0, 1000);
    paint(RED);
    video();
    end();
    EXPECT_TRUE(capture.write_error);
}

TEST_P(CaptureWriters, AnOddSizeIsReadWithItsColourToTheEdges)
{
    // The colour planes have half the picture's width and height, so 33 by 25 pixels need 17 by 13
    // colour samples. Rounding down to 16 by 12 would leave the last column and row without a
    // colour of their own.
    begin(GetParam().begin, {.width = 33, .height = 25, .sound_rate = 0});
    paint(BLUE);
    video();
    end();
    const std::string file = path();
    EXPECT_THAT(DecodeComplaints(file), IsEmpty());
    EXPECT_TRUE(IsNear(DecodedPixel(file, 0), BLUE));
    // The middle pixel tells nothing about the edges, so the picture is saved as an image and its
    // last pixel, 32, 24 counted from zero, is read.
    const std::string picture = game / "first.png";
    test::Shell("ffmpeg -nostdin -v error -i '" + file + "' -vf scale=out_color_matrix=bt601 -frames:v 1 '" + picture +
                "'");
    EXPECT_TRUE(IsNear(FilePixel(picture, 32, 24), BLUE)) << "the lower right corner";
}

TEST_P(CaptureWriters, MonoSoundIsHeardOnEveryChannelOfTheFile)
{
    begin(GetParam().begin, {.channels = 1});
    sound(SOUND_PER_FRAME * 3, 0, 16000, 200);
    paint(RED);
    video(3);
    end();
    const std::string file = path();
    // Asked of the file rather than taken as 1, since a writer may store mono sound on more
    // channels than it was given.
    const int channels = std::stoi(Probe(file, "a", "channels"));
    const std::vector<int16_t> samples = DecodedSound(file);
    for (int channel = 0; channel < channels; channel++)
        EXPECT_NE(FirstLoud(samples, channels, channel), -1) << "channel " << channel << " of " << channels;
}

// With the empty prefix and the naming function, the tests are called by the writer, such as
// CaptureWriters.FailedWritesAreReported/Avi. The names must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(, CaptureWriters,
                         testing::Values(writer_case_t{"Avi", SCR_CaptureVideo_Avi_BeginVideo},
                                         writer_case_t{"Ogg", SCR_CaptureVideo_Ogg_BeginVideo}),
                         [](const auto& info) { return std::string(info.param.name); });

// Tests on this fixture expect fixed byte offsets, so the version text is pinned to one length
// before a recording begins, and emptied afterwards so that it does not carry over into other
// tests.
class AviWriter : public writer_test_t {
protected:
    AviWriter() { engineversion = "Grimhollow 1.0 test build abcd"; } // 30 characters
    ~AviWriter() override { engineversion = ""; }
};

TEST_F(AviWriter, LaysOutHeadersIndexesAndFrames)
{
    begin(SCR_CaptureVideo_Avi_BeginVideo, {});
    // The picture goes in before its sound, as the checks below expect a picture to be the first
    // chunk.
    for (int frame = 0; frame < 3; frame++) {
        video();
        sound(SOUND_PER_FRAME);
    }
    end();

    const std::string bytes = game.read("video/test.avi");
    EXPECT_EQ(bytes.substr(12, 4), "LIST");
    // The list's content starts at byte 20 and so ends at 20958, which leaves 64 bytes before the
    // first frame's chunk at 21022.
    EXPECT_EQ(Field(bytes, 16), 20938u);
    EXPECT_EQ(bytes.substr(21022, 4), "00dc");
    // One brightness byte per pixel, 64 * 48 = 3072, and two colour planes of 32 * 24 = 768 each.
    EXPECT_EQ(Field(bytes, 21026), 4608u);
    const size_t legacy = bytes.find("idx1");
    ASSERT_NE(legacy, std::string::npos);
    EXPECT_EQ(bytes.substr(legacy + 8, 4), "00dc");
    // An idx1 entry holds a code, flags, an offset and a size. The offset counts from the letters
    // "movi", so the first chunk, right after them, is at 4.
    EXPECT_EQ(Field(bytes, legacy + 16), 4u);
    EXPECT_NE(bytes.find("ix00"), std::string::npos);
    EXPECT_NE(bytes.find("ix01"), std::string::npos);
    // The main header's fields start at byte 32, after 12 bytes of RIFF header, 12 of list header
    // and 8 of chunk header; the frame count is the fifth field.
    EXPECT_EQ(Field(bytes, 48), 3u); // total frames in the main header
}

TEST_F(AviWriter, RateAndWindowShapeAsFractions)
{
    const struct {
        double fps, window_aspect;
        uint32_t rate, scale, aspect_field;
    } cases[] = {
        {30, 4 / 3.0, 30, 1, 4 << 16 | 3},
        {29.97, 1280 / 1024.0, 2997, 100, 5 << 16 | 4},
    };
    for (const auto& c : cases) {
        // Set before begin(), because the shape goes into the header. The field holds width in its
        // upper 16 bits and height in the lower: 1280 / 1024 is 1.25, or 5 to 4.
        capture.window_aspect = c.window_aspect;
        begin(SCR_CaptureVideo_Avi_BeginVideo, {.fps = c.fps, .sound_rate = 0});
        end();
        const std::string bytes = game.read("video/test.avi");
        // In the video stream's header the scale comes before the rate, and rate divided by scale
        // is the frame rate: 2997 / 100 = 29.97.
        EXPECT_EQ(Field(bytes, 128), c.scale) << c.fps;
        EXPECT_EQ(Field(bytes, 132), c.rate) << c.fps;
        const size_t properties = bytes.find("vprp");
        ASSERT_NE(properties, std::string::npos);
        EXPECT_EQ(Field(bytes, properties + 8 + 20), c.aspect_field) << c.window_aspect;
    }
}

TEST_F(AviWriter, WritesFrontToBackIntoAPipe)
{
    ASSERT_TRUE(test::Shell("mkdir -p " + game / "video" + " && mkfifo " + game / "video/pipe.avi").empty());
    std::string bytes;
    // A named pipe needs a reader at its other end to be opened for writing, so this thread starts
    // before begin(). It reads until the writer closes the pipe, hence end() before join(), and
    // the bytes may be looked at only after join().
    std::thread reader([&] { bytes = test::ReadWholeFile(game / "video/pipe.avi"); });
    begin(SCR_CaptureVideo_Avi_BeginVideo, {}, "video/pipe");
    for (int frame = 0; frame < 2; frame++)
        video();
    end();
    reader.join();

    // A pipe cannot be rewound to fill in sizes later, so they must be right when written. The
    // opening RIFF has 8 + 470 = 478 bytes, and each picture follows in a RIFF of its own: 4 for
    // "AVIX", 12 for the list header, 8 for the chunk header and 4608 of picture make 4632.
    EXPECT_EQ(Field(bytes, 4), 470u);
    EXPECT_EQ(bytes.substr(478, 4), "RIFF");
    EXPECT_EQ(Field(bytes, 482), 4632u);
    EXPECT_EQ(bytes.substr(486, 4), "AVIX");
    EXPECT_EQ(bytes.size(), 478u + 2 * (8 + 4632));
}

class OggWriter : public writer_test_t {};

TEST_F(OggWriter, PicturesArePaddedToWholeBlocksAndShownAtTheirSize)
{
    // Theora codes blocks of 16 by 16 pixels: 100 goes up to 7 * 16 = 112 and 50 to 4 * 16 = 64.
    begin(SCR_CaptureVideo_Ogg_BeginVideo, {.width = 100, .height = 50, .sound_rate = 0});
    paint(BLUE);
    video(); // ended at once: the held picture still goes out, as the stream's last
    end();
    const std::string file = path();
    EXPECT_THAT(DecodeComplaints(file), IsEmpty());
    EXPECT_EQ(Probe(file, "v", "width"), "100");
    EXPECT_EQ(Probe(file, "v", "height"), "50");
    EXPECT_EQ(Probe(file, "v", "coded_width"), "112");
    EXPECT_EQ(Probe(file, "v", "coded_height"), "64");
    EXPECT_EQ(Probe(file, "v", "nb_read_frames"), "1");
    EXPECT_TRUE(IsNear(DecodedPixel(file, 0), BLUE));
}

// The last flush of each stream, refused by the library, says so once on the terminal; the file is still closed.
TEST_F(OggWriter, AFlushRefusedAtTheEndSaysSo)
{
    const struct {
        // One message for each stream: pictures alone make one, pictures and sound two.
        int sound_rate, said;
    } cases[] = {{0, 1}, {44100, 2}};
    for (const auto& c : cases) {
        begin(SCR_CaptureVideo_Ogg_BeginVideo, {.sound_rate = c.sound_rate});
        paint(RED);
        for (int frame = 0; frame < 3; frame++) {
            if (c.sound_rate)
                sound(SOUND_PER_FRAME);
            video();
        }
        testing::internal::CaptureStderr();
        // Refused only around end(), so that the recording itself goes normally, and allowed again
        // before the checks so that later recordings can flush.
        ogg_flush_refused = true;
        end();
        ogg_flush_refused = false;
        const std::string said = testing::internal::GetCapturedStderr();
        int times = 0;
        for (size_t at = 0; (at = said.find("Internal Ogg library error.\n", at)) != std::string::npos; at++)
            times++;
        EXPECT_EQ(times, c.said) << c.sound_rate << " Hz: " << said;
        EXPECT_FALSE(capture.file);
    }
}

// A recording that cannot be encoded does not begin, and leaves no file that would pass for one.
TEST_F(OggWriter, EncodersThatRefuseTheirSettingsLeaveNoFile)
{
    // The record is filled in by hand and the writer called directly, so that its return value can
    // be checked.
    capture.width = 64;
    capture.height = 48;
    capture.frame_rate = 30;
    capture.frame_step = 1;
    capture.sound_rate = 400000; // beyond the rates that the Vorbis encoder has settings for
    capture.sound_channels = 2;
    capture.base_name = "video/refused";
    // Starts as true, so the check passes only if the writer really returned false.
    bool begun = true;
    const std::string said = test::Printed([&] { begun = SCR_CaptureVideo_Ogg_BeginVideo(capture); });
    EXPECT_FALSE(begun);
    EXPECT_THAT(said, testing::HasSubstr("the Vorbis encoder refused its settings"));
    EXPECT_FALSE(capture.file);
    EXPECT_FALSE(game.exists("video/refused.ogv"));
}

// Pictures whose sound stops coming wait for it until the end, and then all go out, in order and once each.
TEST_F(OggWriter, PicturesThatOutrunTheSoundAllComeOutAtTheEnd)
{
    constexpr int frames = 60;
    begin(SCR_CaptureVideo_Ogg_BeginVideo, {});
    uint32_t noise = 1;
    for (int frame = 0; frame < frames; frame++) {
        if (frame < 3)
            sound(SOUND_PER_FRAME);
        // A fixed sequence of pseudo-random numbers, the same on each run, whose unsigned overflow
        // is well defined. Its top byte fills the picture, so that pictures differ and compress
        // badly; repeated ones could become empty packets and go uncounted.
        for (uint8_t& byte : pixels)
            byte = uint8_t((noise = noise * 1664525 + 1013904223) >> 24);
        video();
    }
    end();
    EXPECT_THAT(DecodeComplaints(path()), IsEmpty());
    EXPECT_EQ(Probe(path(), "v", "nb_read_frames"), std::to_string(frames));
}

TEST_F(OggWriter, SpeakersGoToTheirVorbisChannels)
{
    // The engine's order is front left, front right, rear left, rear right, centre, low frequency, side left, side
    // right. ffmpeg gives front left, front right, rear left, rear right for four channels, and front left, front
    // right, centre, low frequency, rear left, rear right, then side left and side right for more.
    const struct {
        int channels;
        std::vector<int> decoded_channel; // for each of the engine's channels
    } cases[] = {
        {4, {0, 1, 2, 3}},
        {6, {0, 1, 4, 5, 2, 3}},
        {8, {0, 1, 4, 5, 2, 3, 6, 7}},
    };
    for (const auto& c : cases) {
        // One recording per speaker, with the tone on that speaker alone.
        for (int speaker = 0; speaker < c.channels; speaker++) {
            begin(SCR_CaptureVideo_Ogg_BeginVideo, {.channels = c.channels});
            for (int frame = 0; frame < 6; frame++) {
                sound(SOUND_PER_FRAME, speaker, 16000, 200);
                std::fill_n(pixels.begin(), pixels.size(), uint8_t(frame * 40));
                video();
            }
            end();
            const std::vector<int16_t> samples = DecodedSound(path());
            EXPECT_EQ(Probe(path(), "a", "channels"), std::to_string(c.channels));
            for (int channel = 0; channel < c.channels; channel++) {
                const bool loud = FirstLoud(samples, c.channels, channel) >= 0;
                // Checks both ways: the tone must be on the expected channel and on no other. With
                // 6 channels, speaker 2, rear left, must be heard on decoded channel 4 only.
                EXPECT_EQ(loud, channel == c.decoded_channel[size_t(speaker)])
                    << c.channels << " channels: speaker " << speaker << ", channel " << channel;
            }
        }
    }
}

} // namespace

namespace {

// The data chunks with one code in the movi list of the first RIFF, walked chunk by chunk.
uint32_t ChunksInFirstMovi(const std::string& bytes, std::string_view code)
{
    const size_t movi = bytes.find("movi");
    // The list's size stands just before the letters "movi" and counts from them.
    const size_t end = movi + Field(bytes, movi - 4);
    uint32_t count = 0;
    for (size_t at = movi + 4; at + 8 <= end && at + 8 <= bytes.size();) {
        count += bytes.compare(at, 4, code) == 0;
        const uint32_t size = Field(bytes, at + 4);
        // RIFF chunks are padded to an even length that their size leaves out: a chunk of size 5
        // takes 8 + 5 + 1 = 14 bytes.
        at += 8 + size + (size & 1);
    }
    return count;
}

TEST_F(AviWriter, ContinuesInAnotherRiffBeforeOneGibibyte)
{
    // A picture takes 1024 * 1024 * 1.5 bytes, so 720 of them make 1080 MiB, and at most 682 fit
    // below 1 GiB. Sound at both ends gives the first RIFF a sound index to write.
    begin(SCR_CaptureVideo_Avi_BeginVideo, {.width = 1024, .height = 1024});
    sound(SOUND_PER_FRAME);
    video(720); // 1.5 MiB each
    sound(SOUND_PER_FRAME);
    end();

    const std::string bytes = game.read("video/test.avi");
    const size_t continuation = bytes.find("AVIX");
    ASSERT_NE(continuation, std::string::npos);
    EXPECT_LT(continuation, size_t(1) << 30);
    // The search stops at the continuation, as indexes found after it would prove nothing about
    // the first RIFF.
    const std::string_view first_riff = std::string_view(bytes).substr(0, continuation);
    EXPECT_NE(first_riff.find("ix00"), std::string::npos);
    EXPECT_NE(first_riff.find("ix01"), std::string::npos);
    EXPECT_EQ(bytes.find("idx1"), std::string::npos);
    // The main header counts the first RIFF's frames alone, though one picture was written 720 times over.
    const uint32_t first_frames = ChunksInFirstMovi(bytes, "00dc");
    EXPECT_GT(first_frames, 600u);
    EXPECT_LT(first_frames, 720u);
    EXPECT_EQ(Field(bytes, 48), first_frames);
    EXPECT_EQ(Field(bytes, 140), 720u); // the stream header counts them all

    const std::string file = path();
    EXPECT_THAT(DecodeComplaints(file), IsEmpty());
    EXPECT_EQ(Probe(file, "v", "nb_read_frames"), "720");
}

} // namespace

namespace {

struct theora_header_t {
    uint32_t fps_numerator, fps_denominator, bitrate;
    int quality, keyframe_shift;
};

// From the identification header, which fills the file's first page.
theora_header_t TheoraHeader(const std::string& file)
{
    const size_t at = file.find("\x80theora");
    const auto byte = [&](size_t offset) { return uint32_t(uint8_t(file.at(at + offset))); };
    // Theora stores its numbers with the highest byte first, unlike the AVI fields that Field
    // reads.
    const auto big = [&](size_t offset, int count) {
        uint32_t value = 0;
        for (int i = 0; i < count; i++)
            value = value << 8 | byte(offset + size_t(i));
        return value;
    };
    // These 16 bits hold the quality in the top 6 and the key frame shift in the next 5: 32960
    // gives 32 and 6.
    const uint32_t last = big(40, 2);
    return {big(22, 4), big(26, 4), big(37, 3), int(last >> 10), int(last >> 5 & 31)};
}

TEST_F(OggWriter, EncoderSettingsComeFromTheVariables)
{
    SCR_CaptureVideo_Ogg_Init();
    // Bitrates are set in thousands and come out between 45000 and 2000000. 4294968 thousand would
    // wrap to 704 in 32 bits and wrongly end at the lower limit. The key frame shift is a power of
    // two that covers the interval: 1000 needs 10, as 2 to the 10th is 1024.
    const struct {
        const char* settings;
        double fps;
        theora_header_t expected;
    } cases[] = {
        {"", 30, {30, 1, 0, 32, 6}},
        {"cl_capturevideo_ogg_theora_quality -1", 29.97, {2997, 100, 0, 63, 6}},
        {"cl_capturevideo_ogg_theora_bitrate 10", 30, {30, 1, 45000, 0, 6}},
        {"cl_capturevideo_ogg_theora_bitrate 3000", 30, {30, 1, 2000000, 0, 6}},
        // Thousands of bits beyond what an int holds, and a key frame rate beyond it too.
        {"cl_capturevideo_ogg_theora_bitrate 4294968", 30, {30, 1, 2000000, 0, 6}},
        {"cl_capturevideo_ogg_theora_bitrate 500; cl_capturevideo_ogg_theora_keyframe_bitrate_multiplier 1e30",
         30,
         {30, 1, 500000, 0, 6}},
        {"cl_capturevideo_ogg_theora_keyframe_maxinterval 1000", 30, {30, 1, 0, 32, 10}},
    };
    for (const auto& c : cases) {
        // The reset comes first in the command, so that no case inherits the settings of the one
        // before.
        test::Console(std::string("cvar_resettodefaults_all; ") + c.settings);
        begin(SCR_CaptureVideo_Ogg_BeginVideo, {.fps = c.fps, .sound_rate = 0});
        video();
        end();
        const theora_header_t seen = TheoraHeader(game.read("video/test.ogv"));
        EXPECT_EQ(seen.fps_numerator, c.expected.fps_numerator) << c.settings;
        EXPECT_EQ(seen.fps_denominator, c.expected.fps_denominator) << c.settings;
        EXPECT_EQ(seen.bitrate, c.expected.bitrate) << c.settings;
        // With a bitrate set, the quality in the table is only a filler and is not compared.
        if (!c.expected.bitrate) {
            EXPECT_EQ(seen.quality, c.expected.quality) << c.settings;
        }
        EXPECT_EQ(seen.keyframe_shift, c.expected.keyframe_shift) << c.settings;
    }
}

} // namespace
