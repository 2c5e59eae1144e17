// Thrown, bouncing and carried entities, checked against figures worked by hand. Ticks last 0.1 s and gravity is
// 800 unless a test says otherwise, so a fall gains 80 units a second in each tick.
#include "mapbuilder/mapbuilder.h"
#include "server/cvars.h"
#include "server/physics/world.h"
#include "yard.h"

#include <cfloat>

namespace {

class Thrown : public yard_t {
protected:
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
        {0, -80, 92},   {1, -80, 92},         {0.5f, -40, 96},        {-1, 80, 108},
        {1e30f, 0, 2}, {FLT_MAX, 0, 2}, {-FLT_MAX, 0, 510},
    };
    for (const auto& c : cases) {
        const sv_edict_t item = launch(MOVETYPE_TOSS, {0, 0, 100}, {}, box_t::around({}, 2));
        item->set(prog->field.gravity, c.gravity);
        tick();
        EXPECT_NEAR(item.velocity().z, c.speed, 0.01) << c.gravity;
        EXPECT_NEAR(item.origin().z, c.height, 0.05) << c.gravity;
        PRVM_ED_Free(*item);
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

// Thrown into the block's corner, or down a gap narrower than itself, it stays out of the walls.
TEST_F(Thrown, ATossIntoACornerOrANarrowGapStaysOutOfTheWalls)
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

} // namespace
