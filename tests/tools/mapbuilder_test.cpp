#include "mapbuilder/mapbuilder.h"

#include <map>
#include <numbers>
#include <random>
#include <set>

#include <gmock/gmock.h>

#include "mapbuilder/lighting.h"
#include "mapbuilder/patches.h"
#include "models/model_files.h"

namespace tools {
namespace {

// Two rooms, joined by a passage that turns twice.
constexpr const char* KEEP = R"(
    room -256 -256 0  256 256 192  wall bottom=floor top=sky1
    room 256 128 0  640 224 96  wall
    carve arch 544 128 0  640 800 128  wall axis=y
    room -256 704 0  640 800 96  wall
    room -512 704 0  -256 1024 192  wall
    room -512 -256 0  -384 704 192  wall
    prism -32 -32 0  32 32 192  pillar
    ramp -256 0 0  -128 128 64  floor rise=-x
    stairs 64 -256 0  192 -192 64  floor
    box -300 -300 -8  -128 -128 32  *water
    light 128 0 96  400
)";

xyz_t RandomPoint(std::mt19937& random, const extent_t& box)
{
    std::uniform_real_distribution<double> unit;
    return box.mins + box.size() * xyz_t{unit(random), unit(random), unit(random)};
}

TEST(MapBuilder, TreeAndSolidPiecesAgreeWithTheBrushes)
{
    const map_source_t map = ParseMap(KEEP);
    const volume_t& volume = map.models[0];
    const tree_t tree = BuildDrawnTree(volume);
    const std::vector<convex_t> pieces = SolidPieces(volume);
    std::mt19937 random(1);
    for (int i = 0; i < 5000; i++) {
        const xyz_t point = RandomPoint(random, volume.extent());
        const contents_t contents = volume.contents_at(point);
        ASSERT_EQ(tree.leaf_at(point).contents, contents);
        ASSERT_EQ(std::any_of(pieces.begin(), pieces.end(), [&](auto& piece) { return piece.contains(point); }),
                  IsOpaque(contents));
    }
}

// A street of houses with pools and a hall carved out of each, and points on the columns' edges and beyond the map.
TEST(MapBuilder, BrushColumnsFindWhatTheBrushesHold)
{
    std::string source = "room -1000 -1000 0  1000 1000 300  wall\n";
    for (int i = 0; i < 40; i++) {
        const int x = -1000 + 50 * i;
        source += "box " + FormatNumbers({double(x), -900, 0, x + 40.0, 900, 200}) + " wall\n";
        source += "carve box " + FormatNumbers({x + 10.0, -100, 0, x + 30.0, 100, 150}) + " wall\n";
        source += "box " + FormatNumbers({x + 20.0, 500, 0, x + 60.0, 700, 20}) + " *water\n";
    }
    source += "prism -1000 -1000 0  -900 -900 300  sky1\n";
    const map_source_t map = ParseMap(source);
    const volume_t& volume = map.models[0];
    const brush_columns_t columns(volume);
    const auto brute_force_holding = [&](const xyz_t& point) -> const map_brush_t* {
        for (auto brush = volume.structure.rbegin(); brush != volume.structure.rend(); ++brush)
            if (brush->shape.contains(point))
                return &*brush;
        return nullptr;
    };
    std::mt19937 random(1);
    std::vector<xyz_t> points;
    for (int i = 0; i < 20000; i++)
        points.push_back(RandomPoint(random, volume.extent().grown(100)));
    const double width = 2000.0 / 128;
    for (int i = 0; i < 129; i++)
        points.push_back({-1000 + width * i, -1000 + width * (128 - i), 100});
    for (const xyz_t& point : points) {
        ASSERT_EQ(columns.contents_at(point), volume.contents_at(point)) << FormatNumbers({point.x, point.y, point.z});
        ASSERT_EQ(columns.holding(point), brute_force_holding(point)) << FormatNumbers({point.x, point.y, point.z});
    }
}

// Distances on either side of a multiple of the tolerance, and normals a hair apart, so that planes are the same as
// some of their neighbours and not others; the table must answer as a search of every plane from the last.
TEST(MapBuilder, PlaneTableFindsTheLastPlaneThatIsTheSame)
{
    const xyz_t slant = xyz_t{1, 2, 3}.unit();
    const xyz_t normals[] = {
        AXES[0], -AXES[0], AXES[2], slant, (slant + xyz_t{1e-10, 0, 0}).unit(), (slant + xyz_t{0, 1e-4, 0}).unit()};
    const double offsets[] = {-0.0101, -0.01, -0.0099, -0.005, -1e-12, 0, 1e-12, 0.005, 0.0099, 0.01, 0.0101};
    std::mt19937 random(7);
    std::uniform_int_distribution<int> normal(0, std::size(normals) - 1), offset(0, std::size(offsets) - 1),
        step(-300, 300);
    plane_table_t table;
    std::vector<map_plane_t> all; // as the table should hold them
    for (int i = 0; i < 6000; i++) {
        const map_plane_t plane = {normals[normal(random)], step(random) * 0.01 + offsets[offset(random)]};
        int expected = int(all.size());
        for (int known = int(all.size()) - 1; known >= 0 && expected == int(all.size()); known--)
            if (all[known].same(plane))
                expected = known;
        if (expected == int(all.size()))
            all.push_back(plane);
        ASSERT_EQ(table.index(plane), expected) << FormatNumbers({plane.normal.x, plane.normal.y, plane.dist});
    }
    EXPECT_EQ(table.planes.size(), all.size());
    EXPECT_GT(all.size(), 500u);
}

TEST(MapBuilder, FacesCoverTheRoomOnceAndWindClockwise)
{
    const map_source_t map = ParseMap("room 0 0 0 100 100 100 wall\nbox 10 10 -5 30 30 50 crate");
    double area = 0;
    for (const face_t& face : BuildDrawnTree(map.models[0]).faces) {
        xyz_t winding;
        for (size_t i = 2; i < face.polygon.size(); i++)
            winding += (face.polygon[i] - face.polygon[0]).cross(face.polygon[i - 1] - face.polygon[0]);
        area += winding.dot(face.plane.normal) / 2;
        EXPECT_EQ(map.models[0].contents_at(Centre(face.polygon) + face.plane.normal / 4), contents_t::empty);
    }
    EXPECT_NEAR(area, 6 * 100 * 100 + 4 * 20 * 50, 0.01);
}

TEST(MapBuilder, HullIsSolidExactlyWhereTheBoxWouldOverlap)
{
    const map_source_t map = ParseMap(KEEP);
    const std::vector<convex_t> pieces = SolidPieces(map.models[0]);
    const extent_t box = {{-16, -16, -24}, {16, 16, 32}};
    const tree_t hull = BuildHullTree(GrowByBox(map.models[0], pieces, box));
    std::mt19937 random(2);
    for (int i = 0; i < 1000; i++) {
        const xyz_t origin = RandomPoint(random, {{-256, -256, 0}, {640, 256, 128}});
        const convex_t body = convex_t::FromBox({origin + box.mins, origin + box.maxs});
        const bool overlaps = std::any_of(pieces.begin(), pieces.end(), [&](const convex_t& piece) {
            convex_t shared = body;
            for (const side_t& side : piece.sides)
                shared = shared.part_behind(side.plane);
            return !shared.empty();
        });
        ASSERT_EQ(hull.leaf_at(origin).contents == contents_t::solid, overlaps) << i;
    }
}

TEST(MapBuilder, VisibilityKeepsEveryLineOfSightAndHidesTheFarRoom)
{
    const map_source_t map = ParseMap(KEEP);
    const tree_t tree = BuildDrawnTree(map.models[0]);
    const std::vector<bytes_t> rows = FindVisibility(tree);
    const auto sees = [&](const xyz_t& from, const xyz_t& to) {
        const int cluster = tree.leaf_at(to).cluster;
        return rows[tree.leaf_at(from).cluster][cluster / 8] >> cluster % 8 & 1;
    };
    EXPECT_FALSE(sees({-200, -50, 100}, {-400, -100, 100}));

    std::mt19937 random(3);
    for (int i = 0; i < 500; i++) {
        const xyz_t eye = RandomPoint(random, map.models[0].extent());
        const xyz_t step = RandomPoint(random, {{-1, -1, -0.2}, {1, 1, 0.2}}).unit();
        for (xyz_t point = eye; tree.leaf_at(point).cluster >= 0; point += step)
            ASSERT_TRUE(sees(eye, point)) << i;
    }
}

// A patch that rounds off the corner of a room, 192 units each way. Where it leaves the north wall along it, it stays
// closer to the wall than a unit for the first 192 * (2s - s * s) units, with 192 * s * s = 1: about 26.7.
TEST(MapBuilder, WallsLoseTheStripThatAPatchRisesFromAlongThem)
{
    const auto corner = [](const char* middle, bool front_to_the_room) {
        std::string rows[3];
        for (int row = 0; const char* z : {"0", "128", "256"}) {
            const std::string points[3] = {std::string("-256 64 ") + z, std::string(middle) + " " + z,
                                           std::string("-64 256 ") + z};
            for (int i = 0; i < 3; i++)
                rows[row] += "  " + points[front_to_the_room ? i : 2 - i];
            row++;
        }
        return "world _format=z3bsp\nroom -256 -256 0  256 256 256  wall\npatch wall 3 3 " + rows[0] + rows[1] +
               rows[2] + "\n";
    };
    const struct {
        std::string source;
        double width; // cut from the north wall
    } cases[] = {
        {corner("-256 256", true), 26.4},
        {corner("-236 236", true), 0},  // it leaves the wall at an angle
        {corner("-256 256", false), 0}, // it turns its back to the room: the wall shows through it
    };
    for (const auto& c : cases) {
        const map_source_t map = ParseMap(c.source);
        double area = 0;
        for (const face_t& face : BuildDrawnTree(map.models[0], map.patches).faces)
            if (face.plane.same({{0, -1, 0}, -256}))
                area += Area(face.polygon);
        EXPECT_NEAR(512 - area / 256, c.width, 0.4) << c.source;
    }
}

// A real-time light from beyond the sky finds what rock shades only by the rock's side toward it, so rock against the
// sky keeps that side, though no one sees it, in the leaves that the sky bounds; rock against a side that is no sky
// keeps none.
TEST(MapBuilder, RockAgainstTheSkyKeepsItsOutsideWhereTheSkyLetsLightIn)
{
    const map_source_t map = ParseMap("room 0 0 0 100 100 100 sky1 bottom=floor\nbox 60 0 0 100 100 40 crate");
    const tree_t tree = BuildDrawnTree(map.models[0]);
    std::map<std::tuple<double, double, double>, double> area_by_normal;
    std::set<int> against_sky;
    for (size_t i = 0; i < tree.faces.size(); i++) {
        const face_t& face = tree.faces[i];
        if (!face.against_sky)
            continue;
        against_sky.insert(int(i));
        EXPECT_EQ(face.paint->texture, "crate");
        EXPECT_EQ(map.models[0].contents_at(Centre(face.polygon) + face.plane.normal / 4), contents_t::solid);
        const xyz_t n = face.plane.normal;
        area_by_normal[{n.x, n.y, n.z}] += Area(face.polygon);
    }
    using area_t = decltype(area_by_normal)::value_type;
    EXPECT_THAT(area_by_normal, testing::UnorderedElementsAre(area_t{{1, 0, 0}, 4000}, area_t{{0, -1, 0}, 1600},
                                                              area_t{{0, 1, 0}, 1600}));

    int under_sky = 0;
    for (const tree_leaf_t& leaf : tree.leaves) {
        const std::set<int> listed(leaf.faces.begin(), leaf.faces.end());
        const bool sky =
            std::any_of(listed.begin(), listed.end(), [&](int i) { return tree.faces[i].paint->texture == "sky1"; });
        std::set<int> kept;
        std::set_intersection(listed.begin(), listed.end(), against_sky.begin(), against_sky.end(),
                              std::inserter(kept, kept.end()));
        EXPECT_EQ(kept, sky ? against_sky : std::set<int>{});
        under_sky += sky;
    }
    EXPECT_GT(under_sky, 0);
}

TEST(MapBuilder, PillarCastsAShadow)
{
    const map_source_t map = ParseMap(KEEP);
    const tree_t tree = BuildDrawnTree(map.models[0]);
    const auto layers = lighting_t(map, tree, true).light_points({{{-64, 0, 1}, AXES[2]}, {{128, 192, 1}, AXES[2]}});
    EXPECT_EQ(layers[0].samples[0].colour.x, 0);
    EXPECT_GT(layers[0].samples[1].colour.x, 40);
}

// The sun's real-time stand-in hangs far out toward it, but not so far that its rays are parallel, and the light maps
// take the sun's light along those rays: so a shadow's edge lies where the stand-in throws it, not where parallel rays
// would, and both kinds of lighting shade alike where an edge grazes the rock.
TEST(MapBuilder, TheSunShadesAlongTheRaysOfItsStandIn)
{
    // A long court open to the sky, the sun overhead, and a ledge high over its west end.
    const map_source_t map = ParseMap("world _sun=\"0 0 1\" _sunlight=\"100 100 100\"\n"
                                      "room -2048 -64 0  2048 64 2048  sky1 bottom=floor\n"
                                      "box -2048 -64 1500  -1900 64 1532  wall\n");
    const std::optional<xyz_t> stand_in = SunLampOrigin(map.models[0], AXES[2]);
    ASSERT_TRUE(stand_in);
    // Where the ray from the stand-in past the ledge's edge meets the floor; parallel rays would meet it under the
    // edge.
    const xyz_t ledge_edge{-1900, 0, 1500};
    const double edge = stand_in->x + (ledge_edge.x - stand_in->x) * stand_in->z / (stand_in->z - ledge_edge.z);
    const double margin = (ledge_edge.x - edge) / 2; // wider than the sun's soft edge
    ASSERT_GT(margin, 30);
    const tree_t tree = BuildDrawnTree(map.models[0]);
    const std::vector<light_layer_t> layers =
        lighting_t(map, tree, false)
            .light_points({{{edge + margin, 0, 1}, AXES[2]}, {{edge - margin, 0, 1}, AXES[2]}, {{0, 0, 1}, AXES[2]}});
    EXPECT_GT(layers[0].samples[0].colour.x, 50)
        << "under the ledge, but in the stand-in's light, at " << edge + margin;
    EXPECT_EQ(layers[0].samples[1].colour.x, 0) << "in the shadow, at " << edge - margin;
    EXPECT_GT(layers[0].samples[2].colour.x, 50) << "in the open";
}

// The light maps fade a lamp as the engine's real-time lights do, so that the two show a place alike: at d radii
// (1 - d) x 2 / (d^2 + 1) of it reaches, all of it at most, times the cosine of its angle to the surface. A white
// lamp's all is 255, twice the value that shows a texture as it is.
TEST(MapBuilder, LampsFadeAsRealTimeLightsDo)
{
    const map_source_t map = ParseMap("box -8 -8 -8  8 8 8 wall\nlight 0 0 1000  400\n");
    const tree_t tree = BuildDrawnTree(map.models[0]);
    const struct {
        double distance, tilt, expected; // units below the lamp; degrees
    } cases[] = {
        {80, 0, 255},                   // 1.54 of it
        {200, 0, 204},                  // 0.8
        {300, 0, 81.6},                 // 0.32
        {360, 0, 28.18},                // 0.1105
        {200, 60, 102},  {200, 100, 0}, // it faces away
        {410, 0, 0},                    // out of reach
    };
    std::vector<surface_point_t> points;
    for (const auto& c : cases) {
        const double tilt = c.tilt * std::numbers::pi / 180;
        points.push_back({{0, 0, 1000 - c.distance}, {std::sin(tilt), 0, std::cos(tilt)}});
    }
    const std::vector<light_layer_t> layers = lighting_t(map, tree, false).light_points(points);
    for (size_t i = 0; i < std::size(cases); i++)
        EXPECT_NEAR(layers[0].samples[i].colour.x, cases[i].expected, 0.5) << cases[i].distance << " " << cases[i].tilt;
}

// A patch shades the light of lamps and of the sun as a brush does, on faces and on patches, unless its texture is one
// that throws no shadows, and the corners that it makes take less of the ambient light; its own samples, a unit in
// front of it, it leaves lit.
TEST(MapBuilder, PatchesCastShadowsAndKeepTheirOwnLight)
{
    // A flat roof 64 units over an open floor, and a lamp over it.
    const std::string roof = "world _format=z3bsp\nbox -512 -512 -16  512 512 0 floor\n"
                             "patch wall 3 3  -64 -64 64  0 -64 64  64 -64 64  -64 0 64  0 0 64  64 0 64 "
                             " -64 64 64  0 64 64  64 64 64\n";
    const std::vector<surface_point_t> points = {
        {{0, 0, 1}, AXES[2]}, {{200, 0, 1}, AXES[2]}, {{0, 0, 65}, AXES[2]}, {{60, 0, 63}, -AXES[2]}};
    for (const char* light : {"light 0 0 200  600", "world _sun=\"0 0 1\" _sunlight=\"100 100 100\""}) {
        const map_source_t map = ParseMap(roof + light + "\n");
        const tree_t tree = BuildDrawnTree(map.models[0], map.patches);
        const std::vector<light_layer_t> layers = lighting_t(map, tree, false).light_points(points);
        EXPECT_EQ(layers[0].samples[0].colour.x, 0) << light << ": under the roof";
        EXPECT_GT(layers[0].samples[1].colour.x, 50) << light << ": beside it";
        EXPECT_GT(layers[0].samples[2].colour.x, 50) << light << ": on it";
        EXPECT_EQ(layers[0].samples[3].colour.x, 0) << light << ": under it, facing down";
        const std::vector<light_layer_t> unshaded = lighting_t(map, tree, false, {"wall"}).light_points(points);
        EXPECT_GT(unshaded[0].samples[0].colour.x, 50) << light << ": under a roof that throws no shadow";
    }

    // A rounded corner of a room, and a lamp in the room: every sample of the curve takes its light.
    const map_source_t corner =
        ParseMap("world _format=z3bsp ambient=\"40 40 40\"\n"
                 "room -256 -256 0  256 256 256  wall\n"
                 "patch wall 3 3  -256 64 0  -256 256 0  -64 256 0 "
                 " -256 64 128  -256 256 128  -64 256 128  -256 64 256  -256 256 256  -64 256 256\n"
                 "light 0 0 128  600\n");
    const tree_t tree = BuildDrawnTree(corner.models[0], corner.patches);
    const lighting_t lighting(corner, tree, false);
    std::vector<surface_point_t> on_curve;
    for (int i = 0; i <= 10; i++)
        for (int j = 1; j < 10; j++) {
            const double u = 0.025 + 0.095 * i, v = 0.1 * j;
            on_curve.push_back({PatchPoint(corner.patches[0], u, v) + PatchNormal(corner.patches[0], u, v),
                                PatchNormal(corner.patches[0], u, v)});
        }
    const auto lamp_share = [](const surface_point_t& point) { // as in the test above
        const xyz_t to_lamp = xyz_t{0, 0, 128} - point.position;
        const double d = to_lamp.length() / 600;
        return 255 * std::min(1.0, (1 - d) * 2 / (d * d + 1)) * std::max(0.0, to_lamp.unit().dot(point.normal));
    };
    const light_layer_t lit = lighting.light_points(on_curve)[0];
    for (size_t i = 0; i < on_curve.size(); i++)
        EXPECT_GT(lit.samples[i].colour.x, lamp_share(on_curve[i])) << "at " << i;

    // The floor along the curve's foot is in a corner that it makes; in the middle of the room it is not.
    const std::vector<surface_point_t> floor = {{{-190, 190, 0.5}, AXES[2]}, {{0, -100, 0.5}, AXES[2]}};
    const light_layer_t floor_light = lighting.light_points(floor)[0];
    EXPECT_LT(floor_light.samples[0].colour.x - lamp_share(floor[0]), 0.8 * 40) << "ambient light in the corner";
    EXPECT_NEAR(floor_light.samples[1].colour.x - lamp_share(floor[1]), 40, 0.5) << "ambient light in the open";
}

TEST(MapBuilder, PlacedPartsTurnAndRepeat)
{
    const map_source_t map = ParseMap(R"(
        room -512 -512 0  512 512 128  wall
        define post
            box 32 -8 0  48 8 64  wood
            entity guard 64 0 24 angle=0 name="a b"
        end
        place post 100 0 0 turn=90 count=2 step="0 200 0")");
    EXPECT_EQ(map.models[0].contents_at({100, 240, 32}), contents_t::solid);
    EXPECT_EQ(map.entities.at(2).text("origin"), "100 264 24");
    EXPECT_EQ(map.entities.at(2).text("angle"), "90");
    EXPECT_EQ(map.entities.at(2).text("name"), "a b");
}

TEST(MapBuilder, MistakesNameTheirLine)
{
    const struct {
        const char *source, *message;
    } cases[] = {
        {"\nroom 0 0 0 1 1 wall", "2: expected a number, found \"wall\""},
        {"sphere 0 0 0", "1: unknown statement \"sphere\""},
        {"room 0 0 0 99 99 99 wall\nlight 8 8 8", "2: the statement ends where a number is expected"},
        {"room 0 0 0 99 99 99", "1: the statement is too short"},
        {"box 0 0 0 8 8 0 wall", "1: the shape encloses nothing"},
        {"box 0 0 0 \\\n8 8 0 \\\nwall", "1: the shape encloses nothing"}, // the line it begins on
        {"box 0 0 0 8 8 8 wall floor", "1: unexpected \"floor\""},
        {"model func_door\nbox 0 0 0 8 8 8 door", "1: \"end\" is missing"},
        {"room 0 0 0 99 99 99 wall\nend", "2: \"end\" closes no \"model\" or \"define\""},
        {"room 0 0 0 99 99 99 wall\n\nmodel func_wall\nend", "3: a model needs a shape that can be seen"},
        {"room 0 0 0 99 99 99 wall\nbrush wall 0 0 0 0 0 -1  0 0 8 0 0 1  8 0 0 1 0 0",
         "2: the shape is open: its sides do not close it in on every side"},
        {"room 0 0 0 99 99 99 wall\nbrush wall 0 0 0 0 0 -1  0 0 8 0 0 1  8 0 0 0 0 0  0 0 0 -1 0 0  0 0 0 0 -1 0  "
         "0 8 0 0 1 0",
         "2: a side of the brush has no direction: its normal is 0 0 0"},
        {"define a\nplace a 0 0 0\nend\nplace a 0 0 0", "2: \"a\" cannot place itself"},
        {"place a 0 0 0", "1: \"a\" is not defined"},
        {"room 0 0 0 8 8 8 wall\nentity info_null 1 1 1 message=\"open", "2: a quote is not closed"},
        {"room 0 0 0 40000 8 8 wall", "1: \"40000\" is out of range: a number lies between -32000 and 32000"},
        {"room 0 0 0 32000.01 8 8 wall", "1: \"32000.01\" is out of range: a number lies between -32000 and 32000"},
        {"room -32000.01 0 0 8 8 8 wall", "1: \"-32000.01\" is out of range: a number lies between -32000 and 32000"},
        {"room 0 0 0 99 99 99 wall\ndefine a\npatch wall 3 3 0 0 0 1 0 0 2 0 0 0 1 0 1 1 0 2 1 0 0 2 0 1 2 0 2 2 0\n"
         "end\nplace a 8 8 8",
         "3: a patch needs a Z3BSP map (world _format=z3bsp)"},
        {"room 0 0 0 99 99 99 wall\nstairs 0 0 0 8 8 8 wall steps=0", "2: stairs need 1 step or more"},
        {"room 0 0 0 99 99 99 wall\nstairs 0 0 0 8 8 8 wall steps=1e10", "2: stairs have at most 4000 steps"},
        // A texture laid with a plane of 0 or of infinity, or cut into faces until memory runs out.
        {"room 0 0 0 8 8 8 wall scale=inf", "1: scale=\"inf\" holds a number that is not finite"},
        {"room 0 0 0 8 8 8 wall scale=0.000001", "1: the texture \"wall\" is painted too finely for the side: its size "
                                                 "or scale would cut the side into more faces than a map holds"},
        {"room 0 0 0 8 8 8 wall fit=wall size=1e300",
         "1: size=\"1e300\" is out of range: a number lies between -32000 and 32000"},
        // Shapes read them lines later, where the line would name the wrong statement.
        {"textures size=25x6\n\nroom 0 0 0 8 8 8 wall", "1: expected numbers in size=\"25x6\""},
        {"textures scale=0\nroom 0 0 0 8 8 8 wall",
         "2: a texture's size is a finite number of 1 or more, and its scale a finite number other than 0"},
        {"room 0 0 0 8 8 8 wall size=0",
         "1: a texture's size is a finite number of 1 or more, and its scale a finite number other than 0"},
        {"textures size=64\nroom 0 0 0 8 8 8 wall bottm=floor", "2: unknown option \"bottm\""},
        {"textures sise=64\nroom 0 0 0 8 8 8 wall", "1: unknown option \"sise\""},
        {"define a\nbox 0 0 0 8 8 8 wall\nend\nplace a 0 0 0 cuont=2", "4: unknown option \"cuont\""},
        {"room 0 0 0 99 99 99 wall\nprism 0 0 0 8 8 8 wall sides=100000", "2: a prism has 3 to 64 sides"},
        {"room 0 0 0 99 99 99 wall\nprism 0 0 0 8 8 8 wall sides=2", "2: a prism has 3 to 64 sides"},
        {"room 0 0 0 99 99 99 wall\narch 0 0 0 8 8 8 wall sides=1", "2: an arch has 2 to 64 sides"},
        // Building that many copies would take hours before anything was said.
        {"room 0 0 0 99 99 99 wall\ndefine a\nbox 0 0 0 8 8 8 wall\nend\nplace a 0 0 0 count=1000000000",
         "5: count=1000000000 is not a whole number from 1 to 1000"},
        {"room 0 0 0 99 99 99 wall\ndefine a\nbox 0 0 0 8 8 8 wall\nend\nplace a 0 0 0 count=-2",
         "5: count=-2 is not a whole number from 1 to 1000"},
        {"room 0 0 0 99 99 99 wall\ndefine a\nbox 0 0 0 8 8 8 wall\nend\nplace a 0 0 0 count=2.5",
         "5: count=2.5 is not a whole number from 1 to 1000"},
        // Numbers that do not read as numbers would leave the option at its default.
        {"room 0 0 0 99 99 99 wall\nprism 0 0 0 8 8 8 wall sides=ten", "2: expected numbers in sides=\"ten\""},
        {"room 0 0 0 99 99 99 wall\nlight 8 8 8 300 color=\"1,0.5,0.2\"", "2: expected numbers in color=\"1,0.5,0.2\""},
        {"room 0 0 0 99 99 99 wall\nentity light_torch 8 8 8 light=bright", "2: expected numbers in light=\"bright\""},
        {"world ambient=\"20 20 20 20\"\nroom 0 0 0 99 99 99 wall", "1: expected numbers in ambient=\"20 20 20 20\""},
        {"world _sun=\"\"\nroom 0 0 0 99 99 99 wall", "1: expected numbers in _sun=\"\""},
        // The light grid would be empty, or laid for ever away from the map.
        {"world gridsize=\"0 64 128\"\nroom 0 0 0 99 99 99 wall",
         "1: gridsize=\"0 64 128\" holds a size that is not a finite number above 0"},
        {"\nworld gridsize=-32\nroom 0 0 0 99 99 99 wall",
         "2: gridsize=\"-32\" holds a size that is not a finite number above 0"},
        {"world gridsize=\"64 64 inf\"\nroom 0 0 0 99 99 99 wall",
         "1: gridsize=\"64 64 inf\" holds a size that is not a finite number above 0"},
        // Light maps lit black, and "inf" in the engine's light files.
        {"world ambient=\"inf 20 20\"\nroom 0 0 0 99 99 99 wall",
         "1: ambient=\"inf 20 20\" holds a number that is not finite"},
        {"room 0 0 0 99 99 99 wall\nlight 8 8 8 300 power=inf", "2: power=\"inf\" holds a number that is not finite"},
        {"room 0 0 0 99 99 99 wall\nentity light_torch 8 8 8 _color=\"1 -inf 1\"",
         "2: _color=\"1 -inf 1\" holds a number that is not finite"},
        // Finite, but past what the map's numbers hold: a shift or size that the format's floats cannot hold, and a
        // lamp that the light files would write as "inf".
        {"room 0 0 0 8 8 8 wall shift=\"1e300 0\"",
         "1: shift=\"1e300 0\" is out of range: a number lies between -32000 and 32000"},
        {"room 0 0 0 8 8 8 wall size=1e39", "1: size=\"1e39\" is out of range: a number lies between -32000 and 32000"},
        {"room 0 0 0 8 8 8 wall scale=-40000",
         "1: scale=\"-40000\" is out of range: a number lies between -32000 and 32000"},
        {"room 0 0 0 99 99 99 wall\npatch wall 3 3 0 0 0 1 0 0 2 0 0 0 1 0 1 1 0 2 1 0 0 2 0 1 2 0 2 2 0 scale=1e39",
         "2: scale=\"1e39\" is out of range: a number lies between -32000 and 32000"},
        {"textures shift=\"0 32000.5\"\nroom 0 0 0 8 8 8 wall",
         "1: shift=\"0 32000.5\" is out of range: a number lies between -32000 and 32000"},
        {"room 0 0 0 99 99 99 wall\nentity light_torch 8 8 8 light=1e306",
         "2: light=\"1e306\" is out of range: a number lies between -32000 and 32000"},
        {"room 0 0 0 99 99 99 wall\nlight 8 8 8 300 power=1e306",
         "2: power=\"1e306\" is out of range: a number lies between -32000 and 32000"},
        {"room 0 0 0 99 99 99 wall\nentity light_torch 8 8 8 _color=\"1 1 -1e300\"",
         "2: _color=\"1 1 -1e300\" is out of range: a number lies between -32000 and 32000"},
        {"world ambient=\"1e306 0 0\"\nroom 0 0 0 99 99 99 wall",
         "1: ambient=\"1e306 0 0\" is out of range: a number lies between -32000 and 32000"},
        {"room 0 0 0 99 99 99 wall\ndefine a\nbox 0 0 0 8 8 8 wall\nend\nplace a 0 0 0 turn=1e300",
         "5: turn=\"1e300\" is out of range: a number lies between -32000 and 32000"},
        // The missing blue would be taken as 1, by the engine too.
        {"room 0 0 0 99 99 99 wall\nentity light_torch 8 8 8 _color=\"1 0.5\"",
         "2: _color=\"1 0.5\" is no colour: it takes three numbers, red, green and blue"},
        {"room 0 0 0 99 99 99 wall\nlight 8 8 8 300 color=0.5",
         "2: color=\"0.5\" is no colour: it takes three numbers, red, green and blue"},
        // The sun's light would be looked for along a direction that never leaves the map.
        {"world _sunlight=\"40 40 40\" _sun=\"0 0 0\"\nroom 0 0 0 99 99 99 sky",
         "1: _sun=\"0 0 0\" points nowhere: the direction to the sun is not 0 0 0"},
        // The light maps would take such a lamp for one that reaches a single unit.
        {"room 0 0 0 99 99 99 wall\nlight 8 8 8 -300", "2: light=-300 is no range: a light reaches more than 0 units"},
        {"room 0 0 0 99 99 99 wall\nentity light_torch 8 8 8 light=0",
         "2: light=0 is no range: a light reaches more than 0 units"},
        // A style that the light maps cannot name would drop the lamp from them.
        {"room 0 0 0 99 99 99 wall\nlight 8 8 8 300 style=-1", "2: style=-1 is not a whole number from 0 to 254"},
        {"room 0 0 0 99 99 99 wall\nentity light_torch 8 8 8 style=255",
         "2: style=255 is not a whole number from 0 to 254"},
        {"room 0 0 0 99 99 99 wall\nlight 8 8 8 300 style=1.5", "2: style=1.5 is not a whole number from 0 to 254"},
        {"room 0 0 0 99 99 99 wall\ndefine a\nbox 0 0 0 8 8 8 wall\nend\nplace a 0 0 0 count=3 step=\"16000 0 0\"",
         "5: the shape of line 3 is placed beyond the map's room: it lies between -32000 and 32000"},
        {"room 0 0 0 99 99 99 wall\ndefine a\nbox 0 0 0 8 8 8 wall\nend\ndefine b\nplace a 0 0 0 step=\"0 0 9\" "
         "count=2\nend\nplace b 31992 0 0\nplace b 31993 0 0",
         "9: the shape of line 3 is placed beyond the map's room: it lies between -32000 and 32000"},
        // Cut to the format's 16 characters, the two would become one name.
        {"room 0 0 0 99 99 99 wall\nbox 0 0 0 8 8 8 stone_of_the_old_keep_a\nbox 9 9 9 12 12 12 "
         "stone_of_the_old_keep_b",
         "2: the texture name \"stone_of_the_old_keep_a\" is longer than the 16 characters that the map's format "
         "holds"},
    };
    for (const auto& c : cases)
        EXPECT_THAT([&] { BuildZ1BSP(c.source); },
                    testing::ThrowsMessage<std::runtime_error>(testing::StrEq(c.message)));
    // A part's texture is checked where the part says it, each time it is placed.
    EXPECT_THAT(
        [] {
            ParseMap("room 0 0 0 99 99 99 wall\ndefine a\nbox 0 0 0 8 8 8 wal\nend\nplace a 1 1 1",
                     [](std::string_view texture) { return texture == "wall"; });
        },
        testing::ThrowsMessage<std::runtime_error>(testing::StrEq("3: no texture is called \"wal\"")));

    // The most that each limit allows is taken.
    for (const char* source : {
             "room 0 0 0 99 99 99 wall\nlight 8 8 8 300 style=254",
             "room 0 0 0 99 99 99 wall\nprism 0 0 0 8 8 8 wall sides=64",
             "room 0 0 0 99 99 99 wall\ndefine a\nbox 0 0 0 8 8 8 wall\nend\nplace a 0 0 0 count=1000 step=\"16 0 0\"",
             "room -32000 -32000 -32000 32000 -31990 -31990 wall",
             "room 0 0 0 99 99 99 wall shift=\"-32000 32000\" size=32000 scale=-32000\nlight 8 8 8 300 power=32000 "
             "color=\"32000 0 -32000\"",
             "room 0 0 0 99 99 99 wall\ndefine a\nbox 0 0 0 8 8 8 wall\nend\nplace a 31992 -32000 31992",
         })
        EXPECT_NO_THROW(ParseMap(source)) << source;

    // The longest names that each format holds whole; a Z3BSP map's names begin with the prefix that it is given.
    const std::string z1_name(16, 'a'), z3_name(55, 'a');
    EXPECT_NO_THROW(BuildZ1BSP("room 0 0 0 99 99 99 " + z1_name));
    EXPECT_NO_THROW(BuildZ3BSP("room 0 0 0 99 99 99 " + z3_name, {.texture_prefix = "textures/"}));
    // A light grid of cells that fine would hold tens of millions of samples, each worked out before it is written.
    EXPECT_THAT([] { BuildZ3BSP("world gridsize=\"0.25 0.25 0.25\"\nroom 0 0 0 99 99 99 wall\nlight 50 50 50 300"); },
                testing::ThrowsMessage<std::runtime_error>(
                    testing::StrEq("1: gridsize=\"0.25 0.25 0.25\" lays more cells of the light grid over the map than "
                                   "the 16777216 that the builder makes: give it larger cells")));
    EXPECT_NO_THROW(BuildZ3BSP("world gridsize=\"8 8 8\"\nroom 0 0 0 99 99 99 wall\nlight 50 50 50 300"));
    EXPECT_THAT([] { BuildZ3BSP("room -32000 -32000 0 32000 32000 4000 wall\nlight 50 50 50 300"); },
                testing::ThrowsMessage<std::runtime_error>(
                    testing::StrEq("1: the light grid's own cells of 64 64 128 lay more over the map than the 16777216 "
                                   "that the builder makes: give the world a gridsize of larger cells")));
    EXPECT_THAT([&] { BuildZ3BSP("room 0 0 0 99 99 99 " + z3_name + "b", {.texture_prefix = "textures/"}); },
                testing::ThrowsMessage<std::runtime_error>(testing::HasSubstr(
                    "1: the texture name \"" + z3_name + "b\" is longer than the 55 characters that the map's")));
}

// A slip that leaves a level that works is told with its line, and the map is built.
TEST(MapBuilder, SlipsThatLeaveALevelAreWarnedOf)
{
    const std::string room = "room 0 0 0 99 99 99 wall\n";
    const struct {
        std::string source;
        std::vector<std::string> warnings;
    } cases[] = {
        {room + "define a\nbox 0 0 0 8 8 8 wall\nend\ndefine a\nbox 0 0 0 9 9 9 wall\nend\nplace a 1 1 1",
         {"5: warning: \"a\" is defined again, in place of its definition at line 2"}},
        // Defined anew each time the part that defines it is built.
        {room + "define a\ndefine b\nbox 0 0 0 8 8 8 wall\nend\nplace b 0 0 0\nend\nplace a 1 1 1\nplace a 20 20 20 "
                "count=2 step=\"0 0 20\"",
         {}},
        {room + "entity info_null 8 8 8 =200 target=a",
         {"2: warning: \"=200\" gives a key no name, and the engine "
          "leaves it out"}},
        {"world =1\n" + room + "light 8 8 8 300 =2\nmodel func_wall =3\nbox 0 0 0 8 8 8 wall\nend",
         {"1: warning: \"=1\" gives a key no name, and the engine leaves it out",
          "3: warning: \"=2\" gives a key no name, and the engine leaves it out",
          "4: warning: \"=3\" gives a key no name, and the engine leaves it out"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseMap(c.source).warnings, c.warnings) << c.source;
}

// A flat patch over the square from 0 0 to 128 128, 8 units up.
std::string FlatPatch(int width, int height)
{
    std::string patch = "patch wall " + std::to_string(width) + " " + std::to_string(height);
    for (int i = 0; i < width * height; i++)
        patch += "  " + FormatNumbers({128.0 * (i % width) / (width - 1), 128.0 * (i / width) / (height - 1), 8});
    return patch + "\n";
}

class MapBuilderPatches : public model_files_t {};

// The engine leaves out a patch of 65 x 65 control points or more, and whoever walked on it would fall through: the
// builder stops at its line, and the largest that it takes are loaded whole.
TEST_F(MapBuilderPatches, OnlyThoseThatTheEngineTakesAreBuilt)
{
    const std::string room = "room -256 -256 0  256 256 256  wall\n";
    for (const auto& [width, height] : {std::pair(65, 65), std::pair(1409, 3)})
        EXPECT_THAT([&] { BuildZ3BSP(room + FlatPatch(width, height)); },
                    testing::ThrowsMessage<std::runtime_error>(testing::StrEq(
                        "2: a patch of " + std::to_string(width) + " x " + std::to_string(height) + " has " +
                        std::to_string(width * height) +
                        " control points, and the engine leaves out a patch of more than 4224: split it into "
                        "smaller patches")));

    for (const auto& [width, height] : {std::pair(63, 67), std::pair(3, 1407)}) {
        model_t* world = nullptr;
        const std::string printed =
            test::Printed([&] { world = &load("maps/a.bsp", BuildZ3BSP(room + FlatPatch(width, height))); });
        EXPECT_THAT(printed, testing::Not(testing::HasSubstr("invalid patchsize"))) << width << " x " << height;
        const trace_t fall = world->ops.trace_line(*world, {}, {64, 64, 100}, {64, 64, 0}, SUPERCONTENTS_SOLID);
        EXPECT_NEAR(100 * (1 - fall.fraction), 8, 0.1) << width << " x " << height;
    }
}

// Face numbers are 16 bits wide in nodes and in the lists of faces that the leaves mark. Here every face is numbered
// by a node within them, but the last node's faces run past them: the leaves' lists would wrap round to the first
// faces. A texture of 0.0095 units a texel is cut into 1024-texel pieces, 106 of them across 1024 units, so that each
// finely painted side is 106 * 106 = 11236 faces. The room's floor and ceiling are cut 4 by 4 and its walls in 4; each
// of the first four models has 11236 + 5 faces, and the last 2 * 11236 + 4: 48 + 4 * 11241 + 22476 = 67488 faces.
std::string FinelyPaintedModels(int count, std::string_view fine, std::string_view more = "")
{
    std::string source = "room -2048 -2048 0  2048 2048 512  wall\nentity info_player_start -1900 -1900 24\n" +
                         std::string(more) + "textures scale=0.0095 fit=wall\n";
    for (int i = 0; i < count; i++) {
        const std::string sides = "top=" + std::string(fine) + (i == 4 ? " west=" + std::string(fine) : "");
        source += "model func_wall\nbox 0 0 64  1024 1024 1088  wall " + sides + "\nend\n";
    }
    return source;
}

TEST(MapBuilder, MapsBeyondTheFormatsFieldsAreRefusedWithWhatToCut)
{
    z1bsp_options_t options;
    options.visibility = false;
    EXPECT_THAT([&] { BuildZ1BSP(FinelyPaintedModels(5, "fine"), options); },
                testing::ThrowsMessage<std::runtime_error>(
                    testing::StrEq("1: the map is too large for the Z1BSP format: 67488 faces (at most 65535)")));
}

// Lighting takes nearly all of a large map's build, so a map is measured against the fields before any of it is lit.
// The fine sides take no light ("trigger"), so that a builder which lit the room first would still end soon.
TEST(MapBuilder, MapsBeyondTheFormatsFieldsAreRefusedBeforeTheyAreLit)
{
    const std::string lights = "light -1024 -1024 256  900\nlight 1024 -1024 256  900 style=1\n";
    const size_t lit_before = FacesLit();
    EXPECT_THAT([&] { BuildZ1BSP(FinelyPaintedModels(5, "trigger", lights)); },
                testing::ThrowsMessage<std::runtime_error>(
                    testing::StrEq("1: the map is too large for the Z1BSP format: 67488 faces (at most 65535)")));
    EXPECT_EQ(FacesLit(), lit_before);

    // One model fewer fits, and is lit.
    const z1bsp_files_t built = BuildZ1BSP(FinelyPaintedModels(4, "trigger", lights));
    EXPECT_GT(FacesLit(), lit_before);
    EXPECT_GT(built.lit.size(), 8u);
}

// The names in a Z1BSP file's texture lump (the third), as the format lays them out: a count, an offset for each
// texture from the lump's start, and at each a name of 16 bytes.
std::vector<std::string> EmbeddedTextures(const bytes_t& bsp)
{
    const auto i32 = [&](size_t at) {
        return int(uint32_t(bsp.at(at)) | uint32_t(bsp.at(at + 1)) << 8 | uint32_t(bsp.at(at + 2)) << 16 |
                   uint32_t(bsp.at(at + 3)) << 24);
    };
    const size_t lump = i32(4 + 2 * 8);
    std::vector<std::string> names;
    for (int i = 0; i < i32(lump); i++) {
        const size_t name = lump + i32(lump + 4 + 4 * i);
        names.emplace_back(reinterpret_cast<const char*>(&bsp.at(name)), 16);
        names.back().resize(names.back().find('\0'));
    }
    return names;
}

// A map carries the pictures of the textures it paints with, not the whole set it was offered, so that a small level
// stays small to download; an animated texture brings its other frames, which the engine finds by name.
TEST(MapBuilder, MapsEmbedOnlyTheTexturesTheyUse)
{
    z1bsp_options_t options;
    for (const char* name : {"wall", "unused", "floor", "+0glow", "+1glow", "+aglow", "+0dim"})
        options.textures.push_back({name, indexed_t::Filled(64, 64)});
    const struct {
        const char* paint;
        std::vector<std::string> embedded;
    } cases[] = {
        {"wall bottom=floor top=other", {"wall", "floor", "other"}},
        {"wall top=+1glow", {"wall", "+1glow", "+0glow", "+aglow"}},
    };
    for (const auto& c : cases) {
        const z1bsp_files_t built = BuildZ1BSP("room 0 0 0  256 256 128  " + std::string(c.paint), options);
        EXPECT_THAT(EmbeddedTextures(built.bsp), testing::UnorderedElementsAreArray(c.embedded)) << c.paint;
    }
}

TEST(MapBuilder, SameSourceGivesSameBytes)
{
    EXPECT_EQ(BuildZ1BSP(KEEP).bsp, BuildZ1BSP(KEEP).bsp);
    EXPECT_EQ(BuildZ3BSP(KEEP), BuildZ3BSP(KEEP));
}

// As some editors save it: a byte-order mark first, and a carriage return before every line feed.
TEST(MapBuilder, EditorsLineEndsAndByteOrderMarkChangeNothing)
{
    for (const char* line_end : {"\r\n", "\r"}) {
        std::string saved = "\xef\xbb\xbfroom 0 0 0 8 8 8 wall # a comment";
        for (const char c : std::string_view(KEEP))
            saved += c == '\n' ? line_end : std::string(1, c);
        EXPECT_EQ(BuildZ1BSP(saved).bsp, BuildZ1BSP("room 0 0 0 8 8 8 wall" + std::string(KEEP)).bsp);
        const std::string mistake = "room 0 0 0 8 8 8 wall" + std::string(line_end) + line_end + "box 0 0 0 8 8 0 wall";
        EXPECT_THAT([&] { ParseMap(mistake); },
                    testing::ThrowsMessage<std::runtime_error>(testing::StrEq("3: the shape encloses nothing")));
    }
}

} // namespace
} // namespace tools
