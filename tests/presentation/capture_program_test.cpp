// The program itself: screenshots of a tinted view, environment maps, a cinematic full screen, and a recording of the
// game with its sound, all as other programs read them.
#include "capture_test_support.h"

#include "core/bytes.h"
#include "support/client.h"
#include "writers/archives.h"
#include "writers/media.h"

namespace {

using capture_test::IsNear;
using testing::HasSubstr;

class CaptureProgram : public testing::Test {
protected:
    std::string file(std::string_view name) const { return client.userdir / ("ky1/" + std::string(name)); }

    test::client_t client;
};

TEST_F(CaptureProgram, ATintedViewIsRedInEveryFormat)
{
    ASSERT_TRUE(client.play("map start"));
    client.run("v_cshift 255 0 0 255");
    client.wait_frames(3);
    for (const std::string name : {"tint.tga", "tint.png", "tint.jpg"}) {
        EXPECT_THAT(client.run("screenshot " + name), HasSubstr("Wrote " + name));
        EXPECT_TRUE(IsNear(capture_test::FilePixel(file(name), 320, 200), {255, 0, 0}, 12)) << name;
    }
}

TEST_F(CaptureProgram, EnvmapWritesTwelveFiles)
{
    ASSERT_TRUE(client.play("map start"));
    client.run("envmap sky 256");
    for (const char* suffix : {"rt", "ft", "lf", "bk", "up", "dn", "px", "py", "nx", "ny", "pz", "nz"}) {
        const std::string name = COM_Format("env/sky%s.tga", suffix);
        EXPECT_EQ(test::Shell("identify -format '%wx%h' '" + file(name) + "'"), "256x256") << name;
    }
}

TEST_F(CaptureProgram, ACinematicFillsTheScreenUntilItIsStopped)
{
    const tools::bitmap_t green = tools::bitmap_t::Filled(32, 16, {20, 200, 40});
    client.userdir.write_bytes("ky1/video/green.kvv", tools::WriteCinematic(std::vector(50, green), 10));
    client.run("playvideo green");
    client.wait_frames(3);
    client.run("screenshot shown.png");
    EXPECT_TRUE(IsNear(capture_test::FilePixel(file("shown.png"), 320, 240), {20, 200, 40}, 4));
    EXPECT_TRUE(IsNear(capture_test::FilePixel(file("shown.png"), 5, 5), {20, 200, 40}, 4));
    client.run("stopvideo");
    client.wait_frames(2);
    client.run("screenshot stopped.png");
    EXPECT_FALSE(IsNear(capture_test::FilePixel(file("stopped.png"), 320, 240), {20, 200, 40}, 4));
}

// The picture turns white in the frame in which a tone starts: in the file both begin together.
TEST_F(CaptureProgram, ARecordingKeepsItsSoundInStepWithThePicture)
{
    client.userdir.write_bytes("ky1/sound/test/tone.wav", tools::WriteWAV(tools::SineTone(440, 2, 44100, 0.8)));
    ASSERT_TRUE(client.play("map start"));
    const struct {
        const char* settings;
        const char* name;
    } cases[] = {
        {"cl_capturevideo_ogg 0", "video/kvvideo001.avi"},
        {"cl_capturevideo_ogg 1", "video/kvvideo002.ogv"},
    };
    for (const auto& c : cases) {
        client.run(std::string("v_cshift 0 0 0 0; stopsound; ambient_level 0; ") + c.settings + "; cl_capturevideo 1");
        client.wait_frames(20);
        client.run("v_cshift 255 255 255 255; play test/tone.wav");
        client.wait_frames(20);
        client.run("cl_capturevideo 0");
        EXPECT_THAT(client.wait_frames(3), HasSubstr(std::string("Finishing capture of ") + c.name));

        const std::string video = file(c.name);
        EXPECT_EQ(capture_test::DecodeComplaints(video), "") << c.name;
        EXPECT_EQ(capture_test::Probe(video, "v", "width"), "640") << c.name;
        const std::vector<capture_test::rgb_t> centres = capture_test::DecodedCentres(video);
        const auto white = std::find_if(centres.begin(), centres.end(), [](auto pixel) { return pixel.b > 200; });
        ASSERT_NE(white, centres.end()) << c.name;

        const int rate = std::stoi(capture_test::Probe(video, "a", "sample_rate"));
        const std::vector<int16_t> sound = capture_test::DecodedSound(video);
        size_t loud = 0;
        while (loud < sound.size() && std::abs(sound[loud]) < 2000)
            loud += 2;
        ASSERT_LT(loud, sound.size()) << c.name;
        EXPECT_NEAR(double(loud / 2) / rate, double(white - centres.begin()) / 30, 1 / 60.0) << c.name;
    }
}

// A sound from a pack, in a form no output has (8,000 Hz, 8 bits, stereo), as the recording hears it: a quarter of a
// second of a 500 Hz square wave on the left alone, whose every edge the resampling draws as a straight line over the
// six output frames that one frame of the file becomes.
TEST_F(CaptureProgram, ASoundOfAnotherRateAndWidthPlaysAsItIs)
{
    tools::bytes_t square;
    for (int frame = 0; frame < 2000; frame++)
        square.insert(square.end(), {uint8_t(frame % 16 < 8 ? 228 : 28), 128});
    tools::recording_t format{.rate = 8000, .channels = 2, .bits = 8};
    tools::bytes_t wav = tools::WriteWAV(format);
    wav.insert(wav.end(), square.begin(), square.end());
    for (const size_t at : {size_t(4), wav.size() - square.size() - 4}) // the RIFF and data lengths
        COM_PutLittleLong(&wav[at], int(COM_GetLittleLong(&wav[at]) + square.size()));
    client.userdir.write_bytes("ky1/square.pk3", tools::WritePk3({{"sound/test/square.wav", wav}}));
    client.run("fs_rescan");
    ASSERT_TRUE(client.play("map start"));
    client.run("stopsound; ambient_level 0; cl_capturevideo_ogg 0; cl_capturevideo 1");
    client.wait_frames(5);
    client.run("play test/square.wav");
    client.wait_frames(60);
    client.run("cl_capturevideo 0");
    EXPECT_THAT(client.wait_frames(3), HasSubstr("Finishing capture of video/kvvideo001.avi"));

    const std::string video = file("video/kvvideo001.avi");
    ASSERT_EQ(capture_test::Probe(video, "a", "sample_rate"), "48000");
    const std::vector<int16_t> sound = capture_test::DecodedSound(video);
    std::vector<size_t> loud;
    int right = 0;
    for (size_t frame = 0; frame < sound.size() / 2; frame++) {
        if (std::abs(sound[2 * frame]) > 100)
            loud.push_back(frame);
        right = std::max(right, std::abs(int(sound[2 * frame + 1])));
    }
    EXPECT_EQ(right, 0);
    ASSERT_FALSE(loud.empty());
    ASSERT_LT(loud.back() + 1, sound.size() / 2) << "the sound ends before the recording does";
    // From the top of the first half wave to the last frame, which the resampling holds to the end.
    EXPECT_EQ(loud.back() - loud.front() + 1, 12000u);
    const auto left = [&](size_t frame) { return int(sound[2 * frame]); };
    const int top = left(loud.front());
    ASSERT_GT(top, 1000);
    // The first falling edge: the last frame at the top is output frame 42 (input frame 7), then five frames lie evenly
    // between it and the bottom, which input frame 8 reaches at output frame 48.
    const size_t edge = loud.front() + 42;
    EXPECT_EQ(left(edge - 1), top);
    for (int step = 0; step <= 6; step++)
        EXPECT_NEAR(left(edge + size_t(step)), top - 2 * top * step / 6, top / 50) << step;
    EXPECT_NEAR(left(edge + 7), -top, 1);
}

// The film that the start-up scripts play as the program starts, recorded along with it. Its picture turns white on the
// frame on which its sound clicks, 0.2 s in; the recording begins with its first frame.
TEST(CaptureStartUp, AnIntroFilmKeepsItsSoundInStepWithItsPicture)
{
    const test::temp_dir_t userdir;
    std::vector<tools::bitmap_t> frames(6, tools::bitmap_t::Filled(32, 16, {0, 0, 0}));
    frames.resize(30, tools::bitmap_t::Filled(32, 16, {255, 255, 255}));
    userdir.write_bytes("ky1/video/intro.kvv", tools::WriteCinematic(frames, 30));
    tools::recording_t click{.samples = std::vector<float>(44100), .rate = 44100};
    for (size_t i = 0; i < 441; i++)
        click.samples[8820 + i] = (i / 20) % 2 ? 0.9f : -0.9f;
    userdir.write_bytes("ky1/video/intro.wav", tools::WriteWAV(click));
    userdir.write("ky1/autoexec.cfg", "cl_capturevideo_ogg 0; cl_capturevideo 1; playvideo intro\n");

    test::client_options_t options;
    options.userdir = &userdir;
    test::client_t client(options);
    client.wait_frames(45);
    client.run("cl_capturevideo 0");
    EXPECT_THAT(client.wait_frames(3), HasSubstr("Finishing capture of video/kvvideo001.avi"));

    const std::string video = userdir / "ky1/video/kvvideo001.avi";
    const std::vector<capture_test::rgb_t> centres = capture_test::DecodedCentres(video);
    const auto white = std::find_if(centres.begin(), centres.end(), [](auto pixel) { return pixel.b > 200; });
    ASSERT_NE(white, centres.end());
    const int rate = std::stoi(capture_test::Probe(video, "a", "sample_rate"));
    const std::vector<int16_t> sound = capture_test::DecodedSound(video);
    size_t loud = 0;
    while (loud < sound.size() && std::abs(sound[loud]) < 15000)
        loud += 2;
    ASSERT_LT(loud, sound.size());
    const double clicked = double(loud / 2) / rate;
    EXPECT_NEAR(clicked, 0.2, 1 / 60.0);
    // The film's clock is the host's, the recording's one frame a picture: they agree to within a frame or so.
    EXPECT_NEAR(double(white - centres.begin()) / 30, clicked, 1.5 / 30);
}

} // namespace
