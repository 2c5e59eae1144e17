// Baking the level's lights into new lightmaps, in the running program.
#include "support/client.h"
#include "support/pictures.h"

#include <gmock/gmock.h>

using testing::HasSubstr;
using testing::Not;

namespace {

TEST(LightmapBake, TheLevelIsRelitFromItsLights)
{
    test::client_options_t options;
    options.arguments = {"+cl_bob", "0"};
    test::client_t client(options);
    ASSERT_TRUE(client.play("map start"));
    const image_t before = client.screenshot("", "bake_before");

    // The map's own lamps, without the stand-ins for its sun and sky that the lights file adds. Each bake spreads its
    // tests around a pixel anew from the random generator, and the gate came out anywhere from 36 to 58 from one bake
    // to the next: here a pixel is tested at itself alone, so that every bake of this level is the same.
    client.run("r_editlights_importlightentitiesfrommap\nmod_generatelightmaps_lightmapsamples 1");
    EXPECT_THAT(client.run("mod_generatelightmaps"), Not(HasSubstr("no worldmodel loaded")));
    client.wait_frames(2);
    const image_t after = client.screenshot("", "bake_after");
    EXPECT_GT(test::ColourCount(after), 64u) << "the level is still drawn";
    // Only the lamps light the level now: the gate between two of them is lit, the tower far above them dark.
    const double gate = test::Brightness(after, {300, 190, 60, 60}),
                 tower = test::Brightness(after, {150, 100, 60, 100});
    EXPECT_GT(gate, 40);
    EXPECT_GT(gate, 3 * tower);
    EXPECT_LT(tower, test::Brightness(before, {150, 100, 60, 100})) << "the light the map was built with is gone";
    EXPECT_EQ(client.quit(), 0);
    EXPECT_THAT(client.output(), Not(HasSubstr("Host_Error")));
}

TEST(LightmapBake, ADedicatedServerHasNoWorldToRelight)
{
    test::server_t server;
    ASSERT_TRUE(server.run_until("status", "map:"));
    EXPECT_THAT(server.run("mod_generatelightmaps"), HasSubstr("no worldmodel loaded"));
    EXPECT_EQ(server.quit(), 0);
}

} // namespace
