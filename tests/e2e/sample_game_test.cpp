// The sample game on a dedicated server, played by its bots many times faster than life.
#include "mapbuilder/mapbuilder.h"
#include "remote_peer.h"
#include "support/engine.h"

#include <gmock/gmock.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>

using testing::ContainsRegex;
using testing::HasSubstr;
using testing::Not;

namespace {

// Ticks of the usual length, a thousand to the second.
constexpr const char* HURRY = "sys_ticrate 0.001; slowmo 13.9; sv_random_seed 7; maxplayers 8\n";

void ExpectNoComplaints(const std::string& output)
{
    EXPECT_THAT(test::WithoutPortsPassedOver(output),
                Not(ContainsRegex("rror|not a field|precache|could not load|Stuck |NaN|BADLY PLACED|can not modify")));
}

bool MonstersDie(test::server_t& server)
{
    for (const time_t start = std::time(nullptr); std::difftime(std::time(nullptr), start) < test::DEFAULT_TIMEOUT;)
        if (testing::Value(server.run("prvm_global server killed_monsters"), ContainsRegex(" [2-9]\\.0")))
            return true;
    return false;
}

// The sample game with one more level of its own, built from `source`.
class base_with_level_t {
public:
    base_with_level_t(std::string_view name, std::string_view source)
    {
        std::filesystem::create_directory_symlink(test::BuildPath("sample/ky1"), dir / "ky1");
        dir.write_bytes("test/maps/" + std::string(name) + ".bsp", tools::BuildZ1BSP(source).bsp);
    }

    test::engine_options_t options() const { return {.arguments = {"-game", "test"}, .basedir = dir.path()}; }

private:
    test::temp_dir_t dir;
};

struct motion_t {
    double time = 0, x = 0, y = 0, speed = 0;
};

// An entity's place and horizontal speed, at the server's time.
motion_t MotionOf(test::server_t& server, int entity)
{
    motion_t at;
    double z = 0, vx = 0, vy = 0;
    const std::string number = std::to_string(entity);
    const std::string printed = server.run("prvm_global server time; prvm_edictget server " + number +
                                           " origin; prvm_edictget server " + number + " velocity");
    // What a player says or does may be printed before it.
    const size_t start = printed.find("time:");
    if (start != std::string::npos)
        std::sscanf(&printed[start], "time: %lf %lf %lf %lf %lf %lf", &at.time, &at.x, &at.y, &z, &vx, &vy);
    at.speed = std::hypot(vx, vy);
    return at;
}

TEST(SampleGame, BotsFightAMatchToItsEndAndPlayOnInTheNext)
{
    test::server_t server;
    server.run(std::string(HURRY) + "deathmatch 1; fraglimit 5; map arena; sv_cmd addbot 8");
    ASSERT_TRUE(server.wait_for("rules the hollow"));
    ASSERT_TRUE(server.wait_for("SpawnServer: arena"));
    EXPECT_TRUE(server.wait_for("was run through by"));
    EXPECT_THAT(server.run("sv_cmd removebot 3; status"), HasSubstr("5 active"));
    EXPECT_EQ(server.quit(), 0);
    ExpectNoComplaints(server.output());
}

// A full server's players arrive together, each at a spot of his own.
// The match ends at its time limit, already past when the limit is set, in the frame after these lines.
TEST(SampleGame, AMatchThatRunsOutOfTimeSaysWhoLeads)
{
    const struct {
        const char *players, *ending;
    } cases[] = {
        {"", "Time is up, and nobody rules the hollow\n"},
        {"sv_cmd addbot 2; prvm_edictset server 2 fragcount 4", "Time is up: Bracken rules the hollow\n"},
        {"sv_cmd addbot 3; prvm_edictset server 1 fragcount 4; prvm_edictset server 3 fragcount 4",
         "Time is up, and nobody rules the hollow\n"},
    };
    for (const auto& c : cases) {
        test::server_t server;
        server.run(std::string("deathmatch 1; fraglimit 0; timelimit 0; map arena; ") + c.players +
                   "; timelimit 0.001");
        EXPECT_TRUE(server.wait_for(c.ending)) << c.players;
        EXPECT_EQ(server.quit(), 0);
    }
}

TEST(SampleGame, AFullServerArrivesWithoutOneStandingWhereAnotherArrives)
{
    for (const char* level : {"start", "arena"}) {
        test::server_t server;
        const std::string joined =
            server.run(std::string("deathmatch 1; maxplayers 8; map ") + level + "; sv_cmd addbot 8; status");
        EXPECT_THAT(joined, HasSubstr("8 active")) << level;
        EXPECT_THAT(joined, Not(HasSubstr("stood where"))) << level;
        EXPECT_EQ(server.quit(), 0);
    }
}

// As a player who connects: once, by the name it plays under.
TEST(SampleGame, AJoiningBotIsAnnouncedOnceByItsName)
{
    test::server_t server;
    const std::string joined = server.run("deathmatch 1; map arena; sv_cmd addbot 2; status");
    EXPECT_THAT(joined, HasSubstr("\nAsh enters the hollow\nClient botclient connected\nBracken enters the hollow\n"));
    EXPECT_THAT(joined, Not(HasSubstr("changed name")));
    EXPECT_EQ(server.quit(), 0);
}

TEST(SampleGame, TheBotAliasesPassOnTheirCount)
{
    test::server_t server;
    server.run(std::string(HURRY) + "deathmatch 1; map arena; addbot 3");
    EXPECT_THAT(server.run("status"), HasSubstr("3 active"));
    EXPECT_THAT(server.run("removebot 2; status"), HasSubstr("1 active"));
    EXPECT_THAT(server.run("addbot; status"), HasSubstr("2 active"));
    EXPECT_EQ(server.quit(), 0);
}

// Each one more who plays along starts at the free spot nearest the start: the first at it, the next across the
// yard, then in the hall. None starts at the far end of the level, among monsters that nobody has met yet.
TEST(SampleGame, PlayersTogetherSetOutFromTheStart)
{
    test::server_t server;
    const std::string spawned = server.run("coop 1; maxplayers 4; map start; sv_cmd addbot 3; prvm_edictget server 1 "
                                           "origin; prvm_edictget server 2 origin; prvm_edictget server 3 origin");
    EXPECT_THAT(spawned, HasSubstr("-520 -40 25\n-480 256 25\n560 -190 57\n"));
    EXPECT_EQ(server.quit(), 0);
}

// Waypoints on either side of a pillar, in rows whose lines clear its edge by less than half a body. A bot that tested
// the way with a line would set out along a row, and be held against the pillar on the way.
TEST(SampleGame, ABotIsNotLedAgainstAPillarWhoseEdgeItsLineOfSightClears)
{
    const base_with_level_t base("pillar", R"(
room -512 -256 0  512 256 192  stone bottom=flags
box -28 -28 0  28 28 192  trim
entity info_player_start -360 40 24 angle=0
entity info_waypoint -360 40 24
entity info_waypoint -200 40 24
entity info_waypoint -360 -40 24
entity info_waypoint -200 -40 24
entity info_waypoint 200 40 24
entity info_waypoint 360 40 24
entity info_waypoint 200 -40 24
entity info_waypoint 360 -40 24
)");
    test::server_t server(base.options());
    server.run(std::string(HURRY) + "coop 1; map pillar; sv_cmd addbot");
    int samples = 0, held = 0;
    for (motion_t at; at.time < 60; samples++) {
        at = MotionOf(server, 1);
        // Its box touches the pillar's, and it moves at less than a fifth of its running speed.
        held += std::fabs(at.x) < 45 && std::fabs(at.y) < 45 && at.speed < 60;
    }
    EXPECT_GT(samples, 100);
    EXPECT_LT(held * 100, samples) << held << " of " << samples << " samples";
    EXPECT_EQ(server.quit(), 0);
    ExpectNoComplaints(server.output());
}

// The mortar lies in the cistern, two rooms and a flight of stairs away from where players together set out.
TEST(SampleGame, BotsTogetherFindTheMortarWithinTwoMinutes)
{
    constexpr int IT_MORTAR = 32;
    test::server_t server;
    server.run(std::string(HURRY) + "coop 1; map start; sv_cmd addbot 4");
    int found_by = 0;
    for (double time = 0; !found_by && time < 120;) {
        std::sscanf(server.run("prvm_global server time").c_str(), "time: %lf", &time);
        for (int bot = 1; bot <= 4 && !found_by; bot++) {
            const std::string bits = server.run("prvm_edictget server " + std::to_string(bot) + " itembits");
            found_by = (std::atoi(bits.c_str()) & IT_MORTAR) ? bot : 0;
        }
    }
    EXPECT_NE(found_by, 0);
    EXPECT_EQ(server.quit(), 0);
    ExpectNoComplaints(server.output());
}

// The breastplate lies in an alcove off the cistern, under water, and in sight only from the water before it.
TEST(SampleGame, BotsTogetherTakeTheBreastplateFromTheFloodedAlcoveWithinFourMinutes)
{
    test::server_t server;
    server.run(std::string(HURRY) + "coop 1; map start");
    std::string breastplate;
    for (int number = 9; breastplate.empty() && number < 200; number++) {
        const std::string entity = std::to_string(number);
        const std::string printed =
            server.run("prvm_edictget server " + entity + " classname; prvm_edictget server " + entity + " origin");
        float x = 0;
        if (std::sscanf(printed.c_str(), "item_armor %f", &x) == 1 && x > 1168)
            breastplate = entity;
    }
    ASSERT_FALSE(breastplate.empty());
    server.run("sv_cmd addbot 4");
    double time = 0;
    for (int solid = 1; solid && time < 240;) {
        const std::string printed =
            server.run("prvm_global server time; prvm_edictget server " + breastplate + " solid");
        std::sscanf(printed.c_str(), "time: %lf %d", &time, &solid);
    }
    EXPECT_LT(time, 240);
    EXPECT_EQ(server.quit(), 0);
    EXPECT_THAT(server.output(), Not(HasSubstr("stayed under")));
    ExpectNoComplaints(server.output());
}

// The fourth of players together arrives in the forge, from which the teleporter leads back to the hall.
TEST(SampleGame, ABotThatArrivesInTheForgeFindsTheWayOut)
{
    test::server_t server;
    server.run(std::string(HURRY) + "coop 1; map start; sv_cmd addbot 4");
    const auto in_forge = [](const motion_t& at) { return at.x < 296 && at.y < -800; };
    motion_t at = MotionOf(server, 4);
    ASSERT_TRUE(in_forge(at)) << at.x << " " << at.y;
    while (in_forge(at) && at.time < 40)
        at = MotionOf(server, 4);
    EXPECT_FALSE(in_forge(at)) << "still at " << at.x << " " << at.y << " after " << at.time << " s";
    EXPECT_EQ(server.quit(), 0);
    ExpectNoComplaints(server.output());
}

// A ledge whose only way up is a lift, and a waypoint on the lift where it rests, from which the one below is in
// walking sight. A bot that went on from that waypoint while the lift rose would walk off it, and never come up.
TEST(SampleGame, ABotRidesALiftToTheTopAndGoesOnFromThere)
{
    const base_with_level_t base("lift", R"(
room -512 -160 0  512 160 448  stone bottom=flags
box -512 -160 0  0 160 224  stone top=flags
model func_lift height=220
    box 2 -62 0  126 62 224  iron
end
entity info_player_start 400 0 24 angle=180
entity info_waypoint 300 0 24
entity info_waypoint 64 0 28
entity info_waypoint -200 0 248
)");
    test::server_t server(base.options());
    server.run(std::string(HURRY) + "coop 1; map lift; sv_cmd addbot");
    motion_t at = MotionOf(server, 1);
    while (at.x > -40 && at.time < 30)
        at = MotionOf(server, 1);
    EXPECT_LT(at.x, -40) << "still at " << at.x << " " << at.y << " after " << at.time << " s";
    EXPECT_EQ(server.quit(), 0);
    ExpectNoComplaints(server.output());
}

// A pool sunk in the floor, its water a little below the edge, with a breastplate on its bottom. A bot that only walks
// and floats comes no nearer to it than the surface; one that swims dives for it, and climbs out over the edge.
TEST(SampleGame, ABotDivesForAnItemAtTheBottomOfAPoolAndClimbsOut)
{
    const base_with_level_t base("pool", R"(
room -512 -192 0  512 192 256  stone bottom=flags
room -128 -128 -160  128 128 0  stone
box -128 -128 -160  128 128 -12  *water scale=1 size=128
entity info_player_start -400 0 24 angle=0
entity item_armor 0 0 -158
entity info_waypoint -300 160 24
entity info_waypoint 300 160 24
entity info_waypoint 300 -160 24
entity info_waypoint -300 -160 24
)");
    test::server_t server(base.options());
    server.run(std::string(HURRY) + "coop 1; map pool; sv_cmd addbot");
    double time = 0, taken_at = 0, z = 0;
    for (float armour = 0; (!taken_at || z < 20) && time < 60;) {
        const std::string printed =
            server.run("prvm_global server time; prvm_edictget server 1 armorpoints; prvm_edictget server 1 origin");
        std::sscanf(printed.c_str(), "time: %lf %f %*f %*f %lf", &time, &armour, &z);
        if (armour > 0 && !taken_at)
            taken_at = time;
    }
    EXPECT_GT(taken_at, 0) << "the breastplate is still in the pool after " << time << " s";
    EXPECT_GE(z, 20) << "still in the water after " << time << " s";
    EXPECT_EQ(server.quit(), 0);
    EXPECT_THAT(server.output(), Not(HasSubstr("stayed under")));
    ExpectNoComplaints(server.output());
}

// A pit of lava or slime sunk in the floor, with draughts beside it and waypoints on either side of it. The box that a
// bot tests its way with finds the way over the pit clear; a bot that went by that alone would walk into it.
TEST(SampleGame, ABotKeepsOutOfAPitOfLavaOrSlimeThatItsWayCrosses)
{
    for (const char* liquid : {"*lava", "*slime"}) {
        const base_with_level_t base("pit", std::string(R"(
room -512 -192 0  512 192 256  stone bottom=flags
room -128 -128 -160  128 128 0  stone
entity info_player_start -400 0 24 angle=0
entity item_health 0 160 24
entity item_health 0 -160 24
entity info_waypoint -300 0 24
entity info_waypoint 300 0 24
entity info_waypoint -300 160 24
entity info_waypoint 300 -160 24
box -128 -128 -160  128 128 -12 )") + liquid);
        test::server_t server(base.options());
        server.run(std::string(HURRY) + "coop 1; map pit; sv_cmd addbot");
        for (double time = 0; time < 90;)
            std::sscanf(server.run("prvm_global server time").c_str(), "time: %lf", &time);
        EXPECT_EQ(server.quit(), 0);
        EXPECT_THAT(server.output(), Not(HasSubstr("went where nothing lives"))) << liquid;
        ExpectNoComplaints(server.output());
    }
}

// A bot shut in on a lift that goes straight back down, so that it rides up and down for good. The lift's clock has run
// for ten minutes; past 512 seconds the float rounds each tick up, the clock comes to the end of a ride early, and the
// lift is then a quarter unit short of the top. A rider left inside the deck is freed by its next walk move, which says
// so to a developer.
TEST(SampleGame, ALiftLongInUseSetsItsRiderDownOnTopOfItsDeck)
{
    const base_with_level_t base("shaft", R"(
room -64 -64 0  64 64 448  stone bottom=flags
model func_lift height=220 wait=0.01
    box -62 -62 0  62 62 224  iron
end
entity info_player_start 0 0 32 angle=0
)");
    test::server_t server(base.options());
    server.run(std::string(HURRY) + "coop 1; developer 1; map shaft");
    ASSERT_THAT(server.run("prvm_edictget server 9 classname"), HasSubstr("func_lift"));
    server.run("prvm_edictset server 9 localtime 600; sv_cmd addbot");

    int rides = 0;
    bool is_down = false;
    for (double time = 0, z = 0; rides < 4 && time < 60;) {
        const std::string printed = server.run("prvm_global server time; prvm_edictget server 1 origin");
        std::sscanf(printed.c_str(), "time: %lf %*f %*f %lf", &time, &z);
        rides += is_down && z > 200;
        is_down = z < 60 || (is_down && z <= 200);
    }
    EXPECT_EQ(rides, 4);
    EXPECT_EQ(server.quit(), 0);
    const std::string& output = server.output();
    int freed = 0;
    for (size_t at = output.find("Unstuck player"); at != std::string::npos; at = output.find("Unstuck player", at + 1))
        freed++;
    EXPECT_EQ(freed, 0) << "riders freed from the deck";
    ExpectNoComplaints(output);
}

// The skill is the level's, from its start to its end: a husk's claw is as strong as the skill it began with, whatever
// the setting is changed to while it is played. A bot held still and unarmed beside the husk shows one blow.
TEST(SampleGame, AHuskClawsAtTheSkillThatTheLevelBeganWith)
{
    const base_with_level_t base("claw", R"(
room -256 -256 0  256 256 256  stone bottom=flags
entity info_player_start 0 0 24 angle=0
entity monster_husk 70 0 24 angle=180
)");
    const struct {
        const char *before, *during;
        int blow; // 14 at skill 1, with a share of 0.4 of that more or less for each step, rounded up
    } cases[] = {
        {"1", "3", 14},
        {"3", "0", 26},
    };
    for (const auto& c : cases) {
        test::server_t server(base.options());
        server.run(std::string("coop 1; skill ") + c.before + "; map claw; sv_cmd addbot; prvm_edictset server 1 " +
                   "itembits 0; prvm_edictset server 1 movetype 0; skill " + c.during);
        int hitpoints = 100;
        EXPECT_TRUE(test::KeepTrying([&] {
            std::sscanf(server.run("prvm_edictget server 1 hitpoints").c_str(), "%d", &hitpoints);
            return hitpoints < 100;
        }));
        EXPECT_EQ(100 - hitpoints, c.blow) << "skill " << c.before << " at the start, then " << c.during;
        EXPECT_EQ(server.quit(), 0);
        ExpectNoComplaints(server.output());
    }
}

// A hint about the key is for a player who still needs it: not once the key is found, nor in a deathmatch, which has no
// key and whose doors open to anyone. The player walks into the hint after he has had time to take the key where he
// starts, and stays there while it would be told several times over.
TEST(SampleGame, AHintAboutTheKeyFallsSilentForOneWhoNeedsNoKey)
{
    const struct {
        const char* rules;
        const char* key_at;
        bool told;
    } cases[] = {
        {"coop 0; deathmatch 0", "-160 0 24", true},
        {"coop 0; deathmatch 0", "0 0 24", false},
        {"coop 1", "0 0 24", false},
        {"deathmatch 1", "-160 0 24", false},
    };
    for (const auto& c : cases) {
        const base_with_level_t base("hint", std::string(R"(
room -256 -256 0  256 256 256  stone bottom=flags
entity info_player_start 0 0 24 angle=0
entity info_player_deathmatch 0 0 24 angle=0
model trigger_multiple wait=0.1 spawnflags=8 message="The key lies elsewhere"
    box 128 -64 0  192 64 128  trigger
end
entity item_key )") + c.key_at + "\n");
        test::server_t server(base.options());
        server.run(std::string(c.rules) + "; map hint");
        test::remote_peer_t ann(server);
        ASSERT_TRUE(ann.join("Ann"));
        const double joined = MotionOf(server, 1).time;
        EXPECT_TRUE(test::KeepTrying([&] { return MotionOf(server, 1).time > joined + 0.5; }));
        const std::string had = server.run("prvm_edictget server 1 itembits");
        server.run("prvm_edictset server 1 origin \"160 0 24.03125\"");
        EXPECT_TRUE(test::KeepTrying([&] { return MotionOf(server, 1).time > joined + 1.5; }));
        ann.command("say done");
        const std::string seen = ann.wait_for("\1Ann: done\n");
        EXPECT_EQ(seen.find("The key lies elsewhere") != std::string::npos, c.told) << c.rules << ", " << had;
        EXPECT_EQ(server.quit(), 0);
        ExpectNoComplaints(server.output());
    }
}

// The key is the level's once it is found: one who joins the game later has it too, or he could not open the door if
// the finder left before it was opened.
TEST(SampleGame, WhoJoinsAfterTheKeyIsFoundHasIt)
{
    const base_with_level_t base("latecomer", R"(
room -256 -256 0  256 256 256  stone bottom=flags
entity info_player_start 0 0 24 angle=0
entity info_player_deathmatch 160 0 24 angle=0
entity item_key 0 0 24
)");
    constexpr int IT_KEY = 131072;
    const auto has_key = [&](test::server_t& server, int entity) {
        int bits = 0;
        const std::string printed = server.run("prvm_edictget server " + std::to_string(entity) + " itembits");
        std::sscanf(printed.c_str() + printed.find_first_of("0123456789"), "%d", &bits);
        return (bits & IT_KEY) != 0;
    };
    test::server_t server(base.options());
    server.run("coop 1; map latecomer; sv_cmd addbot");
    EXPECT_TRUE(test::KeepTrying([&] { return has_key(server, 1); }));
    server.run("sv_cmd addbot");
    EXPECT_TRUE(has_key(server, 2));
    EXPECT_EQ(server.quit(), 0);
    ExpectNoComplaints(server.output());
}

// The controls offer a key for the next weapon and one for the previous; with the lance and the mortar, each of them
// takes up the other weapon.
TEST(SampleGame, TheNextAndThePreviousWeaponAreTheOtherOne)
{
    const base_with_level_t base("armoury", R"(
room -256 -256 0  256 256 256  stone bottom=flags
entity info_player_start 0 0 24 angle=0
)");
    constexpr int IT_LANCE = 1, IT_MORTAR = 32;
    const struct {
        int impulse, before, after;
    } cases[] = {
        {10, IT_LANCE, IT_MORTAR},
        {12, IT_LANCE, IT_MORTAR},
        {12, IT_MORTAR, IT_LANCE},
    };
    test::server_t server(base.options());
    server.run("map armoury");
    test::remote_peer_t ann(server);
    ASSERT_TRUE(ann.join("Ann"));
    const auto weapon = [&] {
        int bits = 0;
        const std::string printed = server.run("prvm_edictget server 1 activeweapon");
        std::sscanf(printed.c_str() + printed.find_first_of("0123456789"), "%d", &bits);
        return bits;
    };
    for (const auto& c : cases) {
        server.run("prvm_edictset server 1 itembits " + std::to_string(IT_LANCE | IT_MORTAR) +
                   "; prvm_edictset server 1 activeweapon " + std::to_string(c.before) +
                   "; prvm_edictset server 1 impulse " + std::to_string(c.impulse));
        EXPECT_TRUE(test::KeepTrying([&] { return weapon() == c.after; })) << "impulse " << c.impulse;
    }
    EXPECT_EQ(server.quit(), 0);
    ExpectNoComplaints(server.output());
}

// A rocket still on its way when its thrower leaves is nobody's: it names no one, and neither its victim nor one who
// takes the thrower's place meanwhile gains or loses a frag by it. The thrower, a player who sends no moves, has his
// view and his button set for him; the victim, a bot unarmed and all but dead, stays put across the room, where the
// rocket takes more than a second to arrive.
TEST(SampleGame, ARocketWhoseThrowerHasLeftNamesNobodyAndMovesNoFrag)
{
    const base_with_level_t base("range", R"(
room -640 -256 0  640 256 256  stone bottom=flags
entity info_player_deathmatch -560 0 24 angle=0
entity info_player_deathmatch 560 0 24 angle=180
)");
    constexpr int IT_MORTAR = 32;
    const auto number = [](test::server_t& server, int entity, std::string_view field) {
        double value = -1000;
        const std::string printed =
            server.run("prvm_edictget server " + std::to_string(entity) + " " + std::string(field));
        std::sscanf(printed.c_str() + printed.find_first_of("-0123456789"), "%lf", &value);
        return value;
    };
    const struct {
        const char *meanwhile, *what;
    } cases[] = {
        {"", "the slot left free"},
        {"sv_cmd addbot; prvm_edictset server 1 itembits 0", "another in the slot"},
    };
    for (const auto& c : cases) {
        test::server_t server(base.options());
        server.run("deathmatch 1; map range");
        test::remote_peer_t ann(server);
        ASSERT_TRUE(ann.join("Ann")) << c.what;
        server.run("sv_cmd addbot; prvm_edictset server 2 ride_time 1e6; prvm_edictset server 2 itembits 0; "
                   "prvm_edictset server 2 hitpoints 1");
        const int yaw = number(server, 1, "origin") < 0 ? 0 : 180;
        server.run("prvm_edictset server 1 itembits " + std::to_string(IT_MORTAR) + "; prvm_edictset server 1 " +
                   "activeweapon " + std::to_string(IT_MORTAR) + "; prvm_edictset server 1 rocketcount 1; " +
                   "prvm_edictset server 1 lookangles \"0 " + std::to_string(yaw) + " 0\"; " +
                   "prvm_edictset server 1 attackbutton 1");
        ASSERT_TRUE(test::KeepTrying([&] { return number(server, 1, "rocketcount") == 0; })) << c.what;
        const double fired = MotionOf(server, 1).time;
        ann.leave();
        ASSERT_TRUE(server.wait_for("Ann leaves the hollow\n")) << c.what;
        // One who arrives where the rocket still is would be struck by it.
        ASSERT_TRUE(test::KeepTrying([&] { return MotionOf(server, 0).time > fired + 0.3; })) << c.what;
        server.run(c.meanwhile);
        ASSERT_TRUE(server.wait_for("Bracken was kindled by")) << c.what;
        EXPECT_THAT(server.output(), HasSubstr("Bracken was kindled by a parting shot\n")) << c.what;
        EXPECT_EQ(number(server, 2, "fragcount"), 0) << c.what;
        EXPECT_EQ(number(server, 1, "fragcount"), 0) << c.what;
        EXPECT_EQ(server.quit(), 0);
        ExpectNoComplaints(server.output());
    }
}

TEST(SampleGame, BotsHuntMonstersTogetherOnBothLevels)
{
    test::server_t server;
    server.run(std::string(HURRY) + "coop 1; map start; sv_cmd addbot 4");
    EXPECT_TRUE(MonstersDie(server));
    server.run("changelevel arena");
    EXPECT_TRUE(MonstersDie(server));
    EXPECT_EQ(server.quit(), 0);
    ExpectNoComplaints(server.output());
}

} // namespace
