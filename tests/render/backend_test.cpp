/*
 * Draws flat quads and walls through the renderer's mesh, texture, shader and viewport calls, and
 * judges them by pixels read back, console output and counted driver calls. A typical fixture test
 * starts the renderer, on one GL path or on several in turn, sets up state, draws and looks at a
 * few pixels. The Viewport tests need no renderer and check the projection arithmetic alone.
 * Cvars, r_refresh, the driver's entry points and the backend's cached state are shared, so the
 * order of steps inside a test matters: textures and buffers are made after start, and replaced
 * entry points are put back before the next start.
 */
#include "gl_support/flat_drawing.h"
#include "gl_support/renderer.h"
#include "models/model.h"
#include "render/backend/state.h"
#include "render/backend/texture_units.h"
#include "render/entity.h"
#include "render/frame/render_state.h"
#include "render/gl_main.h"
#include "render/modules.h"
#include "render/refresh.h"
#include "render/shaders/setup.h"
#include "render/textures/builtin.h"

using namespace test;
using testing::HasSubstr;

namespace {

class Backend : public renderer_test_t {
protected:
    // All four texels are alike, so the colour read back does not depend on texture coordinates or
    // filtering.
    static render_texture_t* Solid(color_t color, int alpha = 255)
    {
        return R_LoadTexture2D(r_renderer_texture_pool, "solid", SolidImage(2, 2, color, alpha), TEXFLAG_ALPHA);
    }

    // The array is taken by reference so that its length is deduced and all of it is uploaded: six
    // ints make 24 bytes, six uint16_t make 12.
    template <typename T, size_t Count>
    static GLuint Buffer(GLenum target, const T (&values)[Count])
    {
        return R_Mesh_CreateStaticBufferObject(target, std::as_bytes(std::span(values)), "test");
    }

    // A wall across the view, clockwise as seen from the origin.
    static void DrawWall(float distance, float left, float right)
    {
        // The view looks along x with y to the left, so the order is clockwise only while left is
        // greater than right. Passing them the other way round gives the back of the wall, which
        // the culling test uses. The height of 99 either way overfills a view that reaches 50 up
        // and down at distance 50.
        const vec3_t corners[] = {
            {distance, left, 99}, {distance, right, 99}, {distance, right, -99}, {distance, left, -99}};
        // Tests draw several walls in turn. Without the clear, a wall that is culled would leave
        // the one before it on the screen and seem to be drawn.
        GL_Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        R_SetupShader_Generic(nullptr);
        R_Mesh_VertexPointer(corners);
        R_Mesh_DrawQuads();
    }
};

TEST_F(Backend, EveryWayOfSendingAMeshDrawsTheSameTriangles)
{
    // Triangle 0 covers the upper right half of the window, triangle 1 the lower left.
    const int elements32[] = {0, 1, 2, 0, 2, 3};
    const uint16_t elements16[] = {0, 1, 2, 0, 2, 3};
    const vec4_t colors[] = {{1, 0.5, 0, 1}, {1, 0.5, 0, 1}, {1, 0.5, 0, 1}, {1, 0.5, 0, 1}};

    for (gl_path_t path : all_gl_paths) {
        start({path});
        Console("gl_vbo 1");
        const GLuint positions = Buffer(GL_ARRAY_BUFFER, screen_quad);
        // The same indices are given in both widths, each in memory and in a buffer, so that every
        // setting below finds the form it asks for.
        const mesh_elements_t elements{elements32, elements16, Buffer(GL_ELEMENT_ARRAY_BUFFER, elements32),
                                       Buffer(GL_ELEMENT_ARRAY_BUFFER, elements16)};
        // Six indices of 4 bytes and six of 2 bytes: 24 + 12 = 36.
        EXPECT_THAT(Console("gl_vbostats"), HasSubstr("2 element buffers totalling 36 bytes"));

        // The settings add up, as nothing resets them between rounds: "gl_vbo 3" still runs with
        // short elements not preferred and range drawing on. The empty string tests the state as
        // started, and the last one switches the two test modes off again.
        for (const char* settings :
             {"", "gl_mesh_prefer_short_elements 0", "gl_mesh_drawrangeelements 1", "gl_vbo 3", "gl_vbo 0",
              "gl_mesh_prefer_short_elements 1", "gl_mesh_testarrayelement 1", "gl_mesh_testmanualfeeding 1",
              "gl_mesh_testmanualfeeding 0; gl_mesh_testarrayelement 0"}) {
            Console(settings);
            BeginFlat();
            R_SetupShader_Generic(r_tex_blankgrey128);
            R_Mesh_VertexPointer({screen_quad, positions});
            R_Mesh_ColorPointer(colors);
            R_Mesh_TexCoordPointer(0, screen_quad_texcoords);
            // Starts at triangle 1 and draws one, so only the lower left half may light up. A path
            // that ignored the first triangle would colour the upper right pixel instead. The
            // colour is the grey of 128 times {1, 0.5, 0}, which is {128, 64, 0}.
            R_Mesh_Draw(0, 4, 1, 1, elements);
            EXPECT_TRUE(IsNear(pixel(8, 56), {128, 64, 0})) << path << settings;
            EXPECT_TRUE(IsNear(pixel(56, 8), {0, 0, 0})) << path << settings;
        }
    }
}

TEST_F(Backend, ParanoiaRefusesAnIndexOutsideTheRange)
{
    start();
    BeginFlat();
    R_SetupShader_Generic(nullptr);
    // Three vertices from 0 are promised, so 2 is the highest index allowed. The range in the
    // message ends at first plus count, which is why it reads 0 - 3 while refusing 3.
    EXPECT_THAT(Printed([] { R_Mesh_Draw(0, 3, 0, 2, quad_elements); }),
                HasSubstr("invalid vertex index 3 (outside range 0 - 3) in element3i array"));
    EXPECT_TRUE(IsNear(pixel(56, 8), {0, 0, 0}));
}

TEST_F(Backend, DeletedObjectsLeaveNothingInTheCache)
{
    for (gl_path_t path : all_gl_paths) {
        start({path});
        render_texture_t* red = Solid({255, 0, 0});
        ShowTexture(red);
        R_FreeTexture(red);
        // A new texture may get the freed name. If the cache still held it, binding the new one
        // would look like no change and be skipped.
        EXPECT_EQ(R_Mesh_BoundTexture(0, TEXTARGET_2D), 0u);

        // A driver may hand out the same buffer name again.
        const vec3_t nothing[4] = {};
        // All corners lie at one point, so a draw that still read this content would cover no
        // pixel.
        const GLuint first = Buffer(GL_ARRAY_BUFFER, nothing);
        R_Mesh_VertexPointer({screen_quad, first});
        R_Mesh_DestroyBufferObject(first);
        // These calls go past the backend on purpose: they bring the deleted name back to life
        // with a real quad in it, as a driver reusing names would. The backend's cache learns
        // nothing of it.
        glBindBufferARB(GL_ARRAY_BUFFER, first);
        glBufferDataARB(GL_ARRAY_BUFFER, sizeof screen_quad, screen_quad, GL_STATIC_DRAW);
        glBindBufferARB(GL_ARRAY_BUFFER, 0);

        // Same pointer and same buffer name as before the deletion. The green quad appears only if
        // the backend sets the array up anew instead of taking it as unchanged.
        R_Mesh_VertexPointer({screen_quad, first});
        R_SetupShader_Generic(Solid({0, 255, 0}));
        R_Mesh_DrawQuads();
        EXPECT_TRUE(IsNear(center(), {0, 255, 0})) << path;
    }
}

// A driver that has no room for a buffer's store says so only through its error flag, and leaves the store empty.
TEST_F(Backend, ABufferWithoutItsStoreIsNotHandedOutAndTheMeshDrawsFromMemory)
{
    start();
    Console("gl_vbo 1");
    // The replacement does nothing at all, so it raises no error flag either; what gives the
    // failure away here is the store that stayed empty.
    const auto driver = std::exchange(glBufferDataARB, [](GLenum, GLsizeiptrARB, const void*, GLenum) {});
    const GLuint refused = Buffer(GL_ARRAY_BUFFER, screen_quad);
    // Put back before anything else uploads, so that the last check of the test goes through the
    // real entry point.
    glBufferDataARB = driver;
    EXPECT_EQ(refused, 0u);
    EXPECT_THAT(Console("gl_vbostats"), HasSubstr("0 vertex buffers totalling 0 bytes"));

    BeginFlat();
    R_SetupShader_Generic(Solid({0, 255, 0}));
    // The binding carries both the array in memory and the buffer name. With the name 0 the mesh
    // is read from memory, so a caller needs no special case for a refused buffer.
    R_Mesh_VertexPointer({screen_quad, refused});
    R_Mesh_DrawQuads();
    EXPECT_TRUE(IsNear(center(), {0, 255, 0}));

    EXPECT_NE(Buffer(GL_ARRAY_BUFFER, screen_quad), 0u) << "the driver's own upload";
}

TEST_F(Backend, TwoTexturesCombineAlikeWithShadersAndCombiners)
{
    // The first texture times the colour gives 200 * 0.5 = 100 in each channel. Modulate scales
    // that by 102/255 and 204/255 to 40 and 80. Add gives 100 + 51 = 151 and 100 + 204, which
    // stops at 255. Decal mixes by the second texture's alpha of 64/255, about 0.25: red is 100 *
    // 0.75 + 51 * 0.25, about 88.
    const struct {
        GLenum mode;
        color_t expected;
    } cases[] = {{GL_MODULATE, {40, 80, 0}}, {GL_ADD, {151, 255, 100}}, {GL_DECAL, {88, 126, 75}}};

    for (gl_path_t path : {GLPATH_20, GLPATH_13}) {
        start({path});
        render_texture_t* first = R_LoadTexture2D(r_renderer_texture_pool, "", SolidImage(1, 1, {200, 200, 200}), 0);
        for (const auto& c : cases) {
            BeginFlat();
            GL_Color(0.5, 0.5, 0.5, 1);
            R_SetupShader_Generic(first, Solid(c.mode == GL_MODULATE ? color_t{102, 204, 0} : color_t{51, 204, 0}, 64),
                                  c.mode);
            R_Mesh_DrawQuads();
            EXPECT_TRUE(IsNear(center(), c.expected)) << path << " " << c.mode;
        }
    }
}

// Counts the calls that reach the driver through one entry point while it lives.
template <auto& entry>
class call_counter_t {
    using pointer_t = std::remove_reference_t<decltype(entry)>;

public:
    // One counter at a time per entry point: a second one would save the first one's wrapper as
    // the driver, and that wrapper would then call itself without end.
    call_counter_t()
    {
        // The argument of Wrap serves only to deduce the signature, so it may still be null here.
        // The count is cleared because it is static and outlives the counter before.
        driver = std::exchange(entry, Wrap(driver));
        calls = 0;
    }
    ~call_counter_t() { entry = driver; }
    // Reading also resets, so each check sees only the calls since the last one.
    static int taken() { return std::exchange(calls, 0); }

private:
    template <typename R, typename... Args>
    static pointer_t Wrap(R (*)(Args...))
    {
        // An entry point is a plain function pointer, so the lambda can capture nothing; this is
        // why the count and the saved driver are static. Each entry point has its own pair, as it
        // makes its own class from the template.
        return [](Args... args) -> R {
            calls++;
            return driver(args...);
        };
    }

    static inline int calls = 0;
    static inline pointer_t driver = nullptr;
};

TEST_F(Backend, OnlyTheTexturesThatADrawSamplesReachTheDriver)
{
    for (gl_path_t path : all_gl_paths) {
        start({path});
        render_texture_t* red = Solid({255, 0, 0});
        render_texture_t* green = Solid({0, 255, 0});
        ShowTexture(red);
        // Made after the textures are uploaded and red is shown, so that those binds are not
        // counted. It ends with the loop's body, which gives the entry point back before the next
        // start.
        const call_counter_t<glBindTexture> counter;

        // Emptying the units and binding the same texture again, as each picture of the HUD does.
        R_Mesh_ResetTextureState();
        R_SetupShader_Generic(red);
        R_Mesh_DrawQuads();
        EXPECT_EQ(counter.taken(), 0) << path;
        EXPECT_TRUE(IsNear(center(), {255, 0, 0})) << path;

        // A texture replaced before any draw.
        R_SetupShader_Generic(green);
        // Binds wait for the draw. Green is replaced before one happens, and red is what the
        // driver already has, so nothing is sent.
        R_SetupShader_Generic(red);
        R_Mesh_DrawQuads();
        EXPECT_EQ(counter.taken(), 0) << path;

        R_SetupShader_Generic(green);
        R_Mesh_DrawQuads();
        EXPECT_EQ(counter.taken(), 1) << path;
        EXPECT_TRUE(IsNear(center(), {0, 255, 0})) << path;

        // The second unit of a two-texture draw: a program that reads only the first leaves it be, but the
        // combiners would still mix in whatever is enabled there.
        R_SetupShader_Generic(green, red, GL_MODULATE);
        R_Mesh_DrawQuads();
        // Drops the binds of the two-texture draw itself; only what the change back to one texture
        // costs is of interest.
        counter.taken();
        R_Mesh_ResetTextureState();
        R_SetupShader_Generic(green);
        R_Mesh_DrawQuads();
        // Green is still on the first unit, so the one call on GLPATH_13 is for the second unit.
        EXPECT_EQ(counter.taken(), path == GLPATH_13 ? 1 : 0) << path;
        EXPECT_TRUE(IsNear(center(), {0, 255, 0})) << path;
    }
}

TEST_F(Backend, ACoordinateArraySwitchedOffAndOnBeforeADrawStaysOn)
{
    image_t halves(2, 1);
    halves.pixels = {Pixel({255, 0, 0}), Pixel({0, 255, 0})};
    for (gl_path_t path : all_gl_paths) {
        start({path});
        render_texture_t* texture = R_LoadTexture2D(r_renderer_texture_pool, "halves", halves, TEXFLAG_CLAMP);
        const auto draw = [&](bool with_coordinates) {
            R_Mesh_ResetTextureState();
            if (with_coordinates)
                R_Mesh_TexCoordPointer(0, screen_quad_texcoords);
            R_SetupShader_Generic(texture);
            R_Mesh_DrawQuads();
        };
        BeginFlat();
        // Brings the driver to a known state before the counters exist, so that the next identical
        // draw can be expected to cost nothing.
        draw(true);
        const call_counter_t<glEnableClientState> enables;
        const call_counter_t<glDisableClientState> disables;

        // The reset switches the coordinate array off and the pointer switches it on again, both
        // before the draw. Only the net change may reach the driver, and here there is none.
        draw(true);
        EXPECT_EQ(enables.taken() + disables.taken(), 0) << path;
        EXPECT_TRUE(IsNear(pixel(4, 32), {255, 0, 0})) << path;
        EXPECT_TRUE(IsNear(pixel(60, 32), {0, 255, 0})) << path;

        // Without coordinates every pixel takes the texture's colour at the current coordinate.
        draw(false);
        EXPECT_EQ(disables.taken(), 1) << path;
        // Which half's colour shows is left open; the two sides only have to agree.
        EXPECT_EQ(pixel(4, 32), pixel(60, 32)) << path;
    }
}

TEST_F(Backend, MirroredViewsKeepTheFrontsOfTriangles)
{
    start();
    // Mirroring turns the winding of every triangle round on the screen, so culling has to turn
    // with it. The third round checks that it also turns back.
    for (bool flipped : {false, true, false}) {
        Cvar_SetValueQuick(v_flipped, flipped);
        R_SetViewport(R_Viewport_InitPerspective(identity_matrix, {0, 0, 64, 64}, {1, 1}, 1, 1000));
        GL_CullFace(GL_FRONT);
        // The wall runs from y 99 to 0, the left half of the view, and so shows at x 16, or at x
        // 48 when mirrored.
        DrawWall(50, 99, 0);
        EXPECT_EQ(pixel(16, 32).r, flipped ? 0 : 255);
        EXPECT_EQ(pixel(48, 32).r, flipped ? 255 : 0);
        // With left and right exchanged this is the back of a wall, so it must be culled on both
        // halves, mirrored or not.
        DrawWall(50, 0, 99);
        EXPECT_EQ(pixel(16, 32).r + pixel(48, 32).r, 0);
    }
}

TEST_F(Backend, AnObliqueNearPlaneCutsAlongItself)
{
    start();
    for (bool flipped : {false, true}) {
        Cvar_SetValueQuick(v_flipped, flipped);
        // Keeps y > 10, which at the wall is 6.4 pixels from the middle.
        const plane_t plane{{0, 1, 0}, 10};
        // At distance 50 the half width of 32 pixels spans 50 units, so y = 10 lies 10 * 32 / 50 =
        // 6.4 pixels left of the middle, at x 25.6. Hence pixel 24 is kept and 27 is cut.
        R_SetViewport(R_Viewport_InitPerspectiveInfinite(identity_matrix, {0, 0, 64, 64}, {1, 1}, 1, &plane));
        DrawWall(50, 99, -99);
        // Undoes the mirroring, so that one set of columns serves both rounds: column 27 is read
        // at 63 - 27 = 36 when flipped.
        const auto red = [&](int x) { return pixel(flipped ? 63 - x : x, 32).r; };
        EXPECT_EQ(red(0), 255);
        EXPECT_EQ(red(24), 255);
        EXPECT_EQ(red(27), 0);
        EXPECT_EQ(red(60), 0);
    }
}

TEST(Viewport, ProjectsPointsAndRecoversTheirDistance)
{
    const matrix4x4_t camera = Matrix4x4_CreateFromOriginAnglesScale({10, 20, 30}, {0, 90, 0});
    const window_rect_t rect{100, 50, 200, 100};
    for (const render_viewport_t& viewport : {R_Viewport_InitPerspective(camera, rect, {1, 0.5}, 4, 4096),
                                              R_Viewport_InitPerspectiveInfinite(camera, rect, {1, 0.5}, 4)}) {
        // 100 ahead, 50 to the right and 25 up.
        const vec4_t screen = R_Viewport_TransformToScreen(viewport, {60, 120, 55, 1});
        // Sideways 50 / 100 is half of the half width: 200 + 0.5 * 100 = 250. Upwards 25 / (100 *
        // 0.5) is again a half, and y grows downwards: 100 - 0.5 * 50 = 75.
        EXPECT_NEAR(screen.x, 250, 0.01);
        EXPECT_NEAR(screen.y, 75, 0.01);
        // The two terms of screen_to_depth turn a window depth back into a distance. It is
        // negative because what lies ahead has negative z in eye space.
        EXPECT_NEAR(viewport.screen_to_depth.y / (screen.z + viewport.screen_to_depth.x), -100, 0.01);
    }
}

// What a water plane's views keep: the near clip is the plane, and all that lies beyond it up to the far plane stays in
// the depth range, with or without perspective.
TEST(Viewport, ANearPlaneClipsAlongItselfInEveryKindOfView)
{
    const window_rect_t rect{0, 0, 64, 64};
    const struct {
        plane_t plane;
        vec3_t kept, cut, far;
    } planes[] = {
        {{{1, 0, 0}, 100}, {101, 0, 0}, {99, 0, 0}, {990, 20, -20}},
        {{{0, 1, 0}, 10}, {50, 11, 0}, {50, 9, 0}, {990, 20, -20}},
    };
    // The kept and cut points lie one unit either side of the plane, the first plane facing the
    // viewer and the second running along the view. The far point is just short of the far
    // distance of 1000, where a near plane tilted carelessly would push the depth past 1.
    for (const auto& c : planes) {
        for (const render_viewport_t& viewport :
             {R_Viewport_InitPerspective(identity_matrix, rect, {1, 1}, 1, 1000, &c.plane),
              R_Viewport_InitPerspectiveInfinite(identity_matrix, rect, {1, 1}, 1, &c.plane),
              R_Viewport_InitOrthoView(identity_matrix, rect, {50, 50}, 1, 1000, &c.plane)}) {
            // The transform does not clamp, so a point on the wrong side of the near clip shows as
            // a depth below 0.
            const auto depth = [&](const vec3_t& point) {
                return R_Viewport_TransformToScreen(viewport, Vec4(point, 1)).z;
            };
            EXPECT_GE(depth(c.kept), 0) << viewport.kind << " " << c.plane.normal.x;
            EXPECT_LT(depth(c.cut), 0) << viewport.kind << " " << c.plane.normal.x;
            EXPECT_GE(depth(c.far), 0) << viewport.kind << " " << c.plane.normal.x;
            EXPECT_LE(depth(c.far), 1) << viewport.kind << " " << c.plane.normal.x;
        }
    }
}

TEST(Viewport, SideViewsLookAlongTheirAxes)
{
    for (int side = 0; side < 6; side++) {
        vec4_t point{0, 0, 0, 1};
        // Sides go in pairs by axis, the even one positive and the odd one negative: side 3 looks
        // along -y, so its point is {0, -10, 0}.
        point[side / 2] = side % 2 ? -10 : 10;
        const vec4_t cube =
            R_Viewport_TransformToScreen(R_Viewport_InitCubeSideView(identity_matrix, side, 64, nullptr, 1, 99), point);
        EXPECT_EQ(vec3_t({cube.x, cube.y, cube.w}), vec3_t({32, 32, 10})) << side;
        const vec4_t atlas = R_Viewport_TransformToScreen(
            R_Viewport_InitRectSideView(identity_matrix, side, 64, 4, nullptr, 1, 99), point);
        // The atlas has two columns for the sign and three rows for the axis, each cell 64 wide:
        // the middle of side 3 is at 32 + 64 = 96 both ways. The w of 10 is the distance along the
        // side's axis.
        EXPECT_EQ(vec3_t({atlas.x, atlas.y, atlas.w}), vec3_t({32 + side % 2 * 64.0f, 32 + side / 2 * 64.0f, 10}))
            << side;
    }
}

TEST_F(Backend, AnOrthographicViewLooksAlongItsForwardAxis)
{
    start();
    render_view_t& view = r_refresh.view;
    view.matrix = Matrix4x4_CreateFromOriginAnglesScale({10, 20, 30}, {0, 90, 0});
    view.use_perspective = view.use_clip_plane = false;
    view.ortho_x = 50;
    view.ortho_y = 25;
    R_View_SetupViewport(false);
    // 100 and 200 ahead, each 25 to the right and 12.5 up: three quarters of the way across, a quarter of the way down.
    const vec4_t near = R_Viewport_TransformToScreen(view.viewport, {35, 120, 42.5, 1});
    const vec4_t far = R_Viewport_TransformToScreen(view.viewport, {35, 220, 42.5, 1});
    const vec4_t behind = R_Viewport_TransformToScreen(view.viewport, {35, 10, 42.5, 1});
    // Both points must land on the same spot, since without perspective distance does not pull
    // them towards the middle: 25 of 50 to the right is 0.75 of the width, 12.5 of 25 up is 0.25
    // of the height.
    for (const vec4_t& screen : {near, far}) {
        EXPECT_NEAR(screen.x, vid.width * 0.75, 0.01);
        EXPECT_NEAR(screen.y, vid.height * 0.25, 0.01);
    }
    EXPECT_LT(near.z, far.z);
    EXPECT_LT(behind.z, 0) << "what is behind the eye is clipped";
}

TEST_F(Backend, DrawsWithEachDriverFeatureSwitchedOff)
{
    for (const char* option : {"-safe", "-nomtex", "-nocombine", "-nocubemap", "-novbo", "-nofbo", "-notexture3d",
                               "-nodrawrangeelements", "-notexturenonpoweroftwo", "-noshaderobjects"}) {
        // Set before the start, so that range drawing and anisotropy are asked for even in the
        // rounds where the driver feature is switched off.
        Console("gl_mesh_drawrangeelements 1; gl_texture_anisotropy 4");
        start({.command_line = {option}});
        R_Textures_Frame();
        // Neither 5 nor 3 is a power of two, so this also covers drivers without such sizes. The
        // single colour survives any rescaling and mipmapping.
        ShowTexture(R_LoadTexture2D(r_renderer_texture_pool, "odd", SolidImage(5, 3, {10, 90, 200}), TEXFLAG_MIPMAP));
        EXPECT_TRUE(IsNear(center(), {10, 90, 200})) << option;
    }
}

TEST_F(Backend, ARestartGivesTheSamePictureAndLeavesNoTextureBehind)
{
    const auto live_textures = [] {
        int count = 0;
        // Looks only at names 1 to 999 and counts those that are textures at the moment, so two
        // counts can be compared but neither is a full total.
        for (GLuint name = 1; name < 1000; name++)
            count += glIsTexture(name);
        return count;
    };
    for (gl_path_t path : all_gl_paths) {
        start({path});
        ShowTexture(r_tex_notexture);
        const image_t before = screen();
        EXPECT_TRUE(IsNear(before.at(16, 16), {64, 64, 64}));
        const int textures = live_textures();
        // Left over on purpose after the count was taken: a restart that kept this texture would
        // make the second count higher, and one that kept the one-pixel scissor would spoil the
        // second picture.
        Solid({1, 2, 3});
        GL_ScissorTest(true);
        GL_Scissor(0, 0, 1, 1);

        EXPECT_EQ(Console("r_restart").find("already active"), std::string::npos);
        ShowTexture(r_tex_notexture);
        EXPECT_EQ(screen().pixels, before.pixels) << path;
        EXPECT_EQ(live_textures(), textures);
    }
}

TEST_F(Backend, ModulesStartInOrderAndStopInReverse)
{
    // Static because the callbacks are lambdas without captures.
    static std::string calls;
    R_RegisterModule(
        "first", [] { calls += "+1"; }, [] { calls += "-1"; }, [] { calls += "m1"; });
    R_RegisterModule(
        "second", [] { calls += "+2"; }, [] { calls += "-2"; });
    EXPECT_THAT(Printed([] { R_RegisterModule("first", nullptr, nullptr); }), HasSubstr("registered twice"));

    // Before the start no module is active, so this adds no "m1" to the record.
    R_Modules_NewMap();
    start();
    EXPECT_THAT(Printed(R_StartModules), HasSubstr("\"second\" already active"));
    R_Modules_NewMap();
    stop();
    R_ShutdownModules();
    // The refused second start leaves no mark, the one "m1" comes from the new map while running,
    // and "second" has no such callback. Stopping and then shutting down must still stop each
    // module only once.
    EXPECT_EQ(calls, "+1+2m1-2-1");
}

TEST_F(Backend, AnEntityFileReplacesTheMapsWorldspawnKeys)
{
    start();
    model_t world;
    world.name = "maps/a.bsp";
    world.brush.entity_text = "{ fog_density 1 }";
    r_refresh.client.world_model = &world;

    R_Modules_NewMap();
    EXPECT_EQ(r_refresh.fog_density, 1);
    // The file's name is the world model's with .ent in place of .bsp; it is looked for anew at
    // each new map.
    game.write("maps/a.ent", "{ fog_density 2 }");
    R_Modules_NewMap();
    EXPECT_EQ(r_refresh.fog_density, 2);
}

TEST_F(Backend, TheMenuSceneLeavesTheClientsAloneAndBothAreBounded)
{
    start();
    render_entity_t* kept = r_refresh.scene.add_temp_entity();
    // Room for two entities in all, of which one may be temporary.
    R_GetScene(RST_MENU).allocate(r_refresh.client.level_pool, 2, 1);
    R_SelectScene(RST_MENU);
    EXPECT_NE(r_refresh.scene.add_temp_entity(), nullptr);
    // Refused by the limit on temporary entities while one place for an entity is still free,
    // which the next call takes. A temporary entity uses up a place of both kinds.
    EXPECT_EQ(r_refresh.scene.add_temp_entity(), nullptr);
    EXPECT_TRUE(r_refresh.scene.add_entity(*kept));
    EXPECT_FALSE(r_refresh.scene.add_entity(*kept));

    R_SelectScene(RST_CLIENT);
    EXPECT_THAT(r_refresh.scene.entities(), testing::ElementsAre(kept));
    // Switching back stored the menu's scene with its two entities, the temporary one and the
    // shared one.
    EXPECT_EQ(R_GetScene(RST_MENU).entity_count, 2);
    // The scenes outlive the test, so the menu's is emptied of its entities and of the room
    // allocated above.
    R_GetScene(RST_MENU) = {};
}

} // namespace
