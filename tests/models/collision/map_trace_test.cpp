#include "core/cvar.h"
#include "core/scope.h"
#include "mapbuilder/mapbuilder.h"
#include "models/collision/kernels.h"
#include "models/collision/operations.h"
#include "models/model_files.h"
#include "support/allocations.h"

namespace {

constexpr const char* ROOM = R"(
    room -256 -256 0  256 256 192  wall
    room 512 -64 0  640 64 128  wall
    box 64 -32 0  128 32 192  pillar
    box -256 128 0  -128 256 32  *water
    ramp -256 -256 0  -128 -128 64  floor rise=-x
    light 0 0 96  300
    entity info_player_start 0 0 24
    model func_door
        box 0 100 0  8 164 96  door
    end
)";
constexpr box_t INSIDE{{-230, -230, 30}, {230, 230, 150}};
constexpr box_t PLAYER{{-16, -16, -24}, {16, 16, 32}};

enum route_t { HULLS, POLYGONS, HIERARCHY, TREE };

class MapTraces : public model_files_t {
protected:
    const model_t& room(route_t route, const std::string& more = "")
    {
        mod_collision_bih.integer = route != TREE;
        const scoped_value_t polygons(mod_z1bsp_polygoncollisions.integer, route == POLYGONS);
        const std::string source = ROOM + more;
        return load("maps/room" + std::to_string(route) + ".bsp",
                    route <= POLYGONS ? tools::BuildZ1BSP(source).bsp : tools::BuildZ3BSP(source));
    }

    const scoped_value_t<int> restore{mod_collision_bih.integer, 1};
};

trace_t Trace(const model_t& model, vec3_t start, vec3_t end, const box_t& box = {}, int mask = SUPERCONTENTS_SOLID)
{
    return Collision_TraceBoxAgainstWorld(&model, start, box, end, mask);
}

TEST_F(MapTraces, EveryRouteGivesTheFiguresWorkedOutByHand)
{
    for (route_t route : {HULLS, POLYGONS, HIERARCHY, TREE}) {
        SCOPED_TRACE(route);
        const model_t& map = room(route);
        const trace_t floor = Trace(map, {0, 0, 100}, {0, 0, -100});
        EXPECT_NEAR(floor.endpos.z, 0.03125, 1e-5);
        EXPECT_EQ(floor.plane.normal, (vec3_t{0, 0, 1}));
        EXPECT_THAT(Trace(map, {0, 0, 50}, {200, 0, 50}, PLAYER).endpos, IsAt(47.96875f, 0, 50, 0.001f));
        // A box of no size is a point, away from the origin when it lies there.
        EXPECT_NEAR(Trace(map, {0, 0, 100}, {0, 0, -100}, {{0, 0, 8}, {0, 0, 8}}).endpos.z, -7.96875, 1e-5);
        const vec3_t in_pillar{80, 0, 50};
        EXPECT_EQ(Trace(map, {50, 0, 50}, {50, 0, 50}, {{30, 0, 0}, {30, 0, 0}}).startcontents,
                  Trace(map, in_pillar, in_pillar).startcontents);

        const vec3_t above_water{-200, 200, 100}, below{-200, 200, -100};
        EXPECT_NEAR(Trace(map, above_water, below).endpos.z, 0, 0.04);
        const trace_t splash = Trace(map, above_water, below, {}, SUPERCONTENTS_WATER);
        EXPECT_NEAR(splash.endpos.z, 32, 0.04);
        EXPECT_TRUE(splash.hitcontents & SUPERCONTENTS_WATER);

        EXPECT_TRUE(map.ops.point_supercontents(map, {-200, 200, 10}) & SUPERCONTENTS_WATER);
        EXPECT_TRUE(map.ops.point_supercontents(map, {100, 0, 10}) & SUPERCONTENTS_SOLID);
        EXPECT_EQ(map.ops.point_supercontents(map, {0, 0, 10}), 0);
        EXPECT_TRUE(map.ops.trace_line_of_sight(map, {0, 60, 50}, {200, 60, 50}));
        EXPECT_FALSE(map.ops.trace_line_of_sight(map, {0, 0, 50}, {200, 0, 50}));

        const model_t& door = *map.brush.submodel_models[1];
        EXPECT_EQ(Trace(map, {-50, 130, 50}, {50, 130, 50}).fraction, 1);
        EXPECT_NEAR(Trace(door, {-50, 130, 50}, {50, 130, 50}, PLAYER).endpos.x, -16.03125, 0.001);
        EXPECT_EQ(Trace(door, {0, 0, 100}, {0, 0, -100}).fraction, 1);
        EXPECT_FALSE(door.ops.trace_line_of_sight(door, {-50, 130, 50}, {50, 130, 50})) << "a door hides";
        EXPECT_TRUE(door.ops.trace_line_of_sight(door, {-50, 60, 50}, {50, 60, 50}));

        EXPECT_EQ(test::CountAllocations([&] {
                      Trace(map, {0, 0, 50}, {200, 0, 50}, PLAYER);
                      Trace(map, above_water, below);
                  }),
                  0);
    }
}

TEST_F(MapTraces, AllRoutesAgreeOnRandomMoves)
{
    const model_t &hulls = room(HULLS), &polygons = room(POLYGONS), &brushes = room(HIERARCHY);
    const scoped_value_t in_any_order(collision_prefernudgedfraction.integer, 0);
    random_points_t random;
    for (int i = 0; i < 4000; i++) {
        const vec3_t start = random.in(INSIDE), end = random.in(INSIDE.expanded(150));
        const box_t box = i & 1 ? PLAYER : box_t{};
        SCOPED_TRACE(i);

        trace_t expected(SUPERCONTENTS_SOLID);
        for (const z3_brush_t& brush : brushes.brush.brushes.subspan(brushes.first_brush, brushes.brush_count))
            Collision_TraceBrushBrushFloat(expected, {start, box, end}, *brush.collision_brush);
        ASSERT_EQ(Trace(hulls, start, end, box).startsolid, expected.startsolid);
        if (expected.startsolid)
            continue;

        for (const model_t* map : {&hulls, &polygons, &brushes, &brushes}) {
            mod_collision_bih.integer ^= map == &brushes;
            const trace_t trace = Trace(*map, start, end, box);
            ASSERT_NEAR(trace.unnudged_fraction, expected.unnudged_fraction, 1e-4) << map->name.c_str();
            ASSERT_THAT(trace.plane.normal, IsWithin(0.001f, expected.plane.normal)) << map->name.c_str();
        }
    }
}

// What stops a move stops it again when it goes on from where it stopped: nothing is left inside a surface, or on one.
TEST_F(MapTraces, AMoveGoingOnFromWhereItStoppedIsStoppedAtOnce)
{
    const std::string curve = "patch curve 3 3  -96 -32 40  -64 -32 40  -32 -32 40  -96 0 40  -64 0 90  -32 0 40  "
                              "-96 32 40  -64 32 40  -32 32 40\n";
    for (route_t route : {HULLS, POLYGONS, HIERARCHY, TREE}) {
        SCOPED_TRACE(route);
        const model_t& map = room(route, route >= HIERARCHY ? curve : "");
        random_points_t random;
        for (int i = 0; i < 4000; i++) {
            const vec3_t start = random.in(INSIDE), end = random.in(INSIDE.expanded(150));
            const box_t box = i & 1 ? PLAYER : box_t{};
            const trace_t first = Trace(map, start, end, box);
            if (first.startsolid || first.fraction == 1)
                continue;
            const trace_t again = Trace(map, first.endpos, end, box);
            ASSERT_FALSE(again.startsolid) << i;
            ASSERT_LT(Distance(again.endpos, first.endpos), 0.1f) << i;
        }
    }
}

// Each patch is found where it lies, whether its triangles are tested in groups of the stride, one by one or all.
TEST_F(MapTraces, PatchesStopMovesUnlessSwitchedOff)
{
    const std::string curves =
        "patch curve 3 3  -96 -32 40  -64 -32 40  -32 -32 40  -96 0 40  -64 0 40  -32 0 40  -96 32 40  -64 32 40  "
        "-32 32 40\n"
        "patch curve 3 3  -32 170 60  0 170 60  32 170 60  -32 202 60  0 202 60  32 202 60  -32 234 60  0 234 60  "
        "32 234 60\n";
    for (const char* stride : {"16", "0", "-1"}) {
        Cvar_Set("mod_z3bsp_curves_collisions_stride", stride);
        for (route_t route : {HIERARCHY, TREE}) {
            SCOPED_TRACE(testing::Message() << route << " " << stride);
            const model_t& map = room(route, curves);
            const vec3_t top{-60, 5, 100}, bottom{-60, 5, 10};
            EXPECT_NEAR(Trace(map, top, bottom, PLAYER).endpos.z, 64.03125, 0.001);
            // Its rows run along +x and its columns along +y: it faces up, and lines hit it from above only.
            EXPECT_NEAR(Trace(map, top, bottom).endpos.z, 40.03125, 0.001);
            EXPECT_EQ(Trace(map, bottom, top).fraction, 1);
            EXPECT_NEAR(Trace(map, {0, 200, 150}, {0, 200, 10}, PLAYER).endpos.z, 84.03125, 0.001);

            const scoped_value_t no_curves(mod_z3bsp_curves_collisions.integer, 0);
            EXPECT_NEAR(Trace(map, top, bottom, PLAYER).endpos.z, 24.03125, 0.001);
        }
    }
    Cvar_Set("mod_z3bsp_curves_collisions_stride", "16");
}

// A curve's collision triangles are tessellated at a level of their own, whose points need not be among the drawn
// ones: this one's drawn grid takes 6 steps along x and its collision grid 4, whose second point, at the top of its
// bulge, stands 5 units above any drawn one. Every route finds that bulge.
TEST_F(MapTraces, ACurvesCollisionBulgeStopsMovesOnEveryRoute)
{
    const std::string bulge = "room 1000 -256 -600  1400 256 192  wall\n"
                              "patch curve 3 3  1100 -32 0  1110 -32 192  1120 -32 -384  1100 0 0  1110 0 192  "
                              "1120 0 -384  1100 32 0  1110 32 192  1120 32 -384\n";
    const box_t small{{-1, -1, -1}, {1, 1, 1}};
    for (route_t route : {HIERARCHY, TREE}) {
        SCOPED_TRACE(route);
        const model_t& map = room(route, bulge);
        const trace_t across = Trace(map, {1090, 0, 46}, {1115, 0, 46}, small);
        EXPECT_LT(across.fraction, 1);
        EXPECT_NEAR(across.endpos.x, 1103.66f, 0.01f); // on the rise from (1100, 0) to (1105, 48)
    }
}

TEST_F(MapTraces, HullsKeepTheirOwnRules)
{
    const model_t& map = room(HULLS);
    const vec3_t in_pillar{100, 0, 50};
    const trace_t point = Collision_TracePointAgainstWorld(&map, in_pillar, SUPERCONTENTS_SOLID);
    EXPECT_FALSE(point.startsolid);
    EXPECT_TRUE(point.startcontents & SUPERCONTENTS_SOLID);
    EXPECT_TRUE(Trace(map, in_pillar, in_pillar, PLAYER).startsolid);
    EXPECT_TRUE(Trace(map, in_pillar, {110, 0, 50}).allsolid);
    EXPECT_TRUE(Trace(map, in_pillar, {0, 0, 50}).allsolid) << "the walk ends in the first solid leaf";
    EXPECT_FALSE(Trace(map, {0, 0, 50}, in_pillar).allsolid);

    const trace_t surfacing = Trace(map, {-200, 200, 10}, {-200, 200, 100});
    EXPECT_TRUE(surfacing.inwater && surfacing.inopen);
    EXPECT_EQ(surfacing.startcontents, SUPERCONTENTS_WATER);
    EXPECT_EQ(Trace(map, {-200, 200, 100}, {-200, 200, -100}).startcontents, 0) << "only the start's leaf counts";

    // A start on a plane is in front of it: on the floor, a move down is stopped at once, not stuck.
    const trace_t on_floor = Trace(map, {0, 0, 0}, {0, 0, -100});
    EXPECT_FALSE(on_floor.startsolid);
    EXPECT_EQ(on_floor.fraction, 0);
    EXPECT_EQ(on_floor.plane.normal, (vec3_t{0, 0, 1}));

    // A box just over 32 wide is told that it is large, but collides as a player.
    const box_t wide{{}, {32.05f, 32, 56}};
    EXPECT_EQ(map.ops.hull_box_for_size(map, wide).maxs, (vec3_t{64, 64, 88}));
    EXPECT_NEAR(Trace(map, {-50, 0, 50}, {100, 0, 50}, wide).endpos.x, 31.96875, 0.001);

    const model_t& v30 = load("maps/v30.bsp", tools::BuildZ1BSP(ROOM, {.version = 30}).bsp);
    EXPECT_EQ(v30.ops.hull_box_for_size(v30, {{}, {32, 32, 40}}).maxs, (vec3_t{32, 32, 36}));
    EXPECT_EQ(v30.ops.hull_box_for_size(v30, {{}, {32, 32, 60}}).maxs, (vec3_t{32, 32, 72}));
}

TEST_F(MapTraces, LightIsThatOfTheFloorBelow)
{
    const model_t& map = room(HULLS);
    const auto light = [&](vec3_t point) { return map.ops.light_point(map, point).ambient.x; };
    EXPECT_EQ(light({5, 5, 10}), light({5, 5, 180}));
    EXPECT_GT(light({5, 5, 10}), light({5, -100, 10}));
    EXPECT_GT(light({5, -100, 10}), 0);
    EXPECT_EQ(light({580, 0, 10}), 0);
}

// A face lights only what is over it: a point a little before its first sample takes the light of the floor below.
TEST_F(MapTraces, LightBesideAShelfIsThatOfTheFloor)
{
    const model_t& map = room(HULLS, "box -96 -96 40  -48 -48 48  wall\n");
    const auto light = [&](vec3_t point) { return map.ops.light_point(map, point).ambient; };
    for (const vec3_t beside : {vec3_t{-104, -72, 0}, vec3_t{-72, -104, 0}, vec3_t{-40, -72, 0}, vec3_t{-72, -40, 0}}) {
        const vec3_t floor = light(beside + vec3_t{0, 0, 30});
        EXPECT_GT(floor.x, 0) << beside.x << " " << beside.y;
        EXPECT_EQ(light(beside + vec3_t{0, 0, 60}), floor) << beside.x << " " << beside.y;
    }
    EXPECT_NE(light({-72, -72, 60}), light({-72, -72, 30}));
}

// A model that stands right on the edge of a step takes the step's light, as it would a hair inside it: not that of
// the floor below, nor the black of the rock under the step.
TEST_F(MapTraces, LightOnTheEdgeOfAShelfIsThatOfTheShelf)
{
    const model_t& map = room(HULLS, "box -96 -96 40  -48 -48 48  wall\n");
    const auto light = [&](vec3_t point) { return map.ops.light_point(map, point).ambient; };
    const vec3_t floor = light({-72, -72, 30});
    const struct {
        vec3_t edge, inward;
    } edges[] = {
        {{-96, -72, 60}, {1, 0, 0}},  {{-48, -72, 60}, {-1, 0, 0}}, {{-72, -96, 60}, {0, 1, 0}},
        {{-72, -48, 60}, {0, -1, 0}}, {{-96, -96, 60}, {1, 1, 0}},  {{-48, -48, 60}, {-1, -1, 0}},
        {{-96, -48, 60}, {1, -1, 0}}, {{-48, -96, 60}, {-1, 1, 0}},
    };
    for (const auto& c : edges) {
        const vec3_t on_edge = light(c.edge), inside = light(c.edge + c.inward * 0.01f);
        EXPECT_NE(inside, floor) << c.edge.x << " " << c.edge.y;
        for (int axis = 0; axis < 3; axis++)
            EXPECT_NEAR(on_edge[axis], inside[axis], 0.01f) << c.edge.x << " " << c.edge.y << " " << axis;
    }
}

// Models may stray into rock or out of the map: their light stays a colour that can be drawn.
TEST_F(MapTraces, LightOutsideTheRoomsIsACleanColour)
{
    constexpr float FAR = 1e30f, INF = std::numeric_limits<float>::infinity();
    const vec3_t points[] = {{400, 0, 50},     {1e6f, -1e6f, 1e6f},    {-FAR, FAR, -FAR},
                             {INF, -INF, INF}, {std::nanf(""), 0, 50}, {0, 0, -40}};
    for (route_t route : {HULLS, TREE}) {
        const model_t& map = room(route);
        for (const vec3_t& point : points) {
            const light_sample_t light = map.ops.light_point(map, point);
            for (const vec3_t& v : {light.ambient, light.diffuse, light.direction}) {
                for (int axis = 0; axis < 3; axis++)
                    EXPECT_TRUE(std::isfinite(v[axis])) << route << " " << point.x;
            }
            EXPECT_GE(std::min({light.ambient.x, light.ambient.y, light.ambient.z}), 0) << route << " " << point.x;
        }
    }
}

TEST_F(MapTraces, VisibilityEndsAtTheRoomsWalls)
{
    for (route_t route : {HULLS, HIERARCHY}) {
        const model_t& map = room(route);
        const vec3_t here{0, 0, 50}, in_rock{400, 0, 50};
        const box_t near = box_t::around({-50, 0, 50}, 8), sealed_off = box_t::around({580, 0, 50}, 8);
        EXPECT_TRUE(map.ops.box_touching_pvs(map, map.ops.get_pvs(map, here), near));
        EXPECT_FALSE(map.ops.box_touching_pvs(map, map.ops.get_pvs(map, here), sealed_off));
        EXPECT_TRUE(map.ops.get_pvs(map, in_rock).empty());

        std::vector<uint8_t> bits(map.brush.chainlength);
        const auto sees_other_room = [&](vec3_t from, float radius, bool merge) {
            map.ops.fat_pvs(map, from, radius, bits, merge);
            return map.ops.box_touching_pvs(map, bits, sealed_off);
        };
        EXPECT_TRUE(sees_other_room(here, 600, false));
        EXPECT_TRUE(sees_other_room(here, 8, true));
        EXPECT_FALSE(sees_other_room(here, 8, false));
        EXPECT_TRUE(sees_other_room(in_rock, 8, false));

        std::array<int, 1> cluster;
        EXPECT_GT(map.ops.find_box_clusters(map, INSIDE, cluster), 1);
        // A box over more leafs than the list holds is told so without a walk of every leaf it covers.
        EXPECT_EQ(map.ops.find_box_clusters(map, box_t::around({}, 1e6f), cluster), 2);
        ASSERT_EQ(map.ops.find_box_clusters(map, box_t::around({-51, 3, 50}, 0.1f), cluster), 1);
        EXPECT_EQ(cluster[0], map.ops.point_in_leaf(map, {-51, 3, 50})->clusterindex);
    }
}

// Without leafs there is nothing to say a box is out of sight, whatever the bits.
TEST(BoxVisibility, AModelWithoutLeafsHidesNoBox)
{
    model_t model;
    Mod_BSP_InstallQueries(model);
    const box_t box = box_t::around({10, 20, 30}, 8);
    const std::array<uint8_t, 8> nothing_seen{};
    EXPECT_TRUE(model.ops.box_touching_pvs(model, nothing_seen, box));
    EXPECT_TRUE(model.ops.box_touching_leaf_pvs(model, nothing_seen, box));
    EXPECT_TRUE(model.ops.box_touching_visible_leafs(model, nothing_seen, box));
}

TEST_F(MapTraces, APointIsPushedClearOfFacesAndCorners)
{
    for (route_t route : {HULLS, HIERARCHY}) {
        const model_t& map = room(route);
        const auto freed = [&](vec3_t point) { return map.ops.find_non_solid_location(map, point, 4); };
        EXPECT_THAT(freed({3, 5, 50}), IsAt(3, 5, 50));
        EXPECT_THAT(freed({3, 5, -1}), IsAt(3, 5, 4));
        EXPECT_THAT(freed({255, 5, 2}), IsAt(252, 5, 4));
        EXPECT_THAT(freed({63, 33, 50}), IsAt(60.172f, 35.828f, 50));
    }
}

// namespace
// The room's pool has no light of its own, and is drawn at its texture's colours: that is no light for a model to take.
// One that swims up out of it keeps the light of the pool's floor, as it had under the surface.
TEST_F(MapTraces, LightOverUnlitWaterIsThatOfTheFloorUnderIt)
{
    const model_t& map = room(HULLS);
    const auto light = [&](vec3_t point) { return map.ops.light_point(map, point).ambient; };
    const vec3_t in_water = light({-192, 192, 16});
    EXPECT_LT(in_water.x, 0.5f);
    for (const float z : {31.0f, 33.0f, 40.0f, 100.0f})
        EXPECT_EQ(light({-192, 192, z}), in_water) << z;
}

} // namespace
