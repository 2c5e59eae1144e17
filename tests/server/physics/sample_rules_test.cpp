// The sample game's rules of damage, score and pickups, run by its own program on one of its levels.
#include "net/protocol/opcodes.h"
#include "net/transport/connection.h"
#include "server/program.h"
#include "yard.h"

namespace {

// The game's own bots would take the controls.
constexpr const char* NO_BOTS = "field is_waypoint: float; fn info_waypoint() {} fn RunBot() {}";

// `a` and `b` are two players at full health without armour; Show prints what the rules left them with.
constexpr const char* HELPERS = R"zc(
var a: entity;
var b: entity;
fn Show(e: entity) { print(sprintf("%g/%g/%g ", e.hitpoints, e.armorpoints, e.fragcount)); }
fn Go(v: vector) { print(sprintf("(%g %g %g)", v.x, v.y, v.z)); }
fn Say(x: float) { print(sprintf("%g ", x)); }
fn Meet() { a = NextPlayer(null); b = NextPlayer(a); }
)zc";

struct snippet_t {
    const char* code;
    const char* expected;
};

class SampleRules : public yard_t {
protected:
    void expect_output(float deathmatch_value, float teamplay_value, std::initializer_list<snippet_t> snippets)
    {
        set(nomonsters, 1);
        set(deathmatch, deathmatch_value);
        set(teamplay, teamplay_value);
        game.write("maps/arena.bsp", test::ReadWholeFile(test::BuildPath("sample/ky1/maps/arena.bsp")));
        for (const snippet_t& snippet : snippets) {
            start_level("arena", {{"server/bots.zc", NO_BOTS},
                                  {"game.zc", "include \"server/progs.zc\";"},
                                  {"test.zc", HELPERS + ("fn Test() { Meet();" + std::string(snippet.code) + "}")}});
            for (int slot = 0; slot < 2; slot++) {
                SV_ConnectClient(sv_static.clients[slot], nullptr);
                SV_PutClientInGame(sv_static.clients[slot]);
            }
            const std::string printed = call("Test");
            EXPECT_EQ(printed.substr(printed.find_last_of('\n') + 1), snippet.expected) << snippet.code << "\n"
                                                                                        << printed;
        }
    }
};

TEST_F(SampleRules, ArmourTakesHalfOfADamageItCoversButNotOfDrowning)
{
    expect_output(1, 0,
                  {
                      {"Damage(a, b, b, 25, BY_LANCE); Show(a);", "75/0/0 "},
                      {"a.armorpoints = 100; Damage(a, b, b, 25, BY_LANCE); Show(a);", "87/88/0 "},
                      {"a.armorpoints = 5; Damage(a, b, b, 25, BY_LANCE); Show(a);", "80/0/0 "},
                      {"a.armorpoints = 100; Damage(a, world, world, 5, BY_DROWNING); Show(a);", "95/100/0 "},
                      // Half of one's own shot, rounded up.
                      {"Damage(a, a, a, 25, BY_MORTAR); Show(a);", "87/0/0 "},
                      // Godmode keeps off all but choosing to die.
                      {"a.entityflags |= FL_GODMODE; Damage(a, b, b, 25, BY_LANCE); Damage(a, a, a, 10, BY_CHOICE);"
                       "Show(a);",
                       "95/0/0 "},
                  });
}

TEST_F(SampleRules, PlayersTogetherAreAlliesExceptInADeathmatchOrOnOtherTeams)
{
    const snippet_t both = {"Damage(a, b, b, 25, BY_LANCE); Damage(b, a, a, 10, BY_DISPLACEMENT); Show(a); Show(b);",
                            nullptr};
    expect_output(0, 0, {{both.code, "100/0/0 90/0/0 "}});
    expect_output(1, 0, {{both.code, "75/0/0 90/0/0 "}});
    expect_output(1, 1,
                  {
                      {"a.teamnumber = 2; b.teamnumber = 2; Damage(a, b, b, 25, BY_LANCE); Show(a);", "100/0/0 "},
                      {"a.teamnumber = 2; b.teamnumber = 3; Damage(a, b, b, 25, BY_LANCE); Show(a);", "75/0/0 "},
                  });
}

// Only the weapons and the claws knock a walker back, away from what struck him, by 7 units a second for each point.
TEST_F(SampleRules, BlowsKnockAPlayerAwayFromWhatStruckHim)
{
    expect_output(
        1, 0,
        {
            {"a.origin = b.origin + [100, 0, 0]; Damage(a, b, b, 10, BY_LANCE); Go(a.velocity);", "(70 0 0)"},
            {"a.origin = b.origin + [100, 0, 0]; Damage(a, b, b, 10, BY_CRUSHING); Go(a.velocity);", "(0 0 0)"},
        });
}

TEST_F(SampleRules, AFragGoesToTheKillerOrIsTakenFromOneWhoDiesByHisOwnHandOrTheWorld)
{
    expect_output(1, 0,
                  {
                      {"Damage(b, a, a, 500, BY_LANCE); Show(a); Show(b);", "100/0/1 0/0/0 "},
                      {"Damage(a, a, a, 500, BY_MORTAR); Show(a);", "0/0/-1 "},
                      {"Damage(a, world, world, 500, BY_FALLING); Show(a);", "0/0/-1 "},
                      {"Damage(a, world, null, 500, BY_MORTAR); Show(a);", "0/0/0 "},
                      // The dead are hurt no more, and die only once.
                      {"Damage(b, a, a, 500, BY_LANCE); Damage(b, a, a, 500, BY_LANCE); Show(a);", "100/0/1 "},
                  });
    expect_output(0, 0, {{"Damage(a, world, world, 500, BY_FALLING); Show(a);", "0/0/0 "}});
}

// A blast hurts the less the further off its victim is; a fall, only from a speed well past that of a hard landing.
TEST_F(SampleRules, BlastsAndFallsHurtByHowNearOrHowFast)
{
    const std::string blast = "var bomb = spawn(); bomb.origin = Centre(a) + [0, 0, 40]; self = bomb;";
    expect_output(1, 0,
                  {
                      {(blast + "Blast(b, 100, 160, b, BY_MORTAR); Show(a);").c_str(), "25/0/0 "},
                      {(blast + "Blast(b, 100, 160, a, BY_MORTAR); Show(a);").c_str(), "100/0/0 "},
                      {(blast + "Blast(b, 100, 20, b, BY_MORTAR); Show(a);").c_str(), "100/0/0 "},
                      {"self = a; a.entityflags |= FL_ONGROUND; a.fall_speed = 500; Land(); Show(a);", "100/0/0 "},
                      {"self = a; a.entityflags |= FL_ONGROUND; a.fall_speed = 800; Land(); Show(a);", "90/0/0 "},
                      // The screen is told of at most 255 points at once.
                      {"Damage(a, b, b, 400, BY_LANCE); Say(a.dmg_take);", "255 "},
                  });
}

// A missile that meets the sky has flown out of the level and is gone, harmless; one that meets a wall bursts there and
// hurts the thrower, who stands 60 units below the sky or before the wall. The sky of the keep is not solid, and a
// missile that it did not stop would fly on into it; that of the arena is, and one would burst against it.
TEST_F(SampleRules, MissilesThatMeetTheSkyAreGoneAndThoseThatMeetAWallBurst)
{
    set(nomonsters, 1);
    set(deathmatch, 1);
    const std::string throws = R"zc(
        var missile: entity;
        fn Throw(from: vector, way: vector, model: string, touch: fn())
        {
            a = NextPlayer(null);
            setorigin(a, from);
            self = a;
            missile = Launch(model, from + [0, 0, 16], way * 950, touch);
        }
        fn Landed() { print(wasfreed(missile) ? "gone" : "flying", a.hitpoints < 100 ? ", burst" : ""); }
    )zc";
    const struct {
        const char *map, *from, *way, *model, *touch, *expected;
    } cases[] = {
        {"start", "[-400, 200, 700]", "[0, 0, 1]", "progs/rocket.mdl", "RocketTouch", "gone"},
        {"start", "[-400, 200, 700]", "[0, 0, 1]", "progs/ember.mdl", "EmberTouch", "gone"},
        {"start", "[-580, 200, 64]", "[-1, 0, 0]", "progs/rocket.mdl", "RocketTouch", "gone, burst"},
        {"arena", "[-400, 200, 700]", "[0, 0, 1]", "progs/rocket.mdl", "RocketTouch", "gone"},
        {"arena", "[-390, 200, 64]", "[-1, 0, 0]", "progs/rocket.mdl", "RocketTouch", "gone, burst"},
    };
    for (const auto& c : cases) {
        const std::string map = c.map;
        game.write("maps/" + map + ".bsp", test::ReadWholeFile(test::BuildPath("sample/ky1/maps/" + map + ".bsp")));
        start_level(map, {{"server/bots.zc", NO_BOTS},
                          {"game.zc", "include \"server/progs.zc\";"},
                          {"test.zc", HELPERS + throws +
                                          COM_Format("fn Test() { Throw(%s, %s, \"%s\", %s); }", c.from, c.way, c.model,
                                                     c.touch)}});
        SV_ConnectClient(sv_static.clients[0], nullptr);
        SV_PutClientInGame(sv_static.clients[0]);
        call("Test");
        tick(20, 1 / 72.0);
        const std::string printed = call("Landed");
        EXPECT_EQ(printed.substr(printed.find_last_of('\n') + 1), c.expected)
            << c.map << " " << c.from << " " << c.model;
    }
}

// The lance marks the wall that it strikes, and nothing where it meets the sky: that of the keep it passes on into,
// to the rock behind it where there is any, that of the arena is solid and stops it. The shooter stands as the
// missiles' thrower does above.
TEST_F(SampleRules, TheLanceMarksTheWallsItStrikesButNotTheSky)
{
    set(nomonsters, 1);
    set(deathmatch, 1);
    const struct {
        const char *map, *from, *way;
        bool marked;
    } cases[] = {
        {"start", "[-400, 200, 700]", "[0, 0, 1]", false}, // up into the sky
        {"start", "[0, 0, 500]", "[1, 0, 0]", false},      // at the sky beyond the yard, with rock behind it
        {"start", "[-580, 200, 64]", "[-1, 0, 0]", true},  // at a wall
        {"arena", "[-400, 200, 700]", "[0, 0, 1]", false},
        {"arena", "[-400, 200, 64]", "[0.6, 0, 0.8]", false}, // across the court, up to the sky
        {"arena", "[-390, 200, 64]", "[-1, 0, 0]", true},
    };
    for (const auto& c : cases) {
        const std::string map = c.map;
        game.write("maps/" + map + ".bsp", test::ReadWholeFile(test::BuildPath("sample/ky1/maps/" + map + ".bsp")));
        start_level(
            map, {{"server/bots.zc", NO_BOTS},
                  {"game.zc", "include \"server/progs.zc\";"},
                  {"test.zc", HELPERS + COM_Format("fn Test() { Meet(); setorigin(a, %s); self = a; FireLance(%s); }",
                                                   c.from, c.way)}});
        sv_client_t& viewer = sv_static.clients[0];
        SV_ConnectClient(viewer, NetConn_Open(net_side_t::server, {}, {}));
        SV_PutClientInGame(viewer);
        viewer.spawned = true;
        call("Test");

        // The type of each temporary effect that the viewer was sent, each in a message of its own.
        std::vector<int> effects;
        int begin = 0;
        for (const unreliable_queue_t::message_t& message : viewer.unreliable.messages) {
            if (message.end - begin >= 2 && viewer.unreliable.bytes[begin] == svc_temp_entity)
                effects.push_back(viewer.unreliable.bytes[begin + 1]);
            begin = message.end;
        }
        EXPECT_EQ(effects, c.marked ? std::vector<int>{TE_SPIKE} : std::vector<int>{})
            << c.map << " " << c.from << " " << c.way;
    }
}

// A button shows its alternate textures, frame 1, from when it is pressed until it sets off back; one that stays in
// stays lit. Each look is "frame/travel": travel 1 leaving, 2 at the far end, 3 returning, 0 at rest. The button of the
// keep slides 6 units at 40 a second.
TEST_F(SampleRules, AButtonShowsItsAlternateTexturesFromItsPressUntilItGoesBack)
{
    set(nomonsters, 1);
    game.write("maps/start.bsp", test::ReadWholeFile(test::BuildPath("sample/ky1/maps/start.bsp")));
    const std::string button = R"zc(
        var button: entity;
        fn Look() { print(sprintf("%g/%g ", button.frame, button.travel)); }
        fn Block() { self = button; other = a; MoverBlocked(); Look(); }
    )zc";
    const struct {
        float wait;
        bool blocked; // by one who stands in its way soon after the press
        const char* expected;
    } cases[] = {
        {1, false, "1/1 1/2 0/3 0/0 0/0 "},
        {-1, false, "1/1 1/2 1/2 1/2 1/2 "},
        {1, true, "0/3 0/0 0/0 0/0 0/0 "},
    };
    const auto last_line = [](const std::string& printed) { return printed.substr(printed.find_last_of('\n') + 1); };
    for (const auto& c : cases) {
        const std::string press = COM_Format("fn Press() { Meet(); button = find(null, .classname, \"func_button\");"
                                             "button.wait = %g; self = button; other = a; ButtonTouch(); Look(); }",
                                             c.wait);
        start_level("start", {{"server/bots.zc", NO_BOTS},
                              {"game.zc", "include \"server/progs.zc\";"},
                              {"test.zc", HELPERS + button + press}});
        SV_ConnectClient(sv_static.clients[0], nullptr);
        SV_PutClientInGame(sv_static.clients[0]);
        std::string looks = last_line(call("Press"));
        if (c.blocked) {
            tick(2, 1 / 72.0);
            looks = last_line(call("Block"));
        }
        // At 0.5 s it is in, at 1.25 s on its way back (after its wait of 1 s), at 2 s out again, and at 5 s.
        for (const int ticks : {36, 54, 54, 216}) {
            tick(ticks, 1 / 72.0);
            looks += last_line(call("Look"));
        }
        EXPECT_EQ(looks, c.expected) << "wait " << c.wait << (c.blocked ? ", blocked" : "");
    }
}

TEST_F(SampleRules, PickupsTopUpToTheirLimitAndAreLeftWhereTheyAreOfNoUse)
{
    expect_output(1, 0,
                  {
                      {"a.hitpoints = 90; Say(GiveHealth(a)); Say(GiveHealth(a)); Show(a);", "1 0 100/0/0 "},
                      {"a.hitpoints = 50; Say(GiveHealth(a)); Show(a);", "1 75/0/0 "},
                      {"a.armorpoints = 40; Say(GiveArmor(a)); Say(GiveArmor(a)); Show(a);", "1 0 100/100/0 "},
                      {"a.rocketcount = 23; Say(GiveMortar(a)); Say(GiveMortar(a)); Say(a.rocketcount);", "1 0 25 "},
                      // A weapon that is not there cannot be taken up.
                      {"self = a; a.impulse = 2; RunWeapon(); Say(a.activeweapon); GiveMortar(a); a.activeweapon = 1;"
                       "a.impulse = 2; RunWeapon(); Say(a.activeweapon);",
                       "1 32 "},
                  });
}

} // namespace
