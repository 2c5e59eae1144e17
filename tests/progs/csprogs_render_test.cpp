// The client-side program's views, rendered on real OpenGL.
#include "client/cinematic/player.h"
#include "core/host_state.h"
#include "gl_support/renderer.h"
#include "progs/csprogs_fixture.h"
#include "render/draw/draw.h"
#include "render/hooks.h"
#include "render/textures/builtin.h"
#include "render/textures/dynamic.h"
#include "writers/media.h"

using testing::HasSubstr;
using testing::Not;

namespace {

class ClientProgramViewTest : public ClientProgramTest {
protected:
    // The window's start mounts a game directory of its own, where the program has to be.
    void Start(const std::string& source)
    {
        window.start();
        const std::vector<uint8_t> program = CompileClientProgram(source);
        window.game.write_bytes("csprogs.dat", program);
        Stuff(COM_Format("cszc_progsize %zu\n", program.size()));
        Stuff(COM_Format("cszc_progcrc %i\n", CRC_Block(program)));
        ASSERT_EQ(ClientProgramTest::Start(), "");
    }

    struct window_t : test::renderer_test_t {
        void TestBody() override {}
        using renderer_test_t::game;
        using renderer_test_t::start;
    } window;
};

// Each view rendered counts against the run's limit of statements as much as the smallest view takes: a loop of
// renders is stopped within a second, where it would hold the frame for hours within the limit of jumps.
TEST_F(ClientProgramViewTest, RenderedViewsCountAgainstTheLimitOfStatements)
{
    Start(R"(
        fn Loop()
        {
            for var i = 0; i < 10000; i++ { clearscene(); renderscene(); }
            print("done\n");
        }
    )");
    EXPECT_THAT(Run("Loop"), HasSubstr("runaway loop counter hit limit of 500000000 statements"));
}

// A view of negative size shows nothing, over the scene and in the 2D drawing after it, and GL is asked for no
// viewport that it refuses: the window's check fails the test on any GL error.
TEST_F(ClientProgramViewTest, AViewOfNegativeSizeIsOneOfNoSize)
{
    Start(R"(
        fn Draw()
        {
            clearscene();
            setview(VIEW_SIZE, [-5, -7, 0]);
            renderscene();
            drawfill([0, 0, 0], [10, 10, 0], [1, 1, 1], 1, 0);
            setview(VIEW_SIZE, [-50, 70, 0]);
            drawfill([0, 0, 0], [10, 10, 0], [1, 1, 1], 1, 0);
        }
    )");
    EXPECT_THAT(Run("Draw"), Not(HasSubstr("GL_INVALID")));
    Draw_Finish();
}

// A program that shows a cinematic only on its polygons is looking at it: it does not fall asleep, into the grey of a
// name that nothing is linked to.
TEST_F(ClientProgramViewTest, APolygonKeepsTheCinematicThatItShowsAwake)
{
    [[maybe_unused]] static const bool once = (CL_Video_Init(), true); // before the renderer starts its modules
    Start(R"(
        fn Draw()
        {
            polygonbegin("_dynamic/video/screen", 0);
            polygonvertex([0, 0, 0], [0, 0, 0], [1, 1, 1], 1);
            polygonvertex([1, 0, 0], [1, 0, 0], [1, 1, 1], 1);
            polygonvertex([1, 1, 0], [1, 1, 0], [1, 1, 1], 1);
            polygonend();
        }
    )");
    render_hooks.dynamic_texture_drawn = CL_Video_NoteDrawn;
    const std::vector frames(40, tools::bitmap_t::Filled(16, 8, {200, 0, 0}));
    window.game.write_bytes("video/screen.kvv", tools::WriteCinematic(frames, 10));
    clvideo_t* video = CL_OpenVideo("video/screen.kvv", "_dynamic/video/screen", video_owner_t::programs);
    ASSERT_NE(video, nullptr);
    CL_SetVideoState(video, cinematic_state_t::loop);
    for (int i = 0; i < 30; i++) {
        EXPECT_EQ(Run("Draw"), "");
        host_realtime += 0.1;
        CL_Video_Frame();
    }
    EXPECT_NE(CL_GetDynTexture("_dynamic/video/screen"), r_tex_blankgrey128);
    CL_Video_Shutdown();
    render_hooks.dynamic_texture_drawn = [](std::string_view) {};
}

} // namespace
