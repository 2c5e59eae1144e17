/*
 * Runs the real renderer for tests: process-wide set-up happens once, while window, scene and
 * modules come and go with start and stop. Wrappers around two GL entry points count errors and
 * failed shaders on their way to the engine. The destructor compares that count with what the test
 * expected, then puts hooks and cvars back for the next test.
 */
#include "gl_support/renderer.h"

#include "fs/images/formats.h"
#include "models/model.h"
#include "render/hooks.h"
#include "render/init.h"
#include "render/model_services.h"
#include "render/modules.h"
#include "render/refresh.h"

#include <cstdlib>
#include <filesystem>

// GoogleTest finds this by the namespace of bgra_t, so it has to stay outside of namespace test.
void PrintTo(const bgra_t& pixel, std::ostream* out)
{
    *out << COM_Format("rgba(%d, %d, %d, %d)", pixel.r, pixel.g, pixel.b, pixel.a);
}

namespace test {
namespace {

// In the order of the program's own start-up.
void InitRenderer()
{
    // The environment has to be set before VID_Init, as SDL and the driver read it when they
    // start.
    setenv("SDL_VIDEODRIVER", "offscreen", true);
    // Out of the driver's cache of compiled shaders, which all the user's programs share (support/client.cpp).
    setenv("MESA_SHADER_CACHE_DISABLE", "true", true);
    Mod_Init();
    model_hooks = R_ModelHooks();
    VID_Shared_Init();
    VID_Init();
    R_Modules_Init();
    Render_Init();
}

// The engine's check prints an error and goes on, so it is caught on its way there.
decltype(glGetError) driver_get_error;
// The wrappers are lambdas without captures, since they must convert to plain function pointers;
// what they need therefore lives out here.
decltype(glGetObjectParameterivARB) driver_get_object_parameter;
int driver_complaints;

// Run twice over the same pointers, this would save its own wrapper, which would then call itself
// without end. So start calls it once for each window it opens.
void CountDriverComplaints()
{
    driver_get_error = std::exchange(glGetError, [] {
        const GLenum error = driver_get_error();
        // Reading an error clears it in GL, so it is counted here and still handed on to the
        // caller.
        driver_complaints += error != GL_NO_ERROR;
        return error;
    });
    driver_get_object_parameter = glGetObjectParameterivARB;
    glGetObjectParameterivARB = [](GLhandleARB object, GLenum name, GLint* value) {
        driver_get_object_parameter(object, name, value);
        driver_complaints += (name == GL_OBJECT_COMPILE_STATUS_ARB || name == GL_OBJECT_LINK_STATUS_ARB) && !*value;
    };
}

} // namespace

image_t SolidImage(int width, int height, color_t color, int alpha)
{
    image_t image(width, height);
    std::fill(image.pixels.begin(), image.pixels.end(), Pixel(color, alpha));
    return image;
}

// The tolerance is inclusive and alpha is not compared: with 2, a red of 198 passes for 200 and
// 197 does not.
testing::AssertionResult IsNear(bgra_t pixel, color_t expected, int tolerance)
{
    const int distance =
        std::max({std::abs(pixel.r - expected.r), std::abs(pixel.g - expected.g), std::abs(pixel.b - expected.b)});
    return testing::AssertionResult(distance <= tolerance)
           << testing::PrintToString(pixel) << " against " << testing::PrintToString(Pixel(expected));
}

renderer_test_t::renderer_test_t()
{
    [[maybe_unused]] static const bool once = (InitRenderer(), true);
    driver_complaints = 0;
}

renderer_test_t::~renderer_test_t()
{
    // Closing comes before the count is judged, because the shutdown of the modules and the check
    // after it can still add complaints.
    stop();
    EXPECT_EQ(driver_complaints > 0, expect_driver_complaints)
        << "GL errors or failed shaders; set GRIMHOLLOW_TEST_VERBOSE to see them";
    render_hooks = {};
    Console("cvar_resettodefaults_all");
}

void renderer_test_t::start(const renderer_options_t& options)
{
    stop();
    game.restart(options.command_line);
    Cvar_SetValueQuick(gl_paranoid, 1);
    // The two switches together pick the path: 1 and 1 for GLPATH_20, 0 and 1 for GLPATH_13, 0 and
    // 0 for GLPATH_11.
    Cvar_SetValueQuick(vid_gl20, options.path == GLPATH_20);
    Cvar_SetValueQuick(vid_gl13, options.path != GLPATH_11);
    if (!VID_ApplyMode({.width = options.width, .height = options.height, .bitsperpixel = 32, .samples = 1}))
        throw std::runtime_error("no OpenGL window");
    CountDriverComplaints();

    scene_pool = Mem_AllocPool("test scene");
    r_refresh = {};
    r_refresh.client.level_pool = scene_pool;
    r_refresh.scene.allocate(scene_pool, 256, 64);
    r_refresh.scene.lightstyle_values.fill(256);
    r_refresh.scene.rtlightstyle_values.fill(1);
    r_refresh.view.width = vid.width;
    r_refresh.view.height = vid.height;
    // The height's share of the width: 1 for the default 64 by 64, 0.75 for 256 by 192.
    r_refresh.view.frustum_y = float(vid.height) / vid.width;
    R_StartModules();
}

void renderer_test_t::stop()
{
    if (!scene_pool)
        return;
    R_ShutdownModules();
    // The last errors must be fetched while the window's context still exists.
    GL_CheckError();
    VID_Shutdown();
    // Cleared before the pool is freed, as the scene's lists were allocated from it.
    r_refresh = {};
    Mem_FreePool(scene_pool);
}

image_t renderer_test_t::screen() const
{
    image_t image(vid.width, vid.height);
    glReadPixels(0, 0, vid.width, vid.height, GL_BGRA, GL_UNSIGNED_BYTE, image.pixels.data());
    // GL's first row is the lowest, so the flip makes pixel(0, 0) the upper left.
    return Image_Flipped(image, {.y = true});
}

void renderer_test_t::save_picture(const std::string& name) const
{
    const char* directory = std::getenv("GRIMHOLLOW_TEST_PICTURES");
    if (!directory)
        return;
    std::vector<uint8_t> pixels(size_t(vid.width) * vid.height * 3);
    glReadPixels(0, 0, vid.width, vid.height, GL_BGR, GL_UNSIGNED_BYTE, pixels.data());
    ASSERT_TRUE(PNG_SaveImage("picture.png", vid.width, vid.height, false, pixels));
    std::filesystem::copy_file(game / "picture.png", directory + ("/" + name + ".png"),
                               std::filesystem::copy_options::overwrite_existing);
}

void renderer_test_t::write_image(const std::string& name, image_view_t image) const
{
    ASSERT_TRUE(Image_WriteTGABGRA(name, image));
}

} // namespace test
