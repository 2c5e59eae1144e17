// What a player's own commands may change about him on the server, and how often.
#include "client/connection.h"
#include "core/cmd.h"
#include "core/scope.h"
#include "host/commands/commands.h"
#include "net/protocol/opcodes.h"
#include "server/server.h"
#include "server_support/level.h"
#include "support/console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <span>

namespace {

// The functions of the program beyond those that every level has.
constexpr const char* PROGRAM = R"(
    fn ClientConnect() {}
    fn PutClientInServer() {}
)";

class PlayerCommands : public test::level_test_t {
protected:
    void SetUp() override
    {
        static const bool started = (Host_InitSignonCommands(), Host_InitPlayerCommands(), Host_InitCheatCommands(),
                                     Host_InitStatusCommands(), true);
        ASSERT_TRUE(started);
        ASSERT_NO_FATAL_FAILURE(start(PROGRAM, 2));
        scope.emplace();
        Connect();
    }

    // As the server reads it from the player's packet.
    static void FromPlayer(std::string_view line)
    {
        const scoped_value_t sender(host_client, &client());
        test::Printed([&] { Cmd_ExecuteString(line, src_client); });
    }
};

// Signing on lets the name change again once, but a step of the sign-on sent again does not: each change goes to every
// other player, and a player who sent prespawn between any two would flood their connections with them until they
// overflowed.
TEST_F(PlayerCommands, ANameChangesOnlyOnceInItsIntervalHoweverOftenTheSignonIsRepeated)
{
    const scoped_value_t now(host_realtime, 100.0);
    FromPlayer("name Ann");
    const struct {
        const char *step, *wanted, *name_after;
    } cases[] = {
        {"prespawn", "Bob", "Bob"}, // the level's first lets the name change again
        {"prespawn", "Cy", "Bob"},
        {"spawn", "Dee", "Dee"}, // as does its first spawn
        {"spawn", "Eve", "Dee"},
    };
    for (const auto& c : cases) {
        FromPlayer(c.step);
        FromPlayer(COM_Format("name %s", c.wanted));
        EXPECT_STREQ(client().name.c_str(), c.name_after) << c.step << " " << c.wanted;
    }
    host_realtime += 5;
    FromPlayer("name Fay");
    EXPECT_STREQ(client().name.c_str(), "Fay");
}

// A name longer than its 63 bytes goes to every player cut between whole characters, as a chat line does: a first
// byte without the rest of its character would reach them as a broken one.
TEST_F(PlayerCommands, ALongNameIsCutBetweenWholeCharacters)
{
    const scoped_value_t now(host_realtime, 100.0);
    const struct {
        const char* utf8_enable;
        std::string wanted, name;
    } cases[] = {
        {"1", std::string(62, 'a') + "\xC3\xAB", std::string(62, 'a')},
        {"1", std::string(61, 'a') + "\xC3\xAB!", std::string(61, 'a') + "\xC3\xAB"},
        {"0", std::string(62, 'a') + "\xC3\xAB", std::string(62, 'a') + "\xC3"},
    };
    for (const auto& c : cases) {
        test::Console(std::string("utf8_enable ") + c.utf8_enable);
        host_realtime += 5;
        FromPlayer("name " + c.wanted);
        EXPECT_EQ(std::string(client().name.view()), c.name) << c.utf8_enable;
    }
    test::Console("utf8_enable 0");
}

// The pause reaches the players in the game when it is given; one who joins while it lasts hears of it as he spawns. A
// loaded game's pause, which ends without a word once the players have rejoined, is not told.
TEST_F(PlayerCommands, APlayerWhoJoinsWhileTheGameIsPausedIsTold)
{
    const struct {
        bool paused, loadgame, told;
    } cases[] = {{false, false, false}, {true, false, true}, {true, true, false}};
    for (const auto& c : cases) {
        const scoped_value_t paused(sv.paused, c.paused);
        const scoped_value_t loadgame(sv.loadgame, c.loadgame);
        client().spawn_received = client().spawned = false;
        client().prespawn_answered = true;
        SZ_Clear(client().connection->message);
        FromPlayer("spawn");
        const std::span<const uint8_t> sent = client().connection->message.bytes();
        ASSERT_GE(sent.size(), 4u);
        const std::array<uint8_t, 4> pause_then_stage{svc_setpause, 1, svc_signonnum, 3};
        EXPECT_EQ(std::equal(pause_then_stage.begin(), pause_then_stage.end(), sent.end() - 4), c.told)
            << c.paused << c.loadgame;
        EXPECT_EQ(sent[sent.size() - 2], svc_signonnum);
    }
}

// What the client sends for a setting is what the server takes: spaces, a semicolon, a comment's slashes, quotes and
// backslashes are the player's.
TEST_F(PlayerCommands, ALookArrivesAsThePlayerSetIt)
{
    for (const char* value : {"models/a b.zym", " red //blue;x ", R"("a\b")", R"(c:\\d\)"}) {
        FromPlayer(CL_PlayerSettingCommand("playermodel", value));
        FromPlayer(CL_PlayerSettingCommand("playerskin", value));
        EXPECT_STREQ(client().playermodel.c_str(), value);
        EXPECT_STREQ(client().playerskin.c_str(), value);
    }
}

// give writes the fields at the engine's word positions, which the sample's program names hitpoints, shellcount and so
// on; it answers nothing when it is allowed. Cheats are taken as they stood when the level began.
TEST_F(PlayerCommands, GiveSetsTheFieldsThatTheStatusShows)
{
    const sv_edict_t player = client().edict();
    const auto latched = [](const char* cheats) {
        Cvar_Set("sv_cheats", cheats);
        Host_LatchCheats();
    };
    latched("1");
    const struct {
        const char* line;
        float expected;
        std::function<float()> read;
    } cases[] = {
        {"give h 50", 50, [&] { return player.hitpoints(); }},
        {"give health 7", 7, [&] { return player.hitpoints(); }},
        {"give s 12", 12, [&] { return player.shellcount(); }},
        {"give n 13", 13, [&] { return player.nailcount(); }},
        {"give r 14", 14, [&] { return player.rocketcount(); }},
        {"give c 15", 15, [&] { return player.cellcount(); }},
        {"give 2", 1, [&] { return player.itembits(); }},
        {"give 5", 1 + 8, [&] { return player.itembits(); }},
        {"give x 99", 1 + 8, [&] { return player.itembits(); }},
    };
    for (const auto& c : cases) {
        FromPlayer(c.line);
        EXPECT_EQ(c.read(), c.expected) << c.line;
    }
    latched("0");
    FromPlayer("give h 99");
    EXPECT_EQ(player.hitpoints(), 7);
}

// The name column is as wide as the name is seen, whatever its colours and characters of several bytes, and a long
// name is cut between whole characters and codes.
TEST_F(PlayerCommands, StatusLinesUpNamesAsTheyAreSeen)
{
    const struct {
        const char *utf8_enable, *name, *column;
    } cases[] = {
        {"0", "Ann", "Ann             "},
        {"0", "^1Ann^7", "^1Ann^7             "},
        {"1", "Zo\xC3\xAB", "Zo\xC3\xAB             "},
        {"1", "abcdefghijklmno\xC3\xAB!", "abcdefghijklmno\xC3\xAB"},
        {"0", "abcdefghijklmn^x123op", "abcdefghijklmn^x123op"},
    };
    for (const auto& c : cases) {
        test::Console(std::string("utf8_enable ") + c.utf8_enable);
        client().name = player_name_t(c.name);
        const std::string printed = test::Printed([] { Cmd_ExecuteString("status", src_command); });
        // The columns that follow begin at the same place on every row.
        EXPECT_NE(printed.find(std::string("\n#1   ") + c.column + "    0   0:00:"), std::string::npos)
            << c.name << "\n"
            << printed;
    }
    test::Console("utf8_enable 0");
}

// A program may give a player a name of more than one line. His pause is told on one line, lest the rest of his name
// pass for a line of its own.
TEST_F(PlayerCommands, APauseIsToldOnOneLine)
{
    client().name = player_name_t("Eve\nBob");
    SZ_Clear(client().connection->message);
    FromPlayer("pause");
    FromPlayer("pause");
    const std::span<const uint8_t> sent = client().connection->message.bytes();
    const std::string text(sent.begin(), sent.end());
    EXPECT_NE(text.find("Eve Bob paused the game\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Eve Bob unpaused the game\n"), std::string::npos) << text;
    EXPECT_FALSE(sv.paused);
}

// The program that takes colour changes over is called for each of them, which is a line of the log and the terminal: a
// player may send them in any number, and the lines that he causes come only so fast.
class TeamChanges : public test::level_test_t {
protected:
    void SetUp() override
    {
        static const bool started = (Host_InitPlayerCommands(), true);
        ASSERT_TRUE(started);
        ASSERT_NO_FATAL_FAILURE(
            start("fn ClientConnect() {} fn PutClientInServer() {} fn SV_ChangeTeam(c: float) {}", 1));
        scope.emplace();
        Connect();
    }
};

TEST_F(TeamChanges, FillTheConsoleOnlySoFast)
{
    const scoped_value_t now(host_realtime, 100.0);
    const std::string printed = test::Printed([] {
        const scoped_value_t sender(host_client, &client());
        for (int i = 0; i < 100; i++)
            Cmd_ExecuteString("color 1 2", src_client);
    });
    const size_t lines = test::CountOf(printed, "Calling SV_ChangeTeam");
    EXPECT_GT(lines, 0u);
    EXPECT_LE(lines, 10u);
}

} // namespace
