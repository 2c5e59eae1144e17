// Thrown, bouncing and carried entities, checked against figures worked by hand. Ticks last 0.1 s and gravity is
// 800 unless a test says otherwise, so a fall gains 80 units a second in each tick.
#include "mapbuilder/mapbuilder.h"
#include "server/cvars.h"
#include "server/physics/movetypes.h"
#include "server/physics/world.h"
#include "yard.h"

#include <cfloat>

namespace {

// Three pools 128 deep side by side, from x -384: water, slime, lava, each 128 across; and two blocks 64 high with a
// gap 8 wide between them, at x 380..388.
constexpr const char* POOLS = R"(
room -1024 -1024 0  1024 1024 512  wall bottom=floor
box 256 -64 0  380 64 64  block
box 388 -64 0  512 64 64  block
box -384 -64 0  -256 64 128  *water
box -256 -64 0  -128 64 128  *slime
box -128 -64 0  0 64 128  *lava
)";

constexpr const char* POOLS_PROGRAM = R"(
include "defs/server.zc";
fn worldspawn() {}
fn StartFrame() {}
fn PlayerPreThink() {}
fn PlayerPostThink() {}
fn SetNewParms() {}
fn Entered(from: float, to: float) { print(sprintf("%d to %d ", from, to)); }
)";

class Thrown : public yard_t {
protected:
    void start_pools()
    {
        game.write_bytes("maps/pools.bsp", tools::BuildZ3BSP(POOLS));
        start_level("pools", {{"pools.zc", POOLS_PROGRAM}});
        sv.time = 10;
        PRVM_SetTempString("the first one is announced");
    }

    // The splash is a sound that no level has precached, so that playing it is heard as the warning; once for each
    // name, since the warning precaches it.
    static std::string splash(const std::string& name)
    {
        Cvar_SetQuick(sv_sound_watersplash, name);
        return COM_Format("SV_SoundIndex(\"%s\"): not precached (fix your code), precaching anyway\n", name.c_str());
    }

    sv_edict_t launch(int movetype, vec3_t origin, vec3_t velocity, const box_t& box = {})
    {
        const sv_edict_t ent = spawn(movetype, origin, box);
        ent.velocity() = velocity;
        return ent;
    }
};

// After n ticks of length t a toss has fallen g t t n (n + 1) / 2, since each tick gains speed before it moves.
TEST_F(Thrown, ATossLandsWhenAndWhereTheFallSaysAndStays)
{
    start();
    const sv_edict_t item = launch(MOVETYPE_TOSS, {0, 0, 100}, {100, 0, 0});
    tick(4);
    EXPECT_THAT(item.origin(), IsNear(40, 0, 20));
    EXPECT_FALSE(item.has_flag(FL_ONGROUND));
    // The fifth tick falls from 20 at 400 a second: it meets the floor half-way, 5 further on.
    tick();
    EXPECT_THAT(item.origin(), IsNear(45, 0, 0));
    EXPECT_TRUE(item.has_flag(FL_ONGROUND));
    EXPECT_EQ(item.groundentity().number, 0);
    const vec3_t rest = item.origin();
    tick(50);
    EXPECT_EQ(item.origin(), rest);
}

// Whatever the tick, a grenade dropped on the floor or the ramp comes to rest above it and then lies still.
TEST_F(Thrown, AGrenadeComesToRestWithoutSinkingOrTrembling)
{
    for (const double length : {0.005, 1 / 72.0, 0.05, 0.1}) {
        start();
        const box_t small = box_t::around({}, 4);
        const sv_edict_t grenades[] = {
            launch(MOVETYPE_BOUNCE, {0, 0, 200}, {0, 0, 0}, small),
            launch(MOVETYPE_BOUNCE, {352, -320, 300}, {0, 0, 0}, small),
            launch(MOVETYPE_BOUNCE, {0, 300, 100}, {300, 0, 400}, small),
        };
        for (sv_edict_t grenade : grenades)
            grenade->set(prog->field.bouncefactor, 0.9f);
        float lowest = 1000;
        for (int n = 0; n * length < 30; n++) {
            tick(1, length);
            for (sv_edict_t grenade : grenades) {
                const vec3_t at = grenade.origin();
                const bool on_ramp = at.x >= 256 && at.x <= 448 && at.y >= -384 && at.y <= -256;
                const float surface = on_ramp ? (at.x - 256) * 128 / 192 : 0;
                lowest = std::min(lowest, at.z - 4 - surface);
            }
        }
        EXPECT_GE(lowest, -0.01) << length;
        for (sv_edict_t grenade : grenades) {
            EXPECT_TRUE(grenade.has_flag(FL_ONGROUND)) << length;
            const vec3_t rest = grenade.origin();
            tick(100, length);
            EXPECT_EQ(grenade.origin(), rest) << length;
        }
    }
}

// Gravity of 0 is the usual; a negative one lifts; a huge one meets the floor or the ceiling in the first tick.
TEST_F(Thrown, TheGravityFieldScalesTheFall)
{
    start();
    const struct {
        float gravity;
        float speed, height; // after one tick
    } cases[] = {
        {0, -80, 92}, {1, -80, 92}, {0.5f, -40, 96}, {-1, 80, 108}, {1e30f, 0, 2}, {FLT_MAX, 0, 2}, {-FLT_MAX, 0, 510},
    };
    for (const auto& c : cases) {
        const sv_edict_t item = launch(MOVETYPE_TOSS, {0, 0, 100}, {}, box_t::around({}, 2));
        item->set(prog->field.gravity, c.gravity);
        tick();
        EXPECT_NEAR(item.velocity().z, c.speed, 0.01) << c.gravity;
        EXPECT_NEAR(item.origin().z, c.height, 0.05) << c.gravity;
        PRVM_ED_Free(*item);
    }
    const sv_edict_t walker = spawn(MOVETYPE_WALK, {0, 0, 100}, PLAYER_BOX);
    walker->set(prog->field.gravity, FLT_MAX);
    tick();
    EXPECT_NEAR(walker.origin().z, 24, 0.05);
}

// However hard a grenade is made to bounce, it stays in the room: the bounce gives the largest finite speed.
TEST_F(Thrown, AHugeBounceFactorKeepsTheGrenadeInTheWorld)
{
    start();
    for (const float factor : {1e38f, FLT_MAX}) {
        const sv_edict_t grenade = launch(MOVETYPE_BOUNCE, {0, 0, 10}, {0, 0, -300}, box_t::around({}, 2));
        grenade->set(prog->field.bouncefactor, factor);
        const std::string printed = tick(3);
        EXPECT_EQ(printed, "") << factor;
        const vec3_t at = grenade.origin();
        EXPECT_TRUE(std::isfinite(at.x) && std::isfinite(at.y) && std::isfinite(at.z)) << factor;
        EXPECT_GE(at.z, 2) << factor;
        EXPECT_LE(at.z, 510) << factor;
        PRVM_ED_Free(*grenade);
    }
}

// sv_gravity is read in each tick.
TEST_F(Thrown, ChangingTheWorldsGravityInPlayChangesTheNextTick)
{
    start();
    const sv_edict_t item = launch(MOVETYPE_TOSS, {0, 0, 400}, {});
    tick();
    set(sv_gravity, 200);
    tick();
    EXPECT_NEAR(item.velocity().z, -100, 0.01);
    EXPECT_NEAR(item.origin().z, 400 - 8 - 10, 0.01);
    set(sv_gravity, -100);
    tick();
    EXPECT_NEAR(item.velocity().z, -90, 0.01);
}

// A stack: the top item lies on the lower until that goes.
TEST_F(Thrown, ItemsRestOnOneAnotherUntilTheLowerGoes)
{
    start();
    const box_t cube = box_t::around({}, 8);
    const sv_edict_t lower = launch(MOVETYPE_TOSS, {0, 0, 9}, {}, cube);
    const sv_edict_t upper = launch(MOVETYPE_TOSS, {0, 0, 60}, {}, cube);
    tick(10);
    ASSERT_TRUE(upper.has_flag(FL_ONGROUND));
    EXPECT_EQ(upper.groundentity(), lower);
    EXPECT_THAT(upper.origin(), IsNear(0, 0, 24));
    const vec3_t rest = upper.origin();
    tick(50);
    EXPECT_EQ(upper.origin(), rest);
    PRVM_ED_Free(*lower);
    tick(10);
    EXPECT_THAT(upper.origin(), IsNear(0, 0, 8));
}

// A grenade that comes to rest on a lift rides it up and down, and never ends below its top while bouncing on it.
TEST_F(Thrown, AGrenadeOnALiftRidesItAndStaysAboveIt)
{
    for (const double length : {0.01, 0.1}) {
        start();
        const sv_edict_t lift = spawn_slab({0, 500, 100});
        lift.nextthink() = 1000;
        const box_t small = box_t::around({}, 4);
        const sv_edict_t grenade = launch(MOVETYPE_BOUNCE, {0, 500, 300}, {}, small);
        float lowest = 1000;
        const auto run = [&](double seconds) {
            for (int n = 0; n * length < seconds; n++) {
                tick(1, length);
                lowest = std::min(lowest, grenade.origin().z - 4 - lift.origin().z);
            }
        };
        lift.velocity() = {0, 0, 50};
        run(4);
        EXPECT_TRUE(grenade.has_flag(FL_ONGROUND)) << length;
        EXPECT_EQ(grenade.groundentity(), lift) << length;
        lift.velocity() = {0, 0, -50};
        run(2);
        EXPECT_TRUE(grenade.has_flag(FL_ONGROUND)) << length;
        EXPECT_NEAR(grenade.origin().z - 4 - lift.origin().z, 0, 0.1) << length;
        EXPECT_GE(lowest, -0.01) << length;
    }
}

// Thrown into the corner of the block and the floor, it bounces out of it and comes to rest beside it.
TEST_F(Thrown, AGrenadeThrownIntoACornerStaysOutOfTheWalls)
{
    start();
    const box_t cube = box_t::around({}, 8);
    const sv_edict_t into_corner = launch(MOVETYPE_BOUNCE, {200, 300, 40}, {600, -600, 0}, cube);
    tick(50);
    EXPECT_TRUE(into_corner.has_flag(FL_ONGROUND));
    EXPECT_FALSE(box_t({256, 128, 0}, {512, 256, 64}).overlaps(into_corner.absolute_box()));
    EXPECT_GE(into_corner.origin().z, 8 - 0.01);
}

// Attached entities keep their offset in the leader's frame, turned as the leader turned since it was taken.
TEST_F(Thrown, FollowersTurnWithTheLeader)
{
    start();
    const sv_edict_t leader = spawn(MOVETYPE_NONE, {100, 0, 50}), follower = spawn(MOVETYPE_FOLLOW, {});
    follower.aiment() = leader;
    follower.eyeoffset() = {10, 0, 5};
    follower.viewkick() = {0, 90, 0};
    leader.angles() = {0, 90, 0};
    tick();
    EXPECT_THAT(follower.origin(), IsNear(110, 0, 55)) << "unturned since";
    // Freed, its fields are cleared and the follower stands by the offset from the world's origin.
    PRVM_ED_Free(*leader);
    tick();
    EXPECT_TRUE(std::isfinite(follower.origin().x));
}

// A flier crossing the pools splashes into water and out of slime, but not between them, nor out of lava.
TEST_F(Thrown, OnlyEnteringOrLeavingWaterOrSlimeSplashes)
{
    start_pools();
    for (const bool told : {false, true}) {
        const sv_edict_t flier = launch(MOVETYPE_FLY, {-576, 0, 64}, {1280, 0, 0}, box_t::around({}, 2));
        if (told)
            flier.contentstransition() = PRVM_ED_FindFunctionNumber("Entered");
        EXPECT_EQ(tick(), "") << "the first check only takes note";
        EXPECT_EQ(flier.liquidcontents(), CONTENTS_EMPTY);
        EXPECT_EQ(flier.immersionlevel(), 1);
        const struct {
            float contents, immersion;
            const char* told;
            bool splashes;
        } steps[] = {
            {CONTENTS_WATER, 1, "-1 to -3 ", true},
            {CONTENTS_SLIME, 1, "-3 to -4 ", false},
            {CONTENTS_LAVA, 1, "-4 to -5 ", true},
            {CONTENTS_EMPTY, 0, "-5 to -1 ", false},
        };
        int n = 0;
        for (const auto& step : steps) {
            const std::string sound = splash(COM_Format("splash/%d_%d.wav", told, n++));
            EXPECT_EQ(tick(), told ? step.told : step.splashes ? sound : "") << told << " " << step.contents;
            EXPECT_EQ(flier.liquidcontents(), step.contents) << told;
            EXPECT_EQ(flier.immersionlevel(), step.immersion) << told;
        }
        PRVM_ED_Free(*flier);
    }
    Cvar_SetQuick(sv_sound_watersplash, sv_sound_watersplash.default_string);
}

// The depth is measured at the feet, the middle of the box and the eyes.
TEST_F(Thrown, TheDepthInEachLiquidIsMeasuredAtFeetWaistAndEyes)
{
    start_pools();
    const struct {
        float x, z;
        float contents, level;
    } cases[] = {
        {-320, 200, CONTENTS_EMPTY, 0}, {-320, 140, CONTENTS_WATER, 1}, {-320, 110, CONTENTS_WATER, 2},
        {-320, 90, CONTENTS_WATER, 3},  {-192, 90, CONTENTS_SLIME, 3},  {-64, 110, CONTENTS_LAVA, 2},
    };
    for (const auto& c : cases) {
        const sv_edict_t walker = spawn(MOVETYPE_WALK, {c.x, 0, c.z}, PLAYER_BOX);
        walker.eyeoffset() = {0, 0, 22};
        EXPECT_EQ(SV_UpdateWaterState(walker), c.level > 1) << c.x << " " << c.z;
        EXPECT_EQ(walker.liquidcontents(), c.contents) << c.x << " " << c.z;
        EXPECT_EQ(walker.immersionlevel(), c.level) << c.x << " " << c.z;
        PRVM_ED_Free(*walker);
    }
}

// Dropped on a gap narrower than itself it lies across it; one narrower than the gap falls to the floor in it.
TEST_F(Thrown, WhatIsDroppedOnANarrowGapLiesAcrossItOrFallsThrough)
{
    start_pools();
    const struct {
        float half, x, rests_at;
    } cases[] = {{8, 384, 72}, {3, 384, 3}, {3.9f, 384, 3.9f}, {4.5f, 384, 68.5f}, {8, 380, 72}};
    for (const auto& c : cases) {
        for (const int movetype : {MOVETYPE_TOSS, MOVETYPE_BOUNCE}) {
            const sv_edict_t item = launch(movetype, {c.x, 0, 150}, {0, 0, -100}, box_t::around({}, c.half));
            tick(40, 0.05);
            const std::string row = COM_Format("%d: %g at %g", movetype, c.half, c.x);
            EXPECT_TRUE(item.has_flag(FL_ONGROUND)) << row;
            EXPECT_NEAR(item.origin().z, c.rests_at, 0.1) << row;
            EXPECT_NEAR(item.origin().x, c.x, 0.1) << row;
            PRVM_ED_Free(*item);
        }
    }
}

} // namespace
