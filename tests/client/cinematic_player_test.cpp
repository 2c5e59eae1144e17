#include "client/cinematic/player.h"

#include "audio/channels.h"
#include "audio/sfx.h"
#include "audio/sound.h"
#include "client/keys/keys.h"
#include "core/host_state.h"
#include "gl_support/flat_drawing.h"
#include "gl_support/renderer.h"
#include "platform/keys.h"
#include "render/draw/draw.h"
#include "render/draw/picture.h"
#include "render/hooks.h"
#include "render/modules.h"
#include "render/surfaces/current_texture.h"
#include "render/surfaces/entity_setup.h"
#include "render/textures/builtin.h"
#include "render/textures/dynamic.h"
#include "render/textures/skin_frame.h"
#include "render/textures/texture.h"
#include "support/console.h"
#include "writers/media.h"

#include <functional>

namespace {

using testing::HasSubstr;
using enum cinematic_state_t;

constexpr test::color_t RED{200, 0, 0}, GREEN{0, 200, 0}, BLUE{0, 0, 200};

tools::bitmap_t Solid(test::color_t color)
{
    return tools::bitmap_t::Filled(16, 8, {uint8_t(color.r), uint8_t(color.g), uint8_t(color.b)});
}

// At ten frames a second: red, green, blue.
class CinematicPlayer : public test::renderer_test_t {
protected:
    CinematicPlayer()
    {
        [[maybe_unused]] static const bool once = (CL_Video_Init(), true);
        host_realtime = 100;
    }
    ~CinematicPlayer() override { CL_Video_Shutdown(); }

    void SetUp() override
    {
        start();
        game.write_bytes("video/clip.kvv", tools::WriteCinematic({Solid(RED), Solid(GREEN), Solid(BLUE)}, 10));
    }

    // A frame of the host: time passes, and the cinematics decode what is due.
    void pass(double seconds)
    {
        host_realtime += seconds;
        CL_Video_Frame();
    }

    // What the texture of that name shows.
    bgra_t shown(std::string_view name)
    {
        test::ShowTexture(CL_GetDynTexture(name));
        return center();
    }
};

TEST_F(CinematicPlayer, PlaysOnATextureFromItsFirstFrameAndLoops)
{
    clvideo_t* video = CL_OpenVideo("video/clip.kvv", "_dynamic/video/clip", video_owner_t::programs);
    ASSERT_NE(video, nullptr);
    pass(0.01);
    EXPECT_TRUE(test::IsNear(shown("_dynamic/video/clip"), RED)); // held at the first frame
    pass(1);
    EXPECT_TRUE(test::IsNear(shown("_dynamic/video/clip"), RED));

    CL_SetVideoState(video, loop);
    const struct {
        double seconds;
        test::color_t color;
    } steps[] = {{0.01, RED}, {0.1, GREEN}, {0.1, BLUE},
                 {0.1, BLUE}, {0.01, RED},  {0.1, GREEN}}; // the end costs a frame
    for (const auto& step : steps) {
        CL_GetVideoByName("_dynamic/video/clip");
        pass(step.seconds);
        EXPECT_TRUE(test::IsNear(shown("_dynamic/video/clip"), step.color)) << host_realtime;
    }
}

TEST_F(CinematicPlayer, AFrameThatRunsIntoTheEndShowsWhatItDecoded)
{
    clvideo_t* video = CL_OpenVideo("video/clip.kvv", "_dynamic/video/clip", video_owner_t::programs);
    CL_SetVideoState(video, loop);
    pass(0.01);
    EXPECT_TRUE(test::IsNear(shown("_dynamic/video/clip"), RED));
    pass(0.35); // green, blue, then the end
    EXPECT_TRUE(test::IsNear(shown("_dynamic/video/clip"), BLUE));
    EXPECT_EQ(CL_GetVideoState(video), loop);
}

TEST_F(CinematicPlayer, ForgottenOnesSleepAndWakeWhereTheyWere)
{
    // Woken, each shows at once the frame it had reached, or its first frame if it starts over.
    const struct {
        cinematic_state_t state;
        test::color_t woken;
    } cases[] = {{loop, GREEN}, {paused, GREEN}, {reset_on_wakeup, RED}, {first_frame, RED}};
    for (const auto& c : cases) {
        clvideo_t* video = CL_OpenVideo("video/clip.kvv", "_dynamic/video/clip", video_owner_t::programs);
        CL_SetVideoState(video, loop);
        pass(0.01);
        pass(0.1); // green
        CL_SetVideoState(video, c.state);
        pass(2.5);
        EXPECT_FALSE(test::IsNear(shown("_dynamic/video/clip"), GREEN)) << "still awake in state " << int(c.state);

        ASSERT_EQ(CL_GetVideoByName("_dynamic/video/clip"), video);
        pass(0.01);
        EXPECT_TRUE(test::IsNear(shown("_dynamic/video/clip"), c.woken)) << int(c.state);
        CL_CloseVideo(video);
    }
}

TEST_F(CinematicPlayer, WokenItPlaysOnFromTheFrameItHadReached)
{
    // It went on playing in the two seconds before it slept: its clock must not go back to its last use.
    std::vector<tools::bitmap_t> frames;
    for (int i = 0; i < 60; i++)
        frames.push_back(Solid({10 + 4 * i, 0, 0}));
    game.write_bytes("video/long.kvv", tools::WriteCinematic(frames, 10));
    clvideo_t* video = CL_OpenVideo("video/long.kvv", "_dynamic/video/long", video_owner_t::programs);
    CL_SetVideoState(video, loop);
    pass(0.05);
    for (int i = 0; i < 19; i++) // to frame 19
        pass(0.1);
    pass(0.1); // two seconds since its last use: asleep
    EXPECT_FALSE(test::IsNear(shown("_dynamic/video/long"), {10 + 4 * 19, 0, 0}));
    pass(1);
    ASSERT_EQ(CL_GetVideoByName("_dynamic/video/long"), video);
    EXPECT_TRUE(test::IsNear(shown("_dynamic/video/long"), {10 + 4 * 19, 0, 0}));
    for (int i = 0; i < 5; i++) {
        CL_GetVideoByName("_dynamic/video/long");
        pass(0.11);
    }
    EXPECT_TRUE(test::IsNear(shown("_dynamic/video/long"), {10 + 4 * 24, 0, 0}));
    CL_CloseVideo(video);
}

TEST_F(CinematicPlayer, ADrawnOneStaysAwakeOrWakes)
{
    // A program that only draws it, as a picture of its name or on a surface of a level, is looking at it.
    render_hooks.dynamic_texture_drawn = CL_Video_NoteDrawn;
    game.write_bytes("video/long.kvv", tools::WriteCinematic(std::vector(60, Solid(RED)), 10));
    texture_t surface;
    surface.base_material_flags = MATERIAL_WALL;
    surface.set_skin_frame(R_SkinFrame_LoadFromFiles("_dynamic/video/clip", 0, false));
    const struct {
        const char* shown_as;
        std::function<void()> draw;
    } cases[] = {
        {"picture",
         [] {
             test::BeginFlat();
             Draw_Pic(Draw_CachePic("_dynamic/video/clip", 0), {0, 0}, {1, 1});
             Draw_Finish();
         }},
        {"surface",
         [&] {
             R_Surf_SetCustomEntity({});
             const render_texture_t* shown = R_GetCurrentTexture(&surface)->base_texture;
             EXPECT_EQ(shown, CL_GetDynTexture("_dynamic/video/clip"));
         }},
    };
    for (const auto& c : cases) {
        clvideo_t* video = CL_OpenVideo("video/long.kvv", "_dynamic/video/clip", video_owner_t::programs);
        CL_SetVideoState(video, loop);
        for (int i = 0; i < 30; i++) {
            c.draw();
            pass(0.1);
        }
        EXPECT_NE(CL_GetDynTexture("_dynamic/video/clip"), r_tex_blankgrey128) << c.shown_as; // the placeholder
        pass(2.5);
        ASSERT_EQ(CL_GetDynTexture("_dynamic/video/clip"), r_tex_blankgrey128) << c.shown_as;
        c.draw(); // wakes it
        EXPECT_NE(CL_GetDynTexture("_dynamic/video/clip"), r_tex_blankgrey128) << c.shown_as;
        CL_CloseVideo(video);
    }
    render_hooks.dynamic_texture_drawn = [](std::string_view) {};
}

TEST_F(CinematicPlayer, AFileReplacedByALargerOneIsShownAtItsOwnSize)
{
    // It starts over from the file as it is now: a picture the size of the old one would not hold the new one.
    clvideo_t* video = CL_OpenVideo("video/clip.kvv", "_dynamic/video/clip", video_owner_t::programs);
    CL_SetVideoState(video, loop);
    pass(0.01);
    game.write_bytes("video/clip.kvv",
                     tools::WriteCinematic({tools::bitmap_t::Filled(64, 48, {0, 0, 200}), Solid(GREEN)}, 10));
    for (int i = 0; i < 4; i++) {
        CL_GetVideoByName("_dynamic/video/clip");
        pass(0.1); // green, blue, the end and the new file's first frame
    }
    EXPECT_TRUE(test::IsNear(shown("_dynamic/video/clip"), BLUE));
    EXPECT_EQ(R_TextureWidth(CL_GetDynTexture("_dynamic/video/clip")), 64);
    EXPECT_EQ(R_TextureHeight(CL_GetDynTexture("_dynamic/video/clip")), 48);
    CL_CloseVideo(video);
}

TEST_F(CinematicPlayer, ASlotClosedWhileAsleepIsWholeAgainWhenReused)
{
    clvideo_t* video = CL_OpenVideo("video/clip.kvv", "_dynamic/video/clip", video_owner_t::programs);
    pass(2.5);
    CL_CloseVideo(video);
    ASSERT_EQ(CL_OpenVideo("video/clip.kvv", "_dynamic/video/again", video_owner_t::programs), video);
    pass(0.01);
    EXPECT_TRUE(test::IsNear(shown("_dynamic/video/again"), RED));
}

TEST_F(CinematicPlayer, OpeningANameThatIsOpenReplacesItsCinematic)
{
    // Every use by name must reach the cinematic that the name shows.
    ASSERT_NE(CL_OpenVideo("video/clip.kvv", "_dynamic/video/clip", video_owner_t::programs), nullptr);
    game.write_bytes("video/other.kvv", tools::WriteCinematic({Solid(BLUE), Solid(GREEN)}, 10));
    clvideo_t* video = CL_OpenVideo("video/other.kvv", "_dynamic/video/clip", video_owner_t::programs);
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(CL_GetVideoByName("_dynamic/video/clip"), video);
    CL_SetVideoState(CL_GetVideoByName("_dynamic/video/clip"), loop);
    pass(0.01);
    EXPECT_TRUE(test::IsNear(shown("_dynamic/video/clip"), BLUE));
    pass(0.1);
    EXPECT_TRUE(test::IsNear(shown("_dynamic/video/clip"), GREEN));
    CL_CloseVideo(CL_GetVideoByName("_dynamic/video/clip"));
    EXPECT_EQ(CL_GetVideoByName("_dynamic/video/clip"), nullptr);
}

TEST_F(CinematicPlayer, PausedShowsOneFrameUntilItPlaysOn)
{
    // Long enough that a clock that ran on while paused would show a later frame, not run into the end.
    std::vector<tools::bitmap_t> frames;
    for (int i = 0; i < 20; i++)
        frames.push_back(Solid({10 + 10 * i, 0, 0}));
    game.write_bytes("video/long.kvv", tools::WriteCinematic(frames, 10));
    clvideo_t* video = CL_OpenVideo("video/long.kvv", "_dynamic/video/clip", video_owner_t::programs);
    CL_SetVideoState(video, loop);
    pass(0.01);
    pass(0.1);
    CL_SetVideoState(video, paused);
    for (int i = 0; i < 5; i++) {
        CL_GetVideoByName("_dynamic/video/clip");
        pass(0.1);
        EXPECT_TRUE(test::IsNear(shown("_dynamic/video/clip"), {20, 0, 0}));
    }
    CL_SetVideoState(video, loop);
    pass(0.15);
    EXPECT_TRUE(test::IsNear(shown("_dynamic/video/clip"), {30, 0, 0}));
}

TEST_F(CinematicPlayer, WokenAtItsFirstFrameShowsIt)
{
    clvideo_t* video = CL_OpenVideo("video/clip.kvv", "_dynamic/video/clip", video_owner_t::programs);
    CL_SetVideoState(video, loop);
    pass(0.01);
    CL_SetVideoState(video, paused);
    pass(2.5);
    ASSERT_EQ(CL_GetVideoByName("_dynamic/video/clip"), video);
    pass(0.01);
    EXPECT_TRUE(test::IsNear(shown("_dynamic/video/clip"), RED));
    CL_CloseVideo(video);
}

TEST_F(CinematicPlayer, FramesPassedOverAtAnyRateCostWhatTheyHold)
{
    // The largest picture at the highest rate, then a hundred thousand frames that keep every block: each host frame
    // passes over tens of thousands of them, and must neither write out nor walk the blocks of each.
    tools::bytes_t file = tools::WriteCinematic({tools::bitmap_t::Filled(4096, 4096, {200, 0, 0})}, 65535);
    for (int i = 0; i < 100000; i++)
        file.insert(file.end(), {'V', 'I', 'D', '0', 0, 0, 0, 0});
    game.write_bytes("video/fast.kvv", file);
    clvideo_t* video = CL_OpenVideo("video/fast.kvv", "_dynamic/video/fast", video_owner_t::programs);
    ASSERT_NE(video, nullptr);
    CL_SetVideoState(video, loop);
    for (int second = 0; second < 8; second++) { // it runs into the end and starts over again and again
        CL_GetVideoByName("_dynamic/video/fast");
        pass(1);
        EXPECT_TRUE(test::IsNear(shown("_dynamic/video/fast"), RED)) << host_realtime;
    }
    EXPECT_EQ(CL_GetVideoState(video), loop);
}

TEST_F(CinematicPlayer, RefusesBadNamesAndMoreThanSixtyFour)
{
    EXPECT_EQ(CL_OpenVideo("video/clip.kvv", "video/foo", video_owner_t::programs), nullptr);
    // A name longer than a slot holds could never be looked up, nor closed.
    const std::string long_name = "_dynamic/video/" + std::string(113, 'a');
    EXPECT_NE(CL_OpenVideo("video/clip.kvv", long_name.substr(0, 127), video_owner_t::programs), nullptr);
    EXPECT_EQ(CL_OpenVideo("video/clip.kvv", long_name, video_owner_t::programs), nullptr);
    CL_Video_PurgeOwner(video_owner_t::programs);
    EXPECT_EQ(CL_GetVideoState(CL_GetVideoByName("_dynamic/video/none")), unused);
    EXPECT_THAT(test::Printed([] { CL_OpenVideo("video/missing.kvv", "_dynamic/video/x", video_owner_t::programs); }),
                HasSubstr("unable to open \"video/missing.kvv\", error: unable to open file"));

    for (int i = 0; i < 64; i++) {
        ASSERT_NE(CL_OpenVideo("video/clip.kvv", COM_Format("_dynamic/video/%d", i), video_owner_t::programs), nullptr);
    }
    EXPECT_THAT(test::Printed([] { CL_OpenVideo("video/clip.kvv", "_dynamic/video/65", video_owner_t::programs); }),
                HasSubstr("CL_OpenVideo: unable to open video \"video/clip.kvv\" - video limit reached"));
    CL_Video_PurgeOwner(video_owner_t::programs);
    EXPECT_NE(CL_OpenVideo("video/clip.kvv", "_dynamic/video/65", video_owner_t::programs), nullptr);
}

class FullscreenCinematic : public CinematicPlayer {
protected:
    // The screen as the composition leaves it.
    bgra_t drawn()
    {
        test::BeginFlat();
        CL_DrawVideo();
        Draw_Finish();
        return center();
    }
};

TEST_F(FullscreenCinematic, FillsTheScreenAndEndsWithItsFile)
{
    test::Console("playvideo clip");
    EXPECT_TRUE(fullscreen_video_playing);
    pass(0.01);
    EXPECT_TRUE(test::IsNear(drawn(), RED));
    pass(0.1);
    EXPECT_TRUE(test::IsNear(drawn(), GREEN));
    pass(0.1);
    pass(0.1); // past the last frame: closed in this same frame
    EXPECT_FALSE(fullscreen_video_playing);
    EXPECT_TRUE(test::IsNear(drawn(), {0, 0, 0}));
}

// Started from the start-up scripts, it is opened long before the first frame of the host: the time until then, in
// which the window opens and the menu loads, is not time played.
TEST_F(FullscreenCinematic, StartedBeforeTheFirstFrameBeginsWithIt)
{
    CL_VideoStart("video/clip.kvv");
    pass(2);
    EXPECT_TRUE(fullscreen_video_playing);
    EXPECT_TRUE(test::IsNear(drawn(), RED));
    pass(0.15);
    EXPECT_TRUE(test::IsNear(drawn(), GREEN));
}

// The sound output that opens with the window plays nothing started before the end of the first frame after it, and
// that frame, which compiles the shaders, may take a good part of a second to draw: the clock waits at frame 0 with the
// sound, or the picture would run ahead of the sound by all of that frame.
TEST_F(FullscreenCinematic, StartedBeforeTheSoundOutputPlaysWaitsForIt)
{
    start({.command_line = {"-simsound"}});
    S_Init();
    S_Startup();
    game.write_bytes("video/clip.wav", tools::WriteWAV(tools::SineTone(440, 1)));
    const auto sounding = [] {
        return std::any_of(channels.begin(), channels.begin() + total_channels, [](const snd_channel_t& channel) {
            return channel.sound && channel.sound->name == "video/clip.wav";
        });
    };

    CL_VideoStart("video/clip.kvv");
    pass(0.01); // the first frame, at whose end the output plays
    EXPECT_TRUE(test::IsNear(drawn(), RED));
    EXPECT_FALSE(sounding());
    S_Update(Matrix4x4_CreateTranslate({}), false);
    pass(0.4); // which took this long
    EXPECT_TRUE(fullscreen_video_playing);
    EXPECT_TRUE(test::IsNear(drawn(), RED));
    EXPECT_TRUE(sounding());
    pass(0.15);
    EXPECT_TRUE(test::IsNear(drawn(), GREEN));
    S_Terminate();
}

TEST_F(FullscreenCinematic, StopsWhenEnterEscapeOrSpaceIsReleased)
{
    // Also a stroke before its first frame, of a key that was not down when it began.
    for (const bool frame_first : {true, false}) {
        for (const int key : {K_ENTER, K_ESCAPE, K_SPACE}) {
            CL_VideoStart("video/clip.kvv");
            if (frame_first)
                pass(0.01);
            CL_Video_KeyEvent(key, 0, true);
            CL_Video_KeyEvent('a', 'a', false);
            EXPECT_TRUE(fullscreen_video_playing) << key << " " << frame_first;
            CL_Video_KeyEvent(key, 0, false);
            EXPECT_FALSE(fullscreen_video_playing) << key << " " << frame_first;
        }
    }
}

// Started by the press of one of those keys, from a menu, a binding or the console, it is not stopped by that key's
// release, nor by a release after the key was held on into it; the next stroke of the key that reaches it stops it.
TEST_F(FullscreenCinematic, AKeyPressedBeforeItBeganDoesNotStopIt)
{
    enum class start_t { tapped, held_on, from_console };
    key_dest = key_game;
    for (const int key : {K_ENTER, K_ESCAPE, K_SPACE}) {
        for (const start_t start : {start_t::tapped, start_t::held_on, start_t::from_console}) {
            const std::string label = std::to_string(key) + " " + std::to_string(int(start));
            con_open_flags = start == start_t::from_console ? CON_OPEN_USER : 0;
            Key_Event(key, 0, true);
            CL_VideoStart("video/clip.kvv");
            pass(0.01);
            if (start == start_t::held_on)
                Key_Event(key, 0, true);
            Key_Event(key, 0, false);
            con_open_flags = 0;
            pass(0.01);
            EXPECT_TRUE(fullscreen_video_playing) << label;
            Key_Event(key, 0, true);
            Key_Event(key, 0, false);
            EXPECT_FALSE(fullscreen_video_playing) << label;
        }
    }
}

TEST_F(FullscreenCinematic, AFileThatCannotBeOpenedAgainEndsIt)
{
    CL_VideoStart("video/clip.kvv");
    pass(0.01);
    game.write("video/clip.kvv", "gone");
    pass(0.3);
    EXPECT_FALSE(fullscreen_video_playing);
    EXPECT_EQ(CL_GetVideoByName("_dynamic/video/clip.kvv"), nullptr);
    EXPECT_EQ(CL_GetDynTexture("_dynamic/video/clip.kvv"), CL_GetDynTexture("_dynamic/video/unlinked"));
}

} // namespace

namespace {

TEST_F(CinematicPlayer, KeepsItsPictureThroughARendererRestart)
{
    ASSERT_NE(CL_OpenVideo("video/clip.kvv", "_dynamic/video/clip", video_owner_t::programs), nullptr);
    pass(0.01); // the first frame, which it then holds
    R_ShutdownModules();
    R_StartModules();
    EXPECT_TRUE(test::IsNear(shown("_dynamic/video/clip"), RED));
}

} // namespace
