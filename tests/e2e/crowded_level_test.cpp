// A level of the modder's own, crowded with brush models, static entities, ambient sounds and light styles, on a
// dedicated server, and players who join it: one that joins late holds what one that joined first holds.
#include "compiler/compile.h"
#include "core/text/string.h"
#include "mapbuilder/mapbuilder.h"
#include "support/client.h"

#include <gmock/gmock.h>

#include <sstream>

// The address sanitizer, which the program is built with when the tests are.
#if defined(__SANITIZE_ADDRESS__)
#define WITH_ADDRESS_SANITIZER
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define WITH_ADDRESS_SANITIZER
#endif
#endif

namespace {

// Each run loads the level's hundreds of models in three programs and has each player download the map, some minute on
// this machine's own build: far past a test's time under the address sanitizer, where the client download logic they
// reach is covered by its own tests.
#ifdef WITH_ADDRESS_SANITIZER
constexpr bool TOO_SLOW_HERE = true;
#else
constexpr bool TOO_SLOW_HERE = false;
#endif

using testing::HasSubstr;

constexpr int BRUSH_MODELS = 300;

// Each player downloads the level's map, of some 280 KB: at the default rate of 20,000 bytes a second that took 14 s
// of every join.
test::client_options_t Player()
{
    test::client_options_t options;
    options.arguments = {"+rate", "1000000"};
    return options;
}

// The sample's program, with a spawn function of the level's own: static entities that use the brush models past the
// first 255, ambient sounds, every light style, networked entities with every field far from its default, and, once
// the level runs, a model and a sound that it precaches late.
constexpr std::string_view CROWD = R"(
    include "server/progs.zc";

    fn LatePrecache()
    {
        precache_sound("ambience/wind2.wav");
        var e = spawn();
        setmodel(e, precache_model("progs/flame.mdl"));
        setorigin(e, [-100, 100, 40]);
        dprint("late precache done\n");
    }

    fn crowd()
    {
        for var i = 0; i < 600; i++ {
            var e = spawn();
            setmodel(e, sprintf("*%d", 1 + i % 300));
            setorigin(e, [-200 + (i % 30) * 13, -200 + floor(i / 30) * 13, 8]);
            e.angles = [10, i % 360, 5];
            e.frame = i % 7;
            e.skinnumber = i % 3;
            makestatic(e);
        }
        for var i = 0; i < 100; i++ {
            ambientsound([-150 + i * 3, -100, 50], "ambience/fire.wav", 0.5, 3);
        }
        for var s = 0; s < 64; s++ {
            lightstyle(s, "abcdefghijklmnopqrstuvwxyz");
        }
        for var i = 0; i < 40; i++ {
            var e = spawn();
            setmodel(e, sprintf("*%d", 260 + i));
            setorigin(e, [100, -150 + i * 7, 90]);
            e.angles = [33, 200, 71];
            e.frame = 3;
            e.skinnumber = 2;
            e.alpha = 0.25;
            e.scale = 3.5;
            e.colormod = [2, 0.5, 0.25];
        }
        self.think = LatePrecache;
        self.nextthink = time + 2;
    }
)";

std::string CrowdMap()
{
    std::ostringstream map;
    map << "room -256 -256 0  256 256 192  wall\n";
    map << "entity info_player_start -220 220 24 angle=0\n";
    map << "entity info_player_deathmatch -220 220 24 angle=0\n";
    map << "entity crowd 0 0 64\n";
    for (int i = 0; i < BRUSH_MODELS; i++) {
        const int x = -240 + (i % 20) * 24, y = -240 + (i / 20) * 24;
        map << "model func_wall\n";
        map << "    box " << x << " " << y << " 150  " << x + 4 << " " << y + 4 << " 154  wall\n";
        map << "end\n";
    }
    return map.str();
}

// A user directory whose game is the sample's but for its program and the crowded map.
void WriteCrowdedGame(const test::temp_dir_t& userdir)
{
    const zorvac::result_t compiled =
        zorvac::Compile({{"crowd.zc", std::string(CROWD)}}, {test::SourcePath("sample/scripts")});
    ASSERT_TRUE(compiled.ok()) << compiled.ErrorText();
    userdir.write_bytes("ky1/progs.dat", compiled.program);
    userdir.write_bytes("ky1/maps/crowd.bsp", tools::BuildZ1BSP(CrowdMap()).bsp);
}

// The lines of a listing, in the order printed.
std::vector<std::string> Lines(const std::string& printed)
{
    std::vector<std::string> lines;
    std::istringstream in(printed);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The precaches, the static sounds (among the channels of soundinfo) and the entities but the players' own bodies,
// which stand apart.
void ExpectTheSameLevel(test::client_t& one, test::client_t& other)
{
    for (const char* listing : {"cl_modelindexlist", "cl_soundindexlist", "soundinfo"})
        EXPECT_EQ(Lines(one.run(listing)), Lines(other.run(listing))) << listing;
    const auto world = [](test::client_t& client) {
        std::vector<std::string> lines = Lines(client.run("entities"));
        std::erase_if(lines,
                      [](const std::string& line) { return line.starts_with("  1:") || line.starts_with("  2:"); });
        return lines;
    };
    EXPECT_EQ(world(one), world(other));
}

// A player who joins once the level has run a while, and its late precache is made, in `protocol`.
void JoinLate(const char* protocol)
{
    SCOPED_TRACE(protocol);
    const test::temp_dir_t server_dir;
    ASSERT_NO_FATAL_FAILURE(WriteCrowdedGame(server_dir));
    test::server_t server({.arguments = {"+developer", "1", "+sv_protocolname", protocol}, .userdir = &server_dir});
    const std::string started = server.run("maxplayers 4\nnet_connectfloodblockingtimeout 0\nmap crowd");
    ASSERT_THAT(started, testing::Not(HasSubstr("Host_Error"))) << started;

    test::client_t first(Player());
    ASSERT_TRUE(first.play("connect " + server.address())) << first.output();
    ASSERT_TRUE(server.wait_for("late precache done")) << server.output();
    first.wait_frames(20);

    test::client_t late(Player());
    ASSERT_TRUE(late.play("connect " + server.address())) << late.output();
    late.wait_frames(20);
    first.wait_frames(5);

    ExpectTheSameLevel(late, first);
    // The older protocols have no message for a model added while the level runs.
    if (std::string_view(protocol) == "KV7") {
        EXPECT_THAT(first.run("entities"), HasSubstr("progs/flame.mdl"));
    }

    EXPECT_EQ(late.quit(), 0);
    EXPECT_EQ(first.quit(), 0);
    EXPECT_EQ(server.quit(), 0);
}

TEST(CrowdedLevel, APlayerWhoJoinsLateHoldsWhatTheFirstHolds)
{
    if (TOO_SLOW_HERE)
        GTEST_SKIP();
    for (const char* protocol : {"KV7", "ZORVA", "MORVENABJP"})
        JoinLate(protocol);
}

// The level starts again while a player is at each step of his sign-on: he comes into the new level holding what a
// player who joins it afresh holds, and no static entity or sound of the first is left over or counted twice. He lacks
// the map, and fetches it from the server: at the first step his request for it may be answered only in the new level,
// after which he asks for it again.
TEST(CrowdedLevel, ALevelChangeDuringTheSignOnLeavesNothingOfTheFirst)
{
    if (TOO_SLOW_HERE)
        GTEST_SKIP();
    const test::temp_dir_t server_dir;
    ASSERT_NO_FATAL_FAILURE(WriteCrowdedGame(server_dir));
    for (const int stage : {1, 2, 3}) {
        SCOPED_TRACE(stage);
        test::server_t server({.arguments = {"+developer", "1"}, .userdir = &server_dir});
        server.run("maxplayers 4\nnet_connectfloodblockingtimeout 0\nnet_connecttimeout " +
                   std::to_string(test::DEFAULT_TIMEOUT) + "\nmap crowd");
        test::client_t changed(Player());
        changed.run("cl_maxfps 1\nconnect " + server.address());
        ASSERT_TRUE(changed.wait_for("CL_SignonReply: " + std::to_string(stage) + "\n")) << changed.output();
        server.run("changelevel crowd");
        ASSERT_TRUE(changed.wait_for("Serverinfo packet received")) << changed.output();
        changed.run("cl_maxfps 60");
        ASSERT_TRUE(changed.wait_for("CL_SignonReply: 4\n")) << changed.output();
        ASSERT_TRUE(server.wait_for("late precache done")) << server.output();
        changed.wait_frames(20);

        test::client_t fresh(Player());
        ASSERT_TRUE(fresh.play("connect " + server.address())) << fresh.output();
        fresh.wait_frames(20);
        changed.wait_frames(5);
        ExpectTheSameLevel(changed, fresh);
        EXPECT_THAT(changed.output(), testing::Not(HasSubstr("Host_Error")));

        EXPECT_EQ(fresh.quit(), 0);
        EXPECT_EQ(changed.quit(), 0);
        EXPECT_EQ(server.quit(), 0);
    }
}

} // namespace
