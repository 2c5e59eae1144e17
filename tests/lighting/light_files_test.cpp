#include "core/text/string.h"
#include "gl_support/chamber.h"
#include "lighting/world/world_lights.h"

using namespace test;
using testing::HasSubstr;

namespace {

constexpr const char* ROOM = "room -256 -256 -64  256 256 192  grey\n";

class LightFiles : public chamber_test_t {
protected:
    ~LightFiles() override { Console("r_editlights_clear"); }

    // The files are read when the map is entered, and again on reload.
    std::vector<world_light_t> lights_from(const std::string& name, const std::string& text, const char* command)
    {
        open();
        game.write(name, text);
        load_map(ROOM);
        printed = Console(command);
        std::vector<world_light_t> lights;
        for (const dlight_t& light : r_shadow_worldlights)
            lights.emplace_back(light);
        return lights;
    }

    std::string printed;
};

void ExpectNear(const vec3_t& seen, const vec3_t& expected, const char* what)
{
    for (int axis = 0; axis < 3; axis++)
        EXPECT_NEAR(seen[axis], expected[axis], 1e-5f) << what << " " << axis;
}

TEST_F(LightFiles, ARTLightsLineTakesTheDefaultsOfWhatItLeavesOut)
{
    const auto lights = lights_from("maps/test.rtlights",
                                    "!0 0 0 300 1 0.5 0.25 0\n"
                                    "8 8 8 100 1 1 1 2 \"\" 0.5 10 20\n"
                                    "8 8 8 100 1 1 1 2 \"\"\"\" 0.5 10 20 30\n"
                                    "1 2 3 50 1 1 1 4 \"cubemaps/x\" 0 0 0 0 0.5 0.1 0.2 0.3 0x5 junk\r\n"
                                    "7 7 7 10 1 1 1 0",
                                    "r_editlights_reload");
    ASSERT_EQ(lights.size(), 5u) << "a last line without a line end counts";
    EXPECT_EQ(lights[4].origin, (vec3_t{7, 7, 7}));
    EXPECT_EQ(lights[4].radius, 10);

    const world_light_t& plain = lights[0];
    EXPECT_FALSE(plain.shadow);
    EXPECT_EQ(plain.radius, 300);
    ExpectNear(plain.color, {1, 0.5f, 0.25f}, "colour");
    EXPECT_EQ(plain.style, 0);
    EXPECT_TRUE(plain.cubemapname.empty());
    EXPECT_EQ(plain.corona, 0);
    EXPECT_EQ(plain.coronasizescale, 0.25f);
    EXPECT_EQ(plain.ambientscale, 0);
    EXPECT_EQ(plain.diffusescale, 1);
    EXPECT_EQ(plain.specularscale, 1);
    EXPECT_EQ(plain.flags, LIGHTFLAG_REALTIMEMODE);

    EXPECT_TRUE(lights[1].shadow);
    EXPECT_EQ(lights[1].corona, 0.5f);
    EXPECT_EQ(lights[1].angles, vec3_t{}) << "fewer than three angles are none";
    EXPECT_EQ(lights[2].angles, (vec3_t{10, 20, 30}));
    EXPECT_EQ(lights[2].cubemapname.view(), "\"\"") << "four quotes lose only the outer two";

    const world_light_t& full = lights[3];
    EXPECT_EQ(full.style, 4);
    EXPECT_EQ(full.cubemapname.view(), "cubemaps/x");
    EXPECT_EQ(full.coronasizescale, 0.5f);
    EXPECT_EQ(full.ambientscale, 0.1f);
    EXPECT_EQ(full.diffusescale, 0.2f);
    EXPECT_EQ(full.specularscale, 0.3f);
    EXPECT_EQ(full.flags, 5) << "hexadecimal";

    // What the renderer draws has the same properties.
    const rtlight_t& drawn = r_shadow_worldlights.at(3)->rtlight;
    EXPECT_EQ(drawn.style, 4);
    EXPECT_EQ(drawn.coronasizescale, 0.5f);
    EXPECT_TRUE(drawn.shadow);
    EXPECT_FALSE(r_shadow_worldlights.at(0)->rtlight.shadow);
    EXPECT_EQ(r_shadow_worldlights.at(1)->rtlight.corona, 0.5f);
}

TEST_F(LightFiles, AToolLightsFileGivesRadiusAndColourFromItsStrength)
{
    const auto lights = lights_from("maps/test.lights",
                                    "0 0 64 0.25 8192 0 0 0 0 0 0 0 0 3\n"
                                    "1 2 3 0.001 1000000 2000000 0 1 0 0 1 30 0 0\n"
                                    "9 9 9 0 0 0 0 0 0 0 0 0 0 0\n"
                                    "1 2 3\n"
                                    "1 2 3 0.25 8192 0 0 0 0 0 0 0 0 3\n",
                                    "r_editlights_importlightsfile");
    ASSERT_EQ(lights.size(), 3u);
    EXPECT_EQ(lights[0].radius, 15) << "4, raised";
    ExpectNear(lights[0].color, {0.001953125f, 0, 0}, "colour");
    EXPECT_EQ(lights[0].style, 3);
    EXPECT_TRUE(lights[0].shadow);
    EXPECT_EQ(lights[0].flags, LIGHTFLAG_REALTIMEMODE);
    EXPECT_EQ(lights[1].radius, 4096) << "lowered";
    EXPECT_EQ(lights[2].radius, 15) << "no strength and no falloff";
    EXPECT_THAT(printed, HasSubstr("invalid lights file, found 3 parameters on line 4, should be 14 parameters"));
    EXPECT_THAT(printed, HasSubstr("invalid lights file \"maps/test.lights\"\n"));
}

TEST_F(LightFiles, LightEntitiesTakeTheirClassesTintsDelaysAndFlags)
{
    const auto lights = lights_from(
        "maps/test.ent",
        "{ \"classname\" \"worldspawn\" \"light\" \"500\" }\n"
        "{ \"classname\" \"light\" \"light\" \"200\" \"_color\" \"1 0.5 0.5\" \"origin\" \"1 2 3\" }\n"
        "{ \"classname\" \"light_globe\" }\n"
        "{ \"classname\" \"light_globe\" \"color\" \"1 0 0\" }\n"
        "{ \"classname\" \"light\" \"delay\" \"2\" \"skin\" \"16\" \"pflags\" \"3\" \"angle\" \"-90\" }\n"
        "{ \"classname\" \"light\" \"skin\" \"15\" \"light\" \"255 128 0 400\" \"wait\" \"2\" \"style\" \"5\" }\n"
        "{ \"_classname \" \"light_fluoro\" \"light\" \"0.5\" }\n"
        "{ \"classname\" \"light\" \"delay\" \"1\" \"wait\" \"0\" }\n"
        "{ \"classname\" \"light_flame_large_yellow\" \"delay\" \"3\" \"wait\" \"-2\" }\n"
        "{ \"classname\" \"light_torch_small_walltorch\" \"origin\" \"9 9 9\"",
        "r_editlights_importlightentitiesfrommap");
    ASSERT_EQ(lights.size(), 8u);
    EXPECT_EQ(lights[0].origin, (vec3_t{1, 2, 3}));
    ExpectNear(lights[0].color, {0.78125f, 0.390625f, 0.390625f}, "coloured");
    EXPECT_EQ(lights[0].radius, 200);
    ExpectNear(lights[1].color, {1, 0.8f, 0.4f}, "tinted");
    EXPECT_EQ(lights[1].radius, 300);
    ExpectNear(lights[2].color, {1, 0, 0}, "not tinted");

    const world_light_t& delayed = lights[3];
    ExpectNear(delayed.color, vec3_t::all(1.0f / 16), "delayed");
    EXPECT_EQ(delayed.radius, 600);
    EXPECT_EQ(delayed.cubemapname.view(), "cubemaps/16");
    EXPECT_EQ(delayed.corona, 1);
    EXPECT_FALSE(delayed.shadow);
    EXPECT_EQ(delayed.angles, (vec3_t{0, 270, 0}));

    EXPECT_TRUE(lights[4].cubemapname.empty());
    ExpectNear(lights[4].color, {1, 128.0f / 255, 0}, "four numbers");
    EXPECT_EQ(lights[4].radius, 200) << "400 over a wait of 2";
    EXPECT_EQ(lights[4].style, 5);
    EXPECT_TRUE(lights[4].shadow);
    // A wait of 0 or less is 1; only delays 1 and 2 fall off slowly.
    ExpectNear(lights[5].color, vec3_t::all(1.0f / 16), "delay 1");
    EXPECT_EQ(lights[5].radius, 600);
    ExpectNear(lights[6].color, {1, 0.5f, 0.1f}, "flame");
    EXPECT_EQ(lights[6].radius, 300);
    ExpectNear(lights[7].color, {1, 0.5f, 0.1f}, "unfinished, still a light");
}

TEST_F(LightFiles, SavingWritesTheShortestFormAndReadsBackTheSame)
{
    const std::string lines = "0.000000 0.000000 64.000000 200.000000 1.000000 1.000000 1.000000 0\n"
                              "!1.500000 -2.000000 3.000000 100.000000 0.500000 0.250000 2.000000 3 \"cubemaps/a\" "
                              "0.000000 0.000000 0.000000 0.000000\n"
                              "1.000000 2.000000 3.000000 100.000000 1.000000 1.000000 1.000000 0 \"\" 0.000000 "
                              "10.000000 20.000000 30.000000\n"
                              "1.000000 2.000000 3.000000 100.000000 1.000000 1.000000 1.000000 0 \"\" 1.000000 "
                              "0.000000 0.000000 0.000000 0.250000 0.000000 1.000000 1.000000 3\n"
                              // A corona alone, and each scale alone, is kept.
                              "2.000000 0.000000 0.000000 50.000000 1.000000 1.000000 1.000000 0 \"\" 0.500000 "
                              "0.000000 0.000000 0.000000\n"
                              "2.000000 0.000000 0.000000 50.000000 1.000000 1.000000 1.000000 0 \"\" 0.000000 "
                              "0.000000 0.000000 0.000000 0.500000 0.000000 1.000000 1.000000 2\n"
                              "2.000000 0.000000 0.000000 50.000000 1.000000 1.000000 1.000000 0 \"\" 0.000000 "
                              "0.000000 0.000000 0.000000 0.250000 0.500000 1.000000 1.000000 2\n"
                              "2.000000 0.000000 0.000000 50.000000 1.000000 1.000000 1.000000 0 \"\" 0.000000 "
                              "0.000000 0.000000 0.000000 0.250000 0.000000 0.500000 1.000000 2\n"
                              "2.000000 0.000000 0.000000 50.000000 1.000000 1.000000 1.000000 0 \"\" 0.000000 "
                              "0.000000 0.000000 0.000000 0.250000 0.000000 1.000000 0.500000 2\n";
    lights_from("maps/test.rtlights", lines, "r_editlights_reload");
    Console("r_editlights_save");
    EXPECT_EQ(game.read("maps/test.rtlights"), lines);

    Console("r_editlights_clear; r_editlights_save");
    EXPECT_EQ(game.read("maps/test.rtlights"), lines) << "an empty list leaves the file";
}

// A level's own lights are read when it starts, unless a file beside it has some. Starting the same level again keeps
// what the editor did to them; another level reads its own.
TEST_F(LightFiles, TheFirstSourceWithALightIsTakenAndKeptAcrossARestartOfTheLevel)
{
    const auto radii = [] {
        std::vector<float> seen;
        for (const dlight_t& light : r_shadow_worldlights)
            seen.push_back(light.radius);
        return seen;
    };
    open();
    const std::string map = std::string(ROOM) + "light 0 0 64 250\n";
    // The list outlives a test: the level that an earlier test entered had the same name, and kept its lights.
    load_z3_map(ROOM);
    load_map(map);
    EXPECT_EQ(radii(), std::vector<float>{250}) << "the map's own entities";

    game.write("maps/test.lights", "0 0 64 0.25 8192 0 0 0 0 0 0 0 0 3\n");
    Console("r_editlights_reload");
    EXPECT_EQ(radii(), std::vector<float>{15}) << "the light tool's file";
    game.write("maps/test.rtlights", "8 8 8 100 1 1 1 0\n");
    Console("r_editlights_reload");
    EXPECT_EQ(radii(), std::vector<float>{100}) << "the editor's file";

    Console("r_editlights 1");
    R_Shadow_SelectLight(r_shadow_worldlights.at(0));
    Console("r_editlights_edit radius 120; r_editlights 0");
    load_map(map);
    EXPECT_EQ(radii(), std::vector<float>{120}) << "edited, not yet saved";
    Console("r_editlights_clear");
    load_map(map);
    EXPECT_EQ(radii(), std::vector<float>{}) << "cleared";
    load_z3_map(map);
    EXPECT_EQ(radii(), std::vector<float>{250}) << "another level";
}

} // namespace
