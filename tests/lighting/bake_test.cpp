// Baking the world's real-time lights into a loaded map, with the command that players run.
#include "gl_support/chamber.h"
#include "lighting/bake/bake.h"
#include "lighting/bake/sampler.h"
#include "lighting/world/world_lights.h"
#include "support/console.h"

using namespace test;

namespace {

class Bake : public chamber_test_t {
protected:
    // A room lit by the map's own light, and by a world light of the same place.
    model_t& lit_room()
    {
        open();
        if (!Cmd_Exists("mod_generatelightmaps"))
            Mod_GenerateLightmaps_Init();
        model_t& map = load_map(std::string(GREY_ROOM) + "light 0 0 100 300\n");
        world_light_t light;
        light.origin = {0, 0, 100};
        light.radius = 300;
        R_Shadow_NewWorldLight(R_Shadow_AllocWorldLight(), light);
        return map;
    }
};

// Such a setting once charted every surface, at 10,000 pixels a unit, into a largest texture of its own: on the
// sample's arena that still ran after five minutes, with a gigabyte taken.
TEST_F(Bake, AResolutionOfNoUnitsIsRefusedAndTheMapKeepsItsLighting)
{
    model_t& map = lit_room();
    for (const char* units : {"0", "-8", "nan"}) {
        Console(COM_Format("mod_generatelightmaps_unitspersample %s\nmod_generatelightmaps_texturesize 64", units));
        EXPECT_EQ(Console("mod_generatelightmaps"), "mod_generatelightmaps_unitspersample must be above 0\n") << units;
        EXPECT_NE(map.ops.light_point, Mod_RebuildLighting_PointLight) << units;
        EXPECT_FALSE(map.brush.light_data.empty()) << units;
    }
    // Vertex colours have no pixels.
    Console("mod_z3bsp_nolightmaps 1");
    EXPECT_EQ(Console("mod_generatelightmaps"), "");
    EXPECT_EQ(map.ops.light_point, Mod_RebuildLighting_PointLight);
    Console("mod_z3bsp_nolightmaps 0\nmod_generatelightmaps_unitspersample 8\nmod_generatelightmaps_texturesize 1024");
}

// A border as wide as the driver allows once made lightmap textures of the driver's largest size: on the sample's arena
// the program had taken 6 GB within a minute, and was still growing.
TEST_F(Bake, ABorderWiderThanTheLargestTextureIsRefused)
{
    // Those refused come first, while the map still has its own lighting to keep.
    const struct {
        const char *border, *texture_size;
        bool refused;
    } cases[] = {
        {"40", "64", true},    // 81 pixels across, where no chart fits in fewer
        {"1e9", "1024", true}, // as wide as the driver allows
        {"100", "0", true},    // the textures stay at 64
        {"31", "64", false},   // 63
        {"40", "128", false},  // 81
        {"-3", "64", false},   // as 0
    };
    model_t& map = lit_room();
    for (const auto& c : cases) {
        Console(COM_Format("mod_generatelightmaps_borderpixels %s\nmod_generatelightmaps_texturesize %s", c.border,
                           c.texture_size));
        const std::string printed = Console("mod_generatelightmaps");
        const std::string largest = c.texture_size == std::string_view("0") ? "64" : c.texture_size;
        EXPECT_EQ(printed, c.refused ? "mod_generatelightmaps_borderpixels " + std::string(c.border) +
                                           " leaves no room in a lightmap texture of " + largest + " pixels\n"
                                     : "")
            << c.border << " " << c.texture_size;
        EXPECT_EQ(map.ops.light_point == Mod_RebuildLighting_PointLight, !c.refused)
            << c.border << " " << c.texture_size;
    }
    Console("mod_generatelightmaps_borderpixels 2\nmod_generatelightmaps_texturesize 1024");
}

// A level's sun hangs far out beyond its sky, which casts no shadow in the new lightmaps: a model under the sky is lit
// by it as the floor is, and one under a roof is not.
TEST_F(Bake, ModelsUnderTheSkyTakeTheLightFromBeyondIt)
{
    open();
    if (!Cmd_Exists("mod_generatelightmaps"))
        Mod_GenerateLightmaps_Init();
    model_t& map = load_map("room -256 -256 -64  256 256 192  grey top=sky1\nbox -256 -256 64  0 256 96  grey\n");
    world_light_t sun;
    sun.origin = {128, 0, 2000};
    sun.radius = 4000;
    R_Shadow_ClearWorldLights();
    R_Shadow_NewWorldLight(R_Shadow_AllocWorldLight(), sun);
    Console("mod_generatelightmaps_lightmapsamples 1\nmod_generatelightmaps");
    Console("mod_generatelightmaps_lightmapsamples 16");
    ASSERT_EQ(map.ops.light_point, Mod_RebuildLighting_PointLight);

    // Half the radius away, (1 - 0.5) x 2 / (0.5 x 0.5 + 1) = 0.8 of the light arrives, straight down: 0.4 of it as
    // ambient and 0.8 along the direction, 1.2 in all; a third of that is taken back from the ambient.
    const light_sample_t open_air = map.ops.light_point(map, {128, 0, 0});
    EXPECT_NEAR(open_air.diffuse.x, 1.2, 1e-4);
    EXPECT_NEAR(open_air.ambient.x, 0.4 - 0.333 * 1.2, 1e-4);
    EXPECT_NEAR(open_air.direction.z, 1, 1e-4);
    const light_sampler_t sampler(map);
    const light_sample_t in_the_lightmaps =
        sampler.Mod_RebuildLighting_SampleLights({128, 0, 0}, {}, Mod_RebuildLighting_MakeOffsets(1, 0)).resolve();
    EXPECT_NEAR(in_the_lightmaps.diffuse.x, open_air.diffuse.x, 1e-4);

    const light_sample_t under_the_roof = map.ops.light_point(map, {-128, 0, 0});
    EXPECT_EQ(under_the_roof.diffuse.x, 0);
    EXPECT_EQ(under_the_roof.ambient.x, 0);
}

} // namespace
