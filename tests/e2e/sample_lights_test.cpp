// The sample game's lights and reflections as a player sees them.
#include "core/text/string.h"
#include "support/client.h"
#include "support/pictures.h"

#include <gmock/gmock.h>

#include <array>
#include <stdexcept>
#include <utility>

namespace {

using testing::HasSubstr;
using testing::Not;

// Where the player looks from, flown there and held: a map, and an origin and angles (pitch, yaw and roll) as the
// console takes them. Below the view the status bar, or with `whole_screen` none. `settings` are console lines that
// take effect before the first picture.
struct place_t {
    const char *map, *origin, *angles;
    bool whole_screen = true;
    const char* settings = "";
};

// A picture of what is seen after console lines, which stay in effect for the pictures after it; one with a name is
// kept with GRIMHOLLOW_TEST_PICTURES.
struct shot_t {
    const char *lines, *name;
};

// The pictures from a place, in order, with no view model, no bobbing and no monster coming to look. The game is
// paused for them, so that a flickering light is caught at one moment in all of them, and no pause sign is drawn. The
// client quits cleanly and no frame of it was abandoned.
template <size_t N>
std::array<image_t, N> ViewsFrom(const place_t& place, const shot_t (&shots)[N])
{
    test::client_options_t options;
    options.arguments = {"+sv_cheats", "1", "+cl_bob", "0", "+r_drawviewmodel", "0", "+showpause", "0"};
    if (place.whole_screen)
        options.arguments.insert(options.arguments.end(), {"+viewsize", "120"});
    test::client_t client(options);
    if (!client.play(std::string("map ") + place.map))
        throw std::runtime_error(std::string("no level shown of ") + place.map);
    client.run(std::string("noclip\nnotarget\n") + place.settings + "\nprvm_edictset server 1 origin \"" +
               place.origin + "\"\nprvm_edictset server 1 angles \"" + place.angles +
               "\"\nprvm_edictset server 1 forceviewangles 1");
    client.wait_frames(4);
    constexpr std::string_view PAUSED = " paused the game\n";
    if (!Contains(client.run("pause"), PAUSED) && !client.wait_for(PAUSED))
        throw std::runtime_error("the game did not pause");
    // The client's clock comes to rest on the server's once two messages of the paused game have come, which on a busy
    // machine can take more than a few frames; till then a flickering light moves on from one picture to the next.
    // The picture has come to rest when two taken a few frames apart are the same.
    image_t still = client.screenshot("", "");
    const bool at_rest = test::KeepTrying([&] {
        client.wait_frames(2);
        image_t next = client.screenshot("", "");
        const bool same = next.pixels == still.pixels;
        still = std::move(next);
        return same;
    });
    if (!at_rest)
        throw std::runtime_error("the paused game's picture did not come to rest");
    std::array<image_t, N> pictures;
    for (size_t i = 0; i < N; i++)
        pictures[i] = client.screenshot(shots[i].lines, shots[i].name);
    EXPECT_EQ(client.quit(), 0);
    EXPECT_THAT(client.output(), Not(HasSubstr("Host_Error")));
    return pictures;
}

// A torch's light stands at the foot of its flame, where the torch itself stands, and a model at its light's origin is
// taken for the light's bearer and casts no shadow of it. So the lights are raised a little above their torches, as
// a lamp right above the cup would be: then a torch that threw shadows would darken the wall below it with a broad
// wedge of its own cup.
TEST(SampleLights, ATorchThrowsNoShadowOfItselfUnderItsOwnLight)
{
    // From the yard towards the gate, with a torch on either side of it. The torches' flicker is held at their
    // steady brightness: on a busy machine the two pictures of the paused game have once caught it at different
    // moments.
    const place_t yard{.map = "start",
                       .origin = "-300 0 24",
                       .angles = "0 180 0",
                       .whole_screen = false,
                       .settings = "r_shadow_realtime_world 1\nr_editlights 1\nr_editlights_editall style 0\n"
                                   "r_editlights_editall movez 10\nr_editlights 0"};
    const auto [volumes, maps, without_shadows] =
        ViewsFrom(yard, {{"r_shadow_shadowmapping 0", "torch_shadow_volumes"},
                         {"r_shadow_shadowmapping 1", "torch_shadow_maps"},
                         {"r_shadow_realtime_world_shadows 0", "torch_no_shadows"}});
    const auto below_torch = [](const image_t& picture) { return test::Brightness(picture, {175, 232, 40, 36}); };
    EXPECT_GT(below_torch(without_shadows), 20) << "the wall below the torch is in sight and lit";
    EXPECT_GT(below_torch(volumes), 0.9 * below_torch(without_shadows)) << "with shadow volumes";
    EXPECT_GT(below_torch(maps), 0.9 * below_torch(without_shadows)) << "with shadow maps";
}

// The west end of the great hall's vault is out of reach of the torches and the windows, and lit only by the ambient
// light, which under real-time lighting comes from a lamp without shadows high in the yard's sky.
TEST(SampleLights, TheHallsVaultIsLitByTheAmbientLightUnderRealTimeLight)
{
    // From the dais, up towards the hall's west end.
    const place_t dais{.map = "start", .origin = "1250 0 120", .angles = "-30 180 0"};
    const auto [light_maps, real_time] =
        ViewsFrom(dais, {{"", "vault_light_maps"}, {"r_shadow_realtime_world 1", "vault_real_time"}});
    const auto vault_end = [](const image_t& picture) { return test::Brightness(picture, {282, 281, 75, 50}); };
    EXPECT_GT(vault_end(light_maps), 10) << "the vault's end is in sight and lit";
    EXPECT_GT(vault_end(real_time), 0.6 * vault_end(light_maps));
}

// The Moon Court's sun stands high toward +x and +y, and the light maps have the obelisk's shadow fall far across the
// floor toward -x and -y. Under real-time lighting the sun's stand-in must throw it there too, not a short one that
// the well hides, as a lamp nearly overhead did.
TEST(SampleLights, TheObeliskThrowsItsSunShadowWhereTheLightMapsHaveIt)
{
    // High over the court's south-west, down toward the well, with the shadow's way across the floor below it.
    const place_t high{.map = "arena", .origin = "-330 -260 520", .angles = "50 38 0"};
    const auto [light_maps, real_time] =
        ViewsFrom(high, {{"", "obelisk_light_maps"}, {"r_shadow_realtime_world 1", "obelisk_real_time"}});
    const auto shadow = [](const image_t& picture) { return test::Brightness(picture, {292, 310, 24, 60}); };
    const auto beside = [](const image_t& picture) { return test::Brightness(picture, {328, 310, 24, 60}); };
    EXPECT_GT(beside(light_maps), 40) << "the floor beside the shadow is in sight and lit";
    EXPECT_LT(shadow(light_maps), 0.75 * beside(light_maps));
    EXPECT_GT(beside(real_time), 40);
    EXPECT_LT(shadow(real_time), 0.75 * beside(real_time));
}

// The light maps fade the lamps, the sun and the ambient light as the real-time lights that stand in for them do, and
// the curved corners take and throw shadows in both, so the Moon Court is as bright either way: its floor in the open,
// and a corner of its gallery with the curve that rounds it off.
TEST(SampleLights, TheMoonCourtIsAsBrightUnderRealTimeLightAsInTheLightMaps)
{
    const struct {
        place_t place;
        const char* name;
        test::area_t area;
        double in_sight = 30; // the least brightness in the light maps
    } views[] = {
        // Beside the obelisk's shadow.
        {{.map = "arena", .origin = "-330 -260 520", .angles = "50 38 0"}, "court_floor", {328, 310, 24, 60}},
        // Over the well, toward the gallery's north-east corner.
        {{.map = "arena", .origin = "100 100 250", .angles = "5 45 0"}, "gallery_corner", {}},
        // The same view, the gallery's floor in that corner alone, which the outer walls and the corner's tower shade
        // from the sun.
        {{.map = "arena", .origin = "100 100 250", .angles = "5 45 0"}, "gallery_floor", {300, 262, 60, 16}, 20},
        // The same view, the foot of the stairs up to the east gallery, where the corner's tower throws the edge of its
        // shadow across the treads: the sun's light falls on their fronts by the side wall.
        {{.map = "arena", .origin = "100 100 250", .angles = "5 45 0"}, "gallery_stairs", {205, 440, 40, 24}},
    };
    for (const auto& view : views) {
        const std::string name = view.name;
        const auto [light_maps, real_time] =
            ViewsFrom(view.place, {{"r_shadow_realtime_world 0", (name + "_light_maps").c_str()},
                                   {"r_shadow_realtime_world 1", (name + "_real_time").c_str()}});
        const double baked = test::Brightness(light_maps, view.area), live = test::Brightness(real_time, view.area);
        EXPECT_GT(baked, view.in_sight) << name << " is in sight and lit";
        EXPECT_NEAR(live / baked, 1, 0.1)
            << name << ": " << live << " under real-time light, " << baked << " in the light maps";
    }
}

// The Moon Court's cobbles are wet, and with reflections on they mirror the court: the moon and the arcades show in
// the floor. Without them the floor is as it was.
TEST(SampleLights, TheMoonCourtsWetFloorMirrorsTheCourtWithReflectionsOn)
{
    // Over the court's south-west, toward the well, with the moon's image in the floor before it.
    const place_t over{.map = "arena", .origin = "-330 -260 250", .angles = "20 38 0"};
    const auto [plain, mirrored, again] =
        ViewsFrom(over, {{"", "floor_plain"}, {"r_water 1", "floor_mirrored"}, {"r_water 0", "floor_plain_again"}});
    EXPECT_GT(test::MeanDifference(plain, mirrored, {0, 400, 640, 80}), 10);
    EXPECT_LT(test::MeanDifference(plain, again, {0, 400, 640, 80}), 2) << "the floor before the eye is still";
}

} // namespace
