// What stops a body or a line in a Z1BSP map under polygon collisions stops it under the hulls and in the same map
// built as Z3BSP: the sky above all, which the polygons know only by its faces.
#include "core/cvar.h"
#include "core/scope.h"
#include "mapbuilder/mapbuilder.h"
#include "models/collision/contents.h"
#include "models/collision/operations.h"
#include "models/material.h"
#include "models/model_files.h"

#include <tuple>

namespace {

// A room under a ceiling painted with sky, with a block of sky in one corner and pools of the three liquids.
constexpr const char* ROOMS = R"(
    room -256 -256 0  256 256 192  wall top=sky1
    box -256 128 0  -128 256 32  *water
    box -96 128 0  32 256 32  *slime
    box 64 128 0  192 256 32  *lava
    box 160 -256 96  256 -160 192  sky1
    box 64 -32 0  128 32 192  pillar
    entity info_player_start 0 0 24
)";
constexpr box_t INSIDE{{-250, -250, 2}, {250, 250, 190}};
constexpr box_t PLAYER{{-16, -16, -24}, {16, 16, 32}};
constexpr int PLAYER_MASK = SUPERCONTENTS_SOLID | SUPERCONTENTS_BODY | SUPERCONTENTS_PLAYERCLIP;
constexpr int MISSILE_MASK = SUPERCONTENTS_SOLID | SUPERCONTENTS_BODY | SUPERCONTENTS_CORPSE;

class ContentsRoutes : public model_files_t {
protected:
    const model_t& polygons()
    {
        const scoped_value_t on(mod_z1bsp_polygoncollisions.integer, 1);
        return load("maps/polygons.bsp", tools::BuildZ1BSP(ROOMS).bsp);
    }
    const model_t& hulls() { return load("maps/hulls.bsp", tools::BuildZ1BSP(ROOMS).bsp); }
    const model_t& brushes() { return load("maps/brushes.bsp", tools::BuildZ3BSP(ROOMS)); }

    const scoped_value_t<int> restore{mod_collision_bih.integer, 1};
};

// The hulls of lines see the sky behind the painted ceiling as they see the block of sky: no solid, so that a line that
// stops only at solid goes on through it, as it would into a sky brush. Bodies and lines of sight stop alike.
TEST_F(ContentsRoutes, TheSkyStopsBodiesAndSolidLinesUnderPolygons)
{
    const model_t &by_polygons = polygons(), &by_hulls = hulls();
    const struct {
        vec3_t start;
        box_t box;
        int mask;
        float end_z, hulls_end_z;
    } cases[] = {
        {{0, -100, 100}, {}, SUPERCONTENTS_SOLID, 191.96875f, 400},         // up through the painted ceiling
        {{0, -100, 100}, {}, MISSILE_MASK, 191.96875f, 400},                // a missile
        {{0, -100, 100}, PLAYER, PLAYER_MASK, 159.96875f, 159.96875f},      // a player
        {{200, -200, 50}, PLAYER, PLAYER_MASK, 63.96875f, 63.96875f},       // into the block of sky
        {{0, -100, 100}, {}, SUPERCONTENTS_OPAQUE, 191.96875f, 191.96875f}, // a line of sight
    };
    for (const auto& c : cases) {
        const vec3_t end{c.start.x, c.start.y, 400};
        for (const model_t* map : {&by_polygons, &by_hulls})
            EXPECT_NEAR(Collision_TraceBoxAgainstWorld(map, c.start, c.box, end, c.mask).endpos.z,
                        map == &by_hulls ? c.hulls_end_z : c.end_z, 1e-3)
                << map->name.c_str() << " from " << c.start.x << " " << c.start.y << " mask " << c.mask;
    }
}

// Rock behind a side painted with sky is sky to the drawn tree, as a sky brush is: point contents say sky there, and a
// line that stops at sky hits sky with no marks, where the rock took bullet holes and blood. It reaches no further than
// the rock does: the room behind the north wall stays out of reach of lines through it, and the rock over a room with
// a ceiling of stone, or beside an unpainted wall, stays solid. Bodies still stop at the sky.
TEST_F(ContentsRoutes, TheRockBehindPaintedSkyIsSkyToLinesAndPoints)
{
    const model_t& map = load("maps/painted.bsp", tools::BuildZ1BSP(R"(
        room -256 -256 0  256 256 192  wall top=sky1 north=sky1
        room -64 288 0  64 352 192  wall
        room 320 -64 0  448 64 192  wall
        entity info_player_start 0 0 24
    )")
                                                      .bsp);
    const struct {
        vec3_t point;
        int contents;
    } points[] = {
        {{0, 0, 200}, CONTENTS_SKY},     {{-200, 100, 220}, CONTENTS_SKY}, {{0, 0, 1000}, CONTENTS_SKY},
        {{384, 0, 200}, CONTENTS_SOLID}, {{0, -270, 100}, CONTENTS_SOLID}, {{0, 0, -10}, CONTENTS_SOLID},
        {{0, 0, 100}, CONTENTS_EMPTY},
    };
    for (const auto& p : points)
        EXPECT_EQ(Mod_Z1BSP_NativeContentsFromSuperContents(map.ops.point_supercontents(map, p.point)), p.contents)
            << testing::PrintToString(p.point);

    constexpr int DECAL_MASK = SUPERCONTENTS_SOLID | SUPERCONTENTS_SKY;
    const trace_t at_sky = Collision_TraceLineAgainstWorld(&map, {0, 0, 100}, {0, 0, 400}, DECAL_MASK);
    EXPECT_NEAR(at_sky.endpos.z, 191.96875, 1e-3);
    EXPECT_EQ(Mod_Z1BSP_NativeContentsFromSuperContents(at_sky.hitcontents), CONTENTS_SKY);
    EXPECT_TRUE(at_sky.hitz3surfaceflags & Z3SURFACEFLAG_NOMARKS);
    const trace_t at_stone = Collision_TraceLineAgainstWorld(&map, {384, 0, 100}, {384, 0, 400}, DECAL_MASK);
    EXPECT_NEAR(at_stone.endpos.z, 191.96875, 1e-3);
    EXPECT_FALSE(at_stone.hitz3surfaceflags & Z3SURFACEFLAG_NOMARKS);

    EXPECT_EQ(Collision_TraceLineAgainstWorld(&map, {0, 0, 100}, {0, 0, 400}, MISSILE_MASK).fraction, 1);
    EXPECT_LT(Collision_TraceLineAgainstWorld(&map, {0, 200, 100}, {0, 320, 100}, MISSILE_MASK).endpos.y, 288)
        << "into the room behind the north wall";
    EXPECT_NEAR(Collision_TraceBoxAgainstWorld(&map, {0, 0, 100}, PLAYER, {0, 0, 400}, PLAYER_MASK).endpos.z, 159.96875,
                1e-3);
    EXPECT_NEAR(Collision_TraceBoxAgainstWorld(&map, {-200, 200, 100}, PLAYER, {-200, 400, 100}, PLAYER_MASK).endpos.y,
                239.96875, 1e-3);
}

// A pack's shader script may name the sky texture of a map of this kind; its sky faces must hold as well.
TEST_F(ContentsRoutes, ASkyThatAShaderMakesStopsBodiesUnderPolygons)
{
    game.write("scripts/sky.shader", "sky1\n{\nsurfaceparm sky\nskyparms env/space - -\n{\nmap env/space\n}\n}\n");
    const model_t& map = polygons();
    for (const auto& [box, mask, end_z] :
         {std::tuple{box_t{}, SUPERCONTENTS_SOLID, 191.96875f}, std::tuple{PLAYER, PLAYER_MASK, 159.96875f}}) {
        const trace_t trace = Collision_TraceBoxAgainstWorld(&map, {0, -100, 100}, box, {0, -100, 400}, mask);
        EXPECT_NEAR(trace.endpos.z, end_z, 1e-3) << mask;
        EXPECT_EQ(Mod_Z1BSP_NativeContentsFromSuperContents(trace.hitcontents), CONTENTS_SKY) << mask;
    }
}

// Stopped by the sky's faces as by the rock behind them, a trace still reports sky, also in the contents numbers that
// scripts compare with. The hulls agree where they stop at sky themselves: in the block, for a line that asks for sky.
TEST_F(ContentsRoutes, AHitOnSkyIsSkyUnderPolygons)
{
    const model_t &by_polygons = polygons(), &by_hulls = hulls();
    const struct {
        vec3_t start;
        box_t box;
        int mask;
    } cases[] = {
        {{0, -100, 100}, {}, MISSILE_MASK},
        {{0, -100, 100}, PLAYER, PLAYER_MASK},
        {{200, -200, 50}, PLAYER, PLAYER_MASK},
        {{200, -200, 50}, {}, SUPERCONTENTS_SOLID | SUPERCONTENTS_SKY},
    };
    for (const auto& c : cases) {
        const trace_t trace =
            Collision_TraceBoxAgainstWorld(&by_polygons, c.start, c.box, {c.start.x, c.start.y, 400}, c.mask);
        EXPECT_LT(trace.fraction, 1) << c.start.x << " mask " << c.mask;
        EXPECT_EQ(Mod_Z1BSP_NativeContentsFromSuperContents(trace.hitcontents), CONTENTS_SKY)
            << c.start.x << " mask " << c.mask;
        EXPECT_TRUE(trace.hitz3surfaceflags & Z3SURFACEFLAG_SKY);
    }
    const trace_t by_hull = Collision_TraceLineAgainstWorld(&by_hulls, {200, -200, 50}, {200, -200, 400},
                                                            SUPERCONTENTS_SOLID | SUPERCONTENTS_SKY);
    EXPECT_EQ(Mod_Z1BSP_NativeContentsFromSuperContents(by_hull.hitcontents), CONTENTS_SKY);
}

// The hulls of lines see the block of sky as no solid, and the brushes have no sky at all: only polygons and brushes
// are held to agree, for moves that start in the open.
TEST_F(ContentsRoutes, PolygonsAndBrushesAgreeOnSolidMasks)
{
    const model_t &by_polygons = polygons(), &by_brushes = brushes();
    random_points_t random;
    int compared = 0;
    for (int i = 0; i < 6000; i++) {
        const vec3_t start = random.in(INSIDE), end = random.in(INSIDE.expanded(150));
        const box_t box = i & 1 ? PLAYER : box_t{};
        if (Collision_TraceBoxAgainstWorld(&by_brushes, start, box, start, -1).startsolid)
            continue;
        compared++;
        for (const int mask : {SUPERCONTENTS_SOLID, MISSILE_MASK, SUPERCONTENTS_OPAQUE}) {
            if (mask == SUPERCONTENTS_OPAQUE && box != box_t{})
                continue;
            const trace_t expected = Collision_TraceBoxAgainstWorld(&by_brushes, start, box, end, mask);
            const trace_t trace = Collision_TraceBoxAgainstWorld(&by_polygons, start, box, end, mask);
            ASSERT_NEAR(trace.fraction, expected.fraction, 1e-3) << i << " mask " << mask;
        }
    }
    EXPECT_GT(compared, 1000);
}

// The contents bits that Z3BSP compilers write, each one way and back. Only what is marked translucent lets the view
// through, and the sky has no bit of its own.
TEST(Z3Contents, EachNativeBitIsOneKindOfContents)
{
    const struct {
        uint32_t native;
        int supercontents;
    } cases[] = {
        {0x1, SUPERCONTENTS_SOLID},           {0x20, SUPERCONTENTS_WATER},
        {0x10, SUPERCONTENTS_SLIME},          {0x8, SUPERCONTENTS_LAVA},
        {0x2000000, SUPERCONTENTS_BODY},      {0x4000000, SUPERCONTENTS_CORPSE},
        {0x80000000, SUPERCONTENTS_NODROP},   {0x10000, SUPERCONTENTS_PLAYERCLIP},
        {0x20000, SUPERCONTENTS_MONSTERCLIP}, {0x200000, SUPERCONTENTS_DONOTENTER},
        {0x400000, SUPERCONTENTS_BOTCLIP},    {0, 0},
    };
    constexpr uint32_t TRANSLUCENT = 0x20000000;
    for (const auto& c : cases) {
        const auto native = static_cast<int>(c.native);
        EXPECT_EQ(Mod_Z3BSP_SuperContentsFromNativeContents(native), c.supercontents | SUPERCONTENTS_OPAQUE) << native;
        EXPECT_EQ(Mod_Z3BSP_SuperContentsFromNativeContents(native | TRANSLUCENT), c.supercontents) << native;
        EXPECT_EQ(Mod_Z3BSP_NativeContentsFromSuperContents(c.supercontents | SUPERCONTENTS_OPAQUE), native);
        EXPECT_EQ(Mod_Z3BSP_NativeContentsFromSuperContents(c.supercontents), static_cast<int>(c.native | TRANSLUCENT));
    }
    EXPECT_EQ(Mod_Z3BSP_NativeContentsFromSuperContents(SUPERCONTENTS_SKY | SUPERCONTENTS_OPAQUE), 0);
}

} // namespace
