/*
 * Checks the collision kernels against shapes simple enough for most expected fractions to be
 * worked out by hand. A trace_t carries the mask of what may stop it into a kernel and comes out
 * with the nearest hit and what its start lies in, so one trace can be passed through several
 * kernels in turn. A move stops 1/32 of a unit (0.03125) short of a face, which makes a head-on
 * fraction (distance - 0.03125) / length. Later tests cover the entry points for bodies and
 * worlds, the merging and shortening of finished traces, and the division of polygons.
 */
#include "models/collision/kernels.h"

#include "core/cvar.h"
#include "core/scope.h"
#include "models/collision/polygon.h"
#include "models/model_files.h"

using testing::ElementsAre;
using testing::HasSubstr;

namespace {

constexpr collision_material_t SOLID{SUPERCONTENTS_SOLID};
// A cube that reaches 16 units each way from its centre; the sums below add or take away that 16.
constexpr box_t PLAYER = box_t::around({}, 16);

// Normals point outwards and dist is measured along them, so a low side at x = 100 becomes the
// normal -x with dist -100. The order matters to the tests that change single planes: the second
// is +x and the last is +z.
std::vector<collision_plane_t> BoxPlanes(const box_t& box)
{
    return {{{-1, 0, 0}, -box.mins.x}, {{1, 0, 0}, box.maxs.x},   {{0, -1, 0}, -box.mins.y},
            {{0, 1, 0}, box.maxs.y},   {{0, 0, -1}, -box.mins.z}, {{0, 0, 1}, box.maxs.z}};
}

class Brushes : public testing::Test {
protected:
    Brushes() { test::StartCore(); }
    ~Brushes() override { Mem_FreePool(pool); }

    // Returns null when no brush can be built, and leaves in printed what this call alone had to
    // say. Brushes are made in the pool, which the destructor frees, so a test may hold several at
    // once and frees none itself.
    const collision_brush_t* make(const std::vector<collision_plane_t>& planes)
    {
        const collision_brush_t* brush = nullptr;
        printed = test::Printed([&] { brush = Collision_NewBrushFromPlanes(pool, planes, SOLID, false); });
        return brush;
    }

    // Along x, against a wall whose near face is at 100.
    trace_t slide(float from, float to, trace_t trace = trace_t(SUPERCONTENTS_SOLID))
    {
        // The arguments place the leading face of the box, not its centre: for 50 the centre is at
        // 34. A trace that is handed in may already hold a hit, so that calls can be chained.
        const collision_brush_t& wall = *make(BoxPlanes({{100, -500, -500}, {300, 500, 500}}));
        Collision_TraceBrushBrushFloat(trace, {{from - 16, 0, 0}, PLAYER, {to - 16, 0, 0}}, wall);
        return trace;
    }

    mem_pool_t* pool = Mem_AllocPool("brushes");
    std::string printed;
};

TEST_F(Brushes, CornersEdgesAndBoundsComeFromThePlanes)
{
    // Parallel edges share one direction, which leaves three for a cube, and the bounds are a unit
    // wider than the brush on each side.
    std::vector<collision_plane_t> planes = BoxPlanes({{0, 0, 0}, {1, 1, 1}});
    const collision_brush_t* cube = make(planes);
    EXPECT_EQ(printed, "");
    EXPECT_EQ(cube->points.size(), 8u);
    EXPECT_EQ(cube->edgedirs.size(), 3u);
    EXPECT_EQ(cube->bounds, (box_t{{-1, -1, -1}, {2, 2, 2}}));

    // The slanted plane replaces +x and, with +z gone, closes the top as well. What is left is a
    // prism with two triangles of corners and the slant as its fourth edge direction. It cuts the
    // x and z axes at 10 * sqrt(2) = 14.142, or 15.142 with the margin of one unit.
    planes[1] = {Normalized(vec3_t{1, 0, 1}), 10};
    planes.pop_back();
    const collision_brush_t* wedge = make(planes);
    EXPECT_EQ(wedge->points.size(), 6u);
    EXPECT_EQ(wedge->edgedirs.size(), 4u);
    EXPECT_THAT(wedge->bounds.maxs, IsAt(15.142f, 2, 15.142f));

    // Three planes cannot enclose anything, and 256 are more than a brush may have; both give
    // null, told apart by the message.
    planes.resize(3);
    EXPECT_EQ(make(planes), nullptr);
    EXPECT_THAT(printed, HasSubstr("failed to build collision brush"));
    planes.resize(256);
    EXPECT_EQ(make(planes), nullptr);
    EXPECT_THAT(printed, HasSubstr("too many planes"));
}

TEST_F(Brushes, ABoxStopsANudgeShortOfTheFace)
{
    // The face is 50 away on a move of 100, so the fraction is (50 - 0.03125) / 100 = 0.4996875.
    // The plane is the wall's own at x = 100, not one pushed out by the size of the box.
    const trace_t hit = slide(50, 150);
    EXPECT_FLOAT_EQ(hit.fraction, 0.4996875);
    EXPECT_EQ(hit.unnudged_fraction, hit.fraction);
    EXPECT_EQ(hit.plane.normal, (vec3_t{-1, 0, 0}));
    EXPECT_EQ(hit.plane.dist, -100);

    // A move that ends before the face is not cut short, even when it ends closer to it than the
    // nudge.
    EXPECT_EQ(slide(50, 99.99f).fraction, 1);
    EXPECT_EQ(slide(50, 150, trace_t(SUPERCONTENTS_WATER)).fraction, 1);
    // By itself this move would stop at (80 - 0.03125) / 100 = 0.7996875, behind the hit it is
    // given.
    EXPECT_EQ(slide(20, 120, hit).fraction, hit.fraction) << "a farther hit is ignored";

    // With the setting at 0, unnudged_fraction tells the true contact, 50 / 100, instead of
    // repeating the nudged one.
    const scoped_value_t real_fractions(collision_prefernudgedfraction.integer, 0);
    EXPECT_FLOAT_EQ(slide(50, 150).unnudged_fraction, 0.5);
}

TEST_F(Brushes, AMoveThatEndsTouchingAFaceStopsShortOfIt)
{
    EXPECT_TRUE(slide(100, 100).startsolid) << "touching counts as inside";
    EXPECT_TRUE(slide(100, 150).startsolid) << "and so does a start touching it on the way in";
    EXPECT_FLOAT_EQ(slide(50, 100).fraction, (50 - 0.03125) / 50);
}

// The wall is met head on, the floor at a slant a hair later: the box must not be left touching the floor, whichever
// of the two is traced first.
TEST_F(Brushes, AnObstacleMetAHairAfterAHitIsNotPassedOver)
{
    const collision_brush_t& wall = *make(BoxPlanes({{100, -500, -500}, {300, 500, 500}}));
    const collision_brush_t& floor = *make(BoxPlanes({{-500, -500, -500}, {500, 500, 0}}));
    // The box starts 0.01 above the floor and sinks by 0.020008, so it meets the floor at about
    // 0.4998: after the wall's nudged 0.4996875, but before its true 0.5. Comparing with the
    // nudged fraction alone would pass the floor over and leave the box all but touching it. On so
    // flat a move, backing off 1/32 from the floor takes more than the whole way there, hence the
    // fraction of 0.
    const box_sweep_t move{{34, 0, 16.01f}, PLAYER, {134, 0, 16.01f - 0.020008f}};
    const auto trace = [&](const collision_brush_t& first, const collision_brush_t& second) {
        trace_t trace(SUPERCONTENTS_SOLID);
        Collision_TraceBrushBrushFloat(trace, move, first);
        Collision_TraceBrushBrushFloat(trace, move, second);
        return trace;
    };
    EXPECT_EQ(trace(floor, wall).fraction, 0);
    EXPECT_EQ(trace(wall, floor).fraction, 0);
    EXPECT_EQ(trace(wall, floor).plane.normal, (vec3_t{0, 0, 1}));
}

TEST_F(Brushes, APointOnAFaceIsInside)
{
    const collision_brush_t& wall = *make(BoxPlanes({{100, -500, -500}, {300, 500, 500}}));
    const auto point = [&](vec3_t at, int mask = SUPERCONTENTS_SOLID) {
        trace_t trace(mask);
        Collision_PointTraceBrush(trace, at, wall);
        return trace;
    };
    EXPECT_TRUE(point({100, 0, 0}).startsolid && point({100, 0, 0}).allsolid);
    EXPECT_TRUE(point({300, 500, 500}).startsolid) << "a corner";
    EXPECT_FALSE(point({99.99f, 0, 0}).startsolid);
    EXPECT_EQ(point({99.99f, 0, 0}).startcontents, 0);

    // The mask decides what stops a trace, not what it reports: startcontents names the brush even
    // where it does not count as solid.
    const trace_t unmasked = point({100, 0, 0}, SUPERCONTENTS_WATER);
    EXPECT_FALSE(unmasked.startsolid);
    EXPECT_EQ(unmasked.startcontents, SUPERCONTENTS_SOLID);
}

TEST_F(Brushes, AStartInsideReportsTheWayOut)
{
    // The leading face starts 2 units past the wall's near face, which gives a depth of -2
    // (negative means inside) and a normal that points out through that face. The fraction stays
    // 1, so a box that is stuck can still move out.
    const trace_t leaving = slide(102, 52);
    EXPECT_TRUE(leaving.startsolid && leaving.allsolid);
    EXPECT_EQ(leaving.fraction, 1);
    EXPECT_EQ(leaving.penetration_depth, -2);
    EXPECT_EQ(leaving.penetration_normal, (vec3_t{-1, 0, 0}));

    const trace_t staying = slide(102, 110);
    EXPECT_TRUE(staying.startsolid && !staying.allsolid);

    const trace_t unmasked = slide(102, 110, trace_t(SUPERCONTENTS_WATER));
    EXPECT_FALSE(unmasked.startsolid);
    EXPECT_EQ(unmasked.startcontents, SUPERCONTENTS_SOLID);

    EXPECT_EQ(slide(102, 110, slide(50, 150)).plane.dist, -100) << "an earlier hit keeps its plane";
}

// A map may give a brush whose planes leave nothing inside them. It keeps its planes but has no corners, and must not
// stand in anyone's way, least of all at the origin, where corners that are not there all seem to be.
TEST_F(Brushes, ABrushWithNothingInsideItStopsNothing)
{
    // The added plane asks for x of at least 20 where the box allows at most 10, so no point
    // satisfies them all.
    std::vector<collision_plane_t> planes = BoxPlanes({{0, 0, 0}, {10, 10, 10}});
    planes.push_back({{-1, 0, 0}, -20});
    const collision_brush_t& empty = *make(planes);
    ASSERT_TRUE(empty.points.empty());

    for (const bool axial_first : {false, true}) {
        collision_brush_t brush = empty;
        // The flag is forced both ways because the answer must not depend on it. The first move
        // sweeps across the origin, the second stands still over it.
        brush.has_axial_planes_first = axial_first;
        trace_t trace(SUPERCONTENTS_SOLID);
        Collision_TraceBrushBrushFloat(trace, {{-50, 5, 5}, PLAYER, {50, 5, 5}}, brush);
        Collision_TraceBrushBrushFloat(trace, {{0, 5, 5}, PLAYER, {0, 5, 5}}, brush);
        EXPECT_EQ(trace.fraction, 1) << axial_first;
        EXPECT_FALSE(trace.startsolid) << axial_first;
        EXPECT_EQ(trace.startcontents, 0) << axial_first;
    }
}

TEST(Triangles, ALineHitsTheFrontOfWhatIsInItsMask)
{
    // The corners of up are wound so that its normal is +z, towards the falling line. Its mirror
    // down shows the line its back and is passed through.
    const triangle_t up = {{{0, 1, 0}, {1, -1, 0}, {-1, -1, 0}}}, down = {up[2], up[1], up[0]};
    const auto drop = [](const triangle_t& triangle, float y, int mask) {
        trace_t trace(mask);
        Collision_TraceLineAgainstTriangle(trace, {0, y, 10}, {0, y, -10}, triangle, SOLID);
        return trace;
    };
    // The line backs off by the nudge in units, however large the triangle, so that a trace from where it stopped
    // starts in front of it again.
    const triangle_t large = {up[0] * 100, up[1] * 100, up[2] * 100};
    EXPECT_FLOAT_EQ(drop(up, 0, 1).fraction, (10 - 0.03125) / 20);
    EXPECT_FLOAT_EQ(drop(large, 0, 1).fraction, (10 - 0.03125) / 20);
    EXPECT_EQ(drop(up, 0, 1).plane.normal, (vec3_t{0, 0, 1}));
    // The lower edge lies at y = -1: a line exactly on it hits, one a hundredth further out does
    // not.
    EXPECT_LT(drop(up, -1, 1).fraction, 1) << "on an edge";
    EXPECT_EQ(drop(up, -1.01f, 1).fraction, 1);
    EXPECT_EQ(drop(down, 0, 1).fraction, 1);
    EXPECT_EQ(drop(up, 0, SUPERCONTENTS_WATER).fraction, 1);
}

// A triangle is a brush without thickness, whose back face is entered where its front face is left; so is a flat box to
// a line. A point, or a box flat along the normal, must not slip through at that instant.
TEST(Triangles, NothingSlipsThroughWhatHasNoThickness)
{
    random_points_t random;
    int misses[3] = {};
    for (int i = 0; i < 3000; i++) {
        const int axis = i % 3;
        const bool is_point = i % 2;
        triangle_t triangle;
        for (vec3_t& corner : triangle)
            corner = random.in(box_t::around({}, 600));
        // The triangle is made flat along one axis, at a whole number that rounding corners to
        // 1/32 leaves alone. The plane is thus exactly where the sums below take it to be.
        triangle[1][axis] = triangle[2][axis] = triangle[0][axis] = std::round(triangle[0][axis]);
        // Both weights and what remains, 1 - a - b, come to at least a tenth, which keeps the
        // point away from the triangle's edges.
        const float a = random.number(0.1f, 0.8f), b = random.number(0.1f, 0.9f - a);
        const vec3_t inside = triangle[0] + (triangle[1] - triangle[0]) * a + (triangle[2] - triangle[0]) * b;
        vec3_t way = random.in(box_t::around({}, 300));
        // The way is at least 300 long along the flat axis. Even with the smallest factor, 0.01, a
        // move starts 3 units on one side of the plane and ends 3 units on the other.
        way[axis] += way[axis] < 0 ? -300 : 300;
        box_t flat = box_t::around({}, 8);
        flat.mins[axis] = flat.maxs[axis] = 0;

        trace_t trace(SUPERCONTENTS_SOLID);
        const float before = random.number(0.01f, 1), after = random.number(0.01f, 1);
        Collision_TraceBrushAgainstTriangle(
            trace, {inside + way * before, is_point ? box_t{} : flat, inside - way * after}, triangle, SOLID);
        // The flag serves as the index: boxes are counted in 0, points in 1.
        misses[is_point] += trace.fraction == 1;

        // The same for a line through a body that is a flat box.
        const collision_body_t body{.box = {Min(triangle[0], triangle[1]), Max(triangle[0], triangle[1])}};
        // Both corners have the same coordinate on the flat axis, so the box between them has no
        // thickness there; the line is aimed at its centre.
        misses[2] +=
            Collision_TraceLineAgainstModel(body, Lerp(triangle[0], triangle[1], 0.5f) + way * before,
                                            Lerp(triangle[0], triangle[1], 0.5f) - way * after, SUPERCONTENTS_BODY)
                .fraction == 1;
    }
    EXPECT_THAT(misses, ElementsAre(0, 0, 0)) << "boxes, points, lines through bodies";
}

// Points reach triangles as boxes of no size where point-sized boxes are not traced as lines.
TEST(Triangles, APointPastAnEdgeMissesWhicheverWayTheTriangleFaces)
{
    // The lower edge is at y = -64, so -60 lies inside and -70 beyond it. A swept box, unlike a
    // line, is stopped by the back as well, and turning the triangle over must change neither
    // answer.
    const triangle_t up = {{{0, 64, 0}, {64, -64, 0}, {-64, -64, 0}}}, down = {up[2], up[1], up[0]};
    const auto drop = [](const triangle_t& triangle, float y) {
        trace_t trace(SUPERCONTENTS_SOLID);
        Collision_TraceBrushAgainstTriangle(trace, {{0, y, 10}, {}, {0, y, -10}}, triangle, SOLID);
        return trace.fraction;
    };
    for (const triangle_t& triangle : {up, down}) {
        EXPECT_LT(drop(triangle, -60), 1);
        EXPECT_EQ(drop(triangle, -70), 1);
    }
}

// Corners go to the nearest 1/32 of a unit, so that neighbouring triangles meet without a gap.
TEST(Triangles, CornersAreRoundedToTheGridAndWhatCollapsesIsNotInside)
{
    // The height 0.99 is 31.68 steps of 1/32 and is rounded to 32, which is 1. The box has its
    // underside at 34, so it falls 33 units less the nudge, not 33.01.
    const triangle_t floor = {{{0, 100, 0.99f}, {100, -100, 0.99f}, {-100, -100, 0.99f}}};
    trace_t landing(SUPERCONTENTS_SOLID);
    Collision_TraceBrushAgainstTriangle(landing, {{0, 0, 50}, PLAYER, {0, 0, -50}}, floor, SOLID);
    EXPECT_FLOAT_EQ(landing.fraction, (34 - 1 - 0.03125) / 100);

    // A hundredth is less than half a step, so all three corners fall together at the origin. The
    // line runs through the triangle as written, but what is left of it has no area to hit or to
    // start in.
    const triangle_t speck = {{{0, 0, 0}, {0.01f, 0, 0}, {0, 0.01f, 0}}};
    trace_t through(SUPERCONTENTS_SOLID);
    Collision_TraceBrushAgainstTriangle(through, {{0.003f, 0.003f, 5}, {}, {0.003f, 0.003f, -5}}, speck, SOLID);
    EXPECT_FALSE(through.startsolid);
    EXPECT_EQ(through.fraction, 1);
}

TEST(Triangles, GroupBoxesCullWholeRunsOfTriangles)
{
    // Triangle i lies at x = i; the last of the three groups of four holds only two.
    std::vector<vec3_t> vertices;
    std::vector<int> elements;
    for (int i = 0; i < 10; i++) {
        const float x = static_cast<float>(i);
        vertices.insert(vertices.end(), {{x, 0, 0}, {x, 1, 0}, {x, 0, 1}});
        elements.insert(elements.end(), {3 * i, 3 * i + 1, 3 * i + 2});
    }
    const box_t boxes[] = {{{0, 0, 0}, {3, 1, 1}}, {{4, 0, 0}, {7, 1, 1}}, {{8, 0, 0}, {9, 1, 1}}};
    const collision_mesh_t mesh{vertices, elements, 4, boxes};

    std::vector<float> visited;
    // The query begins at 8.5, past the second box, which ends at 7. Triangle 8 is visited
    // although it lies outside the query, since whole groups are tested and not the triangles in
    // them.
    mesh.for_triangles_near({{8.5f, -1, -1}, {20, 2, 2}}, [&](const triangle_t& t) { visited.push_back(t[0].x); });
    EXPECT_THAT(visited, ElementsAre(8, 9));
}

TEST(Triangles, ABoxMeetsAnEdgeWithItsOwnEdge)
{
    // Only the cross product of the box's upright edge and the triangle's long edge separates them: x + y = 64.
    const triangle_t triangle = {{{0, 0, -8}, {64, 0, 0}, {0, 64, 8}}};
    trace_t trace(SUPERCONTENTS_SOLID);
    // The near upright edge of the box goes from x + y = 164 to -36 and so reaches 64 halfway. The
    // nudge is measured along the normal, where the move is hypot(100, 100) long.
    Collision_TraceBrushAgainstTriangle(trace, {{98, 98, 0}, PLAYER, {-2, -2, 0}}, triangle, SOLID);
    EXPECT_NEAR(trace.fraction, 0.5 - 0.03125 / std::hypot(100, 100), 1e-6);
    EXPECT_THAT(trace.plane.normal, IsAt(0.7071f, 0.7071f, 0));
}

TEST(Traces, ABodyWithoutAModelIsItsBoxInItsOwnSpace)
{
    // Turned by 90 degrees, the box swaps its sides: in the world it spans x from -20 to 20 and y
    // from 90 to 110. The points below tell this from an unturned box, which would leave out x =
    // 15 and take in y = 115.
    collision_body_t body{.box = {{-10, -20, -5}, {10, 20, 5}}};
    body.matrix = Matrix4x4_CreateFromOriginAnglesScale({0, 100, 0}, {0, 90, 0});
    body.inverse_matrix = Matrix4x4_Invert_Simple(body.matrix);

    const trace_t line = Collision_TraceLineAgainstModel(body, {0, 200, 0}, {}, SUPERCONTENTS_BODY);
    EXPECT_THAT(line.endpos, IsAt(0, 110.03125f, 0));
    EXPECT_THAT(line.plane.normal, IsAt(0, 1, 0));
    EXPECT_NEAR(line.plane.dist, 110, 0.001);
    EXPECT_THAT(Collision_TraceBoxAgainstModel(body, {100, 100, 0}, PLAYER, {0, 100, 0}, SUPERCONTENTS_BODY).endpos,
                IsAt(36.03125f, 100, 0));
    EXPECT_TRUE(Collision_TracePointAgainstModel(body, {15, 100, 5}, SUPERCONTENTS_BODY).startsolid);

    // The way out of a start inside is told in the world's axes: here through the face that the body turned to +y.
    const trace_t stuck = Collision_TraceLineAgainstModel(body, {0, 108, 0}, {0, 108, 1}, SUPERCONTENTS_BODY);
    EXPECT_TRUE(stuck.startsolid);
    EXPECT_THAT(stuck.penetration_normal, IsAt(0, 1, 0, 1e-5f));
    EXPECT_FLOAT_EQ(stuck.penetration_depth, -2);
    const collision_body_t doubled{.box = body.box,
                                   .matrix = Matrix4x4_CreateFromOriginAnglesScale({}, {}, 2),
                                   .inverse_matrix = Matrix4x4_CreateFromOriginAnglesScale({}, {}, 0.5f)};
    // At scale 2 the face is at x = 20 in the world, 4 units from the start. In the body's own
    // space the gap is 10 - 8 = 2, so the depth has to be scaled back.
    EXPECT_FLOAT_EQ(
        Collision_TraceLineAgainstModel(doubled, {16, 0, 0}, {16, 0, 1}, SUPERCONTENTS_BODY).penetration_depth, -4);
    EXPECT_FALSE(Collision_TracePointAgainstModel(body, {0, 115, 0}, SUPERCONTENTS_BODY).startsolid);
    // With no model to trace against, the move is free and ends at its end point.
    EXPECT_EQ(Collision_TraceLineAgainstWorld(nullptr, {}, {1, 2, 3}, ~0).endpos, (vec3_t{1, 2, 3}));
}

// A model's own trace may overshoot; what the entry points give stays on the segment.
TEST(Traces, FractionsFromAModelAreKeptWithinTheMove)
{
    // Static, so that the lambda below can read it without a capture.
    static double overshoot;
    model_t model;
    model.ops.trace_line = [](const model_t&, const model_pose_t&, vec3_t, vec3_t, int mask) {
        trace_t trace(mask);
        trace.fraction = trace.unnudged_fraction = overshoot;
        return trace;
    };
    const collision_body_t body{.model = &model};
    for (const double fraction : {1.5, -0.2}) {
        // Too large a fraction becomes 1 and stops at the end of the move, a negative one becomes
        // 0 and stops at the start; the end point must follow the corrected value.
        overshoot = fraction;
        const vec3_t stop = fraction > 1 ? vec3_t{10, 0, 0} : vec3_t{};
        for (const trace_t& trace : {Collision_TraceLineAgainstWorld(&model, {}, {10, 0, 0}, ~0),
                                     Collision_TraceLineAgainstModel(body, {}, {10, 0, 0}, ~0)}) {
            EXPECT_EQ(trace.fraction, std::clamp(fraction, 0.0, 1.0));
            EXPECT_EQ(trace.unnudged_fraction, trace.fraction);
            EXPECT_EQ(trace.endpos, stop);
        }
    }
}

// Both ends are floats, but the way between them is longer than a float holds.
TEST(Traces, AMoveLongerThanAFloatHoldsEndsWhereItStops)
{
    // The distance of 6e38 overflows a float to infinity, and infinity times a fraction of 0 is
    // not a number. The end point therefore cannot be worked out in floats alone.
    constexpr float FAR = 3e38f;
    EXPECT_EQ(Collision_TraceLineAgainstWorld(nullptr, {FAR, 0, 0}, {-FAR, 0, 0}, ~0).endpos, (vec3_t{-FAR, 0, 0}));
    const collision_body_t body{.box = {{-16, -16, -16}, {16, 16, 16}}};
    const trace_t hit = Collision_TraceLineAgainstModel(body, {FAR, 0, 0}, {-FAR, 0, 0}, SUPERCONTENTS_BODY);
    ASSERT_EQ(hit.fraction, 0) << "the single-precision kernel is met at once";
    EXPECT_EQ(hit.endpos, (vec3_t{FAR, 0, 0}));
}

// A finished trace as a kernel might leave it, facing up unless told otherwise; an empty normal
// makes a hit without a plane.
trace_t HitAt(double fraction, vec3_t normal = {0, 0, 1})
{
    trace_t trace;
    trace.fraction = trace.unnudged_fraction = fraction;
    trace.plane.normal = normal;
    return trace;
}

TEST(Traces, CombiningKeepsTheNearestHitAndTheLaterOfATie)
{
    trace_t result, stuck;
    stuck.startsolid = true;
    // Nothing has been hit yet, so a start in solid is enough to name the entity, and the last
    // argument marks it as a brush model.
    Collision_CombineTraces(result, stuck, 7, true);
    EXPECT_TRUE(result.startsolid_brushmodel);
    EXPECT_EQ(result.ent, 7);

    Collision_CombineTraces(result, HitAt(0.5), 1, false);
    Collision_CombineTraces(result, HitAt(0.5), 2, false);
    Collision_CombineTraces(result, HitAt(0.6), 3, false);
    // Nearer than the hit that is held, but without a plane normal, so it is not taken. The stuck
    // trace after it does not displace a real hit either.
    Collision_CombineTraces(result, HitAt(0.1, {}), 4, false);
    Collision_CombineTraces(result, stuck, 5, false);
    EXPECT_EQ(result.ent, 2);
    EXPECT_EQ(result.fraction, 0.5);
}

// What every trace tells of its start adds up; of the ways out, the deepest is kept.
TEST(Traces, CombiningGathersWhatTheStartLiesIn)
{
    trace_t result, deep, shallow, wet;
    deep.startsolid = shallow.startsolid = true;
    deep.startcontents = shallow.startcontents = SUPERCONTENTS_SOLID;
    deep.penetration_depth = -5;
    deep.penetration_normal = {1, 0, 0};
    shallow.penetration_depth = -2;
    shallow.penetration_normal = {0, 1, 0};
    wet.startcontents = SUPERCONTENTS_WATER;
    wet.inwater = true;

    // The shallow trace comes both before and after the deep one, so the result cannot hang on the
    // order. Depths are negative, and the deepest is the lowest number.
    for (const trace_t* trace : {&shallow, &deep, &shallow, &wet})
        Collision_CombineTraces(result, *trace, 1, false);
    EXPECT_EQ(result.startcontents, SUPERCONTENTS_SOLID | SUPERCONTENTS_WATER);
    EXPECT_TRUE(result.inwater);
    EXPECT_EQ(result.penetration_depth, -5);
    EXPECT_EQ(result.penetration_normal, (vec3_t{1, 0, 0}));
}

TEST(Traces, ShorteningDropsAHitInTheExtension)
{
    trace_t near = HitAt(0.3), far = HitAt(0.6);
    // The factor is the share of the lengthened move that was really asked for. A hit at 0.3
    // becomes 0.3 / 0.5 = 0.6 less a margin of 0.000001, while one at 0.6 lies past the real end
    // and is dropped along with its plane.
    Collision_ShortenTrace(near, 0.5, {1, 2, 3});
    Collision_ShortenTrace(far, 0.5, {1, 2, 3});
    EXPECT_DOUBLE_EQ(near.fraction, 0.599999);
    EXPECT_EQ(far.fraction, 1);
    EXPECT_EQ(far.endpos, (vec3_t{1, 2, 3}));
    EXPECT_TRUE(IsZero(far.plane.normal));

    // Here the margin would take the fraction below zero.
    trace_t stopped = HitAt(0);
    Collision_ShortenTrace(stopped, 0.5, {1, 2, 3});
    EXPECT_EQ(stopped.fraction, 0) << "never below the start";
}

TEST(Polygons, DividingSharesThePointsOnThePlaneAndCountsWhatDidNotFit)
{
    const auto quad = Polygon_QuadForPlane({0, 0, 1}, 64, 1024);
    EXPECT_THAT(quad, ElementsAre(dvec3_t{1024, 1024, 64}, dvec3_t{1024, -1024, 64}, dvec3_t{-1024, -1024, 64},
                                  dvec3_t{-1024, 1024, 64}));

    // The plane x = 0 adds two points, which both sides get: 2 + 2 each. The diagonal x + y = 0
    // runs through two corners, which both sides share, while x + y = -1000 cuts off one corner,
    // leaving 5 points in front and 3 behind.
    const struct {
        dvec3_t normal;
        double dist;
        size_t front, back, on_plane;
    } cases[] = {
        {{1, 0, 0}, 0, 4, 4, 2}, {{1, 0, 0}, 2000, 0, 4, 0}, {{1, 1, 0}, 0, 3, 3, 2}, {{1, 1, 0}, -1000, 5, 3, 2}};
    for (const auto& c : cases) {
        // One place more than the division is given. In the last case the count must still say 5,
        // although only 4 points fit, and the fifth place must stay untouched.
        std::array<dvec3_t, 5> front{};
        const polygon_division_t parts =
            Polygon_DividePolygon(quad, c.normal, c.dist, 0.0625, std::span(front).first(4));
        EXPECT_EQ(std::tie(parts.front, parts.back, parts.on_plane), std::tie(c.front, c.back, c.on_plane));
        EXPECT_TRUE(IsZero(front[4]));
    }
}

} // namespace
