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

    // Cinematics need their renderer module, which has to be there before the window starts the modules.
    static void RegisterVideo() { [[maybe_unused]] static const bool once = (CL_Video_Init(), true); }

    struct window_t : test::renderer_test_t {
        void TestBody() override {}
        using renderer_test_t::center;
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
    RegisterVideo();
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

// A polygon kept for the next view shows what its name shows by then. A cinematic closed in between has given back
// its texture, whose record the next cinematic's texture takes: the polygon shows the grey of a name that nothing is
// linked to, not the other cinematic.
TEST_F(ClientProgramViewTest, APolygonKeptForTheNextViewShowsWhatItsNameShowsThen)
{
    RegisterVideo();
    Start(R"(
        fn Keep()
        {
            clearscene();
            polygonbegin("_dynamic/video/screen", 0);
            polygonvertex([10, 20, -20], [0, 0, 0], [1, 1, 1], 1);
            polygonvertex([10, -20, -20], [1, 0, 0], [1, 1, 1], 1);
            polygonvertex([10, -20, 20], [1, 1, 0], [1, 1, 1], 1);
            polygonvertex([10, 20, 20], [0, 1, 0], [1, 1, 1], 1);
            polygonend();
        }
        fn View()
        {
            clearscene();
            setview(VIEW_ORIGIN, [0, 0, 0]);
            setview(VIEW_ANGLES, [0, 0, 0]);
            setview(VIEW_DRAW_WORLD, 0);
            renderscene();
        }
    )");
    render_hooks.queue_script_polygons = VM_CL_AddPolygonsToMeshQueue;
    window.game.write_bytes("video/screen.kvv",
                            tools::WriteCinematic({tools::bitmap_t::Filled(16, 8, {200, 0, 0})}, 10));
    window.game.write_bytes("video/other.kvv",
                            tools::WriteCinematic({tools::bitmap_t::Filled(16, 8, {0, 200, 0})}, 10));
    clvideo_t* screen = CL_OpenVideo("video/screen.kvv", "_dynamic/video/screen", video_owner_t::programs);
    ASSERT_NE(screen, nullptr);
    CL_Video_Frame();
    EXPECT_EQ(Run("Keep"), "");
    Run("View"); // tells of the shaders that it compiles
    EXPECT_TRUE(test::IsNear(window.center(), {200, 0, 0})) << "the cinematic is drawn";

    EXPECT_EQ(Run("Keep"), "");
    render_texture_t* const closed = CL_GetDynTexture("_dynamic/video/screen");
    CL_CloseVideo(screen);
    ASSERT_NE(CL_OpenVideo("video/other.kvv", "_dynamic/video/other", video_owner_t::programs), nullptr);
    CL_Video_Frame();
    EXPECT_EQ(CL_GetDynTexture("_dynamic/video/other"), closed) << "the record is taken again";
    EXPECT_EQ(Run("View"), "");
    EXPECT_TRUE(test::IsNear(window.center(), {128, 128, 128}));
    CL_Video_Shutdown();
    render_hooks.queue_script_polygons = [] {};
}

// A see-through polygon writes no depth, whatever was drawn before it: here the clear of the view, which leaves depth
// writes on.
TEST_F(ClientProgramViewTest, ASeeThroughPolygonWritesNoDepth)
{
    Start(R"(
        fn View()
        {
            clearscene();
            setview(VIEW_ORIGIN, [0, 0, 0]);
            setview(VIEW_ANGLES, [0, 0, 0]);
            setview(VIEW_DRAW_WORLD, 0);
            polygonbegin("", 0);
            polygonvertex([10, 20, -20], [0, 0, 0], [1, 1, 1], 0.5);
            polygonvertex([10, -20, -20], [1, 0, 0], [1, 1, 1], 0.5);
            polygonvertex([10, -20, 20], [1, 1, 0], [1, 1, 1], 0.5);
            polygonvertex([10, 20, 20], [0, 1, 0], [1, 1, 1], 0.5);
            polygonend();
            renderscene();
        }
    )");
    render_hooks.queue_script_polygons = VM_CL_AddPolygonsToMeshQueue;
    Run("View");
    float depth = 0;
    glReadPixels(32, 32, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    EXPECT_TRUE(test::IsNear(window.center(), {128, 128, 128})) << "the polygon is drawn";
    EXPECT_EQ(depth, 1.0f);
    render_hooks.queue_script_polygons = [] {};
}

} // namespace
