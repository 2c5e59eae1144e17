/*
 * Checks traces against triangle meshes, and the box tree under them, by means that don't share
 * the tree's shortcuts. Random triangle soups are written out as a model file and loaded, then
 * traced through the model; the results are compared with a test of the whole mesh, or with a
 * clipper that says whether a box touches a triangle. A small animated model covers posing,
 * surface names, allocations and threads. The last test builds a tree directly from boxes chosen
 * to split badly.
 */
#include "core/cvar.h"
#include "core/scope.h"
#include "models/collision/bih_walk.h"
#include "models/collision/movers.h"
#include "models/model_files.h"
#include "support/allocations.h"
#include "writers/models.h"

#include <thread>

namespace {

using MeshTraces = model_files_t;

constexpr box_t SPACE = box_t::around({}, 200);

// Corners lie within 40 units of a centre on each axis, so triangles may reach 240. No vertices
// are shared: triangle i owns 3i to 3i + 2.
tools::shape_t ScatteredTriangles(random_points_t& random, int count)
{
    tools::shape_mesh_t mesh{"soup", "soup"};
    for (int i = 0; i < count; i++) {
        const vec3_t center = random.in(SPACE);
        for (int corner = 0; corner < 3; corner++) {
            const vec3_t p = random.in(box_t::around(center, 40));
            mesh.vertices.push_back({{p.x, p.y, p.z}});
        }
        mesh.triangles.push_back({3 * i, 3 * i + 1, 3 * i + 2});
    }
    return {{mesh}};
}

// By clipping the triangle to the box, which owes nothing to separating axes.
bool Touches(const triangle_t& triangle, const box_t& box)
{
    std::vector<vec3_t> polygon(triangle.begin(), triangle.end());
    for (int side = 0; side < 6; side++) {
        const int axis = side / 2;
        // Signed distance to one side, not negative inside: side 3 gives axis 1 and its maximum,
        // so maxs.y - p.y.
        const auto inside = [&](vec3_t p) { return side & 1 ? box.maxs[axis] - p[axis] : p[axis] - box.mins[axis]; };
        std::vector<vec3_t> kept;
        for (size_t i = 0; i < polygon.size(); i++) {
            const vec3_t a = polygon[i], b = polygon[(i + 1) % polygon.size()];
            if (inside(a) >= 0)
                kept.push_back(a);
            // The signs differ here, so the divisor can't be zero: distances 3 and -1 put the new
            // point at 3 / 4 of the edge.
            if ((inside(a) >= 0) != (inside(b) >= 0))
                kept.push_back(Lerp(a, b, inside(a) / (inside(a) - inside(b))));
        }
        polygon = kept;
    }
    return !polygon.empty();
}

bool Touches(const mesh_t& mesh, const box_t& box)
{
    for (int i = 0; i < mesh.triangle_count; i++)
        if (Mod_TriangleBounds(mesh.triangle(i)).overlaps(box) && Touches(mesh.triangle(i), box))
            return true;
    return false;
}

TEST_F(MeshTraces, TheHierarchyFindsWhatATestOfEveryTriangleFinds)
{
    random_points_t random;
    const model_t& model = load("soup.md3", tools::WriteKYP3(ScatteredTriangles(random, 400)));
    const collision_mesh_t all{model.mesh.vertex3f, model.mesh.elements32, -1};
    // The tree and the full test may meet triangles in different orders, and the fractions below
    // must match exactly.
    const scoped_value_t in_any_order(collision_prefernudgedfraction.integer, 0);

    int hits = 0;
    for (int i = 0; i < 1500; i++) {
        const vec3_t start = random.in(SPACE);
        vec3_t end = random.in(SPACE);
        // i % 4 coordinates are held still, starting at axis i / 4 % 3. For i = 6 those are y and
        // z, leaving a move along x.
        for (int axis = 0; axis < i % 4; axis++) // also along the axes, and not moving at all
            end[(axis + i / 4) % 3] = start[(axis + i / 4) % 3];
        // Minimums stay at or below zero and maximums at or above it, so the box is never inside
        // out.
        const box_t box{random.in({vec3_t::all(-12), {}}), random.in({{}, vec3_t::all(12)})};

        trace_t line(SUPERCONTENTS_SOLID), sweep(SUPERCONTENTS_SOLID);
        Collision_TraceLineAgainstTriangleMesh(line, start, end, all, {SUPERCONTENTS_SOLID});
        Collision_TraceBrushAgainstTriangleMesh(sweep, {start, box, end}, all, {SUPERCONTENTS_SOLID});
        ASSERT_EQ(Collision_TraceLineAgainstWorld(&model, start, end, SUPERCONTENTS_SOLID).unnudged_fraction,
                  line.unnudged_fraction);
        const trace_t found = Collision_TraceBoxAgainstWorld(&model, start, box, end, SUPERCONTENTS_SOLID);
        ASSERT_EQ(found.unnudged_fraction, sweep.unnudged_fraction);
        ASSERT_EQ(found.startsolid, sweep.startsolid);
        hits += line.fraction < 1;
    }
    // Guards against a soup so sparse that both sides agree merely by missing.
    EXPECT_GT(hits, 200);
}

TEST_F(MeshTraces, ABoxTouchesNothingOnItsWayAndSomethingWhereItStops)
{
    random_points_t random;
    const model_t& model = load("soup.md3", tools::WriteKYP3(ScatteredTriangles(random, 100)));
    constexpr box_t BOX{{-8, -12, -4}, {8, 6, 20}};
    constexpr float SLACK = 0.1f; // for the nudge and the snapping of corners

    for (int i = 0; i < 200; i++) {
        const vec3_t start = random.in(SPACE), end = random.in(SPACE);
        const trace_t trace = Collision_TraceBoxAgainstWorld(&model, start, BOX, end, SUPERCONTENTS_SOLID);
        if (trace.startsolid) {
            ASSERT_TRUE(Touches(model.mesh, BOX.translated(start).expanded(SLACK)));
            continue;
        }
        // Samples both ends and 24 places between, with the box shrunk so that a graze within the
        // slack doesn't count.
        for (int step = 0; step <= 25; step++)
            ASSERT_FALSE(Touches(model.mesh, BOX.translated(Lerp(start, trace.endpos, step / 25.0f)).expanded(-SLACK)));
        if (trace.fraction < 1) {
            // Undoes the nudge of 0.03125 off the plane. Falling 100 units onto a floor, that is
            // 0.0003125 of the move, or 0.03125 further down.
            const vec3_t impact = trace.endpos + (end - start) * (0.03125f / -Dot(end - start, trace.plane.normal));
            ASSERT_TRUE(Touches(model.mesh, BOX.translated(impact).expanded(SLACK)));
        }
    }
}

TEST_F(MeshTraces, AnAnimatedMeshIsHitWhereItIsPosedAndNamesTheSurface)
{
    const model_t& model = load("arm.izm", tools::WriteIZM(tools::ArmShape()));
    const auto drop = [&](int frame, float x, float y, const box_t& box = {}) {
        return Collision_TraceBoxAgainstModel({&model, FramePose(frame)}, {x, y, 50}, box, {x, y, -50},
                                              SUPERCONTENTS_SOLID);
    };
    EXPECT_EQ(drop(0, 8, 1).hittexture, &model.textures[0]);
    EXPECT_EQ(drop(0, 28, 1).hittexture, &model.textures[1]);
    EXPECT_EQ(drop(0, 17, 12).fraction, 1);
    // At this spot frame 0 was missed, so a hit shows that the pose was used. The box stops 2
    // higher, by its half size.
    EXPECT_THAT(drop(2, 17, 12).endpos, IsAt(17, 12, 12, 0.05f));
    EXPECT_THAT(drop(2, 17, 12, box_t::around({}, 2)).endpos, IsAt(17, 12, 14, 0.05f));
    EXPECT_EQ(drop(2, 28, 1).fraction, 1);

    EXPECT_EQ(test::CountAllocations([&] { drop(1, 8, 1, box_t::around({}, 2)); }), 0);
    // Shows that the counter does notice pool allocations, so the zero above means something.
    EXPECT_GT(test::CountAllocations([] { Mem_Free(Mem_Alloc(tempmempool, 1 << 20)); }), 0);

    // Each thread poses into buffers of its own.
    const auto keep_tracing = [&](int frame, bool hits) {
        // A failed assertion leaves only this lambda, so the other thread is still joined.
        for (int i = 0; i < 5000; i++)
            ASSERT_EQ(drop(frame, 17, 12).fraction < 1, hits);
    };
    // The two frames give opposite answers at the same spot, so a pose leaking between threads
    // would fail one of them.
    std::thread other(keep_tracing, 0, false);
    keep_tracing(2, true);
    other.join();
}

TEST(BIH, BoxesThatSplitBadlyStillMakeAShallowTree)
{
    std::vector<bih_item_t> leafs(300, {box_t::around({}, 1)});
    // Sizes grow by 2.5 every third box, up to 2.5 to the 79th, which a float still holds.
    for (int i = 0; i < 240; i++) // each split peels one off
        leafs[i].box.maxs[i % 3] = std::pow(2.5f, static_cast<float>(i / 3));
    leafs.back().box.mins.x = NAN;
    mem_pool_t* pool = Mem_AllocPool("tree");
    const scope_exit_t free_pool([&] { Mem_FreePool(pool); });
    const bih_t bih = BIH_Build(pool, leafs);

    // That order lets a single forward pass settle each parent's depth before its children read
    // it.
    std::vector<int> depths(bih.nodes.size(), 1); // children come after their parents
    for (size_t i = 0; i < depths.size(); i++)
        for (int child : std::span(bih.nodes[i].children, bih.nodes[i].child_count))
            if (child >= 0)
                depths[child] = depths[i] + 1;
    EXPECT_THAT(depths, testing::Each(testing::Le(BIH_MAX_DEPTH)));

    int visited = 0;
    BIH_Walk(bih, {{}, {}}, [&](const bih_leaf_t&) { return ++visited; });
    // All boxes but the one with the NAN surely contain the origin, so only that one may be
    // missed.
    EXPECT_GE(visited, 299);
    // The callback would clear the count, so a count that survives proves it was never called.
    BIH_Walk({}, {{}, {}}, [&](const bih_leaf_t&) { return visited = 0; });
    EXPECT_NE(visited, 0) << "an empty tree has nothing to visit";
}

} // namespace
