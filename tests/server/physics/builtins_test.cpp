#include "core/cmd.h"
#include "core/console.h"
#include "core/host_state.h"
#include "core/scope.h"
#include "core/system.h"
#include "fs/gamedir.h"
#include "fs/images/load.h"
#include "models/animation/skeletal.h"
#include "models/animation/tags.h"
#include "models/model.h"
#include "net/http/downloads.h"
#include "net/protocol/limits.h"
#include "net/protocol/temp_effect.h"
#include "net/transport/connection.h"
#include "server/builtins/table.h"
#include "server/precache.h"
#include "server/shared/effects.h"
#include "server/shared/game_world.h"
#include "server/shared/pose.h"
#include "support/downloads.h"
#include "support/http_server.h"
#include "writers/archives.h"
#include "writers/models.h"
#include "writers/pictures.h"
#include "yard.h"

#include <filesystem>

using testing::ElementsAreArray;
using testing::HasSubstr;

namespace {

// Show prints a vector in whole units.
constexpr const char* HELPERS = R"zc(
fn Show(v: vector) { print(sprintf("(%d %d %d)", rint(v.x), rint(v.y), rint(v.z))); }
fn Say(x: float) { print(sprintf("%g ", x)); }
fn Box(origin: vector, solid: float) -> entity
{
    var e = spawn();
    e.solid = solid;
    e.origin = origin;
    setsize(e, [-16, -16, -16], [16, 16, 16]);
    return e;
}
fn Model(name: string) -> entity { var e = spawn(); setmodel(e, precache_model(name)); return e; }
fn Arm() -> entity { return Model("arm.izm"); }
builtin 16 short_traceline(...);
builtin 419 short_te_spike(...);
builtin 232 raw_addstat(...);
builtin 22 raw_findradius(...);
builtin 24 raw_sprint(...);
builtin 73 raw_centerprint(...);
builtin 21 raw_stuffcmd(...);
builtin 440 raw_clientcommand(...);
builtin 453 raw_dropclient(...);
builtin 455 raw_clienttype(...);
builtin 401 raw_setcolor(...);
builtin 78 raw_setspawnparms(...);
)zc";

struct snippet_t {
    const char* code;
    const char* expected;
};

class Builtins : public yard_t {
protected:
    Builtins() { game.write_bytes("arm.izm", tools::WriteIZM(tools::ArmShape())); }

    // Each snippet has the yard to itself.
    void load(const std::string& code)
    {
        start(HELPERS + ("fn Test() {" + code + "}"));
        Mod_LoadModelByName("arm.izm", true, false); // now, since it complains of its missing skins
    }

    void expect_output(std::initializer_list<snippet_t> snippets)
    {
        for (const snippet_t& snippet : snippets) {
            load(snippet.code);
            EXPECT_EQ(call("Test"), snippet.expected) << snippet.code;
        }
    }

    static std::vector<int> take(sz_buffer_t& buffer)
    {
        const std::vector<int> bytes(buffer.bytes().begin(), buffer.bytes().end());
        SZ_Clear(buffer);
        return bytes;
    }
};

TEST_F(Builtins, TracesAndQueries)
{
    expect_output({
        {"traceline([0, 200, 30], [500, 200, 30], 0, null); Show(trace_endpos); Show(trace_plane_normal);"
         "print(trace_kvhittexturename);",
         "(256 200 30)(-1 0 0)block"},
        {"var a = Box([100, 0, 99], SOLID_BBOX); var b = Box([200, 0, 99], SOLID_BBOX);"
         "tracebox([0, 0, 99], [-4, -4, -4], [4, 4, 4], [500, 0, 99], 0, null); Show(trace_endpos); Say(trace_ent == "
         "a);"
         "traceline([0, 0, 99], [500, 0, 99], 0, a); Say(trace_ent == b);"
         "traceline([0, 0, 99], [500, 0, 99], MOVE_NOMONSTERS, null); Say(trace_fraction);",
         "(80 0 99)1 1 1 "},
        // A box without size is a line, wherever that box is.
        {"tracebox([0, 0, 99], [0, 0, 9], [0, 0, 9], [0, 0, -99], 0, null); Show(trace_endpos);", "(0 0 -9)"},
        // It falls 400 t^2: 100 units in half a second.
        {"var e = Box([0, 0, 115], 0); e.velocity = [100, 0, 0]; tracetoss(e, e); Show(trace_endpos); Show(e.origin);"
         "Show(e.velocity);",
         "(50 0 16)(0 0 115)(100 0 0)"},
        {"Say(pointcontents([0, 0, 9])); Say(pointcontents([-400, -400, 9])); Say(pointcontents([300, 0, 9]));",
         "-1 -3 -2 "},
        {"self = Box([0, 0, 99], 0); Say(droptofloor()); Show(self.origin); Say(self.entityflags); "
         "Say(checkbottom(self));"
         "self = Box([0, 0, 300], 0); Say(droptofloor()); Say(checkbottom(self));",
         "1 (0 0 16)512 1 0 0 "},
        {"Box([50, 0, 99], 0); Box([0, 60, 99], 0);"
         "for var e = findradius([0, 0, 99], 40); e; e = e.chain { Show(e.origin); } Say(etof(findradius([50, 0, 99], "
         "0)));",
         "(50 0 99)0 "},
        {"var e = Box([0, 0, 99], 0); Say(checkpvs([99, 0, 99], e)); Say(checkpvs([0, 0, -999], e));", "1 2 "},
        {"var e = Box([0, 0, 99], 0); e.entityflags = FL_ITEM; setorigin(e, [0, 0, 0]); Show(e.absolutemins);"
         "setmodel(e, \"*1\"); Say(e.modelindex); print(modelnameforindex(2)); setmodel(e, \"\"); Show(e.boxsize);",
         "(-31 -31 -17)2 *1(0 0 0)"},
        {"setorigin(null, [1, 1, 1]); setmodelindex(spawn(), 8192);",
         "setorigin: can not modify world entity\nsetmodelindex: invalid modelindex\n"},
    });
}

// The shot of `me` goes along x; it is scaled to show the target's height above the muzzle at the target's distance.
TEST_F(Builtins, AimTiltsAShotTowardATargetInItsConeThatIsNoTeammate)
{
    const struct {
        float aim, teamplay;
        const char *target, *teams, *expected;
    } cases[] = {
        {0.9f, 0, "[200, 20, 149]", "", "(200 0 50)"},
        {1, 0, "[200, 20, 149]", "", "(206 0 0)"},
        // 45 degrees aside is outside a cone whose cosine is 0.9.
        {0.9f, 0, "[200, 200, 149]", "", "(206 0 0)"},
        // Within a wider one it is tilted up, but not turned aside.
        {0.6f, 0, "[200, 200, 149]", "", "(200 0 50)"},
        // Players of no team are nobody's teammates.
        {0.9f, 1, "[200, 20, 149]", "", "(200 0 50)"},
        {0.9f, 1, "[200, 20, 149]", "me.teamnumber = 3; target.teamnumber = 3;", "(206 0 0)"},
        {0.9f, 0, "[200, 20, 149]", "me.teamnumber = 3; target.teamnumber = 3;", "(200 0 50)"},
    };
    for (const auto& c : cases) {
        set(sv_aim, c.aim);
        set(teamplay, c.teamplay);
        const std::string code = std::string("var me = Box([0, 0, 99], 0); var target = Box(") + c.target +
                                 ", SOLID_BBOX); target.damagemode = DAMAGE_AIM;" + c.teams +
                                 "makevectors([0, 0, 0]); Show(aim(me, 0) * 206.2);";
        expect_output({{code.c_str(), c.expected}});
    }
}

TEST_F(Builtins, MisuseStopsTheProgram)
{
    const std::string long_string = "WriteString(MSG_BROADCAST, \"" + std::string(70000, 'a') + "\");";
    const snippet_t cases[] = {
        {"short_traceline(1, 2, 3);", "VM_SV_traceline wrong parameter count 3 (4 to 8 expected ) !"},
        {"short_te_spike();", "VM_SV_te_spike wrong parameter count 0 (1 expected ) !"},
        {"traceline([0, 0, 0], [sqrt(-1), 0, 0], 0, null);", "NAN errors detected in traceline"},
        {"setsize(spawn(), [1, 0, 0], [0, 0, 0]);", "SetMinMaxSize: backwards mins/maxs"},
        {"lightstyle(256, \"a\");", "PF_lightstyle: style: 256 >= 64"},
        {"raw_addstat(40, 2, 1);", "field"},
        {"raw_findradius([0, 0, 0], 9, 1);", "field"},
        // A buffer that may not overflow ends the level; a string longer than any buffer ends it anyway.
        {"for var i = 0; i < 100000; i++ { WriteByte(MSG_ALL, i); }",
         "SZ_GetSpace: overflow without allowoverflow set"},
        {long_string.c_str(), "SZ_GetSpace: 70001 is > full buffer size"},
        {"lightstyle(-1, \"a\");", "PF_lightstyle: style: -1 >= 64"},
        // A number that names no entity at all, where a non-client only earns a warning.
        {"raw_sprint(40000, \"a\");", "bad number"},
        {"raw_centerprint(40000, \"a\");", "bad number"},
        {"raw_stuffcmd(-1, \"a\");", "bad number"},
        {"raw_clientcommand(40000, \"a\");", "bad number"},
        {"raw_dropclient(40000);", "bad number"},
        {"raw_clienttype(-1);", "bad number"},
        {"raw_setcolor(40000, 1);", "bad number"},
        {"raw_setspawnparms(40000);", "bad number"},
    };
    for (const snippet_t& c : cases) {
        load(c.code);
        EXPECT_THAT(test::HostErrorOf([&] { call("Test"); }), HasSubstr(c.expected)) << c.code;
    }
}

TEST_F(Builtins, TagsFollowAnimationAndAttachments)
{
    expect_output({
        {"var arm = Arm(); arm.origin = [100, 0, 0]; arm.angles.y = 90; arm.scale = 2;"
         "Show(gettaginfo(arm, gettagindex(arm, \"Elbow\"))); Show(v_right);"
         "print(gettaginfo_name); Say(gettaginfo_parent); Show(gettaginfo_offset);",
         "(100 32 0)(2 0 0)elbow1 (16 0 0)"},
        // The group plays 10 frames a second, so its second frame shows 0.1 s after its start.
        {"var arm = Arm(); arm.frame = framegroupforname(arm.modelindex, \"BEND\"); arm.frame1time = time - 0.1;"
         "var hand = Arm(); setattachment(hand, arm, \"elbow\"); Show(gettaginfo(hand, 2));"
         "Say(framegroupduration(arm.modelindex, 1));",
         "(16 16 8)0.2 "},
        {"var arm = Arm(); var viewer = Box([0, 0, 50], 0); viewer.eyeoffset = [0, 0, 22]; viewer.lookangles = [0, "
         "180, 0];"
         "arm.viewmodelforclient = viewer; Show(gettaginfo(arm, 2));",
         "(-16 0 72)"},
        {"var arm = Arm(); gettaginfo(arm, 3); setattachment(arm, arm, \"\"); gettaginfo(arm, 0);",
         "SV_GetTagMatrix(entity #3): model has no tag with requested index 3\n"
         "SV_GetTagMatrix(entity #3): runaway loop at attachment chain\n"},
    });
}

// A loop of attachments is followed for 256 links before it is refused, each link an entity's place and tag: a loop of
// calls on it is stopped within the limit of statements, and one on a short chain is not.
TEST_F(Builtins, FollowingAChainOfAttachmentsCountsItsLinksAgainstTheLimitOfStatements)
{
    const char* chains[] = {"var e = Arm(); setattachment(e, e, \"\");",
                            "var e = Arm(); setattachment(e, Arm(), \"elbow\"); setattachment(e.tag_entity, Arm(), "
                            "\"\"); setattachment(e.tag_entity.tag_entity, Arm(), \"elbow\");"};
    for (const char* chain : chains) {
        load(COM_Format("%s for var i = 0; i < 200000; i++ { gettaginfo(e, 0); } print(\"done\");", chain));
        if (chain == chains[0])
            EXPECT_THAT(test::HostErrorOf([&] { call("Test"); }), HasSubstr("runaway loop counter hit limit"));
        else
            EXPECT_THAT(call("Test"), testing::EndsWith("done"));
    }
}

// Each printed or wrote 16 KB a call: a loop of prints went on for a minute within the limit of statements, filling the
// log by gigabytes, and one of writes, which empty a message that overflows and write on, for seconds.
TEST_F(Builtins, PrintsAndWritesToPlayersCountTheirTextAgainstTheLimitOfStatements)
{
    const scoped_value_t dedicated(host_dedicated, true);
    const struct {
        const char* call;
        int calls;
    } cases[] = {{"sprint(world, s)", 10000},         {"bprint(s)", 10000},
                 {"centerprint(player, s)", 100000},  {"stuffcmd(player, s)", 100000},
                 {"WriteString(MSG_ONE, s)", 100000}, {"WriteUnterminatedString(MSG_ONE, s)", 100000}};
    for (const auto& c : cases) {
        load(COM_Format(R"(var s = strpad(16383, "a"); var player = ftoe(1); msgtarget = player;
                           for var i = 0; i < %d; i++ { %s; } print("done");)",
                        c.calls, c.call));
        SV_ConnectClient(sv_static.clients[0], NetConn_Open(net_side_t::server, {}, {}));
        EXPECT_THAT(test::HostErrorOf([&] { call("Test"); }),
                    HasSubstr("runaway loop counter hit limit of 500000000 statements"))
            << c.call;
    }
    // A picture is compressed once, and written again as often as it is asked for.
    tools::bitmap_t noise = tools::bitmap_t::Filled(256, 256);
    uint32_t seed = 1;
    for (tools::rgba8_t& pixel : noise.pixels) {
        seed = seed * 1664525 + 1013904223;
        pixel = {uint8_t(seed >> 24), uint8_t(seed >> 16), uint8_t(seed >> 8), 255};
    }
    game.write_bytes("gfx/noise.tga", tools::WriteTGA(noise));
    load(R"(msgtarget = ftoe(1); for var i = 0; i < 100000; i++ { WritePicture(MSG_ONE, "gfx/noise", 65535); })");
    SV_ConnectClient(sv_static.clients[0], NetConn_Open(net_side_t::server, {}, {}));
    EXPECT_THAT(test::HostErrorOf([&] { call("Test"); }),
                HasSubstr("runaway loop counter hit limit of 500000000 statements"));
    load(R"(for var i = 0; i < 10000; i++ { bprint("a line of a few words\n"); } print("done");)");
    EXPECT_THAT(call("Test"), testing::EndsWith("done"));
}

// Each call walks every slot of the server, some 0.2 microseconds at 255 of them: a loop of them at the limit of jumps
// went on for two seconds, twice what the limit of statements allows a run.
TEST_F(Builtins, BroadcastsCountTheSlotsTheyWalkAgainstTheLimitOfStatements)
{
    load(R"(for var i = 0; i < 4000000; i++ { bprint(""); } print("done");)");
    SV_SetMaxClients(MAX_SCOREBOARD);
    EXPECT_THAT(test::HostErrorOf([&] { call("Test"); }),
                HasSubstr("runaway loop counter hit limit of 500000000 statements"));
    load(R"(for var i = 0; i < 100000; i++ { bprint(""); } print("done");)");
    SV_SetMaxClients(MAX_SCOREBOARD);
    EXPECT_THAT(call("Test"), testing::EndsWith("done"));
}

// A flight that meets nothing is predicted for all of its 200 steps, each with a trace: a call took 40 microseconds,
// and a loop of them would have gone on for some seven minutes within the limit of jumps.
TEST_F(Builtins, PredictedFlightsCountTheirStepsAgainstTheLimitOfStatements)
{
    const char* loop = "var e = Box([0, 0, 200], 0); e.gravity = 0.000001;"
                       "for var i = 0; i < %d; i++ { tracetoss(e, world); } print(\"done\");";
    load(COM_Format(loop, 100000));
    EXPECT_THAT(test::HostErrorOf([&] { call("Test"); }),
                HasSubstr("runaway loop counter hit limit of 500000000 statements"));
    load(COM_Format(loop, 1000));
    EXPECT_THAT(call("Test"), testing::EndsWith("done"));
}

// A hall of 40 x 40 pillars 16 units across and 98 apart, whose diagonal at y = x + 49 runs between them all.
std::string PillarHall()
{
    std::string map = "room -2048 -2048 0  2048 2048 256  wall bottom=floor\n";
    for (int x = -1960; x < 1960; x += 98)
        for (int y = -1960; y < 1960; y += 98)
            map += COM_Format("box %d %d 0  %d %d 200  pillar\n", x, y, x + 16, y + 16);
    return map;
}

// A trace's work grows with the map: a line across the hall took 4 microseconds, and a loop of them would have gone on
// for most of a minute within the limit of jumps. Traces of the world alone look at no column of the area grid, so only
// their own steps count. The ground under a box on a pillar's edge is probed with four points and five traces.
TEST_F(Builtins, TracesCountTheirStepsThroughTheMapAgainstTheLimitOfStatements)
{
    const char* program = R"zc(
var calls = 0;
fn Lines()
{
    for var i = 0; i < calls; i++ { traceline([-2040, -1991, 100], [1991, 2040, 100], MOVE_WORLDONLY, world); }
}
fn Boxes()
{
    for var i = 0; i < calls; i++ {
        tracebox([-2040, -1991, 100], [-4, -4, -4], [4, 4, 4], [1991, 2040, 100], MOVE_WORLDONLY, world);
    }
}
fn Bottoms() { var e = Box([-1952, -1952, 216.03], 0); for var i = 0; i < calls; i++ { checkbottom(e); } }
)zc";
    const struct {
        const char* loop;
        float calls_past_the_limit;
    } cases[] = {{"Lines", 1000000}, {"Boxes", 1000000}, {"Bottoms", 3000000}};
    for (const map_format_t format : {map_format_t::z1bsp, map_format_t::z3bsp}) {
        start(HELPERS + std::string(program), format, PillarHall());
        const prvm_global_t<float> calls{PRVM_ED_FindGlobalOffset("calls")};
        for (const auto& c : cases) {
            prog->globals.set(calls, c.calls_past_the_limit);
            EXPECT_THAT(test::HostErrorOf([&] { call(c.loop); }),
                        HasSubstr("runaway loop counter hit limit of 500000000 statements"))
                << c.loop << static_cast<int>(format);
            prog->globals.set(calls, 1000);
            EXPECT_EQ(call(c.loop), "") << c.loop << static_cast<int>(format);
        }
    }
}

// An entity that is stuck has places above and below it tried, up to 4,096 units away for one of absurd height: a call
// for one stuck in the floor took 4 ms, and a loop of them would have gone on for hours within the limit of jumps.
TEST_F(Builtins, DroppingATallStuckEntityCountsThePlacesItTriesAgainstTheLimitOfStatements)
{
    const char* loop = "self = Box([0, 0, 256], SOLID_SLIDEBOX); setsize(self, [-16, -16, -6000], [16, 16, 6000]);"
                       "for var i = 0; i < %d; i++ { setorigin(self, [0, 0, 256]); droptofloor(); } print(\"done\");";
    load(COM_Format(loop, 1500));
    EXPECT_THAT(test::HostErrorOf([&] { call("Test"); }),
                HasSubstr("runaway loop counter hit limit of 500000000 statements"));
    load(COM_Format(loop, 20));
    EXPECT_THAT(call("Test"), testing::EndsWith("done"));
}

// Each step is tried with traces. A monster on the block, whose steps of 200 all go over its edge, tries eleven ways on
// each movetogoal: a call took 4 microseconds, and a loop of them would have gone on for most of a minute within the
// limit of jumps.
TEST_F(Builtins, MonsterStepsCountAgainstTheLimitOfStatements)
{
    const struct {
        const char* step;
        int calls_past_the_limit;
    } cases[] = {
        {"movetogoal(200);", 1000000},
        {"walkmove(0, 200);", 5000000},
    };
    for (const auto& c : cases) {
        const auto loop = [&](int count) {
            load(COM_Format("self = Box([384, 192, 80.03], SOLID_SLIDEBOX); self.entityflags = FL_ONGROUND;"
                            "self.goaltarget = Box([900, 900, 17], 0); for var i = 0; i < %d; i++ { %s }"
                            "print(\"done\");",
                            count, c.step));
        };
        loop(c.calls_past_the_limit);
        EXPECT_THAT(test::HostErrorOf([&] { call("Test"); }),
                    HasSubstr("runaway loop counter hit limit of 500000000 statements"))
            << c.step;
        loop(1000);
        EXPECT_THAT(call("Test"), testing::EndsWith("done")) << c.step;
    }
}

// A copy of an entity is as long as the program's fields: with 20,000 of them a copy took 2 microseconds, and a loop of
// them would have gone on for twenty seconds within the limit of jumps.
TEST_F(Builtins, CopiesOfEntitiesOfManyFieldsCountThemAgainstTheLimitOfStatements)
{
    std::string fields = "field f0";
    for (int i = 1; i < 20000; i++)
        fields += COM_Format(", f%d", i);
    const char* loop = "fn Test() { var a = spawn(); var b = spawn(); for var i = 0; i < %d; i++ { copyentity(a, b); }"
                       "print(\"done\"); }";
    start(HELPERS + fields + ": float;" + COM_Format(loop, 2000000));
    EXPECT_THAT(test::HostErrorOf([&] { call("Test"); }),
                HasSubstr("runaway loop counter hit limit of 500000000 statements"));
    start(HELPERS + fields + ": float;" + COM_Format(loop, 1000));
    EXPECT_THAT(call("Test"), testing::EndsWith("done"));
}

// Each of these offers a message to every slot, or looks through the slots for a free one: on a server of 255 slots a
// loop of effects took half a microsecond a call, and went on for five seconds within the limit of jumps.
TEST_F(Builtins, EffectsSoundsAndStylesCountTheSlotsTheyWalkAgainstTheLimitOfStatements)
{
    const char* calls[] = {
        "te_spike([0, 0, 0]);",
        "particle([0, 0, 0], [0, 0, 0], 1, 1);",
        "pointparticles(1, [0, 0, 0], [0, 0, 0], 1);",
        "trailparticles(world, 1, [0, 0, 0], [0, 0, 0]);",
        "effect([0, 0, 0], \"*1\", 0, 1, 1);",
        "sound(world, 1, \"misc/h2ohit1.wav\", 1, 1);",
        "pointsound([0, 0, 0], \"misc/h2ohit1.wav\", 1, 1);",
        "lightstyle(1, \"a\");",
        "spawnclient();",
    };
    for (const char* call_once : calls) {
        const auto loop = [&](int count) {
            load(COM_Format("while spawnclient() {} for var i = 0; i < %d; i++ { %s } print(\"done\");", count,
                            call_once));
            SV_SetMaxClients(MAX_SCOREBOARD);
        };
        loop(2500000);
        EXPECT_THAT(test::HostErrorOf([&] { call("Test"); }),
                    HasSubstr("runaway loop counter hit limit of 500000000 statements"))
            << call_once;
        loop(100000);
        EXPECT_THAT(call("Test"), testing::EndsWith("done")) << call_once;
    }
}

// With automatic aiming on, aim looks at every entity for the one nearest to the shot: among 20,000 entities a call
// took 0.1 ms, and a loop of them would have gone on for a quarter of an hour within the limit of jumps.
TEST_F(Builtins, AimingAmongManyEntitiesCountsThemAgainstTheLimitOfStatements)
{
    set(sv_aim, 0.93f);
    const char* loop = "for var i = 0; i < 20000; i++ { spawn(); } var me = Box([0, 0, 99], 0); makevectors([0, 0, 0]);"
                       "for var i = 0; i < %d; i++ { aim(me, 0); } print(\"done\");";
    load(COM_Format(loop, 30000));
    EXPECT_THAT(test::HostErrorOf([&] { call("Test"); }),
                HasSubstr("runaway loop counter hit limit of 500000000 statements"));
    load(COM_Format(loop, 1000));
    EXPECT_THAT(call("Test"), testing::EndsWith("done"));
}

// A picture that the cache does not have is looked for, and compressed, afresh: a loop over budgets did that on each
// call, and held each result. The cache keeps a game's pictures, and what is written is the same after a while.
TEST_F(Builtins, PicturesCompressedAfreshCountTheirWorkAgainstTheLimitOfStatements)
{
    tools::bitmap_t noise = tools::bitmap_t::Filled(256, 256);
    uint32_t seed = 1;
    for (tools::rgba8_t& pixel : noise.pixels) {
        seed = seed * 1664525 + 1013904223;
        pixel = {uint8_t(seed >> 24), uint8_t(seed >> 16), uint8_t(seed >> 8), 255};
    }
    game.write_bytes("gfx/noise.tga", tools::WriteTGA(noise));
    game.write_bytes("gfx/dot.tga", tools::WriteTGA(tools::bitmap_t::Filled(4, 4)));
    const struct {
        const char* call;
        int calls;
        bool stops;
    } cases[] = {{R"(WritePicture(MSG_ONE, "gfx/noise", 2000 + i))", 2000, true},
                 {R"(WritePicture(MSG_ONE, "gfx/none", 100))", 100000, true},
                 {R"(WritePicture(MSG_ONE, "gfx/noise", 2000 + (i & 3) * 1000))", 1000, false},
                 {R"(WritePicture(MSG_ONE, "gfx/dot", 1000 + i))", 5000, false}};
    for (const auto& c : cases) {
        load(COM_Format(R"(msgtarget = ftoe(1); for var i = 0; i < %d; i++ { %s; } print("done");)", c.calls, c.call));
        SV_ConnectClient(sv_static.clients[0], NetConn_Open(net_side_t::server, {}, {}));
        if (c.stops)
            EXPECT_THAT(test::HostErrorOf([&] { call("Test"); }),
                        HasSubstr("runaway loop counter hit limit of 500000000 statements"))
                << c.call;
        else
            EXPECT_THAT(call("Test"), testing::EndsWith("done")) << c.call;
        EXPECT_LE(Image_CompressedCacheSize(), 64u) << c.call;
    }

    const auto compressed = [](size_t budget) {
        const bytes_t data = Image_Compress("gfx/noise", budget).data;
        return std::vector<uint8_t>(data.begin(), data.end());
    };
    const std::vector<uint8_t> first = compressed(3000);
    for (size_t budget = 5000; budget < 5100; budget++)
        compressed(budget);
    const compressed_picture_t again = Image_Compress("gfx/noise", 3000);
    EXPECT_NE(again.pixels_coded, 0u);
    EXPECT_EQ(std::vector<uint8_t>(again.data.begin(), again.data.end()), first);
}

// Each bone of a model hangs from the one before it. A bone's place in the model is found through each of its parents,
// and a new skeleton sets each of its bones: loops of either are stopped within the limit of statements.
TEST_F(Builtins, SkeletonsOfALongChainOfBonesCountItAgainstTheLimitOfStatements)
{
    constexpr int BONES = 2000;
    tools::shape_t shape;
    shape.meshes = {tools::BoxMesh({-4, -4, -4}, {4, 4, 4}, "skin")};
    shape.bones.resize(BONES);
    for (int i = 0; i < BONES; i++)
        shape.bones[i] = {"bone" + std::to_string(i), i - 1};
    shape.animations = {{"still", {tools::shape_pose_t(BONES)}}};
    game.write_bytes("chain.izm", tools::WriteIZM(shape));
    const struct {
        const char* call;
        int calls;
    } cases[] = {{"skeleton_boneabsolute(s, 2000);", 20000}, {"skeleton_delete(skeleton_create(m));", 300000}};
    for (const auto& c : cases) {
        load(COM_Format(R"(var m = Model("chain.izm").modelindex; var s = skeleton_create(m);
                           for var i = 0; i < %d; i++ { %s } print("done");)",
                        c.calls, c.call));
        EXPECT_THAT(test::HostErrorOf([&] { call("Test"); }),
                    HasSubstr("runaway loop counter hit limit of 500000000 statements"))
            << c.call;
    }
}

// Halfway between the elbow at rest and turned 90 degrees, the drawn arm and its tags bend by 45, at full length.
TEST_F(Builtins, ATagOfABlendIsWhereTheDrawnMeshPutsItsBone)
{
    load("var arm = Arm(); arm.frame2 = framegroupforname(arm.modelindex, \"bend\"); arm.frame2time = time - 0.1;"
         "arm.lerpfrac = 0.5; print(ftos(etof(arm)));");
    const prvm_edict_t& arm = PRVM_EDICT_NUM(std::stoi(call("Test")));
    const model_t& model = *game_entity_t(arm).model();
    const tag_matrix_t elbow = VM_GetTagMatrix(arm, 2);
    ASSERT_EQ(elbow.status, tag_status_t::found);
    const matrix4x4_t& tag = elbow.matrix;
    for (int axis = 0; axis < 3; axis++)
        EXPECT_NEAR(Length(tag.column(axis)), 1, 1e-4) << axis;
    EXPECT_NEAR(tag.column(0).x, std::sqrt(0.5f), 1e-4);
    EXPECT_THAT(tag.column(3), IsNear(16, 0, 4));

    // The far end of the forearm, drawn at rest and in the blend, follows the elbow's tag from one to the other.
    const auto pose = [&](const frameblends_t& blend) {
        std::vector<vec3_t> positions(model.mesh.vertex_count);
        Mod_Skeletal_PoseMesh(model, {blend}, {positions});
        return positions;
    };
    const std::vector<vec3_t> at_rest = pose({{{0, 1}}}), blended = pose(VM_EntityFrameBlend(arm, &model));
    const matrix4x4_t from_rest = tag * Matrix4x4_Invert_Simple(*Mod_Alias_GetTagMatrix(model, {}, 1));
    int checked = 0;
    for (size_t i = 0; i < at_rest.size(); i++) {
        if (at_rest[i].x > 24) {
            const vec3_t expected = Matrix4x4_Transform(from_rest, at_rest[i]);
            EXPECT_THAT(blended[i], IsNear(expected.x, expected.y, expected.z)) << i;
            checked++;
        }
    }
    EXPECT_GE(checked, 4);
}

// Weights that add up to more than 1 stretch the drawn bones: the elbow, 16 from the shoulder, is drawn 24 from it,
// and 36 when a skeleton object built from those weights also scales the shoulder. What hangs from a bone stays on
// it wherever the entity stands; the corner of the forearm beside the elbow shows where the mesh is drawn. A bone's
// place in the model, as the skeleton object gives it, is where it is drawn too.
TEST_F(Builtins, ATagOfAnOverweightBlendStaysOnTheDrawnBone)
{
    expect_output({
        {"var arm = Arm(); arm.origin = [1000, 0, 0]; arm.lerpfrac = 1.5; Show(gettaginfo(arm, 2));"
         "var hand = Arm(); setattachment(hand, arm, \"elbow\"); Show(gettaginfo(hand, 0));"
         "Show(getsurfacepoint(arm, 1, 0));"
         "arm.skeletonindex = skeleton_create(arm.modelindex);"
         "skeleton_build(arm.skeletonindex, arm, arm.modelindex, 0, 1, 2); Show(gettaginfo(arm, 2));"
         "Show(getsurfacepoint(arm, 1, 0));",
         "(1024 0 0)(1024 0 0)(1024 -4 -4)(1036 0 0)(1036 -9 -9)"},
        // In the last frame of "bend" the shoulder rises by 8: 12 at these weights, and the elbow with it.
        {"var arm = Arm(); arm.frame2 = framegroupforname(arm.modelindex, \"bend\"); arm.frame2time = time - 0.1;"
         "arm.lerpfrac = 1.5; var s = skeleton_create(arm.modelindex); skeleton_build(s, arm, arm.modelindex, 0, 1, 2);"
         "Show(skeleton_boneabsolute(s, 2)); arm.skeletonindex = s; Show(gettaginfo(arm, 2));",
         "(36 0 12)(36 0 12)"},
    });
}

TEST_F(Builtins, SkeletonObjectsPoseTheirEntities)
{
    expect_output({
        {"var arm = Arm(); var s = skeleton_create(arm.modelindex); Say(skeleton_build(s, arm, arm.modelindex, 0, -5, "
         "1e9));"
         "Say(skeleton_bonecount(s)); print(skeleton_bonename(s, 2)); Say(skeleton_boneparent(s, 2));"
         "arm.skeletonindex = s; Show(getsurfacepoint(arm, 1, 0));"
         "makevectors([0, 90, 0]); skeleton_mulbone(s, skeleton_findbone(s, \"shoulder\"), [0, 0, 5]);"
         "Show(skeleton_bonerelative(s, 2)); Show(skeleton_boneabsolute(s, 2)); Show(gettaginfo(arm, 2));"
         "Show(getsurfacepoint(arm, 1, 0));",
         "1 2 elbow1 (16 -4 -4)(16 0 0)(0 16 5)(0 16 5)(4 16 1)"},
        {"var m = Arm().modelindex; var a = skeleton_create(m); var b = skeleton_create(m); makevectors([0, 0, 0]);"
         "skeleton_setbone(a, 2, [1, 2, 3]); skeleton_copybones(b, a, 0, 99); skeleton_delete(a);"
         "Show(skeleton_bonerelative(b, 2)); Show(skeleton_bonerelative(a, 2)); Show(v_up);"
         "Say(skeleton_create(m)); Say(skeleton_create(1)); Say(skeleton_build(b, null, 999, 0, 1, 2));",
         "(1 2 3)(0 0 0)(0 0 0)1 0 0 "},
    });
}

// Skeletons and bones that do not exist, or no longer do, give nothing and change nothing.
TEST_F(Builtins, SkeletonObjectsThatAreGoneAreNothing)
{
    expect_output({
        {"var m = Arm().modelindex; var s = skeleton_create(m); skeleton_delete(s); skeleton_delete(s);"
         "Say(skeleton_bonecount(s)); Say(skeleton_boneparent(s, 2)); Say(skeleton_findbone(s, \"elbow\"));"
         "makevectors([0, 0, 0]); skeleton_setbone(s, 2, [1, 2, 3]); Say(skeleton_build(s, Arm(), m, 0, 1, 2));"
         "var t = skeleton_create(m); Say(t); Show(skeleton_bonerelative(t, 2));"
         "Say(skeleton_boneparent(t, -1)); Say(skeleton_boneparent(t, 3)); Say(skeleton_boneparent(t, 1e9));"
         "Say(skeleton_create(Model(\"*1\").modelindex)); Say(skeleton_create(-1)); Say(skeleton_create(1e9));",
         "0 0 0 0 1 (0 0 0)0 0 0 0 0 0 "},
        {"var m = Arm().modelindex; for var i = 0; i < 32768; i++ { skeleton_create(m); } Say(skeleton_create(m));"
         "skeleton_delete(32768); Say(skeleton_create(m)); Say(skeleton_bonecount(32769));",
         "0 32768 0 "},
    });
}

// Each skeleton object of a model of 4,096 bones holds 256 KiB: the program may not go on making them past the memory
// that its machine may hold, as it may not with its other objects.
TEST_F(Builtins, SkeletonObjectsKeepToTheMachinesMemory)
{
    tools::shape_t many = tools::ArmShape();
    many.bones.resize(4096, {"bone", 0});
    many.animations = {{"still", {tools::shape_pose_t(many.bones.size())}}};
    game.write_bytes("many.izm", tools::WriteIZM(many));
    load("var m = Model(\"many.izm\").modelindex; for var i = 0; i < 6000; i++ { skeleton_create(m); }");
    EXPECT_THAT(test::HostErrorOf([&] { call("Test"); }), HasSubstr("ran out of memory"));
    EXPECT_LT(Mem_PoolSize(prog->pool), size_t{1} << 30);
}

// The world has the first model and the map's slab the second; the sample's worldspawn precaches two sounds. The
// protocols of fast updates have room for 256 of each, the others for 8,192 models and 4,096 sounds.
TEST_F(Builtins, PrecachesPastTheLimitsAreRefused)
{
    const auto precache = [&](protocolversion_t protocol, const char* code) {
        load(code);
        sv.protocol = protocol;
        sv.loadstate = load_state_t::loading;
        return call("Test");
    };
    const std::string sounds =
        precache(PROTOCOL_KV7, "for var i = 0; i < 4100; i++ { precache_sound(sprintf(\"s%d.wav\", i)); }"
                               "Say(precache_sound(\"s4092.wav\")); Say(precache_sound(\"s4093.wav\"));");
    EXPECT_THAT(sounds, testing::Not(HasSubstr("s4092.wav\"): i")));
    EXPECT_THAT(sounds, HasSubstr("SV_SoundIndex(\"s4099.wav\"): i (4096) == MAX_SOUNDS (4096)\n"));
    EXPECT_THAT(sounds, testing::EndsWith("4095 SV_SoundIndex(\"s4093.wav\"): i (4096) == MAX_SOUNDS (4096)\n0 "));

    const std::string models = precache(
        PROTOCOL_ZORVA, "for var i = 0; i < 300; i++ { precache_model(sprintf(\"m%d.spr\", i)); }"
                        "var e = spawn(); setmodel(e, \"m252.spr\"); Say(e.modelindex); setmodel(e, \"m253.spr\");"
                        "Say(e.modelindex);");
    EXPECT_THAT(models, testing::Not(HasSubstr("m252.spr\"): i")));
    EXPECT_THAT(models, HasSubstr("SV_ModelIndex(\"m299.spr\"): i (256) == MAX_MODELS (8192)\n"));
    EXPECT_THAT(models, testing::EndsWith("255 SV_ModelIndex(\"m253.spr\"): i (256) == MAX_MODELS (8192)\n0 "));
}

// The program may precache one file under many spellings, each with the index it was given, and each spelling read and
// held the file again: some thousands of them of a large model took minutes and gigabytes.
TEST_F(Builtins, SpellingsOfAModelAreOneModelUnderTheirOwnIndexes)
{
    game.write_bytes("pak0.pk3", tools::WritePk3({{"progs/arm.izm", tools::WriteIZM(tools::ArmShape())}}));
    FS_Rescan();
    const scope_exit_t unpacked([&] {
        std::filesystem::remove(game / "pak0.pk3");
        FS_Rescan();
    });
    load(R"(for var i = 0; i < 2; i++ { Say(Model("progs/arm.izm").modelindex); Say(Model("Progs/ARM.izm").modelindex);
                                        Say(Model("PROGS/Arm.IZM").modelindex); })");
    sv.loadstate = load_state_t::loading;
    Cvar_SetQuick(developer_loadfile, "1");
    const std::string printed = call("Test");
    Cvar_SetQuick(developer_loadfile, "0");
    const int first = SV_ModelIndex("progs/arm.izm", precache_t::look_up);
    EXPECT_EQ(test::CountOf(printed, "loaded file"), 1u) << printed;
    EXPECT_THAT(printed, testing::EndsWith(COM_Format("%d %d %d %d %d %d ", first, first + 1, first + 2, first,
                                                      first + 1, first + 2)));
    EXPECT_EQ(sv.model_precache[first + 1], "Progs/ARM.izm");
    EXPECT_EQ(sv.model_precache[first + 2], "PROGS/Arm.IZM");
    ASSERT_TRUE(sv.models[first] && sv.models[first]->exists());
    EXPECT_EQ(sv.models[first + 1], sv.models[first]);
    EXPECT_EQ(sv.models[first + 2], sv.models[first]);
}

// Each look-up reads the names before the one it finds: a loop of them over a long list is stopped within the limit.
TEST_F(Builtins, LookUpsInALongPrecacheListCountAgainstTheLimitOfStatements)
{
    load("for var i = 0; i < 4000; i++ { precache_sound(sprintf(\"s%d.wav\", i)); }"
         "for var i = 0; i < 200000; i++ { precache_sound(\"s3999.wav\"); } print(\"done\");");
    sv.loadstate = load_state_t::loading;
    EXPECT_THAT(test::HostErrorOf([&] { call("Test"); }), HasSubstr("runaway loop counter hit limit"));
}

// A model's frame-groups file may name a hundred thousand groups, which a look-up by name reads up to the one it finds:
// a loop of look-ups of a name that is not there is stopped within the limit, and one of a group near the front is not.
TEST_F(Builtins, LookUpsOfFrameGroupsByNameCountTheGroupsAgainstTheLimitOfStatements)
{
    game.write_bytes("crowd.izm", tools::WriteIZM(tools::ArmShape()));
    std::string groups = "0 1 10\n1 2 5\n";
    for (int i = 0; i < 100000; i++)
        groups += "0 1\n";
    game.write("crowd.izm.framegroups", groups);
    const char* loop = R"(var m = Model("crowd.izm").modelindex; Say(framegroupforname(m, "GROUPIFIED_1_ANIM"));
                          for var i = 0; i < 3000; i++ { framegroupforname(m, "%s"); } print("done");)";
    load(COM_Format(loop, "groupified_1_anim"));
    Mod_LoadModelByName("crowd.izm", true, false); // now, since it complains of its missing skins
    EXPECT_EQ(call("Test"), "1 done");
    load(COM_Format(loop, "walk"));
    EXPECT_THAT(test::HostErrorOf([&] { call("Test"); }), HasSubstr("runaway loop counter hit limit"));
}

// A search or trace over the whole map walks every column of the area grid: a loop of them is stopped within the limit.
TEST_F(Builtins, WideSearchesOfTheAreaGridCountAgainstTheLimitOfStatements)
{
    for (const char* search : {"findradius([0, 0, 0], 1e9);",
                               "tracebox([0, 0, 0], [-1e6, -1e6, -1e6], [1e6, 1e6, 1e6], [0, 0, 1], 0, world);"}) {
        load(COM_Format("for var i = 0; i < 100000; i++ { %s } print(\"done\");", search));
        EXPECT_THAT(test::HostErrorOf([&] { call("Test"); }), HasSubstr("runaway loop counter hit limit")) << search;
    }
    load("for var i = 0; i < 100000; i++ { findradius([0, 0, 0], 10); } print(\"done\");");
    EXPECT_EQ(call("Test"), "done");
}

// A level whose entity text holds no entity leaves the world as it is; entities that the program spawns from text
// later are new ones, not the world.
TEST_F(Builtins, EntitiesFromTextAfterALevelWithoutAnyAreNewOnes)
{
    game.write("maps/brushes.ent", "// none\n");
    start(HELPERS + std::string(R"(fn thing() { Say(etof(self)); }
        fn Test() { loadentsfromfile("{ \"classname\" \"thing\" }"); print(world.classname, "|"); })"));
    EXPECT_THAT(call("Test"), testing::AllOf(testing::StartsWith("3 "), testing::EndsWith("stayed)\n|")));
}

TEST_F(Builtins, SurfacesOfABrushModel)
{
    expect_output({
        {"var slab = Model(\"*1\"); var top = getsurfacenearpoint(slab, [9, 9, 20]); print(getsurfacetexture(slab, "
         "top));"
         "Say(getsurfacenumpoints(slab, top)); Say(getsurfacenumtriangles(slab, top));"
         "Show(getsurfaceclippedpoint(slab, top, [99, 9, 20])); slab.origin.z = 50; Say(getsurfacepoint(slab, top, "
         "0).z);"
         "slab.angles = [0, 0, 180]; Show(getsurfacepointattribute(slab, top, 0, 3)); Show(getsurfacenormal(slab, "
         "top));"
         "Show(getsurfacepoint(slab, top, 4)); Show(getsurfacetriangle(slab, 6, 0)); Say(getsurfacenearpoint(spawn(), "
         "[0, 0, 0]));",
         "slab4 2 (64 9 0)50 (0 0 -1)(0 0 -1)(0 0 0)(0 0 0)-1 "},
        // A model that is not animated, asked about between two questions on one pose, leaves that pose as it was.
        {"var arm = Arm(); arm.lerpfrac = 1.5; Show(getsurfacepoint(arm, 1, 0)); var slab = Model(\"*1\");"
         "Show(getsurfacepoint(slab, 0, 0)); Show(getsurfacepoint(arm, 1, 0)); arm.lerpfrac = 0;"
         "Show(getsurfacepoint(arm, 1, 0));",
         "(24 -4 -4)(-64 64 -16)(24 -4 -4)(16 -4 -4)"},
    });
}

// A morph blend without weight (a lerpfrac of no number) is posed as its first frame, not as whatever was posed last.
TEST_F(Builtins, AMorphBlendWithoutWeightPosesItsFirstFrame)
{
    game.write_bytes("arm.mdl", tools::WriteKYPO(tools::ArmShape()));
    expect_output({
        {"var a = Model(\"arm.mdl\"); Show(getsurfacepoint(a, 0, 5)); var b = Model(\"arm.mdl\");"
         "b.frame = 2;"
         "Show(getsurfacepoint(b, 0, 5)); a.lerpfrac = stof(\"nan\"); Show(getsurfacepoint(a, 0, 5));",
         "(16 -4 4)(16 -4 12)(16 -4 4)"},
    });
}

// Faces of a map often begin with vertices along one edge. Each is flat, so its vertices' normals are its own.
TEST_F(Builtins, EveryFaceOfAMapHasItsOwnNormal)
{
    for (const map_format_t format : {map_format_t::z1bsp, map_format_t::z3bsp}) {
        start(HELPERS + std::string("fn Test() { var faces = 0; var wrong = 0;"
                                    "for var s = 0; getsurfacenumpoints(world, s); s++ { faces++;"
                                    "if getsurfacenormal(world, s) * getsurfacepointattribute(world, s, 0, 3) < 0.999 {"
                                    "wrong++; } } Say(faces > 10); Say(wrong); }"),
              format);
        EXPECT_EQ(call("Test"), "1 0 ") << (format == map_format_t::z1bsp ? "Z1BSP" : "Z3BSP");
    }
}

// The slab's top lies at z 0, from -64 to 64 each way. A point beyond a corner is nearest to the corner.
TEST_F(Builtins, TheClippedPointOfASurfaceLiesOnIt)
{
    expect_output({
        {"var slab = Model(\"*1\"); var top = getsurfacenearpoint(slab, [9, 9, 20]);"
         "for var p = [99, 99, 20]; p.z; p = [-p.y, p.x, p.z - 5] { Show(getsurfaceclippedpoint(slab, top, p)); }"
         "Show(getsurfaceclippedpoint(slab, top, [9, 99, 20])); Show(getsurfaceclippedpoint(slab, top, [9, -9, 20]));",
         "(64 64 0)(-64 64 0)(-64 -64 0)(64 -64 0)(9 64 0)(9 -9 0)"},
    });
}

// A model may have tens of thousands of triangles and vertices: loops of calls that go through them all, to find the
// nearest surface or point or to pose the mesh anew, are stopped by the run's limit of statements, not after hours.
TEST_F(Builtins, WalkingAModelOfManyTrianglesCountsAgainstTheRunsLimit)
{
    constexpr int STRIPS = 10000;
    tools::shape_t shape;
    shape.meshes = {{"strip", "strip", {}, {}}};
    tools::shape_mesh_t& strip = shape.meshes[0];
    for (int i = 0; i <= STRIPS; i++) {
        strip.vertices.push_back({{i * 0.01, 0, 0}});
        strip.vertices.push_back({{i * 0.01, 8, 0}});
    }
    for (int i = 0; i < STRIPS; i++) {
        strip.triangles.push_back({2 * i, 2 * i + 1, 2 * i + 2});
        strip.triangles.push_back({2 * i + 1, 2 * i + 3, 2 * i + 2});
    }
    shape.animations = {{"still", {tools::shape_pose_t(1)}}, {"up", {{{{0, 0, 4}}}}}};
    game.write_bytes("strip.izm", tools::WriteIZM(shape));
    for (const char* walk : {"getsurfacenearpoint(e, [50, 4, 1]);", "getsurfaceclippedpoint(e, 0, [50, 4, 1]);",
                             "e.frame = i % 2; getsurfacepoint(e, 0, 0);"}) {
        load(std::string("var e = Model(\"strip.izm\"); for var i = 0; i < 5000; i++ { ") + walk +
             " } print(\"done\");");
        EXPECT_THAT(test::HostErrorOf([&] { call("Test"); }),
                    HasSubstr("runaway loop counter hit limit of 500000000 statements"))
            << walk;
    }
}

// A triangle without area is a line: it is as far away as the nearest point of that line.
TEST_F(Builtins, ASurfaceWithoutAreaIsNotNearerThanItsEdges)
{
    tools::shape_t shape;
    shape.meshes = {{"line", "line", {{{10, 0, 0}}, {{15, 0, 0}}, {{20, 0, 0}}}, {{0, 1, 2}}},
                    {"face", "face", {{{-8, -8, 8}}, {{-8, 8, 8}}, {{8, 8, 8}}}, {{0, 1, 2}}}};
    game.write_bytes("flat.obj", tools::WriteOBJ(shape));
    load("var flat = Model(\"flat.obj\"); Say(getsurfacenearpoint(flat, [0, 0, 0]));"
         "Show(getsurfaceclippedpoint(flat, 0, [0, 5, 0]));");
    Mod_LoadModelByName("flat.obj", true, false); // now, since it complains of its missing materials
    EXPECT_EQ(call("Test"), "1 (10 0 0)");
}

TEST_F(Builtins, MessagesGoWhereTheProgramSays)
{
    load("WriteShort(MSG_ALL, 258); WriteString(MSG_ALL, \"a\"); WriteByte(MSG_ENTITY, 7);"
         "msgtarget = spawnclient(); WriteChar(MSG_ONE, -1); WritePicture(MSG_ALL, \"x\", 99);"
         "var e = spawn(); e.modelindex = 2; e.frame = 256; e.origin = [1, 2, 3]; e.angles = [0, 90, 0]; makestatic(e);"
         "ambientsound([0, 0, 1], \"misc/h2ohit1.wav\", 0.5, 4);");
    sv.protocol = PROTOCOL_ZORVA;
    take(sv.reliablebroadcast);
    const std::string warnings = call("Test");
    EXPECT_THAT(warnings, HasSubstr("WriteDest: bad destination\n"));
    EXPECT_THAT(warnings, HasSubstr("WriteDest: tried to write to non-client\n"));
    EXPECT_THAT(take(sv.reliablebroadcast), ElementsAreArray<int>({2, 1, 'a', 0, 7, 255, 'x', 0, 0, 0}));
    EXPECT_THAT(take(sv.signon),
                ElementsAreArray<int>({svc_spawnstatic2,     2, 0, 0, 1, 0, 0, 8, 0,   0,  16, 0, 64, 24, 0, 0,
                                       svc_spawnstaticsound, 0, 0, 0, 0, 8, 0, 1, 127, 255}));
}

TEST_F(Builtins, APictureWithNoDestinationIsReportedForTheNameAndForThePicture)
{
    load("WritePicture(4, \"x\", 99);");
    take(sv.reliablebroadcast);
    const std::string printed = call("Test");
    const std::string_view warning = "WriteDest: bad destination\n";
    int warnings = 0;
    for (size_t at = printed.find(warning); at != printed.npos; at = printed.find(warning, at + warning.size()))
        warnings++;
    EXPECT_EQ(warnings, 2) << printed;
    EXPECT_THAT(take(sv.reliablebroadcast), ElementsAreArray<int>({'x', 0, 0, 0}));
}

TEST_F(Builtins, TempEffectsGoFromArgumentsToTheWireAndBack)
{
    start();
    const vec3_t place{1, 0, 0};
    const auto wire = [&](temp_entity_t type, auto... arguments) {
        prog->argc = 0;
        (PRVM_SetParm(prog->argc++, arguments), ...);
        fixed_buffer_t<64> out, again;
        Protocol_WriteTempEffect(out, VM_TempEffectFromArgs(type), PROTOCOL_ZORVA);

        msg_reader_t in = MSG_BeginReading(out.bytes().subspan(2));
        Protocol_WriteTempEffect(again, Protocol_ReadTempEffect(in, type, PROTOCOL_ZORVA).value(), PROTOCOL_ZORVA);
        const std::vector<int> bytes = take(out);
        EXPECT_EQ(take(again), bytes);
        return bytes;
    };
    EXPECT_THAT(wire(TE_BLOOD, place, vec3_t{200, -200, 5}, 300),
                ElementsAreArray({23, 50, 8, 0, 0, 0, 0, 0, 127, 128, 5, 255}));
    EXPECT_THAT(wire(TE_CUSTOMFLASH, place, 16, 0.5, vec3_t{2, -1, 0.5}),
                ElementsAreArray({23, 73, 8, 0, 0, 0, 0, 0, 1, 127, 255, 0, 127}));
    EXPECT_THAT(wire(TE_BEAM, prvm_entity_t{2}, place, place * 2),
                ElementsAreArray({23, 13, 2, 0, 8, 0, 0, 0, 0, 0, 16, 0, 0, 0, 0, 0}));
    EXPECT_THAT(
        wire(TE_PARTICLECUBE, place, place, place, 70000, 9, 5, 3),
        ElementsAreArray({23, 54, 8, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 8, 0, 0, 0, 0, 0, 255, 255, 9, 1, 24, 0}));
}

// Effects too small to see are not sent, and particles that stand still at a point are sent in the short form. The
// origin (1, 0, 0) goes as 8 0 0 0 0 0. An effect number that its two bytes cannot carry is not sent as another one.
TEST_F(Builtins, EffectsReachAClientOnlyWhenThereIsSomethingToSee)
{
    const struct {
        const char* code;
        std::vector<int> sent;
    } cases[] = {
        {"te_blood([1, 0, 0], [0, 0, 0], 0.5);", {}},
        {"te_blood([1, 0, 0], [0, 0, 0], 1);", {23, 50, 8, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
        {"te_particlerain([1, 0, 0], [2, 0, 0], [0, 0, 0], 0.9, 5);", {}},
        {"te_customflash([1, 0, 0], 7, 1, [1, 1, 1]);", {}},
        {"te_customflash([1, 0, 0], 8, 0.003, [1, 1, 1]);", {}},
        {"te_customflash([1, 0, 0], 8, 0.004, [1, 1, 1]);", {23, 73, 8, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255}},
        {"pointparticles(3, [1, 0, 0], [0, 0, 0], 1);", {62, 3, 0, 8, 0, 0, 0, 0, 0}},
        {"pointparticles(3, [1, 0, 0], [0, 0, 0.001], 1);", {61, 3, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0}},
        {"pointparticles(3, [1, 0, 0], [0, 0, 0], 70000);", {61, 3, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 255}},
        {"pointparticles(-1, [1, 0, 0], [0, 0, 0], 1);", {}},
        {"pointparticles(65539, [1, 0, 0], [0, 0, 0], 1);", {}},
        {"trailparticles(world, 3, [1, 0, 0], [0, 0, 0]);", {60, 0, 0, 3, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"trailparticles(world, -1, [1, 0, 0], [0, 0, 0]);", {}},
        {"trailparticles(world, 65539, [1, 0, 0], [0, 0, 0]);", {}},
    };
    for (const auto& c : cases) {
        load(c.code);
        sv.protocol = PROTOCOL_ZORVA;
        sv_client_t& viewer = sv_static.clients[0];
        SV_ConnectClient(viewer, NetConn_Open(net_side_t::server, {}, {}));
        viewer.spawned = true;
        call("Test");
        EXPECT_THAT(viewer.unreliable.bytes, ElementsAreArray(c.sent)) << c.code;
    }
}

TEST_F(Builtins, BotsComeAndGo)
{
    expect_output({
        {"var a = spawnclient(); var b = spawnclient(); Say(etof(spawnclient())); setcolor(b, 255); Say(b.teamnumber);"
         "Say(clienttype(a)); Say(clienttype(null)); b.hitpoints = 1; b.origin = [0, 0, 99];"
         "self = Box([99, 0, 99], 0); Say(etof(checkclient()));",
         "Client botclient connected\nClient botclient connected\n0 16 2 3 2 "},
        {"dropclient(ftoe(1)); dropclient(null); Say(clienttype(ftoe(1))); sprint(null, \"a\", \"b\\n\");"
         "changelevel(\"a;quit\");",
         "dropclient: that client slot is not connected\ndropclient: not a client\n0 ab\n"
         "VM_changelevel: bad map name (server)\n"},
    });
}

// With two players, each is the one that monsters look for in turn, for a tenth of a second; one that has died is
// passed over, unless no other is left.
TEST_F(Builtins, MonstersLookForOnePlayerAtATime)
{
    load("print(sprintf(\"%d \", etof(checkclient())));");
    const sv_edict_t first = join({-100, 0, 0}).edict(), second = join({100, 0, 0}).edict();
    const sv_edict_t monster = spawn_monster({0, 300, 0});
    const auto looks_at = [&](double time) {
        sv.time = time;
        return call("Test", monster);
    };
    EXPECT_EQ(looks_at(10) + looks_at(10), "2 2 ");
    EXPECT_EQ(looks_at(10.0625), "2 ");
    EXPECT_EQ(looks_at(10.125), "1 ");
    second.hitpoints() = 0;
    EXPECT_EQ(looks_at(10.25), "1 ");
    first.hitpoints() = 0;
    EXPECT_EQ(looks_at(10.375), "0 ");
}

TEST_F(Builtins, ALevelAsksForTheNextLevelOnce)
{
    if (!Cmd_Exists("changelevel"))
        Cmd_AddCommand(
            "changelevel", [] { Con_Printf("to %s\n", Cmd_Argv(1).c_str()); }, "");
    const auto queued = [] { return test::Printed([] { Cbuf_Execute(); }); };
    for (int level = 0; level < 2; level++) {
        load("changelevel(\"far\"); changelevel(\"near\");");
        EXPECT_EQ(call("Test"), "");
        EXPECT_EQ(queued(), "to far\n") << level;
    }

    // A name that could end the command line or begin another is refused, and the next one is taken.
    for (const char* name : {R"(a;b)", R"(a\"b)", R"(a$b)", R"(a\nb)", R"(a\rb)"}) {
        load(std::string("changelevel(\"") + name + "\"); changelevel(\"near\");");
        EXPECT_THAT(call("Test"), HasSubstr("bad map name")) << name;
        EXPECT_EQ(queued(), "to near\n") << name;
    }
}

TEST_F(Builtins, SoundsOutsideTheirRangesAreRefused)
{
    const snippet_t cases[] = {
        {"sound(self, 7, \"misc/h2ohit1.wav\", 1, 4);", ""},
        {"sound(self, 8, \"misc/h2ohit1.wav\", 1, 1);", "SV_StartSound: channel must be in range 0-7\n"},
        {"sound(self, -1, \"misc/h2ohit1.wav\", 1, 1);", "SV_StartSound: channel must be in range 0-7\n"},
        {"sound(self, 1, \"misc/h2ohit1.wav\", 1.004, 1);", "SV_StartSound: volume must be in range 0-1\n"},
        {"sound(self, 1, \"misc/h2ohit1.wav\", 1, 4.01);", "SV_StartSound: attenuation must be in range 0-4\n"},
        {"pointsound([0, 0, 0], \"misc/h2ohit1.wav\", 1, 4.01);",
         "SV_StartPointSound: attenuation must be in range 0-4\n"},
    };
    for (const snippet_t& c : cases) {
        load("self = Box([0, 0, 99], 0);" + std::string(c.code));
        EXPECT_EQ(call("Test"), c.expected) << c.code;
    }
}

TEST_F(Builtins, CustomStatsAreReadFromThePlayer)
{
    load("addstat(32, 2, .hitpoints); addstat(33, 8, .hitpoints); addstat(252, 1, .message); addstat(253, 1, .message);"
         "var bot = spawnclient(); bot.hitpoints = 2.5; bot.message = \"abcdefghijklmnopq\";");
    EXPECT_THAT(call("Test"), HasSubstr("index > (MAX_CL_STATS-4) with string"));
    stat_values_t stats{};
    VM_SV_FillCustomStats(SV_Edict(1), stats);
    EXPECT_EQ(stats[32], 2);
    EXPECT_EQ(stats[33], 0x40200000);
    EXPECT_EQ(stats[252], 0x64636261);
    EXPECT_EQ(stats[255], 0x006F6E6D);
}

// The server numbers the effects of the scripts after the 35 built into the engine, 255 in all; the line of the first
// one past those is told.
TEST_F(Builtins, EffectNamesPastTheLimitAreUnknown)
{
    std::string script;
    for (int i = 1; i <= 230; i++)
        script += COM_Format("effect e%d\n", i);
    game.write("effectinfo.txt", script);
    load("Say(particleeffectnum(\"TE_SPARK\")); Say(particleeffectnum(\"e1\")); Say(particleeffectnum(\"e220\"));"
         "Say(particleeffectnum(\"e221\"));");
    EXPECT_EQ(call("Test"), "effectinfo.txt:221: too many effects!\n18 36 255 -1 ");
}

// Whether the level changes or the server stops, the program that is unloaded gets to say goodbye once.
TEST_F(Builtins, AProgramShutsDownOnceForEachTimeItWasLoaded)
{
    start(HELPERS + std::string("fn SV_Shutdown() { print(\"down \"); }"));
    const auto goodbyes = [](function_ref_t<void()> action) {
        const std::string printed = test::Printed(action);
        int count = 0;
        for (size_t at = printed.find("down "); at != printed.npos; at = printed.find("down ", at + 1))
            count++;
        return count;
    };
    EXPECT_EQ(goodbyes([] { ASSERT_TRUE(SpawnServer("brushes")); }), 1);
    EXPECT_EQ(goodbyes([] { Host_ShutdownServer(); }), 1);
}

TEST_F(Builtins, AFetchedPageReachesOnlyTheProgramThatAskedForIt)
{
    test::StartDownloadsOverLoopback();
    test::http_server_t http;
    http.body = "page";
    const std::string program = HELPERS + COM_Format(R"(
        fn URI_Get_Callback(id: float, status: float, text: string) { print(sprintf("%%g %%g %%s|", id, status, text)); }
        fn Test() { if uri_get("%s", 7) { print("asked "); } })",
                                                     http.url("a").c_str());
    const auto fetch = [&] { return test::Printed([&] { test::FinishDownloads(http); }); };

    start(program);
    EXPECT_THAT(call("Test"), testing::StartsWith("asked "));
    EXPECT_THAT(fetch(), testing::EndsWith("7 0 page|"));

    // The same program loaded again is another one, which did not ask.
    call("Test");
    start(program);
    EXPECT_THAT(fetch(), testing::Not(HasSubstr("|")));
    Curl_Shutdown();
}

} // namespace
