#include "models/svbsp.h"
#include "support/small_stack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

struct tree_fixture_t {
    std::vector<svbsp_node_t> nodes;
    svbsp_t tree;

    explicit tree_fixture_t(size_t capacity = 64, vec3_t origin = {}) : nodes(capacity)
    {
        SVBSP_Init(tree, origin, nodes);
    }

    int insert(std::vector<vec3_t> points) { return SVBSP_AddPolygon(tree, points, true); }
    int query(std::vector<vec3_t> points) { return SVBSP_AddPolygon(tree, points, false); }
};

// A triangle around (x, y) at height z, `size` across.
std::vector<vec3_t> TriangleAt(float x, float y, float z, float size)
{
    return {{x - size, y - size, z}, {x + size, y - size, z}, {x, y + size, z}};
}

TEST(ShadowVolumeTree, AnEmptyTreeSeesEverything)
{
    tree_fixture_t fixture;
    EXPECT_EQ(fixture.query(TriangleAt(50, 50, 20, 5)), SVBSP_VISIBLE);
    EXPECT_EQ(fixture.query({}), 0);
    EXPECT_EQ(fixture.tree.queries.accepted, 1);
    EXPECT_EQ(fixture.tree.queries.rejected, 0);
    EXPECT_EQ(fixture.tree.numnodes, 3);
}

TEST(ShadowVolumeTree, AnOccluderHidesOnlyWhatIsBehindIt)
{
    // The origin lies within the occluder's wedge, which the starting planes cut into four.
    tree_fixture_t fixture;
    EXPECT_EQ(fixture.insert({{-1000, -1000, 10}, {1000, -1000, 10}, {1000, 1000, 10}, {-1000, 1000, 10}}),
              SVBSP_VISIBLE);
    EXPECT_EQ(fixture.tree.occluders.accepted, 1);
    EXPECT_EQ(fixture.tree.occluders.fragments_accepted, 4);

    const struct {
        std::vector<vec3_t> polygon;
        int result;
    } cases[] = {
        {TriangleAt(30, 20, 20, 5), SVBSP_HIDDEN},                    // behind it
        {TriangleAt(30, 20, 5, 5), SVBSP_VISIBLE},                    // in front of it
        {TriangleAt(-30, -20, 20, 5), SVBSP_HIDDEN},                  // behind another quarter of it
        {TriangleAt(0, 0, 20, 5), SVBSP_HIDDEN},                      // behind all four quarters
        {TriangleAt(2500, 0, 20, 5), SVBSP_VISIBLE},                  // past the edge of its shadow, at x = 2000 there
        {TriangleAt(2000, 0, 20, 100), SVBSP_HIDDEN | SVBSP_VISIBLE}, // across that edge
    };
    for (const auto& c : cases)
        EXPECT_EQ(fixture.query(c.polygon), c.result) << c.polygon[0].x << " " << c.polygon[0].z;
}

TEST(ShadowVolumeTree, InsertsAreCutByTheStartingPlanesAndRefusedInThem)
{
    // In the plane x = 0 it is seen edge-on, and hides nothing.
    tree_fixture_t edge_on;
    EXPECT_EQ(edge_on.insert({{0, 1, 1}, {0, 5, 1}, {0, 3, 8}}), SVBSP_HIDDEN);
    EXPECT_EQ(edge_on.tree.occluders.rejected, 1);
    EXPECT_EQ(edge_on.tree.numnodes, 3);

    // Across x = 0 and wholly where y > 0: two pieces.
    tree_fixture_t across;
    EXPECT_EQ(across.insert({{-5, 10, 10}, {5, 10, 10}, {0, 20, 10}}), SVBSP_VISIBLE);
    EXPECT_EQ(across.tree.occluders.accepted, 1);
    EXPECT_EQ(across.tree.occluders.fragments_accepted, 2);
    EXPECT_FALSE(across.tree.ranoutofnodes);

    // Without room for its nodes it is still reported as seen, and nothing is written past the end.
    tree_fixture_t cramped(4);
    EXPECT_EQ(cramped.insert(TriangleAt(50, 50, 10, 5)), SVBSP_VISIBLE);
    EXPECT_TRUE(cramped.tree.ranoutofnodes);
    EXPECT_EQ(cramped.tree.numnodes, 3);
    EXPECT_EQ(cramped.query(TriangleAt(50, 50, 20, 1)), SVBSP_VISIBLE);
}

// A sliver cut from a wall at x = 424, its points in a line but for the rounding of floats: its edge planes, all
// through that line, would close a wedge as wide as half the quarter behind the wall, and it hides nothing.
TEST(ShadowVolumeTree, ASliverWithoutAreaHidesNothing)
{
    tree_fixture_t fixture(64, {400, -1056, -50});
    fixture.insert(
        {{424, -1108, -68}, {424, -1101.72803f, -47.4635963f}, {424, -1056, 102.264389f}, {424, -1056, 102.264389f}});
    EXPECT_EQ(fixture.query({{464, -1100, -100}, {464, -1096, -100}, {464, -1098, -96}}), SVBSP_VISIBLE);
    EXPECT_EQ(fixture.tree.numnodes, 3);
}

// A tower seen from a sun tens of thousands of units away. Its back wall meets the far edge of its roof in a line
// which, at that distance, the rounding of the planes through the sun cannot place: the wedges of the slivers cut there
// must not hide the ground beyond the tower's shadow.
TEST(ShadowVolumeTree, AFarLightHidesOnlyTheShadowOfATower)
{
    const vec3_t sun{-56568, -33961, 69220};
    const vec3_t lo{-4000, -4000, 0}, hi{-3800, -3800, 600};
    std::vector<std::vector<vec3_t>> faces;
    const auto quad = [&faces](vec3_t a, vec3_t b, vec3_t c, vec3_t d) {
        faces.push_back({a, b, c});
        faces.push_back({a, c, d});
    };
    quad({lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z});
    quad({lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, lo.y, hi.z}, {lo.x, lo.y, hi.z});
    quad({lo.x, hi.y, lo.z}, {lo.x, hi.y, hi.z}, {hi.x, hi.y, hi.z}, {hi.x, hi.y, lo.z});
    quad({lo.x, lo.y, lo.z}, {lo.x, lo.y, hi.z}, {lo.x, hi.y, hi.z}, {lo.x, hi.y, lo.z});
    quad({hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, hi.y, hi.z}, {hi.x, lo.y, hi.z});
    const auto centre_distance = [&sun](const std::vector<vec3_t>& t) {
        return Length((t[0] + t[1] + t[2]) / 3 - sun);
    };
    std::sort(faces.begin(), faces.end(),
              [&](const auto& a, const auto& b) { return centre_distance(a) < centre_distance(b); });

    tree_fixture_t fixture(1024, sun);
    for (const auto& face : faces)
        fixture.insert(face);

    // The roof's shadow falls on the ground within x -3540..-3339, y -3738..-3537.
    const struct {
        float x, y;
        int result;
    } cases[] = {
        {-3440, -3640, SVBSP_HIDDEN},  {-3417, -3247, SVBSP_VISIBLE}, {-3440, -3300, SVBSP_VISIBLE},
        {-3000, -3640, SVBSP_VISIBLE}, {-3440, -3000, SVBSP_VISIBLE}, {-3700, -3300, SVBSP_VISIBLE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fixture.query(TriangleAt(c.x, c.y, 1, 4)), c.result) << c.x << " " << c.y;
}

// A town of towers on a floor of tiles under a sun far off, its faces inserted nearest first, as a light's search
// does. Each tile is asked about where a ray to the sun shows whether it is lit: the crumbs that cutting the towers'
// faces against the planes of those before them leaves must not hide a lit tile.
TEST(ShadowVolumeTree, AFarLightHidesNoTileThatSeesIt)
{
    struct box_t {
        vec3_t lo, hi;
    };
    std::vector<box_t> towers;
    for (int i = 0; i < 8; i++) {
        for (int j = 0; j < 8; j++) {
            const vec3_t lo{-4000.0f + i * 1000, -4000.0f + j * 1000, 0};
            towers.push_back({lo, lo + vec3_t{200, 200, 600.0f + 100 * ((i * 7 + j * 3) % 9)}});
        }
    }
    const vec3_t sun{-56568, -33961, 69220};
    // Whether the segment from the point to the sun passes through a tower (slabs, in doubles).
    const auto shaded = [&](const vec3_t& point) {
        return std::any_of(towers.begin(), towers.end(), [&](const box_t& box) {
            double enter = 0, leave = 1;
            for (int axis = 0; axis < 3; axis++) {
                const double from = point[axis], along = double(sun[axis]) - from;
                double a = (box.lo[axis] - from) / along, b = (box.hi[axis] - from) / along;
                if (a > b)
                    std::swap(a, b);
                enter = std::max(enter, a);
                leave = std::min(leave, b);
            }
            return enter <= leave;
        });
    };

    std::vector<std::vector<vec3_t>> faces, tiles;
    const auto quad = [](std::vector<std::vector<vec3_t>>& out, vec3_t a, vec3_t b, vec3_t c, vec3_t d) {
        out.push_back({a, b, c});
        out.push_back({a, c, d});
    };
    for (const auto& [lo, hi] : towers) {
        quad(faces, {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z});
        quad(faces, {lo.x, lo.y, lo.z}, {lo.x, hi.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, lo.y, lo.z});
        quad(faces, {lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, lo.y, hi.z}, {lo.x, lo.y, hi.z});
        quad(faces, {lo.x, hi.y, lo.z}, {lo.x, hi.y, hi.z}, {hi.x, hi.y, hi.z}, {hi.x, hi.y, lo.z});
        quad(faces, {lo.x, lo.y, lo.z}, {lo.x, lo.y, hi.z}, {lo.x, hi.y, hi.z}, {lo.x, hi.y, lo.z});
        quad(faces, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {hi.x, hi.y, hi.z}, {hi.x, lo.y, hi.z});
    }
    for (int i = 0; i < 16; i++) {
        for (int j = 0; j < 16; j++) {
            const float x = -4096.0f + i * 512, y = -4096.0f + j * 512;
            quad(tiles, {x, y, 0}, {x + 512, y, 0}, {x + 512, y + 512, 0}, {x, y + 512, 0});
        }
    }
    std::vector<std::vector<vec3_t>> all = faces;
    all.insert(all.end(), tiles.begin(), tiles.end());
    const auto centre = [](const std::vector<vec3_t>& t) { return (t[0] + t[1] + t[2]) / 3; };
    std::stable_sort(all.begin(), all.end(),
                     [&](const auto& a, const auto& b) { return Length(centre(a) - sun) < Length(centre(b) - sun); });

    tree_fixture_t fixture(16384, sun);
    for (const auto& polygon : all)
        fixture.insert(polygon);
    ASSERT_FALSE(fixture.tree.ranoutofnodes);

    int lit = 0, found_shaded = 0, shaded_count = 0;
    for (const auto& tile : tiles) {
        const vec3_t c = centre(tile);
        const std::vector<vec3_t> probe{c + vec3_t{-4, -4, 1}, c + vec3_t{4, -4, 1}, c + vec3_t{0, 4, 1}};
        const bool seen = fixture.query(probe) & SVBSP_VISIBLE;
        if (!std::all_of(probe.begin(), probe.end(), shaded)) {
            lit++;
            EXPECT_TRUE(seen) << "tile at " << c.x << " " << c.y;
        } else {
            shaded_count++;
            found_shaded += !seen;
        }
    }
    // The tree still does its work: a sun this low leaves many tiles in the towers' shadows.
    EXPECT_GT(lit, 300);
    EXPECT_GT(shaded_count, 150);
    EXPECT_EQ(found_shaded, shaded_count);
}

// A fan of thin occluders, each in front of the last edge plane of the one before it, so that each hangs below the one
// before: a polygon behind the whole fan is cut at thousands of planes, one inside another, on its way down. It is
// still answered, within a stack of a few megabytes.
TEST(ShadowVolumeTree, AFanOfThousandsOfOccludersStillAnswers)
{
    constexpr int count = 4000;
    constexpr double first = 0.1, last = 1.4, near = 500, far = 1000;
    tree_fixture_t fixture(size_t(count) * 4 + 64);
    const auto at = [](double radius, double angle, float height = 10) {
        return vec3_t{float(radius * std::cos(angle)), float(radius * std::sin(angle)), height};
    };
    for (int k = 0; k < count; k++) {
        const double a = first + (last - first) * k / count, b = first + (last - first) * (k + 1) / count;
        fixture.insert({at(far, a), at(far, b), at(near, a)});
    }
    ASSERT_FALSE(fixture.tree.ranoutofnodes);

    int behind_all = 0, beside = 0, hidden = 0;
    test::OnSmallStack(4 << 20, [&] {
        behind_all = fixture.query({{-100, -100, 20}, {5000, -100, 20}, {-100, 5000, 20}});
        beside = fixture.query(TriangleAt(100, 1500, 20, 2));
        // Behind the first occluders, before the tree is deep.
        hidden = fixture.query({at(1900, 0.10001, 20), at(1950, 0.10001, 20), at(1950, 0.10002, 20)});
    });
    EXPECT_EQ(behind_all, SVBSP_HIDDEN | SVBSP_VISIBLE);
    EXPECT_EQ(beside, SVBSP_VISIBLE);
    EXPECT_EQ(hidden, SVBSP_HIDDEN);
}

} // namespace
