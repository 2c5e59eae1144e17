// Ticks last 0.1 s and gravity is 800, so a fall gains 80 units a second in each.
#include "core/host_state.h"
#include "mapbuilder/mapbuilder.h"
#include "server/cvars.h"
#include "server/frame.h"
#include "server/physics/stuck.h"
#include "server/physics/world.h"
#include "server/shared/steps.h"
#include "support/allocations.h"
#include "support/random_points.h"
#include "yard.h"

using testing::HasSubstr;

namespace {

class Physics : public yard_t {
protected:
    static prvm_func_t function(const char* name) { return PRVM_ED_FindFunctionNumber(name); }
    static std::string note(sv_edict_t self, int other) { return COM_Format("%i:%i ", self.number(), other); }

    sv_edict_t launch(int movetype, vec3_t origin, vec3_t velocity)
    {
        const sv_edict_t ent = spawn(movetype, origin);
        ent.velocity() = velocity;
        return ent;
    }
};

TEST_F(Physics, OneTickOfEachMoveTypeInTheOpen)
{
    start();
    const struct {
        int movetype;
        vec3_t moved;
        float spin;
    } cases[] = {
        {MOVETYPE_NONE, {0, 0, 0}, 0},      {MOVETYPE_WALK, {10, 0, -3}, 0},
        {MOVETYPE_STEP, {10, 0, -3}, 0},    {MOVETYPE_FLY, {10, 0, 5}, 9},
        {MOVETYPE_TOSS, {10, 0, -3}, 9},    {MOVETYPE_PUSH, {10, 0, 5}, 9},
        {MOVETYPE_NOCLIP, {10, 0, 5}, 9},   {MOVETYPE_FLYMISSILE, {10, 0, 5}, 9},
        {MOVETYPE_BOUNCE, {10, 0, -3}, 9},  {MOVETYPE_BOUNCEMISSILE, {10, 0, 5}, 9},
        {MOVETYPE_FAKEPUSH, {10, 0, 5}, 9}, {MOVETYPE_PHYSICS, {0, 0, 0}, 0},
    };
    for (const auto& c : cases) {
        const sv_edict_t ent = spawn(c.movetype, {0, 0, 200}, {}, SOLID_NOT);
        ent.velocity() = {100, 0, 50};
        ent.avelocity() = {0, 90, 0};
        ent.nextthink() = 1000;
        EXPECT_EQ(tick(), "");
        EXPECT_THAT(ent.origin(), IsNear(c.moved.x, 0, 200 + c.moved.z)) << c.movetype;
        EXPECT_NEAR(ent.angles().y, c.spin, 0.001) << c.movetype;
        EXPECT_THAT(ent.absolutemins(), IsNear(c.moved.x - 1, -1, 199 + c.moved.z)) << c.movetype;
        PRVM_ED_Free(*ent);
    }

    spawn(2, {});
    EXPECT_EQ(tick(), "SV_Physics: bad movetype 2\n");
}

TEST_F(Physics, ThinksRunAtTheirOwnTimesWithinTheTick)
{
    start(R"(
             fn Think() { print(sprintf("%.2f ", time)); self.nextthink = time + self.hitpoints; })");
    const sv_edict_t ent = spawn(MOVETYPE_NONE, {});
    ent.think() = function("Think");
    const auto thinks = [&](float first, float interval) {
        sv.time = 10;
        ent.nextthink() = first;
        ent.hitpoints() = interval;
        return tick(1, 0.125);
    };
    EXPECT_EQ(thinks(0, 1), "");
    EXPECT_EQ(thinks(10.126f, 1), "");
    EXPECT_EQ(thinks(10.125f, 1), "10.12 ");
    EXPECT_EQ(thinks(3, 0.05f), "10.00 10.05 10.10 ");
    EXPECT_EQ(thinks(3, 0.0001f).size(), 128u * 6);
    set(sv_gameplayfix_multiplethinksperframe, 0);
    EXPECT_EQ(thinks(3, 0.05f), "10.00 ");
    set(sv_freezenonclients, 1);
    EXPECT_EQ(thinks(3, 0.05f), "");
    EXPECT_EQ(sv.time, 10);
}

TEST_F(Physics, FrameTimeSettingsThatAreNotFiniteLeaveTheClockFinite)
{
    start();
    const struct {
        cvar_t& var;
        float value;
    } cases[] = {{host_framerate, INFINITY}, {host_framerate, -INFINITY}, {slowmo, INFINITY}, {slowmo, NAN}};
    for (const auto& c : cases) {
        set(c.var, c.value);
        sv.time = 10;
        SV_Frame(0.05, {0.05});
        Cvar_SetQuick(c.var, c.var.default_string);
        EXPECT_DOUBLE_EQ(sv.time, 10.05) << c.var.name << " " << c.value;
    }
}

TEST_F(Physics, NewProjectilesWaitForTheNextTick)
{
    start();
    for (const int delay : {1, 0}) {
        set(sv_gameplayfix_delayprojectiles, static_cast<float>(delay));
        const sv_edict_t missile = launch(MOVETYPE_FLYMISSILE, {0, 0, 200}, {100, 0, 0});
        missile.priv().has_moved = false;
        tick(2);
        EXPECT_THAT(missile.origin(), IsNear(delay ? 10 : 20, 0, 200));
    }
}

// A missile spawned by a think goes to the first free number, which the tick may have passed already.
TEST_F(Physics, ProjectilesSpawnedBehindTheTickMoveAtOnceOnlyWhenTheProgramSaysSo)
{
    start(R"(fn Fire() {
                 var missile = spawn();
                 missile.movetype = MOVETYPE_FLYMISSILE;
                 missile.velocity = [100, 0, 0];
                 setorigin(missile, [0, 0, 200]);
                 self.enemy = missile;
             })");
    const struct {
        float delay;
        bool behind;
        float moved;
    } cases[] = {{1, false, 0}, {0, false, 10}, {-1, false, 10}, {1, true, 0}, {0, true, 0}, {-1, true, 10}};
    for (const auto& c : cases) {
        set(sv_gameplayfix_delayprojectiles, c.delay);
        const sv_edict_t gap = spawn(MOVETYPE_NONE, {}), gun = spawn(MOVETYPE_NONE, {});
        if (c.behind) {
            PRVM_ED_Free(*gap);
            host_realtime += 1; // a free number is taken again from the next frame on
        }
        gun.think() = function("Fire");
        gun.nextthink() = static_cast<float>(sv.time);
        tick();
        const sv_edict_t missile = SV_Edict(gun.enemy());
        EXPECT_EQ(missile.number() < gun.number(), c.behind) << c.delay << ' ' << c.behind;
        EXPECT_THAT(missile.origin(), IsNear(c.moved, 0, 200)) << c.delay << ' ' << c.behind;
        for (const sv_edict_t ent : {gap, gun, missile})
            if (!ent.is_free())
                PRVM_ED_Free(*ent);
        host_realtime += 1;
    }
}

TEST_F(Physics, EachPlayerThinksAndMovesInTurnUnlessAllAreToThinkFirst)
{
    start(R"(fn Pre() { print(sprintf("pre%d ", etof(self))); }
             fn Post() { print(sprintf("post%d ", etof(self))); }
             fn Moved() { print(sprintf("moved%d ", etof(other))); })");
    // Standing still, each touches the trigger round him once when his entity has had its move.
    for (const float x : {0.0f, 200.0f})
        join({x, 0, 0}).edict().movetype() = MOVETYPE_NONE;
    for (const float x : {0.0f, 200.0f}) {
        const sv_edict_t trigger = spawn(MOVETYPE_NONE, {x, 0, 24}, PLAYER_BOX, SOLID_TRIGGER);
        trigger.touch() = function("Moved");
        SV_LinkEdict(trigger);
    }
    sv_globals.PlayerPreThink() = function("Pre");
    sv_globals.PlayerPostThink() = function("Post");
    EXPECT_EQ(tick(), "pre1 moved1 post1 pre2 moved2 post2 ");
    set(sv_gameplayfix_consistentplayerprethink, 1);
    EXPECT_EQ(tick(), "pre1 pre2 moved1 moved2 post1 post2 ");
}

// What a client sent before he entered the game is forgotten, and does not move him once he has.
TEST_F(Physics, APlayerWhoHasNotYetSpawnedLeavesNoMoveBehind)
{
    start();
    sv_client_t& client = join({});
    client.spawned = false;
    client.cmd.forward_speed = 300;
    tick();
    client.spawned = true;
    tick();
    EXPECT_THAT(client.edict().origin(), IsNear(0, 0, 24));
    EXPECT_THAT(client.edict().velocity(), IsNear(0, 0, 0));
}

TEST_F(Physics, VelocityIsRepairedAndLimitedInLength)
{
    start();
    const sv_edict_t ent = launch(MOVETYPE_NONE, {}, {2000, 2000, NAN});
    EXPECT_THAT(test::Printed([&] { SV_BoundVelocity(ent); }), HasSubstr("Got a NaN velocity on entity #"));
    EXPECT_THAT(ent.velocity(), IsNear(1414.2, 1414.2, 0));
    ent.velocity() = {0, 3e38f, 0};
    SV_BoundVelocity(ent);
    EXPECT_THAT(ent.velocity(), IsNear(0, 2000, 0));
}

TEST_F(Physics, WhatIsThrownStopsOrBouncesOnTheFloor)
{
    start();
    // Each meets the floor half-way through the tick, at the speed given, and spins until it comes to rest.
    const struct {
        int movetype;
        float speed, rebound, height;
        float bouncefactor = 0, bouncestop = 0; // 0 for the usual
    } cases[] = {
        {MOVETYPE_TOSS, 200, 0, 0},
        {MOVETYPE_BOUNCE, 200, 100, 5},
        {MOVETYPE_BOUNCE, 118, 0, 0}, // it would leave at 59, which is below 0.075 * 800
        {MOVETYPE_BOUNCE, 200, 160, 8, 0.8f},
        {MOVETYPE_BOUNCE, 200, 0, 0, 0, 0.5f}, // 100 is below 0.5 * 800
        {MOVETYPE_BOUNCEMISSILE, 200, 200, 0},
    };
    for (const auto& c : cases) {
        const float gained = c.movetype == MOVETYPE_BOUNCEMISSILE ? 0 : 80;
        const sv_edict_t ent = launch(c.movetype, {0, 0, c.speed * 0.05f}, {0, 0, gained - c.speed});
        ent.avelocity() = {0, 90, 0};
        ent->set(prog->field.bouncefactor, c.bouncefactor);
        ent->set(prog->field.bouncestop, c.bouncestop);
        tick();
        const std::string row = COM_Format("%i at %g", c.movetype, c.speed);
        EXPECT_THAT(ent.velocity(), IsNear(0, 0, c.rebound)) << row;
        EXPECT_THAT(ent.origin(), IsNear(0, 0, c.height)) << row;
        EXPECT_EQ(ent.has_flag(FL_ONGROUND), c.rebound == 0) << row;
        EXPECT_THAT(ent.avelocity(), IsNear(0, c.rebound == 0 ? 0 : 90, 0)) << row;
        PRVM_ED_Free(*ent);
    }
}

// A grenade comes to rest on a floor only: one that meets a wall slowly bounces off it.
TEST_F(Physics, AGrenadeBouncesOffAWallHoweverSlowly)
{
    start();
    const sv_edict_t grenade = launch(MOVETYPE_BOUNCE, {250, 190, 30}, {100, 0, 0});
    tick();
    EXPECT_NEAR(grenade.velocity().x, -50, 0.01);
    EXPECT_FALSE(grenade.has_flag(FL_ONGROUND));
}

// What rests on the floor leaves it when something throws it upward, unless the program keeps the old rule.
TEST_F(Physics, WhatRestsIsThrownUpFromTheFloor)
{
    start();
    for (const float clears : {1.0f, 0.0f}) {
        set(sv_gameplayfix_upwardvelocityclearsongroundflag, clears);
        const sv_edict_t item = spawn(MOVETYPE_TOSS, {0, 0, 2}, box_t::around({}, 2));
        tick();
        ASSERT_TRUE(item.has_flag(FL_ONGROUND));
        item.velocity() = {0, 0, 300};
        tick();
        EXPECT_EQ(item.origin().z > 20, clears != 0) << clears;
        PRVM_ED_Free(*item);
    }
}

// The ramp's normal is (-2, 0, 3) / sqrt(13): a fall of V leaves it at 0.416 V into the slope but only 0.038 V upward.
TEST_F(Physics, AGrenadeOnASlopeBouncesDownItUntilItComesToRest)
{
    start();
    for (const float by_speed_into_slope : {1.0f, 0.0f}) {
        set(sv_gameplayfix_grenadebouncedownslopes, by_speed_into_slope);
        const sv_edict_t grenade = spawn(MOVETYPE_BOUNCE, {352, -320, 200});
        tick(40, 0.05);
        const vec3_t place = grenade.origin();
        EXPECT_TRUE(grenade.has_flag(FL_ONGROUND)) << by_speed_into_slope;
        EXPECT_THAT(grenade.velocity(), IsNear(0, 0, 0)) << by_speed_into_slope;
        // Resting on the ramp's surface, or on the floor below it.
        const float surface = std::clamp((place.x - 256) * 128 / 192, 0.0f, 128.0f);
        EXPECT_NEAR(place.z, surface, 0.1) << by_speed_into_slope;
        if (by_speed_into_slope)
            EXPECT_LT(place.x, 300) << "it stayed where it fell";
        else
            EXPECT_THAT(place, IsNear(352, -320, 64)); // by the upward speed it stops at the first touch
        PRVM_ED_Free(*grenade);
    }
}

// The splash is a sound that no level has precached, so that playing it is heard as the warning; once only, since the
// warning precaches it.
TEST_F(Physics, ThrownThingsSplashIntoAndOutOfWaterUnlessTheProgramIsTold)
{
    start(R"(fn Entered(from: float, to: float) { print(sprintf("%d to %d ", from, to)); })");
    const auto splash = [](const char* name) {
        Cvar_SetQuick(sv_sound_watersplash, name);
        return COM_Format("SV_SoundIndex(\"%s\"): not precached (fix your code), precaching anyway\n", name);
    };
    for (const bool told : {false, true}) {
        const sv_edict_t item = spawn(MOVETYPE_TOSS, {-400, -400, 150}, box_t::around({}, 2));
        if (told)
            item.contentstransition() = function("Entered");
        const std::string in = splash(told ? "splash/told_in.wav" : "splash/in.wav");
        EXPECT_EQ(tick(), "") << "the first check only takes note";
        EXPECT_EQ(item.liquidcontents(), CONTENTS_EMPTY);
        EXPECT_EQ(item.immersionlevel(), 1);
        EXPECT_EQ(tick(4), told ? "-1 to -3 " : in) << told;
        EXPECT_EQ(item.liquidcontents(), CONTENTS_WATER) << told;
        EXPECT_EQ(item.immersionlevel(), 1) << told;

        const std::string out = splash(told ? "splash/told_out.wav" : "splash/out.wav");
        item.clear_flag(FL_ONGROUND);
        item.velocity() = {0, 0, 1500};
        EXPECT_EQ(tick(), told ? "-3 to -1 " : out) << told;
        EXPECT_EQ(item.liquidcontents(), CONTENTS_EMPTY) << told;
        EXPECT_EQ(item.immersionlevel(), 0) << told;
        PRVM_ED_Free(*item);
    }
    Cvar_SetQuick(sv_sound_watersplash, sv_sound_watersplash.default_string);
}

// Walkers check the water at their feet every tick; the first check only takes note there too.
TEST_F(Physics, AWalkerIsToldOfTheWaterItFallsInto)
{
    start(R"(fn Entered(from: float, to: float) { print(sprintf("%d to %d ", from, to)); })");
    const sv_edict_t walker = spawn(MOVETYPE_WALK, {-400, -400, 170}, PLAYER_BOX);
    walker.contentstransition() = function("Entered");
    EXPECT_EQ(tick(), "");
    EXPECT_EQ(walker.liquidcontents(), CONTENTS_EMPTY);
    EXPECT_EQ(tick(4), "-1 to -3 ");
    EXPECT_EQ(walker.liquidcontents(), CONTENTS_WATER);
}

TEST_F(Physics, WhatLiesOnAnEntityFallsWhenThatGoesUnlessItWasABrush)
{
    start();
    const sv_edict_t slab = spawn_slab({0, 500, 100}), leaving = spawn_monster({0, 0, 0}),
                     dying = spawn_monster({99, 0, 0});
    const box_t small = box_t::around({}, 2);
    const sv_edict_t item = spawn(MOVETYPE_TOSS, {0, 500, 105}, small);
    const sv_edict_t gibs[] = {spawn(MOVETYPE_TOSS, {0, 0, 60}, small), spawn(MOVETYPE_TOSS, {99, 0, 60}, small)};
    tick(3);
    EXPECT_THAT(gibs[0].origin(), IsNear(0, 0, 58.05));

    leaving.origin().y = -100;
    SV_LinkEdict(leaving);
    PRVM_ED_Free(*dying);
    PRVM_ED_Free(*slab);
    tick(10);
    EXPECT_THAT(gibs[0].origin(), IsNear(0, 0, 2));
    EXPECT_THAT(gibs[1].origin(), IsNear(99, 0, 2));
    EXPECT_THAT(item.origin(), IsNear(0, 500, 102));
}

TEST_F(Physics, WhatLiesOnAMonsterFallsOnceTheirBoxesNoLongerTouch)
{
    start();
    // Each lies on a monster that then moves along x until this far separates their boxes.
    const struct {
        int flags;
        float gap;
        bool falls;
    } cases[] = {
        {0, 0, false}, {0, 0.5f, true}, {FL_ITEM, 10, true}, // items are linked with a wide margin, for picking up
    };
    for (const auto& c : cases) {
        const sv_edict_t monster = spawn_monster({0, 0, 0});
        const sv_edict_t thing = spawn(MOVETYPE_TOSS, {0, 0, 60}, box_t::around({}, 2));
        thing.set_flag(c.flags);
        tick(3);
        ASSERT_TRUE(thing.has_flag(FL_ONGROUND)) << c.gap;

        monster.origin().x = -18 - c.gap;
        SV_LinkEdict(monster);
        tick(3);
        EXPECT_EQ(thing.origin().z < 50, c.falls) << c.gap;
        PRVM_ED_Free(*thing);
        PRVM_ED_Free(*monster);
    }
}

TEST_F(Physics, MissilesPassTheirOwnersAndHitMonstersFromFurtherOff)
{
    start("fn Explode() { Note(); remove(self); }");
    const sv_edict_t owner = spawn_monster({-100, 0, 0}), monster = spawn_monster({100, 26, 0});
    spawn(MOVETYPE_NONE, {0, 26, 24}, PLAYER_BOX);
    monster.touch() = function("Note");
    const sv_edict_t missile = launch(MOVETYPE_FLYMISSILE, {-150, 0, 30}, {1000, 0, 0});
    missile.owner() = owner;
    missile.touch() = function("Explode");
    EXPECT_EQ(tick(2), "");
    // The monster is not told, since the missile is gone by then.
    EXPECT_EQ(tick(), note(missile, monster.number()));
    EXPECT_TRUE(missile.is_free());
}

// A trace misses the entity that it is for, that one's owner, and whatever that one owns, but nothing else. A line
// that is for some entity also misses what has no size.
TEST_F(Physics, TracesMissTheirPassEntityItsOwnerAndWhatItOwns)
{
    start();
    const auto place = [&](float x, const box_t& box) {
        const sv_edict_t ent = spawn(MOVETYPE_NONE, {x, 0, 100}, box);
        SV_LinkEdict(ent);
        return ent;
    };
    const box_t box = box_t::around({}, 16);
    const sv_edict_t speck = place(50, {}), master = place(100, box), shooter = place(200, box),
                     minion = place(300, box), stranger = place(400, box);
    shooter.owner() = master;
    minion.owner() = shooter;

    const struct {
        sv_edict_t pass;
        bool is_line;
        sv_edict_t hit;
    } cases[] = {
        {{}, true, speck},      {shooter, true, stranger}, {master, true, minion},
        {minion, true, master}, {shooter, false, speck},
    };
    for (const auto& c : cases) {
        const vec3_t start{0, 0, 100}, end{500, 0, 100};
        const trace_t trace = c.is_line ? SV_LineTrace(start, end, MOVE_NORMAL, c.pass, VM_HitContentsMask(nullptr))
                                        : SV_BoxTrace(c.pass, start, end);
        EXPECT_EQ(trace.ent, c.hit.number()) << c.pass.number() << ' ' << c.is_line;
    }
}

// Players stop at player clips and monsters at monster clips; bodies stop both, and corpses only what asks for them.
TEST_F(Physics, EachKindOfMoverStopsAtItsOwnContents)
{
    start();
    const sv_edict_t player = spawn(MOVETYPE_WALK, {0, 0, 100}, box_t::around({}, 16), SOLID_SLIDEBOX);
    const sv_edict_t monster = spawn_monster({0, 0, 0});
    const sv_edict_t body = spawn(MOVETYPE_NONE, {0, 0, 0}, box_t::around({}, 16), SOLID_CORPSE);
    constexpr int OBSTACLES = SUPERCONTENTS_SOLID | SUPERCONTENTS_BODY;
    EXPECT_EQ(VM_HitContentsMask(&*player), OBSTACLES | SUPERCONTENTS_PLAYERCLIP);
    EXPECT_EQ(VM_HitContentsMask(&*monster), OBSTACLES | SUPERCONTENTS_MONSTERCLIP);
    EXPECT_EQ(VM_HitContentsMask(&*body), OBSTACLES);
    EXPECT_EQ(VM_HitContentsMask(nullptr), OBSTACLES | SUPERCONTENTS_CORPSE);

    const sv_edict_t corpse = spawn(MOVETYPE_NONE, {100, 0, 100}, box_t::around({}, 16), SOLID_CORPSE);
    SV_LinkEdict(corpse);
    const auto across = [&](int mask) { return SV_LineTrace({0, 0, 100}, {200, 0, 100}, MOVE_NORMAL, {}, mask); };
    EXPECT_EQ(across(VM_HitContentsMask(&*player)).fraction, 1) << "a player walks through a corpse";
    EXPECT_EQ(across(VM_HitContentsMask(nullptr)).ent, corpse.number());
    EXPECT_EQ(across(VM_HitContentsMask(nullptr)).hitcontents, SUPERCONTENTS_CORPSE);
}

// Each of the two is told of the contact as it sees it: what it met, where, and which way that faced it.
TEST_F(Physics, BothSidesOfACollisionAreToldOfItFromTheirOwnSide)
{
    start(R"(fn Seen() {
                 var at = trace_endpos; var facing = trace_plane_normal;
                 print(sprintf("%d met %d at (%d %d %d) ", etof(self), etof(trace_ent), rint(at.x), rint(at.y), rint(at.z)));
                 print(sprintf("facing (%d %d %d) ", rint(facing.x), rint(facing.y), rint(facing.z)));
             })");
    const sv_edict_t monster = spawn_monster({100, 0, 0});
    const sv_edict_t missile = launch(MOVETYPE_FLYMISSILE, {0, 0, 30}, {1000, 0, 0});
    missile.solid() = SOLID_BBOX;
    monster.touch() = missile.touch() = function("Seen");
    EXPECT_EQ(tick(), COM_Format("%i met %i at (69 0 30) facing (-1 0 0) %i met %i at (100 0 24) facing (1 0 0) ",
                                 missile.number(), monster.number(), monster.number(), missile.number()));
}

// Traces may be made a little longer and their results shortened back, which changes nothing that they report.
TEST_F(Physics, LengthenedTracesReportWhatTheTracesThemselvesMeet)
{
    start();
    const sv_edict_t monster = spawn_monster({100, 0, 0});
    const struct {
        vec3_t start, end;
    } cases[] = {
        {{0, 200, 30}, {500, 200, 30}},    // to the block's face
        {{0, 200, 30}, {255.5f, 200, 30}}, // short of it
        {{0, 0, 30}, {500, 0, 30}},        // to the monster
    };
    for (const auto& c : cases) {
        const auto trace = [&] { return SV_LineTrace(c.start, c.end, MOVE_NORMAL, {}, VM_HitContentsMask(nullptr)); };
        const trace_t plain = trace();
        set(collision_endposnudge, 1);
        const trace_t lengthened = trace();
        set(collision_endposnudge, 0);
        EXPECT_NEAR(lengthened.fraction, plain.fraction, 1e-5) << c.end.x;
        EXPECT_THAT(lengthened.endpos, IsNear(plain.endpos.x, plain.endpos.y, plain.endpos.z)) << c.end.x;
        EXPECT_EQ(lengthened.plane.normal, plain.plane.normal) << c.end.x;
        EXPECT_EQ(lengthened.ent, plain.ent) << c.end.x;
    }
    EXPECT_EQ(SV_LineTrace({0, 0, 30}, {500, 0, 30}, MOVE_NORMAL, {}, VM_HitContentsMask(nullptr)).ent,
              monster.number());
}

// Only what is solid itself is stopped by monsters; walls stop everything.
TEST_F(Physics, WhatIsNotSolidFliesThroughMonstersButNotWalls)
{
    start();
    spawn_monster({0, 0, 0});
    const box_t small = box_t::around({}, 4);
    for (const int solid : {SOLID_NOT, SOLID_TRIGGER, SOLID_BBOX}) {
        const sv_edict_t through = spawn(MOVETYPE_FLY, {-60, 0, 30}, small, solid);
        through.velocity() = {1000, 0, 0};
        const sv_edict_t walled = spawn(MOVETYPE_FLY, {200, 190, 30}, small, solid);
        walled.velocity() = {1000, 0, 0};
        tick();
        EXPECT_THAT(through.origin(), IsNear(solid == SOLID_BBOX ? -20 : 40, 0, 30)) << solid;
        EXPECT_THAT(walled.origin(), IsNear(252, 190, 30)) << solid;
        PRVM_ED_Free(*through);
        PRVM_ED_Free(*walled);
    }
}

TEST_F(Physics, FollowersKeepTheirPlaceOnTheLeader)
{
    start();
    const sv_edict_t leader = spawn(MOVETYPE_NONE, {100, 0, 50}), follower = spawn(MOVETYPE_FOLLOW, {});
    follower.aiment() = leader;
    follower.eyeoffset() = {10, 0, 5};
    follower.lookangles() = {0, 45, 0};
    tick();
    EXPECT_THAT(follower.origin(), IsNear(110, 0, 55));
    leader.angles() = {0, 90, 0};
    tick();
    EXPECT_THAT(follower.origin(), IsNear(100, 10, 55));
    EXPECT_THAT(follower.angles(), IsNear(0, 135, 0));
}

TEST_F(Physics, FallingMonstersReportHardLandingsAndChangesOfContents)
{
    start(R"(fn Landed(velocity: vector) { print(sprintf("landed at %d ", velocity.z)); }
             fn Entered(from: float, to: float) { print(sprintf("%d to %d ", from, to)); })");
    const sv_edict_t monster = spawn_monster({-400, -400, 130});
    monster.clear_flag(FL_ONGROUND);
    monster.movetypesteplandevent() = function("Landed");
    monster.contentstransition() = function("Entered");
    // It falls 8, 24, 48, 80, 120 units, and lands in the sixth tick.
    EXPECT_EQ(tick(8), "-1 to -3 landed at -400 ");
    EXPECT_THAT(monster.origin(), IsNear(-400, -400, 24));
    EXPECT_EQ(monster.liquidcontents(), CONTENTS_WATER);

    // A landing is hard from the speed that gravity gives in a tenth of a second.
    for (const float speed : {60.0f, 120.0f}) {
        const sv_edict_t faller = spawn_monster({0, 400, 4});
        faller.clear_flag(FL_ONGROUND);
        faller.velocity().z = -speed;
        faller.movetypesteplandevent() = function("Landed");
        EXPECT_EQ(tick(), speed > 80 ? "landed at -120 " : "") << speed;
        EXPECT_TRUE(faller.has_flag(FL_ONGROUND));
        PRVM_ED_Free(*faller);
    }
}

TEST_F(Physics, MonstersThatFlyOrSwimDoNotFall)
{
    start();
    for (const int flag : {FL_FLY, FL_SWIM, 0}) {
        const sv_edict_t monster = spawn_monster({0, 0, 200});
        monster.clear_flag(FL_ONGROUND);
        monster.set_flag(flag);
        tick();
        EXPECT_EQ(monster.origin().z < 224, flag == 0) << flag;
        PRVM_ED_Free(*monster);
    }
}

// A monster that steps into the water by its own walk, not by falling, is told so in its next tick.
TEST_F(Physics, AMonsterIsToldOfTheWaterItWalksInto)
{
    start(R"(fn Entered(from: float, to: float) { print(sprintf("%d to %d ", from, to)); }
             fn West() { walkmove(180, 60); })");
    const sv_edict_t monster = spawn_monster({-220, -400, 0});
    monster.contentstransition() = function("Entered");
    EXPECT_EQ(tick(), "");
    EXPECT_EQ(call("West", monster), "");
    EXPECT_EQ(tick(), "-1 to -3 ");
    EXPECT_EQ(monster.liquidcontents(), CONTENTS_WATER);
}

// Each tick of the count that the program sets, every entity touches the triggers that it stands in, though neither
// moves.
TEST_F(Physics, WhatStandsInATriggerTouchesItAgainForAsManyTicksAsTheProgramAsks)
{
    start();
    const sv_edict_t crate = spawn(MOVETYPE_NONE, {0, 0, 100}, PLAYER_BOX);
    const sv_edict_t trigger = spawn(MOVETYPE_NONE, {0, 0, 100}, PLAYER_BOX, SOLID_TRIGGER);
    trigger.touch() = function("Note");
    spawn(MOVETYPE_NONE, {0, 0, 100}, PLAYER_BOX, SOLID_NOT); // sets nothing off
    EXPECT_EQ(tick(), "");
    sv_globals.retouchcount() = 2;
    EXPECT_EQ(tick(4), note(trigger, crate.number()) + note(trigger, crate.number()));
    EXPECT_EQ(sv_globals.retouchcount(), 0);
}

TEST_F(Physics, PlayersAccelerateAgainstFriction)
{
    start();
    sv_client_t& client = join({});
    const sv_edict_t player = client.edict();
    const struct {
        bool on_ground;
        float speed, wish, result;
        float hitpoints = 100;
        float teleported = 0; // seconds ago that the teleporter let him out; 0 for never
    } cases[] = {
        {true, 30, 0, 0},                // friction is that of sv_stopspeed: 100 * 4 * 0.05 = 20 a tick, twice
        {true, 50, 0, 10},               //
        {true, 300, 0, 192},             // a fifth each tick
        {true, 0, 100, 80},              // 50, then 50 - 20 + 50
        {true, 320, 999, 320},           // no faster than sv_maxspeed
        {false, 0, 320, 30},             // in the air no faster than sv_maxairspeed
        {true, 0, 100, 0, 0},            // the dead move no more
        {true, 0, -100, 0, 100, 0.5f},   // just out of a teleporter there is no backing into it
        {true, 0, 100, 80, 100, 0.5f},   // but the way on is free
        {true, 0, -100, -80, 100, 1.5f}, // ... and the way back too, once the time is up
    };
    for (const auto& c : cases) {
        player.origin() = {0, 0, c.on_ground ? 24.04f : 300};
        player.set_flag(FL_ONGROUND, c.on_ground);
        player.velocity() = {0, c.speed, 0};
        player.lookangles() = {80, 90, 0};
        player.hitpoints() = c.hitpoints;
        player.teleportendtime() = c.teleported != 0 ? static_cast<float>(sv.time) + 1 - c.teleported : 0;
        client.cmd.forward_speed = c.wish;
        tick(2, 0.05);
        EXPECT_NEAR(player.velocity().y, c.result, 0.01) << c.speed << ' ' << c.wish << ' ' << c.hitpoints;
    }
}

// Flying through walls goes where the player looks, up and down too, and no faster than a walker may run.
TEST_F(Physics, ANoclipMoveFollowsTheViewWithinTheMaximumSpeed)
{
    start();
    sv_client_t& client = join({});
    const sv_edict_t player = client.edict();
    const struct {
        vec3_t look;
        float forward, side, up;
        vec3_t result;
    } cases[] = {
        {{0, 90, 0}, 100, 0, 0, {0, 100, 0}},   // straight ahead
        {{90, 0, 0}, 100, 0, 0, {0, 0, -100}},  // looking down, down
        {{-90, 0, 0}, 100, 0, 0, {0, 0, 100}},  // looking up, up
        {{0, 0, 0}, 0, 100, 50, {0, -100, 50}}, // to the right, and the up move on top
        {{0, 0, 0}, 999, 0, 0, {320, 0, 0}},    // no faster than sv_maxspeed
        {{0, 0, 0}, 0, 0, 0, {0, 0, 0}},        // no move, no velocity
    };
    for (const auto& c : cases) {
        player.lookangles() = c.look;
        player.velocity() = {1, 2, 3};
        client.cmd = {.forward_speed = c.forward, .side_speed = c.side, .up_speed = c.up};
        SV_NoclipPlayerMove(client);
        EXPECT_THAT(player.velocity(), IsNear(c.result.x, c.result.y, c.result.z))
            << c.look.x << ' ' << c.forward << ' ' << c.side << ' ' << c.up;
    }
}

// A player whose own move messages move him is not moved by the tick as well. One who flies moves as a walker does,
// without gravity: he steps up what he meets.
TEST_F(Physics, PlayersMoveByTheirOwnMessagesOrByTheTick)
{
    start();
    sv_client_t& client = join({});
    const sv_edict_t player = client.edict();
    const struct {
        int movetype;
        float input_timeout;
        vec3_t feet, result;
    } cases[] = {
        {MOVETYPE_WALK, 0, {200, 0, 0}, {300, 0, 16}},
        {MOVETYPE_WALK, 0.5f, {200, 0, 0}, {200, 0, 0}},
        {MOVETYPE_FLY, 0, {200, 0, 0}, {300, 0, 16}},
    };
    for (const auto& c : cases) {
        player.movetype() = static_cast<float>(c.movetype);
        player.origin() = c.feet + vec3_t{0, 0, 24.04f};
        player.velocity() = {300, 0, 0};
        player.set_flag(FL_ONGROUND);
        client.clmovement_inputtimeout = c.input_timeout;
        client.cmd = {.forward_speed = 300, .receive_time = sv.time};
        tick(3);
        EXPECT_THAT(player.origin(), IsNear(c.result.x, c.result.y, c.result.z + 24))
            << c.movetype << ' ' << c.input_timeout;
        EXPECT_NEAR(client.clmovement_inputtimeout, std::max(c.input_timeout - 0.3f, 0.0f), 1e-6) << c.movetype;
    }
}

// With edgefriction set, friction is that much stronger where the ground ahead falls away further than a step or two.
TEST_F(Physics, FrictionIsStrongerBeforeALedge)
{
    set(edgefriction, 2);
    start();
    sv_client_t& client = join({});
    const sv_edict_t player = client.edict();
    const struct {
        vec3_t feet;
        float result;
    } cases[] = {
        {{0, 0, 0}, 240},      // a fifth in a tick of 0.05 seconds
        {{500, 190, 64}, 180}, // the block ends 16 units on, and 64 below is the floor
        {{500, 0, 16}, 240},   // the stair's edge is only 16 high
    };
    for (const auto& c : cases) {
        player.origin() = c.feet + vec3_t{0, 0, 24.04f};
        player.set_flag(FL_ONGROUND);
        player.velocity() = {300, 0, 0};
        client.cmd = {};
        tick(1, 0.05);
        EXPECT_NEAR(player.velocity().x, c.result, 0.01) << c.feet.x << ' ' << c.feet.y;
    }
}

TEST_F(Physics, PlayersClimbStairsAndSlideAlongWalls)
{
    for (const map_format_t format : {map_format_t::z1bsp, map_format_t::z3bsp}) {
        for (const float steps_while_sliding : {1.0f, 0.0f}) {
            start("", format);
            set(sv_gameplayfix_stepmultipletimes, steps_while_sliding);
            sv_client_t &climber = join({200, 0, 0}), &slider = join({200, 150, 0});
            climber.cmd.forward_speed = slider.cmd.forward_speed = 200;
            slider.edict().lookangles() = {0, 10, 0};
            EXPECT_EQ(tick(72, 1 / 72.0), "");

            EXPECT_GT(climber.edict().origin().x, 360);
            EXPECT_NEAR(climber.edict().origin().z, 40, 0.1);
            EXPECT_TRUE(climber.edict().has_flag(FL_ONGROUND));
            EXPECT_NEAR(slider.edict().origin().x, 240, 0.1);
            EXPECT_GT(slider.edict().origin().y, 160);
            EXPECT_NEAR(slider.edict().origin().z, 24, 0.1);
        }
    }
}

// Each walks at 200 units a second straight at one side of the stair, and meets it 2 units into the second tick. The
// move that steps up there goes on from the foot of the stair by the whole of the tick's move.
TEST_F(Physics, WalkersClimbTheStairFromEverySide)
{
    const struct {
        vec3_t feet, direction;
    } cases[] = {
        {{218, 0, 0}, {1, 0, 0}},
        {{550, 0, 0}, {-1, 0, 0}},
        {{384, -102, 0}, {0, 1, 0}},
        {{384, 102, 0}, {0, -1, 0}},
    };
    for (const float steps_while_sliding : {1.0f, 0.0f}) {
        start();
        set(sv_gameplayfix_stepmultipletimes, steps_while_sliding);
        for (const auto& c : cases) {
            const sv_edict_t walker = spawn(MOVETYPE_WALK, c.feet + vec3_t{0, 0, 24.04f}, PLAYER_BOX);
            walker.set_flag(FL_ONGROUND);
            walker.velocity() = c.direction * 200;
            tick(5);
            const vec3_t feet = c.feet + c.direction * (steps_while_sliding ? 102 : 100) + vec3_t{0, 0, 16};
            EXPECT_THAT(walker.origin(), IsNear(feet.x, feet.y, feet.z + 24))
                << steps_while_sliding << " from " << c.feet.x << ' ' << c.feet.y;
            EXPECT_TRUE(walker.has_flag(FL_ONGROUND));
            PRVM_ED_Free(*walker);
        }
    }
}

// A walker at 200 units a second leaves a ledge in its second tick, and has fallen 8 units by the end of its third.
// Where the ground below is within a step, the program may have it stand there at once, unless it is jumping.
TEST_F(Physics, WalkersStepDownStairsWhenTheProgramAsks)
{
    start();
    const struct {
        float stepdown;
        vec3_t feet;
        float rise, result;
        float step = 18;
    } cases[] = {
        {0, {500, 0, 16}, 0, 8},    {1, {500, 0, 16}, 0, 0},
        {1, {500, 0, 16}, 40, 12},  {1, {500, 0, 16}, 0, 8, 4}, // the 8 units left are more than a step
        {1, {500, 200, 64}, 0, 56},                             // and so is the block
    };
    for (const auto& c : cases) {
        set(sv_gameplayfix_stepdown, c.stepdown);
        set(sv_stepheight, c.step);
        const sv_edict_t walker = spawn(MOVETYPE_WALK, c.feet + vec3_t{0, 0, 24.04f}, PLAYER_BOX);
        walker.set_flag(FL_ONGROUND);
        walker.velocity() = {200, 0, 0};
        tick(2);
        walker.velocity().z = c.rise;
        tick();
        EXPECT_THAT(walker.origin(), IsNear(560, c.feet.y, c.result + 24.03))
            << c.stepdown << ' ' << c.rise << ' ' << c.step;
        PRVM_ED_Free(*walker);
    }
}

// A walker that the program spares gravity on the ground never runs into its floor: it finds it by looking down, and
// feels gravity only once that finds none.
TEST_F(Physics, AWalkerSparedGravityOnTheGroundStandsUntilItLeavesIt)
{
    start();
    set(sv_gameplayfix_nogravityonground, 1);
    // The height of its feet after each of three ticks, "+" while it stands. It leaves the stair in the second.
    const std::pair<float, const char*> cases[] = {{1, "16+ 16 8 "}, {0, "16 16+ 16 "}};
    for (const auto& [looks_down, heights] : cases) {
        set(sv_gameplayfix_downtracesupportsongroundflag, looks_down);
        const sv_edict_t walker = spawn(MOVETYPE_WALK, {500, 0, 16 + 24.04f}, PLAYER_BOX);
        walker.set_flag(FL_ONGROUND);
        walker.velocity() = {200, 0, 0};
        std::string trail;
        for (int i = 0; i < 3; i++) {
            tick();
            trail += COM_Format("%g%s ", std::round(walker.origin().z - 24), walker.has_flag(FL_ONGROUND) ? "+" : "");
        }
        EXPECT_EQ(trail, heights) << looks_down;
        PRVM_ED_Free(*walker);
    }
}

// One jumping out of the water keeps pressing against the edge that it climbs, unless the program wants it to slide.
TEST_F(Physics, AWaterJumpKeepsItsSpeedAgainstTheEdge)
{
    start();
    for (const float easier : {1.0f, 0.0f}) {
        set(sv_gameplayfix_easierwaterjump, easier);
        const sv_edict_t jumper = spawn(MOVETYPE_WALK, {230, 200, 24.04f}, PLAYER_BOX);
        jumper.set_flag(FL_WATERJUMP);
        jumper.velocity() = {200, 0, 100};
        tick();
        EXPECT_THAT(jumper.velocity(), IsNear(easier ? 200 : 0, 0, 100)) << easier;
        EXPECT_THAT(jumper.origin(), IsNear(240, 200, 34.04)) << easier;
        PRVM_ED_Free(*jumper);
    }
}

TEST_F(Physics, AWalkerInACornerSlidesAlongTheCrease)
{
    start();
    const sv_edict_t ent = spawn(MOVETYPE_WALK, {1000, 1000, 200}, PLAYER_BOX);
    ent.velocity() = {200, 100, -20};
    tick();
    EXPECT_THAT(ent.origin(), IsNear(1007.97, 1007.97, 190));
    EXPECT_THAT(ent.velocity(), IsNear(0, 0, -100));
}

TEST_F(Physics, SwimmersSinkOrGoWhereTheyLook)
{
    start();
    sv_client_t& client = join({-400, -400, 40});
    const sv_edict_t player = client.edict();
    player.clear_flag(FL_ONGROUND);
    tick(3);
    EXPECT_EQ(player.immersionlevel(), 3);
    EXPECT_THAT(player.velocity(), IsNear(0, 0, -42));

    player.velocity() = {};
    player.lookangles() = {-30, 0, 0};
    client.cmd.forward_speed = 100;
    tick();
    EXPECT_THAT(player.velocity(), IsNear(60.62, 0, 35));

    for (const auto& [height, level] : {std::pair(110.0f, 2), {140.0f, 1}, {160.0f, 0}}) {
        player.origin().z = height;
        tick(1, 0.001);
        EXPECT_EQ(player.immersionlevel(), level) << height;
    }
}

TEST_F(Physics, TheViewFollowsAnEvenSlope)
{
    start();
    const sv_edict_t player = join({230, -320, 0}).edict();
    player.eyeoffset().z = 80;
    SV_ComputeIdealPitch(player);
    EXPECT_NEAR(player.idealpitch(), -6.4, 0.01);
    player.angles() = {0, 180, 0};
    SV_ComputeIdealPitch(player);
    EXPECT_EQ(player.idealpitch(), 0);

    // A single step up ahead is no slope: the view stays as it was.
    player.origin() = {200, 0, 24.04f};
    player.angles() = {};
    player.idealpitch() = 5;
    SV_ComputeIdealPitch(player);
    EXPECT_EQ(player.idealpitch(), 5);
}

TEST_F(Physics, StuckEntitiesAreFreed)
{
    start();
    const sv_edict_t sunk = spawn(MOVETYPE_NONE, {0, 0, 21.5f}, PLAYER_BOX);
    EXPECT_THAT(test::Printed([&] { EXPECT_TRUE(SV_NudgeOutOfSolid(sunk)); }), HasSubstr("0.000000 3.000000."));
    EXPECT_THAT(sunk.origin(), IsNear(0, 0, 24));
    EXPECT_FALSE(SV_NudgeOutOfSolid(spawn(MOVETYPE_NONE, {380, 200, 30}, box_t::around({}, 1))));
    // Further off than the nearest places, the search goes up and down by as much as 0.36 of the height: 20 units.
    const sv_edict_t deeper = spawn(MOVETYPE_NONE, {0, 100, 4.5f}, PLAYER_BOX);
    EXPECT_THAT(test::Printed([&] { EXPECT_TRUE(SV_NudgeOutOfSolid(deeper)); }), HasSubstr("0.000000 20.000000."));
    EXPECT_THAT(deeper.origin(), IsNear(0, 100, 24));
    EXPECT_FALSE(SV_NudgeOutOfSolid(spawn(MOVETYPE_NONE, {0, -100, 3.5f}, PLAYER_BOX)));

    const sv_edict_t flush = spawn(MOVETYPE_STEP, {99, 0, 24}, PLAYER_BOX);
    tick(5);
    EXPECT_THAT(flush.origin(), IsNear(99, 0, 24));

    const sv_edict_t player = join({200, 200, 0}).edict();
    tick();
    player.origin().x = 380;
    EXPECT_THAT(tick(), HasSubstr("by restoring oldorigin"));
    EXPECT_THAT(player.origin(), IsNear(240, 200, 24));
}

// The report names each entity that stands stuck, of those held to the world, and only those.
TEST_F(Physics, StuckEntitiesAreReported)
{
    start();
    EXPECT_EQ(test::Printed(SV_ReportStuckEntities), "");
    spawn(MOVETYPE_STEP, {0, 0, 21.5f}, PLAYER_BOX);
    spawn(MOVETYPE_TOSS, {0, 100, 4.5f}, PLAYER_BOX);
    spawn(MOVETYPE_STEP, {99, 0, 30}, PLAYER_BOX);
    for (const int movetype : {MOVETYPE_PUSH, MOVETYPE_NONE, MOVETYPE_FOLLOW, MOVETYPE_NOCLIP})
        spawn(movetype, {0, -100, 3.5f}, PLAYER_BOX);
    EXPECT_EQ(test::Printed(SV_ReportStuckEntities), "entity in invalid position\nentity in invalid position\n");
}

// The stuck test asks about a box's corners all at once, which must tell what each corner alone would.
TEST_F(Physics, ContentsOfSeveralPointsAreThoseOfEachAlone)
{
    for (const map_format_t format : {map_format_t::z1bsp, map_format_t::z3bsp}) {
        start("", format);
        spawn_slab({-384, -384, 160});
        const sv_edict_t turned = spawn_slab({300, 190, 100});
        turned.angles() = {0, 30, 0};
        SV_LinkEdict(turned);

        random_points_t random;
        int met = 0;
        for (int i = 0; i < 3000; i++) {
            const box_t around = box_t::around(random.in({{-600, -600, -20}, {600, 600, 300}}), random.number(1, 200));
            std::vector<vec3_t> points(1 + i % 40); // more than one walk can take at once, now and then
            for (vec3_t& point : points)
                point = random.in(around);
            if (i % 100 == 0)
                points.back().y = NAN;
            int expected = 0;
            for (const vec3_t& point : points)
                expected |= SV_ContentsAtPoint(point);
            ASSERT_EQ(SV_ContentsAtPoints(points), expected) << static_cast<int>(format) << ' ' << i;
            met |= expected;
        }
        EXPECT_EQ(met & (SUPERCONTENTS_SOLID | SUPERCONTENTS_WATER), SUPERCONTENTS_SOLID | SUPERCONTENTS_WATER);
    }
}

// A hull trace that starts in solid ends there and knows nothing of the way on, so what starts in a wall has to stay
// where it is, and touch the wall there; a brush map knows the way out and takes it.
TEST_F(Physics, WhatStartsHalfInAWallStaysOutOfTheFloor)
{
    const struct {
        map_format_t format;
        vec3_t rests;
        float missile_stops;
    } cases[] = {{map_format_t::z1bsp, {1016, 0, 44}, 1030}, {map_format_t::z3bsp, {1008, 0, 24}, 1024}};
    for (const auto& c : cases) {
        start("", c.format);
        const sv_edict_t monster = spawn(MOVETYPE_STEP, {1016, 0, 44}, PLAYER_BOX, SOLID_SLIDEBOX);
        monster.set_flag(FL_MONSTER);
        const sv_edict_t gib = spawn(MOVETYPE_TOSS, {1016, 100, 44}, PLAYER_BOX, SOLID_SLIDEBOX);
        const sv_edict_t missile = launch(MOVETYPE_FLYMISSILE, {1030, -100, 100}, {300, 0, 0});
        missile.solid() = SOLID_BBOX;
        missile.touch() = function("Note");
        EXPECT_THAT(tick(10), HasSubstr(note(missile, 0))) << static_cast<int>(c.format);
        EXPECT_THAT(monster.origin(), IsNear(c.rests.x, c.rests.y, c.rests.z)) << static_cast<int>(c.format);
        EXPECT_THAT(gib.origin(), IsNear(c.rests.x, 100, c.rests.z)) << static_cast<int>(c.format);
        EXPECT_THAT(missile.origin(), IsNear(c.missile_stops, -100, 100)) << static_cast<int>(c.format);
    }
}

// A box on the floor whose top is caught inside a brush entity is nudged out of the brush down into the floor, and back
// up into the brush, until the nudging gives up. Whichever way it then moves, it must move from where it lies, or it
// ends inside the floor and falls through it.
TEST_F(Physics, ABoxPinnedUnderABrushEntityStaysOnTheFloor)
{
    start();
    for (const float overlap : {1.0f, 6.0f, 11.0f}) {
        const sv_edict_t slab = spawn_slab({0, 0, 40.03125f - overlap});
        slab.movetype() = MOVETYPE_NONE;
        for (const vec3_t velocity : {vec3_t{0, 0, -50}, vec3_t{60, 0, 0}, vec3_t{40, 30, -80}}) {
            const sv_edict_t box = spawn(MOVETYPE_TOSS, {0, 0, 12.03125f}, box_t::around({}, 12));
            box.velocity() = velocity;
            tick();
            EXPECT_FALSE(SV_BoxTrace(box, box.origin(), box.origin(), MOVE_WORLDONLY).startsolid)
                << overlap << ' ' << velocity.x << ' ' << velocity.z;
            EXPECT_GE(box.origin().z, 12) << overlap << ' ' << velocity.x << ' ' << velocity.z;
            PRVM_ED_Free(*box);
        }
        PRVM_ED_Free(*slab);
    }
}

// Moves leave a box within a hair of a slanted face, where rounding a point to single precision can put it behind.
// The stuck test has to see the box where every move from it sees it, or it "frees" one that was never stuck, and
// that one again every tick.
TEST_F(Physics, TheStuckTestJudgesAPlaceAsTheMovesFromItDo)
{
    game.write_bytes("maps/pillar.bsp", tools::BuildZ1BSP("room 0 0 0  1024 1024 256  wall\n"
                                                          "prism 652 124 0  692 164 256  trim\n")
                                            .bsp);
    start_level("pillar", {{"pillar.zc", "include \"defs/server.zc\"; fn worldspawn() {} fn StartFrame() {}"
                                         "fn PlayerPreThink() {} fn PlayerPostThink() {} fn SetNewParms() {}"}});
    const sv_edict_t box = spawn(MOVETYPE_NONE, {}, PLAYER_BOX, SOLID_SLIDEBOX);
    const auto starts_inside = [&](vec3_t at) { return SV_BoxTrace(box, at, at + vec3_t{0, 0, 1}).startsolid; };

    int free_places = 0, stuck_places = 0;
    const vec3_t outward = Normalized(vec3_t{-1, 1, 0}), along{-outward.y, outward.x, 0};
    for (float shift = -12; shift <= 12; shift += 0.13f) {
        // Where the moving box meets the pillar's slanted face.
        const vec3_t base = vec3_t{672, 144, 100} + along * shift;
        float inside = 0, outside = 60;
        for (float middle = 30; middle != inside && middle != outside; middle = inside + (outside - inside) / 2)
            (starts_inside(base + outward * middle) ? inside : outside) = middle;
        for (int step = -8; step <= 8; step++) {
            const vec3_t place = base + outward * (outside + step * 0.00001f);
            const bool is_inside = starts_inside(place);
            box.origin() = place;
            const std::string said = test::Printed([&] { SV_NudgeOutOfSolid(box); });
            EXPECT_EQ(said.empty(), !is_inside) << shift << ' ' << step << ": " << said;
            (is_inside ? stuck_places : free_places)++;
        }
    }
    EXPECT_GT(free_places, 500);
    EXPECT_GT(stuck_places, 500);
}

TEST_F(Physics, PushersStopAtTheirThinkTime)
{
    start();
    const sv_edict_t slab = spawn_slab({0, 0, 100});
    slab.velocity() = {100, 0, 0};
    slab.think() = function("Note");
    EXPECT_EQ(tick(), "");
    EXPECT_THAT(slab.origin(), IsNear(0, 0, 100));
    slab.nextthink() = 0.15f;
    EXPECT_EQ(tick(3), note(slab, 0));
    EXPECT_THAT(slab.origin(), IsNear(15, 0, 100));
    EXPECT_FLOAT_EQ(slab.localtime(), 0.15f);
}

TEST_F(Physics, PushersCarryTurnAndShove)
{
    for (const map_format_t format : {map_format_t::z1bsp, map_format_t::z3bsp}) {
        start("", format);
        sv_client_t& rider = join({40, 0, 30});
        const sv_edict_t slab = spawn_slab({0, 0, 30}), player = rider.edict();
        const sv_edict_t beside = spawn_monster({-90, 0, 0});
        slab.nextthink() = 100;
        tick();
        slab.velocity() = {-100, 0, 50};
        tick(2);
        EXPECT_THAT(player.origin(), IsNear(20, 0, 64));
        EXPECT_THAT(beside.origin(), IsNear(-110, 0, 24));

        PRVM_ED_Free(*beside);
        slab.velocity() = {};
        slab.avelocity() = {0, -90, 0};
        rider.cmd = {.view_angles = {0, 30, 0}, .receive_time = sv.time};
        tick(10);
        EXPECT_THAT(player.origin(), IsNear(-20, -40, 64));
        EXPECT_NEAR(slab.angles().y, 270, 0.01);
        // His view sets his yaw at each of his moves; the slab turns him after that by its own tick's turn only.
        EXPECT_NEAR(player.angles().y, 21, 0.01);
    }
}

// The slab stands turned 45 degrees, so its corners reach 90.5 units out along the axes, beyond its model's box; it
// rises and then slides without turning.
TEST_F(Physics, APusherThatStandsTurnedCarriesAndShovesWhatIsAtItsCorners)
{
    start();
    const sv_edict_t slab = spawn_slab({0, 0, 30});
    slab.angles() = {0, 45, 0};
    SV_LinkEdict(slab);
    const sv_edict_t rider = spawn_monster({85, 0, 30}), beside = spawn_monster({0, 114, 0});
    rider.groundentity() = slab;
    SV_LinkEdict(rider);
    slab.nextthink() = 100;
    slab.blocked() = function("Note");
    slab.velocity() = {0, 0, 50};
    EXPECT_EQ(tick(), "");
    EXPECT_THAT(rider.origin(), IsNear(85, 0, 59));
    EXPECT_FALSE(SV_BoxTrace(rider, rider.origin(), rider.origin()).startsolid);

    slab.velocity() = {0, 100, 0};
    EXPECT_EQ(tick(), "");
    EXPECT_THAT(beside.origin(), IsNear(0, 124, 24.04));
    EXPECT_FALSE(SV_BoxTrace(beside, beside.origin(), beside.origin()).startsolid);
}

TEST_F(Physics, APusherThatIsATriggerPassesThroughWhatIsInItsWay)
{
    start();
    const sv_edict_t slab = spawn_slab({0, 0, 30});
    slab.solid() = SOLID_TRIGGER;
    SV_LinkEdict(slab);
    const sv_edict_t monster = spawn_monster({-90, 0, 0});
    slab.nextthink() = 100;
    slab.velocity() = {-100, 0, 0};
    tick(2);
    EXPECT_THAT(slab.origin(), IsNear(-20, 0, 30));
    EXPECT_THAT(monster.origin(), IsNear(-90, 0, 24));
}

// A blade rolling about its long axis sweeps the floor beside it: it shoves the player there ahead of it, never leaves
// him inside, and is never held up by him.
TEST_F(Physics, ARollingBladeShovesAPlayerClearOfItsSweep)
{
    start();
    const sv_edict_t player = join({0, 50, 0}).edict();
    const sv_edict_t blade = spawn_slab({0, 0, 64});
    blade.angles() = {0, 0, 90};
    SV_LinkEdict(blade);
    blade.nextthink() = 100;
    blade.blocked() = function("Note");
    blade.avelocity() = {0, 0, 45};
    for (int turn = 1; turn <= 20; turn++) {
        EXPECT_EQ(tick(), "") << turn;
        EXPECT_NEAR(blade.angles().z, 90 + 4.5 * turn, 0.01) << turn;
        EXPECT_FALSE(SV_BoxTrace(player, player.origin(), player.origin()).startsolid) << turn;
    }
    EXPECT_GT(player.origin().y, 64 + 16) << "beyond the blade's reach";
    EXPECT_THAT(player.origin(), IsNear(0, player.origin().y, 24.03));
}

// A pusher leaves alone what it owns and what owns it, and what has no size cannot stop it.
TEST_F(Physics, APusherLeavesWhatItOwnsAndIsNotStoppedByWhatHasNoSize)
{
    start();
    const sv_edict_t slab = spawn_slab({0, 0, 30});
    const sv_edict_t owned = spawn_monster({40, 0, 30}), carried = spawn_monster({-40, 0, 30}),
                     owner = spawn_monster({0, 40, 30});
    for (const sv_edict_t rider : {owned, carried, owner}) {
        rider.groundentity() = slab;
        SV_LinkEdict(rider);
    }
    owned.owner() = slab;
    slab.owner() = owner;
    const sv_edict_t speck = spawn(MOVETYPE_TOSS, {0, 0, 20});
    speck.solid() = SOLID_BBOX;
    SV_LinkEdict(speck);
    slab.nextthink() = 100;
    slab.velocity() = {0, 0, 50};
    tick();
    EXPECT_THAT(slab.origin(), IsNear(0, 0, 35));
    EXPECT_THAT(carried.origin(), IsNear(-40, 0, 59));
    EXPECT_THAT(owned.origin(), IsNear(40, 0, 54));
    EXPECT_THAT(owner.origin(), IsNear(0, 40, 54));
}

// A 24-unit box collides with brush models as the 32-unit hull, which reaches 8 units past its linked box: the pusher
// has to take it along from there, at any tick length, rather than slide into it and stick.
TEST_F(Physics, PushersShoveBoxesThatTheMapsHullsRoundUp)
{
    for (const double length : {0.1, 0.025}) {
        start("", map_format_t::z1bsp);
        const sv_edict_t slab = spawn_slab({200, 0, 16});
        const sv_edict_t crate = spawn(MOVETYPE_TOSS, {40, 0, 40}, box_t::around({}, 12));
        slab.nextthink() = 1000;
        slab.blocked() = function("Note");
        tick(static_cast<int>(std::lround(0.5 / length)), length);
        ASSERT_TRUE(crate.has_flag(FL_ONGROUND)) << length;

        slab.velocity() = {-60, 0, 0};
        EXPECT_EQ(tick(static_cast<int>(std::lround(3 / length)), length), "") << length;
        EXPECT_THAT(slab.origin(), IsNear(20, 0, 16)) << length;
        // Its hull, 20 past its origin, is left within a tick's move of the slab's face at -44.
        EXPECT_LT(crate.origin().x, -64) << length;
        EXPECT_GE(crate.origin().x, -64 - 60 * length) << length;
    }
}

TEST_F(Physics, ABlockedPusherTakesItsWholeMoveBack)
{
    start();
    const sv_edict_t slab = spawn_slab({0, 0, 75}), rider = spawn_monster({0, 0, 75});
    const sv_edict_t gib = spawn(MOVETYPE_TOSS, {-40, 0, 24.04f}, PLAYER_BOX, SOLID_TRIGGER),
                     victim = spawn_monster({40, 0, 0});
    rider.groundentity() = slab;
    slab.velocity() = {0, 0, -100};
    slab.nextthink() = 100;
    slab.blocked() = function("Note");
    EXPECT_EQ(tick(), note(slab, victim.number()));
    EXPECT_THAT(slab.origin(), IsNear(0, 0, 75));
    EXPECT_THAT(rider.origin(), IsNear(0, 0, 99));
    EXPECT_EQ(slab.localtime(), 0);

    PRVM_ED_Free(*victim);
    EXPECT_EQ(tick(), "");
    EXPECT_THAT(slab.origin(), IsNear(0, 0, 65));
    EXPECT_THAT(rider.origin(), IsNear(0, 0, 89));
    EXPECT_EQ(gib.mins(), gib.maxs());

    slab.modelindex() = 77;
    EXPECT_THAT(tick(), HasSubstr("has an invalid modelindex 77"));
}

// The slab turns 9 degrees a tick, and its corner sweeps into a player whom a post keeps from giving way.
TEST_F(Physics, ATurnThatAPlayerBlocksIsTakenBack)
{
    start();
    const sv_edict_t slab = spawn_slab({0, 0, 30}), player = join({100, -30, 0}).edict();
    spawn(MOVETYPE_NONE, {100, 10, 24}, PLAYER_BOX);
    slab.nextthink() = 100;
    slab.blocked() = function("Note");
    slab.avelocity() = {0, 90, 0};

    std::string said;
    int turns = 0;
    for (; turns < 10 && said.empty(); turns++) {
        const float yaw = slab.angles().y, time = slab.localtime();
        const vec3_t place = player.origin();
        said = tick();
        if (!said.empty()) {
            EXPECT_EQ(said, note(slab, player.number()));
            EXPECT_EQ(slab.angles().y, yaw);
            EXPECT_EQ(slab.localtime(), time);
            EXPECT_EQ(player.origin(), place);
        }
    }
    EXPECT_GT(turns, 1) << "it turned a little before it met the player";
    EXPECT_FALSE(said.empty());
    EXPECT_EQ(tick(), note(slab, player.number())) << "and it keeps trying";
}

// A rider of a turning platform steps into a trigger that removes the platform. Those that it had carried keep their
// turn; the others stay where they are, rather than being swung round the middle of the map.
TEST_F(Physics, WhatAPusherHasNotReachedWhenItIsRemovedStaysWhereItIs)
{
    start(R"(fn RemoveLift() { if (self.enemy) { remove(self.enemy); self.enemy = world; } })");
    const sv_edict_t slab = spawn_slab({600, 600, 30});
    const sv_edict_t riders[] = {spawn_monster({560, 600, 30}), spawn_monster({640, 600, 30})};
    for (const sv_edict_t rider : riders) {
        rider.groundentity() = slab;
        SV_LinkEdict(rider);
    }
    const sv_edict_t trigger = spawn(MOVETYPE_NONE, {600, 600, 80}, box_t::around({}, 100), SOLID_TRIGGER);
    trigger.touch() = function("RemoveLift");
    trigger.enemy() = slab;
    slab.nextthink() = 100;
    slab.avelocity() = {0, 90, 0};
    tick();
    ASSERT_TRUE(slab.is_free());
    for (const sv_edict_t rider : riders) {
        EXPECT_NEAR(Distance(rider.origin(), {600, 600, rider.origin().z}), 40, 0.01) << rider.number();
        EXPECT_NEAR(rider.origin().z, 54.04, 0.01) << rider.number();
    }
}

TEST_F(Physics, MonstersTakeStairsButNotWallsOrLedges)
{
    const struct {
        vec3_t feet;
        int flags;
        vec3_t result;
    } cases[] = {
        {{230, 0, 0}, 0, {290, 0, 16}},                     // up the stair
        {{480, 0, 16}, 0, {540, 0, 0}},                     // and down
        {{230, 200, 0}, 0, {230, 200, 0}},                  // into the block
        {{445, 200, 64}, 0, {445, 200, 64}},                // with two corners over its edge
        {{480, 200, 64}, FL_PARTIALGROUND, {540, 200, 64}}, // right off it
        {{0, 0, 200}, FL_FLY, {60, 0, 192}},                // down toward the enemy
        {{300, 200, 66}, FL_FLY, {360, 200, 66}},           // or level, where the block is in the way
        {{-1016, 0, 200}, FL_FLY, {-956, 0, 192}},          // out of a wall
        {{250, 200, 20}, FL_FLY, {250, 200, 20}},           // but not deeper into the block
        {{-400, -400, 30}, FL_SWIM, {-340, -400, 30}},      // 30 above it is level enough
        {{-300, -400, 30}, FL_SWIM, {-300, -400, 30}},      // out of the pool
    };
    for (const map_format_t format : {map_format_t::z1bsp, map_format_t::z3bsp}) {
        start("fn East() { print(ftos(walkmove(0, 60))); }", format);
        const sv_edict_t enemy = spawn_monster({0, 900, -1});
        enemy.movetype() = MOVETYPE_NONE;
        for (const auto& c : cases) {
            const sv_edict_t monster = spawn_monster(c.feet);
            monster.set_flag(c.flags);
            monster.enemy() = enemy;
            const std::string where = COM_Format("%i at %g %g", static_cast<int>(format), c.feet.x, c.feet.z);
            EXPECT_EQ(call("East", monster), c.feet == c.result ? "0" : "1") << where;
            EXPECT_THAT(monster.origin(), IsNear(c.result.x, c.result.y, c.result.z + 24)) << where;
            PRVM_ED_Free(*monster);
        }
    }
}

// A distance or a yaw that is no number, or a step that would end beyond the largest number, leads nowhere: the step is
// refused, and the monster stays where it is.
TEST_F(Physics, MonstersTakeNoStepThatLeadsToNoNumber)
{
    start(R"(fn Far() { print(ftos(walkmove(0, 1e30 * 1e30))); }
             fn NoYaw() { var huge = 1e30 * 1e30; print(ftos(walkmove(huge - huge, 10))); }
             fn Beyond() { print(ftos(walkmove(0, 3e38))); }
             fn Chase() { movetogoal(1e30 * 1e30); })");
    for (const int flags : {FL_FLY, FL_PARTIALGROUND, FL_SWIM, 0}) {
        for (const char* function : {"Far", "NoYaw", "Beyond", "Chase"}) {
            const vec3_t feet{1e38f, 0, 0};
            const sv_edict_t monster = spawn_monster(std::string_view(function) == "Beyond" ? feet : vec3_t{});
            monster.set_flag(flags);
            monster.goaltarget() = monster;
            const vec3_t origin = monster.origin();
            const std::string said = call(function, monster);
            EXPECT_THAT(said, testing::AnyOf("", "0")) << flags << ' ' << function;
            EXPECT_EQ(monster.origin(), origin) << flags << ' ' << function;
            PRVM_ED_Free(*monster);
        }
    }
}

TEST_F(Physics, MonstersFindTheirWayRoundABlock)
{
    for (const map_format_t format : {map_format_t::z1bsp, map_format_t::z3bsp}) {
        start("fn Chase() { movetogoal(10); }", format);
        const sv_edict_t monster = spawn_monster({200, 200, 0}), goal = spawn_monster({600, 200, 0});
        monster.goaltarget() = monster.enemy() = goal;
        monster.yaw_speed() = 45;
        std::srand(1);
        for (int step = 0; step < 2000; step++)
            call("Chase", monster);
        EXPECT_LT(Distance(monster.origin(), goal.origin()), 64) << static_cast<int>(format);
    }
}

// A chaser turns toward its way before it takes it, and stops once its goal is within a step.
TEST_F(Physics, ChasersTurnBeforeTheyStepAndStopWithinAStepOfTheirGoal)
{
    start("fn Chase() { movetogoal(20); }");
    const sv_edict_t monster = spawn_monster({0, 0, 0}), goal = spawn_monster({600, 0, 0});
    monster.goaltarget() = monster.enemy() = goal;
    monster.yaw_speed() = 45;
    monster.angles() = {0, 180, 0};
    std::srand(1);
    call("Chase", monster);
    EXPECT_THAT(monster.origin(), IsNear(0, 0, 24));
    EXPECT_NE(monster.angles().y, 180);
    for (int step = 0; step < 4; step++)
        call("Chase", monster);
    EXPECT_GT(monster.origin().x, 0);

    goal.origin() = monster.origin() + vec3_t{45, 0, 0};
    SV_LinkEdict(goal);
    const vec3_t near = monster.origin();
    for (int step = 0; step < 20; step++)
        call("Chase", monster);
    EXPECT_EQ(monster.origin(), near);
}

// When a chaser looks for a new way, it first tries the diagonal toward its goal, then the way along the axis on which
// the goal lies further off than 10 units. A step is taken back if the turn toward it is left more than 45 degrees
// short, but only on one side: a turn left short to the other side keeps its step.
TEST_F(Physics, ChasersLookingForAWayTryTheDiagonalFirstAndMayStepBeforeTheyFaceIt)
{
    start("fn Chase() { movetogoal(10); }");
    const struct {
        vec2_t goal;
        float yaw_speed, way, yaw;
    } cases[] = {
        {{100, 100}, 360, 45, 45},    {{100, -100}, 360, 315, 315}, {{-100, -100}, 360, 225, 225},
        {{-100, 100}, 360, 135, 135}, {{10, 100}, 360, 90, 90},     {{0, 300}, 20, 90, 20},
        {{0, -300}, 20, NAN, 340},
    };
    for (const auto& c : cases) {
        const sv_edict_t monster = spawn_monster({}), goal = spawn_monster({c.goal.x, c.goal.y, 0});
        monster.goaltarget() = monster.enemy() = goal;
        monster.yaw_speed() = c.yaw_speed;
        // A seed whose first number sends the chaser looking for a new way.
        unsigned seed = 0;
        do
            std::srand(++seed);
        while (std::rand() % 4 != 1);
        std::srand(seed);
        call("Chase", monster);

        const vec3_t step = std::isnan(c.way) ? vec3_t{} : VM_StepAlongYaw(c.way, 10);
        EXPECT_THAT(monster.origin(), IsNear(step.x, step.y, 24)) << c.goal.x << ' ' << c.goal.y;
        EXPECT_NEAR(monster.angles().y, c.yaw, 0.01) << c.goal.x << ' ' << c.goal.y;
        PRVM_ED_Free(*monster);
        PRVM_ED_Free(*goal);
    }
}

TEST_F(Physics, TriggersMayMoveAndSpawnEntitiesWhileOthersWait)
{
    start(R"(fn Busy() {
                 Note();
                 for var i = 0; i < 600; i++ { setorigin(spawn(), self.origin); }
                 findradius(self.origin, 100);
                 self.solid = SOLID_NOT;
                 self = other;
                 walkmove(90, 1);
             }
             fn Walk() { print(ftos(walkmove(0, 50)), " "); Note(); })");
    const sv_edict_t monster = spawn_monster({});
    std::string expected;
    for (int i = 0; i < 3; i++) {
        const sv_edict_t trigger = spawn(MOVETYPE_NONE, {60, 0, 24}, PLAYER_BOX, SOLID_TRIGGER);
        trigger.touch() = function("Busy");
        expected += note(trigger, monster.number());
    }
    sv_globals.other() = {};
    EXPECT_EQ(call("Walk", monster), expected + "1 " + note(monster, 0));
    EXPECT_THAT(monster.origin(), IsNear(50, 3, 24));
}

// Three triggers stand where the toucher is, and the middle one changes the world as it is touched. Each is touched at
// most once in a pass, by the triggers that were there when the pass began, and never by a removed toucher.
TEST_F(Physics, TriggersThatChangeTheWorldWhileTouchedAreEachTouchedOnce)
{
    start(R"(fn RemoveSelf() { Note(); remove(self); }
             fn RemoveOther() { Note(); remove(other); }
             fn Relink() { Note(); setorigin(self, self.origin); setorigin(other, other.origin); }
             fn SpawnTrigger() {
                 Note();
                 if (self.enemy) { return; }
                 self.enemy = spawn();
                 self.enemy.solid = SOLID_TRIGGER;
                 self.enemy.touch = Note;
                 setsize(self.enemy, [-50, -50, -50], [50, 50, 50]);
                 setorigin(self.enemy, self.origin);
             }
             fn Teleport() { Note(); setorigin(other, [500, 500, 100]); })");
    enum { first, middle, last, far, spawned };
    const struct {
        const char* touch;
        std::vector<int> first_pass, second_pass;
    } cases[] = {
        {"RemoveSelf", {first, middle, last}, {first, last}},
        {"RemoveOther", {first, middle}, {}},
        {"Relink", {first, middle, last}, {first, last, middle}},
        {"SpawnTrigger", {first, middle, last}, {first, middle, last, spawned}},
        {"Teleport", {first, middle, last}, {far}},
    };
    for (const auto& c : cases) {
        const auto trigger = [&](vec3_t origin, const char* touch) {
            const sv_edict_t ent = spawn(MOVETYPE_NONE, origin, box_t::around({}, 20), SOLID_TRIGGER);
            ent.touch() = function(touch);
            SV_LinkEdict(ent);
            return ent;
        };
        std::vector<sv_edict_t> triggers;
        for (const char* touch : {"Note", c.touch, "Note"})
            triggers.push_back(trigger({0, 0, 100}, touch));
        triggers.push_back(trigger({500, 500, 100}, "Note"));
        const sv_edict_t toucher = spawn(MOVETYPE_NONE, {0, 0, 100}, box_t::around({}, 10));
        SV_LinkEdict(toucher);

        const auto pass = [&] {
            const std::string touched = test::Printed([&] { SV_TouchTriggersInBox(toucher); });
            if (triggers[middle].enemy() && triggers.size() == spawned)
                triggers.push_back(SV_Edict(triggers[middle].enemy()));
            return touched;
        };
        const auto notes = [&](const std::vector<int>& touched) {
            std::string expected;
            for (const int index : touched)
                expected += note(triggers[index], toucher.number());
            return expected;
        };
        const std::string first_pass = pass(), second_pass = pass();
        EXPECT_EQ(first_pass, notes(c.first_pass)) << c.touch;
        EXPECT_EQ(second_pass, notes(c.second_pass)) << c.touch;
        for (const sv_edict_t ent : triggers)
            PRVM_ED_Free(*ent);
        PRVM_ED_Free(*toucher);
    }
}

TEST_F(Physics, MissilesRidersAndSplitGravityComeOutAlikeAtEveryTickLength)
{
    for (const double length : {0.01, 1 / 72.0, 0.05, 0.1}) {
        start();
        set(sv_gameplayfix_gravityunaffectedbyticrate, 1);
        const sv_edict_t lift = spawn_slab({600, 600, 30}), rider = join({600, 600, 30}).edict();
        const sv_edict_t jumper = join({-600, 600, 0}).edict();
        lift.nextthink() = 100;
        tick(3, length); // the rider settles on the lift
        lift.velocity() = {0, 0, 400};
        const sv_edict_t missile = spawn(MOVETYPE_FLYMISSILE, {-900, -800, 100});
        missile.velocity() = {1000, 0, 50};
        // As the game's programs jump.
        jumper.velocity().z += 270;
        jumper.clear_flag(FL_ONGROUND);

        // 270 * 270 / 1600 = 45.56 at the top; the ticks sample it within 800 * t * t / 8.
        float top = 0;
        bool carried = true;
        for (int n = 0; n * length < 0.5; n++) {
            tick(1, length);
            top = std::max(top, jumper.origin().z - 24.04f);
            carried &= rider.has_flag(FL_ONGROUND) && rider.groundentity() == lift &&
                       std::abs(rider.origin().z - 24 - lift.origin().z) < 0.1f;
        }
        const float seconds = static_cast<float>(std::ceil(0.5 / length - 1e-9) * length);
        EXPECT_THAT(missile.origin(), IsNear(-900 + 1000 * seconds, -800, 100 + 50 * seconds)) << length;
        EXPECT_TRUE(carried) << length;
        EXPECT_NEAR(top, 45.56, 100 * length * length + 0.05) << length;
    }
}

TEST_F(Physics, ASteadyTickOfManyMoversAllocatesNothing)
{
    start();
    constexpr int MOVETYPES[] = {MOVETYPE_BOUNCE, MOVETYPE_BOUNCEMISSILE, MOVETYPE_WALK, MOVETYPE_STEP};
    for (int i = 0; i < 2000; i++) {
        const vec3_t place{static_cast<float>(i % 50 * 40 - 980), static_cast<float>(i / 50 * 48 - 960), 300};
        spawn(MOVETYPES[i % 4], place, box_t::around({}, 4)).velocity() = {place.y / 3, -place.x / 3, 100};
    }
    join({}).cmd.forward_speed = 320;
    tick(5, 1 / 72.0);
    const auto run = [] {
        for (int i = 0; i < 144; i++)
            SV_Physics();
    };
    EXPECT_EQ(test::CountAllocations(run), 0);
}

} // namespace
