// Chat on a server: what each player is sent for the lines that players and the server's console type.
#include "core/cmd.h"
#include "core/host_state.h"
#include "core/scope.h"
#include "host/commands/commands.h"
#include "net/protocol/opcodes.h"
#include "net/transport/connection.h"
#include "server/server.h"
#include "server_support/level.h"
#include "support/console.h"

#include <gtest/gtest.h>

#include <array>

namespace {

class Chat : public test::level_test_t {
protected:
    static constexpr std::array NAMES = {"Ann", "Bob", "Cy Dee"};

    void SetUp() override
    {
        static const bool started = (Host_InitChatCommands(), true);
        ASSERT_TRUE(started);
        ASSERT_NO_FATAL_FAILURE(start("", 4));
        const sv_vm_scope_t in_program;
        for (size_t i = 0; i < NAMES.size(); i++) {
            sv_client_t& player = Connect(i);
            player.name = player_name_t(NAMES[i]);
            player.spawned = true;
        }
    }

    // Runs a line that the first player sent, as the server reads it from his packet, and gives what each player was
    // sent for it, one string a player, the texts of its prints joined.
    static std::array<std::string, 3> FromPlayer(std::string_view line)
    {
        return Received([&] {
            const sv_vm_scope_t scope;
            const scoped_value_t sender(host_client, &sv_static.clients[0]);
            Cmd_ExecuteString(line, src_client);
        });
    }

    template <typename Run>
    static std::array<std::string, 3> Received(Run run)
    {
        for (size_t i = 0; i < NAMES.size(); i++)
            SZ_Clear(sv_static.clients[i].connection->message);
        run();
        std::array<std::string, 3> received;
        for (size_t i = 0; i < NAMES.size(); i++) {
            msg_reader_t in = MSG_BeginReading(sv_static.clients[i].connection->message.bytes());
            while (!in.at_end()) {
                EXPECT_EQ(MSG_ReadByte(in), svc_print);
                received[i] += MSG_ReadString(in);
            }
        }
        return received;
    }
};

// The recipient is a number counted from 1, a name of any case, or a name in quotes with the spaces it holds. A
// recipient who is nobody, and a name past 127 characters, answer the sender alone; so does a message without its end
// quote, which is still sent.
TEST_F(Chat, TellReachesTheOnePlayerNamedOrNumbered)
{
    const std::string from_ann = "\x01"
                                 "Ann tells you: ";
    const std::string invalid = "Host_Tell: invalid player name/ID\n";
    const struct {
        std::string line;
        std::array<std::string, 3> received; // by Ann, Bob and Cy Dee
    } cases[] = {
        {"tell Bob hi there", {"", from_ann + "hi there\n", ""}},
        {"tell bOB hi", {"", from_ann + "hi\n", ""}},
        {"tell #2 hello", {"", from_ann + "hello\n", ""}},
        {"tell # 3 hello", {"", "", from_ann + "hello\n"}},
        {R"(tell "Cy Dee" "in quotes")", {"", "", from_ann + "in quotes\n"}},
        {R"(tell "Cy Dee" "unclosed)", {"Host_Tell: missing end quote\n", "", from_ann + "unclosed\n"}},
        {R"(tell "Cy Dee no message)", {invalid, "", ""}},
        {"tell #", {invalid, "", ""}},
        {"tell #4 nobody there", {invalid, "", ""}},
        {"tell #0 the world", {invalid, "", ""}},
        {"tell Dee hi", {invalid, "", ""}},
        {"tell " + std::string(128, 'x') + " hi", {"Host_Tell: too long player name/ID\n", "", ""}},
        {"tell Bob", {"", "", ""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FromPlayer(c.line), c.received) << c.line;
}

// A message loses its quotes and its line ends; to a team it goes only where the teams are played, and there to the
// speaker's team alone. What the server's console says goes to everyone under the administrator's name.
TEST_F(Chat, SayReachesEveryoneOrTheSpeakersTeam)
{
    const std::string line = "\x01"
                             "Ann: all of you\n";
    EXPECT_EQ(FromPlayer("say all of you"), (std::array<std::string, 3>{line, line, line}));
    EXPECT_EQ(FromPlayer("say \"all of you\"\r\n"), (std::array<std::string, 3>{line, line, line}));
    EXPECT_EQ(FromPlayer("say_team all of you"), (std::array<std::string, 3>{line, line, line}));

    test::Console("teamplay 1");
    {
        const sv_vm_scope_t scope;
        for (const int i : {0, 2})
            sv_static.clients[i].edict().teamnumber() = 5;
        sv_static.clients[1].edict().teamnumber() = 6;
    }
    const std::string team_line = "\x01"
                                  "(Ann): ours\n";
    EXPECT_EQ(FromPlayer("say_team ours"), (std::array<std::string, 3>{team_line, "", team_line}));
    test::Console("teamplay 0");

    test::Console("sv_adminnick Keeper");
    const scoped_value_t dedicated(host_dedicated, true);
    std::string printed;
    const auto received =
        Received([&] { printed = test::Printed([] { Cmd_ExecuteString("say hello", src_command); }); });
    const std::string admin_line = "\x01"
                                   "<Keeper> hello\n";
    EXPECT_EQ(received, (std::array<std::string, 3>{admin_line, admin_line, admin_line}));
    EXPECT_EQ(printed, "<Keeper> hello\n");
    test::Console("sv_adminnick \"\"");
}

// A program may give a player a name of more than one line. What he says still reaches the others on one line, lest the
// rest of his name pass for a line of its own.
TEST_F(Chat, ANameOfMoreThanOneLineSpeaksOnOne)
{
    sv_static.clients[0].name = player_name_t("Ann\r\nBob");
    const std::string line = "\x01"
                             "Ann  Bob: hi\n";
    EXPECT_EQ(FromPlayer("say hi"), (std::array<std::string, 3>{line, line, line}));
    EXPECT_EQ(FromPlayer("tell #2 hi")[1], "\x01"
                                           "Ann  Bob tells you: hi\n");
    sv_static.clients[0].name = player_name_t(NAMES[0]);
}

// A line is cut to its 1024 bytes between characters: half of one would reach every player as a broken character.
TEST_F(Chat, ALongLineIsCutBetweenCharacters)
{
    const std::string start = "\x01"
                              "Ann: ";
    const std::string before_cut(1022 - start.size() - 1, 'a');
    test::Console("utf8_enable 1");
    const std::string received = FromPlayer("say " + before_cut + "\xC3\xA9 and more")[1];
    test::Console("utf8_enable 0");
    EXPECT_EQ(received, start + before_cut + "\n");
    // Without UTF-8 each byte is a character of its own.
    EXPECT_EQ(FromPlayer("say " + before_cut + "\xC3\xA9 and more")[1], start + before_cut + "\xC3\n");
}

} // namespace
