// Recordings of the window through cl_capturevideo, read back by ffprobe and ffmpeg.
#include "capture_test_support.h"

#include "audio/sound.h"
#include "core/bytes.h"
#include "core/host_state.h"
#include "gl_support/renderer.h"
#include "platform/gl.h"
#include "presentation/capture/capture.h"
#include "presentation/screen/screen.h"
#include "render/modules.h"
#include "support/console.h"
#include "support/full_disk.h"

namespace {

using capture_test::rgb_t;
using testing::HasSubstr;
using testing::Not;

class CaptureFrontEnd : public test::renderer_test_t {
protected:
    CaptureFrontEnd()
    {
        capture_test::RegisterOnce();
        host_realtime = 1000;
    }

    void SetUp() override { start(); }
    void TearDown() override { test::Console("cl_capturevideo 0"), SCR_CaptureVideo_Finish(); }

    // Draws a frame in one colour, and hands it to the recording; returns what that printed.
    std::string frame(rgb_t color, double seconds = 1 / 30.0)
    {
        glClearColor(color.r / 255.0f, color.g / 255.0f, color.b / 255.0f, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        host_realtime += seconds;
        return test::Printed(SCR_CaptureVideo_Frame);
    }

    std::string finish()
    {
        return test::Printed([] {
            test::Console("cl_capturevideo 0");
            SCR_CaptureVideo_Frame();
        });
    }

    // As a video restart does: the window opens again, at another size.
    static void reopen(int width, int height)
    {
        R_ShutdownModules();
        VID_Shutdown();
        ASSERT_TRUE(VID_ApplyMode({.width = width, .height = height, .bitsperpixel = 32, .samples = 1}));
        R_StartModules();
    }

    uint32_t field(const std::string& file, size_t offset) const
    {
        const std::string bytes = game.read(file);
        return offset + 4 <= bytes.size()
                   ? uint32_t(COM_GetLittleLong(reinterpret_cast<const uint8_t*>(&bytes[offset])))
                   : 0;
    }
};

constexpr rgb_t COLORS[] = {{200, 20, 20}, {20, 200, 20}, {20, 20, 200}, {200, 200, 20}, {20, 200, 200}};

TEST_F(CaptureFrontEnd, RecordsTheWindowIntoNumberedFilesOfEitherFormat)
{
    const struct {
        const char* settings;
        const char* file;
    } cases[] = {
        {"cl_capturevideo_ogg 0", "video/kvvideo001.avi"},
        {"cl_capturevideo_ogg 1", "video/kvvideo002.ogv"},
    };
    for (const auto& c : cases) {
        test::Console(std::string(c.settings) + "; cl_capturevideo 1");
        for (const rgb_t color : COLORS)
            frame(color);
        EXPECT_THAT(finish(), HasSubstr(COM_Format("Finishing capture of %s (5 frames, 0 audio frames)", c.file)));

        const std::string file = game / c.file;
        EXPECT_EQ(capture_test::DecodeComplaints(file), "");
        EXPECT_EQ(capture_test::Probe(file, "v", "width"), "64");
        EXPECT_EQ(capture_test::Probe(file, "v", "nb_read_frames"), "5");
        EXPECT_EQ(capture_test::Probe(file, "v", "r_frame_rate"), "30/1");
        for (int i = 0; i < 5; i++)
            EXPECT_TRUE(capture_test::IsNear(capture_test::DecodedPixel(file, i), COLORS[i], 8)) << c.file << " " << i;
    }
}

// The shape of the window's pixels goes into both formats as the view is drawn with it: a height that is none draws
// square pixels, where the files said the window had no width, or gave no shape at all.
TEST_F(CaptureFrontEnd, ThePixelShapeIsRecordedAsTheViewIsDrawnWithIt)
{
    const struct {
        const char* pixel_height;
        uint32_t avi_aspect; // of the square window, as n << 16 | d
        const char* ogg_pixel_aspect;
    } cases[] = {
        {"2", 1 << 16 | 2, "1:2"},
        {"0", 1 << 16 | 1, "1:1"},
        {"nan", 1 << 16 | 1, "1:1"},
    };
    int recording = 0;
    for (const auto& c : cases) {
        for (const char* ogg : {"0", "1"}) {
            Cvar_SetQuick(vid_pixelheight, c.pixel_height);
            test::Console(COM_Format("cl_capturevideo_ogg %s; cl_capturevideo 1", ogg));
            frame(COLORS[0]);
            finish();
            const std::string file = COM_Format("video/kvvideo%03d.%s", ++recording, *ogg == '1' ? "ogv" : "avi");
            if (*ogg == '1') {
                EXPECT_EQ(capture_test::Probe(game / file, "v", "sample_aspect_ratio"), c.ogg_pixel_aspect)
                    << c.pixel_height;
            } else {
                const std::string bytes = game.read(file);
                EXPECT_EQ(field(file, bytes.find("vprp") + 8 + 20), c.avi_aspect) << c.pixel_height;
            }
        }
    }
    Cvar_SetQuick(vid_pixelheight, "1");
}

// The brightened ramps keep their 16 bits into the colour tables: red 32 under a boost of 2 is 90.33 of 255, whose
// luma share 27.01 gives Y 16 + (220 x 27 >> 8) = 39. Rounded to 90 first, it would give 26 and 38.
TEST_F(CaptureFrontEnd, TheGammaBoostReachesTheLumaWithItsFullPrecision)
{
    test::Console("scr_screenshot_gammaboost 2; cl_capturevideo_ogg 0; cl_capturevideo 1");
    frame({32, 0, 0});
    finish();
    test::Console("scr_screenshot_gammaboost 1");
    const std::string bytes = game.read("video/kvvideo001.avi");
    const size_t chunk = bytes.find("00dc", bytes.find("movi"));
    ASSERT_LT(chunk + 8, bytes.size());
    EXPECT_EQ(uint8_t(bytes[chunk + 8]), 39);
}

TEST_F(CaptureFrontEnd, AFrameStepRendersSeveralFramesForOne)
{
    test::Console("cl_capturevideo_ogg 0; cl_capturevideo_framestep 2; cl_capturevideo_width 32; cl_capturevideo 1");
    for (int i = 0; i < 6; i++)
        EXPECT_THAT(frame(COLORS[i / 2]), Not(HasSubstr("You can not change"))) << "the step is no change of rate";
    finish();
    const std::string file = game / "video/kvvideo001.avi";
    EXPECT_EQ(capture_test::Probe(file, "v", "nb_read_frames"), "3");
    EXPECT_EQ(capture_test::Probe(file, "v", "width"), "32");
    EXPECT_EQ(capture_test::Probe(file, "v", "height"), "32");
    EXPECT_EQ(capture_test::Probe(file, "v", "r_frame_rate"), "30/1");
    EXPECT_EQ(field("video/kvvideo001.avi", 48), 3u);  // the main header's total
    EXPECT_EQ(field("video/kvvideo001.avi", 140), 3u); // the stream's length
    EXPECT_TRUE(capture_test::IsNear(capture_test::DecodedPixel(file, 1), COLORS[1], 8));
}

TEST_F(CaptureFrontEnd, AWindowOpenedAgainAtAnotherSizeIsRecordedAtTheFirstSize)
{
    test::Console("cl_capturevideo_ogg 0; cl_capturevideo 1");
    frame(COLORS[0]);
    reopen(160, 120);
    frame(COLORS[1]);
    reopen(32, 24);
    frame(COLORS[2]);
    EXPECT_THAT(finish(), HasSubstr("(3 frames"));

    const std::string file = game / "video/kvvideo001.avi";
    EXPECT_EQ(capture_test::DecodeComplaints(file), "");
    EXPECT_EQ(capture_test::Probe(file, "v", "width"), "64");
    EXPECT_EQ(capture_test::Probe(file, "v", "height"), "64");
    EXPECT_EQ(capture_test::Probe(file, "v", "nb_read_frames"), "3");
    for (int i = 0; i < 3; i++)
        EXPECT_TRUE(capture_test::IsNear(capture_test::DecodedPixel(file, i), COLORS[i], 8)) << i;
}

TEST_F(CaptureFrontEnd, TheRateIsKeptWhileRecording)
{
    test::Console("cl_capturevideo_ogg 0; cl_capturevideo_fps 0; cl_capturevideo 1");
    EXPECT_THAT(frame(COLORS[0]), HasSubstr("You can not change the video framerate while recording a video."));
    EXPECT_EQ(Cvar_VariableValue("cl_capturevideo_fps"), 1);
    test::Console("cl_capturevideo_fps 25");
    EXPECT_THAT(frame(COLORS[1]), HasSubstr("You can not change"));
    EXPECT_EQ(Cvar_VariableValue("cl_capturevideo_fps"), 1);

    // 30 over 9 has more decimals than the variable keeps: what it is set back to is the rate in use, and no change.
    finish();
    test::Console("cl_capturevideo_fps 30; cl_capturevideo 1");
    frame(COLORS[0]);
    test::Console("cl_capturevideo_framestep 9");
    EXPECT_THAT(frame(COLORS[1]), HasSubstr("You can not change"));
    EXPECT_NEAR(Cvar_VariableValue("cl_capturevideo_fps"), 30 / 9.0, 1e-6);
    EXPECT_THAT(frame(COLORS[2]), Not(HasSubstr("You can not change")));
    test::Console("cl_capturevideo_framestep 1");
}

TEST_F(CaptureFrontEnd, InRealTimeAPauseRepeatsThePictureAndAStallStops)
{
    test::Console("cl_capturevideo_ogg 0; cl_capturevideo_realtime 1; cl_capturevideo 1");
    frame(COLORS[0]); // frame 0 of the clock: nothing to write yet
    frame(COLORS[1], 0.5);
    EXPECT_THAT(frame(COLORS[2], 61), HasSubstr("your machine is too slow for this capture speed"));
    EXPECT_EQ(Cvar_VariableValue("cl_capturevideo"), 0);
    EXPECT_EQ(capture_test::Probe(game / "video/kvvideo001.avi", "v", "nb_read_frames"), "15");
}

// The saved number falls behind when the configuration could not be saved.
TEST_F(CaptureFrontEnd, ARecordingOnTheDiskIsNeverWrittenOver)
{
    game.write("video/kvvideo001.avi", "older");
    game.write("video/kvvideo002.ogv", "older");
    test::Console("cl_capturevideo_number 1; cl_capturevideo_ogg 0; cl_capturevideo 1");
    frame(COLORS[0]);
    EXPECT_THAT(finish(), HasSubstr("Finishing capture of video/kvvideo003.avi (1 frames"));
    EXPECT_TRUE(game.read("video/kvvideo001.avi") == "older");
    EXPECT_TRUE(game.read("video/kvvideo002.ogv") == "older");
    EXPECT_EQ(Cvar_VariableValue("cl_capturevideo_number"), 4);

    // At the largest number that the variable gives as an int, the numbers go on past it.
    game.write("video/kvvideo2147483647.avi", "older");
    test::Console("cl_capturevideo_number 2147483647; cl_capturevideo 1");
    frame(COLORS[0]);
    EXPECT_THAT(finish(), HasSubstr("Finishing capture of video/kvvideo2147483648.avi (1 frames"));
    EXPECT_TRUE(game.read("video/kvvideo2147483647.avi") == "older");
}

// A name longer than a file name may be keeps its number, and loses the end of the prefix in its place.
TEST_F(CaptureFrontEnd, ALongPrefixStillGivesEachRecordingItsOwnFile)
{
    const std::string prefix(121, 'a');
    test::Console("cl_capturevideo_nameformat " + prefix + "; cl_capturevideo_ogg 0");
    for (const char* number : {"001", "002"}) {
        test::Console("cl_capturevideo 1");
        frame(COLORS[0]);
        const std::string name = "video/" + prefix.substr(0, 127 - 6 - 3) + number;
        EXPECT_THAT(finish(), HasSubstr("Finishing capture of " + name + ".avi (1 frames"));
        EXPECT_TRUE(game.exists(name + ".avi")) << number;
    }
}

TEST_F(CaptureFrontEnd, AFullDiskStopsTheRecording)
{
    test::Shell("mkdir -p " + game / "video" + " && ln -s /dev/full " + game / "video/kvvideo001.avi" +
                " && ln -s /dev/full " + game / "video/kvvideo002.ogv");
    for (const char* ogg : {"0", "1"}) {
        test::Console(std::string("cl_capturevideo_ogg ") + ogg + "; cl_capturevideo 1");
        const std::string printed = frame(COLORS[0]);
        EXPECT_THAT(printed, HasSubstr("video saving failed on frame 1, out of disk space? stopping video capture."))
            << ogg;
        EXPECT_THAT(printed, HasSubstr("is incomplete")) << ogg;
        EXPECT_EQ(Cvar_VariableValue("cl_capturevideo"), 0);
        EXPECT_FALSE(SCR_CaptureVideo_Clock().active);
    }
}

TEST_F(CaptureFrontEnd, AFileThatCannotBeMadeStopsItAtOnce)
{
    game.write("video", "a file where the directory should be");
    test::Console("cl_capturevideo_ogg 0; cl_capturevideo 1");
    EXPECT_THAT(frame(COLORS[0]), HasSubstr("Unable to open video/kvvideo001.avi for writing"));
    EXPECT_EQ(Cvar_VariableValue("cl_capturevideo"), 0);
    EXPECT_FALSE(SCR_CaptureVideo_Clock().active);
    EXPECT_EQ(frame(COLORS[1]), "");
}

TEST_F(CaptureFrontEnd, SoundMixedAheadOfTheFirstPictureIsLeftOut)
{
    start({.command_line = {"-simsound"}});
    S_Init();
    S_Startup();
    ASSERT_NE(S_GetSoundRate(), 0);
    const auto sound = [](int count, int value) {
        std::vector<capture_frame_t> frames(size_t(count), capture_frame_t{value, value});
        SCR_CaptureVideo_SoundFrame(frames);
    };

    test::Console("cl_capturevideo_ogg 0; cl_capturevideo 1");
    frame(COLORS[0]);  // no picture until sound comes
    sound(300, 30000); // what the mixer has ready ahead of the clock
    frame(COLORS[1]);
    sound(1000, 1234);
    frame(COLORS[2]);
    EXPECT_THAT(finish(), HasSubstr("(2 frames, 1000 audio frames)"));
    S_Terminate();

    const std::string file = game / "video/kvvideo001.avi";
    EXPECT_TRUE(capture_test::IsNear(capture_test::DecodedPixel(file, 0), COLORS[1], 8));
    const std::vector<int16_t> samples = capture_test::DecodedSound(file);
    ASSERT_EQ(samples.size(), 2000u);
    EXPECT_EQ(samples.front(), 1234);
}

// In real time the pictures count from the start, while the sound is left out until the first picture is written:
// what comes first is silence, as long as the recording had run when the left-out sound ended.
TEST_F(CaptureFrontEnd, InRealTimeTheSoundStartsWhereThePicturesAreByThen)
{
    start({.command_line = {"-simsound"}});
    S_Init();
    S_Startup();
    const int rate = S_GetSoundRate();
    ASSERT_NE(rate, 0);
    const auto sound = [](int count, int value) {
        std::vector<capture_frame_t> frames(size_t(count), capture_frame_t{value, value});
        SCR_CaptureVideo_SoundFrame(frames);
    };

    test::Console("cl_capturevideo_ogg 0; cl_capturevideo_realtime 1; cl_capturevideo 1");
    frame(COLORS[0]);
    sound(300, 30000);
    frame(COLORS[0], 0.02); // too early for the first picture
    sound(300, 30000);      // mixed 0.02 s into the recording
    frame(COLORS[1], 0.08); // pictures 0 to 2
    sound(1000, 1234);
    frame(COLORS[2], 0.05); // picture 3
    const int silent = int(std::lround(0.02 * rate));
    EXPECT_THAT(finish(), HasSubstr(COM_Format("(4 frames, %d audio frames)", silent + 1000)));
    S_Terminate();

    const std::vector<int16_t> samples = capture_test::DecodedSound(game / "video/kvvideo001.avi");
    ASSERT_EQ(samples.size(), size_t(silent + 1000) * 2);
    EXPECT_EQ(samples[size_t(silent - 1) * 2], 0);
    EXPECT_EQ(samples[size_t(silent) * 2], 1234);
}

// Past 2^31 sample frames, twelve hours at 48 kHz, the count still comes out whole. A full disk keeps the file small;
// the sound handed on is counted all the same.
TEST_F(CaptureFrontEnd, TheClosingLineCountsTheSoundOfAVeryLongRecording)
{
    start({.command_line = {"-simsound"}});
    S_Init();
    S_Startup();
    ASSERT_NE(S_GetSoundRate(), 0);
    test::Console("cl_capturevideo_ogg 0; cl_capturevideo 1");
    frame(COLORS[0]);
    const std::vector<capture_frame_t> block(size_t{1} << 20);
    SCR_CaptureVideo_SoundFrame(block); // the lead, left out
    frame(COLORS[1]);
    std::string closing;
    {
        const test::full_disk_t disk(1 << 20);
        for (int i = 0; i < 2049; i++)
            SCR_CaptureVideo_SoundFrame(block);
        closing = finish();
    }
    S_Terminate();
    EXPECT_THAT(closing, HasSubstr("(1 frames, 2148532224 audio frames)"));
}

TEST_F(CaptureFrontEnd, WithSoundTurnedOffTheRecordingHasPicturesAndNoSound)
{
    start({.command_line = {"-simsound"}});
    S_Init();
    S_Startup();
    ASSERT_NE(S_GetSoundRate(), 0);
    test::Console("nosound 1; cl_capturevideo_ogg 0; cl_capturevideo 1");
    for (const rgb_t& color : COLORS)
        frame(color);
    EXPECT_THAT(finish(), HasSubstr("(5 frames, 0 audio frames)"));
    test::Console("nosound 0");
    S_Terminate();

    const std::string file = game / "video/kvvideo001.avi";
    EXPECT_EQ(capture_test::Probe(file, "v", "nb_read_frames"), "5");
    EXPECT_EQ(capture_test::DecodeComplaints(file), "");
}

} // namespace
