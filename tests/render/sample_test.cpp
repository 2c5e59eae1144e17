// The whole renderer on the sample game's maps.
#include "core/scope.h"
#include "gl_support/chamber.h"
#include "render/effects/explosion.h"
#include "render/effects/sky.h"
#include "render/modules.h"
#include "support/allocations.h"

#include <SDL.h>

#include <algorithm>
#include <filesystem>
#include <map>

using namespace test;

namespace {

// The name labels the saved picture and the failure messages, and is the key under which
// ThePathsAgree keeps its reference brightness.
struct viewpoint_t {
    const char *name, *map;
    vec3_t eye;
    float yaw;
};

// Other code picks entries by index: CISTERN is entry 2 and the restart test takes the arena as
// entry 4, so a new place belongs at the end.
constexpr viewpoint_t viewpoints[] = {
    {"yard", "maps/start.bsp", {-520, -40, 46}, 4},         {"hall", "maps/start.bsp", {470, 0, 78}, 0},
    {"cistern", "maps/start.bsp", {1008, -780, -114}, 235}, {"forge", "maps/start.bsp", {200, -1056, 110}, 180},
    {"arena", "maps/arena.bsp", {-96, -380, 46}, 70},
};
constexpr const viewpoint_t& CISTERN = viewpoints[2];
constexpr const char* ALL_EFFECTS = "r_water 1; r_wateralpha 0.4; r_hdr 2; r_glsl_offsetmapping 1; r_shadows 1";

// Each test gets its own copy of the sample game in its game directory, made in the constructor so
// that the files are there before a test calls start(). Without the recursive option the
// subdirectories, maps among them, would be left behind.
class Sample : public chamber_test_t {
protected:
    Sample()
    {
        namespace fs = std::filesystem;
        fs::copy(BuildPath("sample/ky1"), game / "", fs::copy_options::recursive);
    }
    ~Sample() override { R_UnloadSkyBox(); }

    // Loads the map, puts its brush models in the scene and aims a level view. Submodel 0 is the
    // world itself, so the loop starts at 1, and number 3 becomes the entity model "*3". Submodels
    // whose first surface has a trigger texture are left out, as they are not meant to be seen.
    // Each submodel needs at least one surface, because the first is read unchecked.
    void visit(const viewpoint_t& place)
    {
        const model_t& map = use_world(place.map);
        for (int i = 1; i < map.submodel_count(); i++) {
            if (!Contains(map.brush.submodel_models[i]->own_surfaces()[0].texture->name.view(), "trigger"))
                add_entity(COM_Format("*%d", i));
        }
        look(place.eye, {0, place.yaw, 0});
    }

    // The mean of the three colour channels over the whole screen, from 0 to 255: a pixel of (30,
    // 60, 90) counts as 60. It reads what was last drawn, so render() or shoot() has to come
    // first.
    double brightness() const
    {
        const image_t image = screen();
        double sum = 0;
        for (const bgra_t pixel : image.pixels)
            sum += pixel.r + pixel.g + pixel.b;
        return sum / 3 / double(image.pixels.size());
    }
};

// Any texture, buffer, program, shader, frame buffer or render buffer that a GL name still stands for.
bool IsLiveObject(GLuint name)
{
    using is_object_t = GLboolean (*)(GLuint);
    // Looked up once, at the first call, so a GL context must exist by then.
    static const auto is_program = reinterpret_cast<is_object_t>(SDL_GL_GetProcAddress("glIsProgram"));
    static const auto is_shader = reinterpret_cast<is_object_t>(SDL_GL_GetProcAddress("glIsShader"));
    // GL numbers its kinds of object separately, so one name may stand for a texture and a buffer
    // at once. One live kind is enough to count as a leak.
    return glIsTexture(name) || glIsBufferARB(name) || is_program(name) || is_shader(name) ||
           glIsFramebufferEXT(name) || glIsRenderbufferEXT(name);
}

TEST_F(Sample, ThePathsAgree)
{
    Console("r_glsl_deluxemapping 0"); // which only shaders can do
    std::map<std::string, double> with_shaders;
    for (const gl_path_t path : all_gl_paths) {
        start({path, 640, 400});
        for (const viewpoint_t& place : viewpoints) {
            visit(place);
            shoot(place.name);
            // try_emplace stores a value only if the place has none yet, so the first path in
            // all_gl_paths sets the reference and the later ones are held to it. With a reference
            // of 60, they may lie between 57 and 63.
            const double expected = with_shaders.try_emplace(place.name, brightness()).first->second;
            // Paths that all draw black would agree perfectly, hence the lower bound.
            EXPECT_GT(brightness(), 15) << place.name;
            EXPECT_NEAR(brightness(), expected, expected * 0.05) << place.name << " on path " << path;
        }
    }
}

// The light's direction only shapes what the normal maps show: the map as a whole stays as bright as its lightmaps.
TEST_F(Sample, PerPixelLightingKeepsTheBrightnessOfTheLightmaps)
{
    start({GLPATH_20, 320, 200});
    for (const viewpoint_t& place : viewpoints) {
        visit(place);
        Console("r_glsl_deluxemapping 0");
        render();
        // Both pictures come from the same view and differ only in the setting, so the tolerance
        // can be as tight as 3%.
        const double lightmapped = brightness();
        Console("r_glsl_deluxemapping 1");
        shoot(place.name + std::string("-deluxe"));
        EXPECT_NEAR(brightness(), lightmapped, lightmapped * 0.03) << place.name;
    }
}

// A model takes the light of the floor below it, from every side. A wall's lightmap shows at most twice the colours of
// its texture; on the floors that one walks in the keep, its lamps at their steady brightness, a model is lit no more
// than that, or it stands out whiter than everything around it.
TEST_F(Sample, NoModelInTheKeepIsLitBeyondWhatAWallCanShow)
{
    const struct {
        const char* name;
        vec3_t mins, maxs; // of the points at which models stand
    } floors[] = {
        {"yard by the torches", {-600, -260, 24}, {-420, 260, 24}},
        {"great hall", {460, -120, 56}, {1180, 120, 56}},
    };
    start({GLPATH_20, 64, 40});
    const model_t& keep = use_world("maps/start.bsp");
    for (const auto& floor : floors) {
        // Samples the floor every 16 units, at the single height in mins.z. The yard gives 12 by
        // 33 points and the hall 46 by 16. Nothing is drawn, so the window can be tiny.
        for (float x = floor.mins.x; x <= floor.maxs.x; x += 16) {
            for (float y = floor.mins.y; y <= floor.maxs.y; y += 16) {
                // The brightest channel counts, as one channel over the limit is enough to tint a
                // model beyond its surroundings.
                const vec3_t light = keep.ops.light_point(keep, {x, y, floor.mins.z}).ambient;
                ASSERT_LE(std::max({light.x, light.y, light.z}), 2) << floor.name << " at " << x << " " << y;
            }
        }
    }
}

// Each open map's sky is a box painted for it, with the moon where the map's sun key puts its light.
TEST_F(Sample, EachOpenMapHasItsMoon)
{
    const struct {
        const char* map;
        vec3_t eye;
        float yaw;
    } maps[] = {{"maps/arena.bsp", {0, 0, 400}, 31}, {"maps/start.bsp", {200, 300, 500}, 211}};
    start({GLPATH_20, 640, 400});
    for (const auto& map : maps) {
        use_world(map.map);
        // A negative pitch looks up, here by 46 degrees. If the painted moon and the yaw given
        // here drift apart, the centre shows dark sky and its green stays below the limit.
        look(map.eye, {-46, map.yaw, 0});
        shoot("moon");
        EXPECT_GT(center().g, 80) << map.map;
    }
}

TEST_F(Sample, EachDriverSwitchDraws)
{
    double expected = 0;
    for (const char* option : {"-window",
                               "-noanisotropy",
                               "-noblendminmax",
                               "-noblendsubtract",
                               "-nocombine",
                               "-nocubemap",
                               "-nodrawbuffers",
                               "-nodrawrangeelements",
                               "-noedgeclamp",
                               "-nofbo",
                               "-nofragmentshader",
                               "-nomtex",
                               "-noocclusionquery",
                               "-nopackeddepthstencil",
                               "-norectangle",
                               "-nos3tc",
                               "-noseparatestencil",
                               "-noshaderobjects",
                               "-noshadinglanguage100",
                               "-noshadow",
                               "-nostenciltwoside",
                               "-notexture3d",
                               "-notexturecompression",
                               "-notexturegather",
                               "-notexturenonpoweroftwo",
                               "-novbo",
                               "-novertexshader",
                               "-safe"}) {
        // The renderer starts afresh for each option, since these are command line switches read
        // at start.
        start({GLPATH_20, 96, 60, {option}});
        Console("r_water 1; r_bloom 1; r_bloom_brighten 0.1");
        visit(CISTERN);
        render();
        // The first option in the list sets the reference for the rest, so moving another to the
        // front changes what they are all measured against. The 20% leaves room for effects that a
        // missing driver feature makes simpler: a reference of 50 accepts 40 to 60.
        if (expected == 0)
            expected = brightness();
        EXPECT_NEAR(brightness(), expected, expected * 0.2) << option;
    }
}

TEST_F(Sample, ARestartGivesTheSamePictureAndLeaksNoGLObject)
{
    start({GLPATH_20, 640, 400});
    Console(ALL_EFFECTS);
    for (const viewpoint_t& place : {CISTERN, viewpoints[4]}) {
        visit(place);
        shoot(place.name + std::string("-effects"));
        const image_t before = screen();

        // The modules must give back everything they made. Name 0 is never an object in GL, so the
        // search starts at 1.
        R_ShutdownModules();
        for (GLuint name = 1; name < 4096; name++)
            ASSERT_FALSE(IsLiveObject(name)) << name;
        // The map, entities and view are not set again, so the picture has to be rebuilt from a
        // scene that survived the restart, down to the last colour level.
        R_StartModules();
        render();
        EXPECT_EQ(LargestDifference(screen(), before), 0) << place.name;

        // GL objects belong to a context, so the modules stop before the window is replaced and
        // start again once the new one is there.
        R_ShutdownModules();
        VID_ReopenWindow();
        R_StartModules();
        render();
        EXPECT_EQ(LargestDifference(screen(), before), 0) << place.name << " in a new window";
    }
}

TEST_F(Sample, ASteadyFrameAllocatesNothing)
{
    start({GLPATH_20, 160, 100});
    Console(ALL_EFFECTS);
    visit(CISTERN);
    const render_beam_t beam{CISTERN.eye + vec3_t{0, -32, -8}, CISTERN.eye + vec3_t{-200, -200, 0}};
    // The client gets a view of the local beam, not a copy, so beam has to outlive the last
    // render() below.
    r_refresh.client.lightning_beams = {&beam, 1};
    R_NewExplosion(beam.end);
    add_entity("progs/blast.spr", beam.end);

    // The driver allocates when it draws, clears and copies.
    Console("r_render 0");
    // These GL entry points are variables, so a function that does nothing can stand in for each
    // until the end of the scope, when the real one is put back.
    const scoped_value_t no_copies(glCopyTexSubImage2D, [](auto...) {});
    const scoped_value_t no_clears(glClear, [](GLbitfield) {});
    // The first frames may still grow buffers and fill caches. The count is taken on the third,
    // when nothing new should be needed.
    render();
    render();
    EXPECT_EQ(CountAllocations([this] { render(); }), 0);
}

} // namespace
