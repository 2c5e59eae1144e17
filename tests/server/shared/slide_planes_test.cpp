// How a sliding box turns along the planes it has met, as the server's moves and the client's prediction both have it.
#include "server/shared/slide_planes.h"

#include <gmock/gmock.h>

namespace {

constexpr vec3_t FLOOR{0, 0, 1}, CEILING{0, 0, -1}, EAST_WALL{-1, 0, 0}, NORTH_WALL{0, -1, 0};

TEST(SlidePlanes, ClippingTakesTheSpeedIntoThePlaneAndDropsWhatIsLeftOfRounding)
{
    const struct {
        vec3_t velocity, normal;
        float overbounce;
        vec3_t clipped;
    } cases[] = {
        {{100, 0, -50}, FLOOR, 1, {100, 0, 0}},
        {{100, 0, -50}, FLOOR, 1.5f, {100, 0, 25}},
        {{0.05f, 100, -0.09f}, FLOOR, 1, {0, 100, 0}},
        {{0.1f, 100, 0}, FLOOR, 1, {0.1f, 100, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SV_ClipVelocityToPlane(c.velocity, c.normal, c.overbounce), c.clipped) << c.overbounce;
}

// A velocity along a plane that was met before enters it no more than one that leaves it.
TEST(SlidePlanes, AWayAlongThePlanesMetOrAlongTheirCreaseOrNone)
{
    const struct {
        std::vector<vec3_t> planes;
        vec3_t base, present;
        std::optional<vec3_t> onward;
    } cases[] = {
        {{FLOOR}, {100, 0, -50}, {100, 0, -50}, vec3_t{100, 0, 0}},
        {{FLOOR, EAST_WALL}, {100, 50, -50}, {100, 50, -50}, vec3_t{0, 50, 0}},     // off the wall, along the floor
        {{FLOOR, CEILING, EAST_WALL}, {0, 100, 0}, {0, 100, 0}, vec3_t{0, 100, 0}}, // along a low passage
        // In a corner, down the crease at the speed the box has now.
        {{EAST_WALL, NORTH_WALL}, {100, 50, 0}, {100, 50, -20}, vec3_t{0, 0, -20}},
        {{FLOOR, EAST_WALL, NORTH_WALL}, {100, 50, -20}, {100, 50, -20}, std::nullopt},
    };
    for (const auto& c : cases) {
        slide_planes_t planes;
        for (const vec3_t& normal : c.planes)
            planes.add(normal);
        EXPECT_EQ(planes.slide(c.base, c.present), c.onward) << c.planes.size() << " planes";
    }
}

} // namespace
