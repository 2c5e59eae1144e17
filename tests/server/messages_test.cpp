// What the server makes of a client's packet: its string commands, its moves, and what ends the client.
#include "core/cmd.h"
#include "core/console.h"
#include "core/scope.h"
#include "net/protocol/move_command.h"
#include "net/protocol/opcodes.h"
#include "server/physics/physics.h"
#include "server/receive/messages.h"
#include "server/receive/moves.h"
#include "server/server.h"
#include "server_support/level.h"
#include "support/console.h"

#include <gmock/gmock.h>

namespace {

// The functions of the program beyond those that every level has.
constexpr const char* PROGRAM = R"(
    fn PlayerPreThink() {}
    fn PlayerPostThink() {}
    fn SV_ParseClientCommand(line: string) { print(sprintf("program %s|", line)); }
)";

void PrintEngineCommand()
{
    Con_Printf("engine %s %s|", Cmd_Argv(0).c_str(), Cmd_Args().c_str());
}

void DropSender()
{
    SV_DropClient(*host_client);
}

class ClientMessages : public test::level_test_t {
protected:
    void SetUp() override
    {
        // The sign-on's own steps, which the program may not take over, and one that it may.
        static const bool registered = (Cmd_AddCommand_WithClientCommand("prespawn", nullptr, PrintEngineCommand, ""),
                                        Cmd_AddCommand_WithClientCommand("spawn", nullptr, PrintEngineCommand, ""),
                                        Cmd_AddCommand_WithClientCommand("begin", nullptr, PrintEngineCommand, ""),
                                        Cmd_AddCommand_WithClientCommand("wave", nullptr, PrintEngineCommand, ""),
                                        Cmd_AddCommand_WithClientCommand("leave", nullptr, DropSender, ""), true);
        ASSERT_TRUE(registered);
        ASSERT_NO_FATAL_FAILURE(start(PROGRAM, 1));
        scope.emplace();
        Connect().spawned = true;
    }

    // What reading the packet printed.
    static std::string Read(const sz_buffer_t& packet)
    {
        msg_reader_t in = MSG_BeginReading(packet.bytes());
        return test::Printed([&] { SV_ReadClientMessage(client(), in); });
    }
};

// A line may end in returns and line feeds, which are cut off; anything after them would be a second command, and the
// whole is refused. The sign-on's steps go to the engine, whatever their case, and all else to the program.
TEST_F(ClientMessages, StringCommandsAreCutAtTheirEndAndGoToTheProgramUnlessTheySignOn)
{
    const struct {
        std::string_view sent;
        const char* printed;
    } cases[] = {
        {"wave hello", "program wave hello|"},
        {"wave hello\n", "program wave hello|"},
        {"wave hello\r\n\n\r", "program wave hello|"},
        {"wave\nwave again", "Received invalid stringcmd from unconnected\n"},
        {"wave\r \n", "Received invalid stringcmd from unconnected\n"},
        {"PRESPAWN 1", "engine PRESPAWN 1|"},
        {"spawn", "engine spawn |"},
        {"Begin\n", "engine Begin |"},
        {"prespaw", "program prespaw|"},
    };
    const auto command = [](std::string_view line) {
        fixed_buffer_t<64> packet;
        MSG_WriteByte(packet, clc_stringcmd);
        MSG_WriteString(packet, line);
        return Read(packet);
    };
    command("wave"); // the first line for the program makes room for its texts, and says so
    for (const auto& c : cases) {
        EXPECT_EQ(command(c.sent), c.printed) << c.sent;
        ASSERT_TRUE(client().connection) << c.sent;
    }
}

// A packet runs no more than a thousand commands at once, but the sign-on's steps are never held back: a game that
// signs on while its bindings flood the server still gets in.
TEST_F(ClientMessages, AFloodOfCommandsHoldsBackAllButTheSignOn)
{
    fixed_buffer_t<NET_MAXMESSAGE> packet;
    const auto command = [&](const char* line) {
        MSG_WriteByte(packet, clc_stringcmd);
        MSG_WriteString(packet, line);
    };
    for (int i = 0; i < 1001; i++)
        command("wave");
    command("spawn");
    command("wave last");
    const std::string printed = Read(packet);
    size_t waves = 0;
    for (size_t at = 0; (at = printed.find("program wave|", at)) != std::string::npos; at++)
        waves++;
    EXPECT_EQ(waves, 1000u);
    EXPECT_THAT(printed, testing::HasSubstr("engine spawn |"));
    EXPECT_THAT(printed, testing::Not(testing::HasSubstr("program wave last|")));
}

// The moves of one packet after the first 128 are left out: only those before count toward the next tick.
TEST_F(ClientMessages, APacketGivesNoMoreThan128Moves)
{
    for (const int impulse_in : {128, 129}) {
        client().cmd = {};
        fixed_buffer_t<NET_MAXMESSAGE> packet;
        for (int move = 1; move <= 200; move++) {
            move_command_t command;
            command.impulse = move == impulse_in ? 7 : 0;
            command.time = sv.time;
            Protocol_WriteMove(packet, command, sv.protocol);
        }
        Read(packet);
        EXPECT_EQ(client().cmd.impulse, impulse_in <= 128 ? 7 : 0) << impulse_in;
    }
}

// A client that moves itself has each move run at once, over the time since its last: a time that it claims is held
// within the second before the server's, never runs back, and a move with no time left to run is counted lost, as is
// each sequence number that was skipped. A move without a sequence is left to the tick, and begins the count again.
TEST_F(ClientMessages, AClientsOwnMovesRunOnlyOverTheTimeThatHasPassed)
{
    const scoped_value_t server_time(sv.time, 10.0);
    client().edict().movetype() = MOVETYPE_WALK;
    client().cmd = {};
    client().tick_moved_until = 0;
    client().clmovement_inputtimeout = 0;
    const struct {
        uint32_t sequence;
        double claimed, server_time; // the move's time, and the server's as it comes
        double ran_until;
        uint32_t run_sequence;
        size_t lost;
    } cases[] = {
        {1, 8, 10, 9, 1, 0},            // two seconds behind: held to one
        {2, 15, 10, 10, 2, 0},          // ahead of the server
        {3, 9.5, 10, 10, 2, 1},         // before the time it has run to: no time to run, and lost
        {7, 10.05, 10.05, 10.05, 7, 4}, // 4 to 6 skipped
        {0, 10.05, 10.05, 10.05, 0, 0}, // left to the tick, and the count begins again
    };
    for (const auto& c : cases) {
        sv.time = c.server_time;
        move_command_t move;
        move.sequence = c.sequence;
        move.predicted = true;
        move.time = c.claimed;
        fixed_buffer_t<NET_MAXMESSAGE> packet;
        Protocol_WriteMove(packet, move, sv.protocol);
        Read(packet);
        EXPECT_NEAR(client().cmd.time, c.ran_until, 1e-6) << c.sequence; // sent as a float
        EXPECT_EQ(client().movesequence, c.run_sequence) << c.sequence;
        EXPECT_EQ(client().movement_log.lost.count(), c.lost) << c.sequence;
    }
}

// A client that turns its prediction on, after the tick has moved it by moves without a sequence, has its own moves run
// from where the tick left it on the clock of its moves, which lags the server's by its ping. Counted from the server's
// clock, they were thrown away for as long as the ping, and the player stood still while the client showed him
// walking. Nor does a move left to the tick take that clock back, or a client could claim the same time over again.
TEST_F(ClientMessages, MovesThatTurnPredictionOnRunFromWhereTheTickLeftThePlayer)
{
    const scoped_value_t server_time(sv.time, 10.0);
    const scoped_value_t tick_length(sv.frametime, 0.02);
    client().edict().movetype() = MOVETYPE_WALK;
    client().cmd = {};
    client().tick_moved_until = 0;
    client().clmovement_inputtimeout = 0;
    const auto send = [](uint32_t sequence, double claimed) {
        fixed_buffer_t<NET_MAXMESSAGE> packet;
        Protocol_WriteMove(packet, {.time = claimed, .sequence = sequence, .predicted = sequence != 0}, sv.protocol);
        Read(packet);
    };
    // A fifth of a second behind the server, as the tick moves him; the second claims a time long past.
    send(0, 9.8);
    send(0, 5);
    SV_Physics();
    // Each runs the whole of its time.
    const struct {
        uint32_t sequence;
        double claimed;
    } cases[] = {{1, 9.84}, {2, 9.86}, {3, 9.88}};
    for (const auto& c : cases) {
        send(c.sequence, c.claimed);
        EXPECT_EQ(client().movesequence, c.sequence);
        EXPECT_NEAR(client().cmd.time, c.claimed, 1e-5) << c.sequence;
    }
    EXPECT_EQ(client().movement_log.lost.count(), 0u);

    // The tick takes over from where his last move left him.
    send(0, 5);
    SV_Physics();
    EXPECT_NEAR(client().tick_moved_until, 9.88 + 0.02, 1e-5);
}

// A move that has run, or was passed over, comes again in a copy of a packet, in one that came late, or in one that
// a client forged. Run again, it would take the server's count of moves back, and the client would replay moves that
// have run, or it would hand the player his old input, and stop the tick moving him by his last. The last move of a
// packet still counts when it is later by the client's clock, as from a client whose numbers began again.
TEST_F(ClientMessages, AMoveThatHasRunOrWasPassedOverNeverRunsAgain)
{
    client().edict().movetype() = MOVETYPE_WALK;
    const scoped_value_t server_time(sv.time, sv.time);
    struct sent_t {
        uint32_t sequence;
        double claimed;
    };
    const struct {
        const char* what;
        std::vector<sent_t> moves;
        double server_time;
        float input_timeout; // left of the client's moves driving him; the tick moves him once it runs out
        double tick_moved_until;
        uint32_t run_sequence;
        double ran_until;
    } cases[] = {
        {"a copy, while the tick moves him", {{5, 10}}, 10.5, 0, 10.49, 5, 10},
        {"a late one, while the tick moves him", {{3, 9.9}}, 12, 0, 11.99, 5, 10},
        {"a late one, before the tick moves him", {{3, 9.9}}, 12, 0.1f, 10, 5, 10},
        {"late ones behind a new one", {{6, 10.01}, {4, 9.95}}, 10.01, 0.1f, 10, 6, 10.01},
        {"numbers that began again", {{2, 10.05}}, 10.05, 0.1f, 10, 2, 10.05},
    };
    for (const auto& c : cases) {
        move_command_t& run = client().cmd;
        run = {.time = 10, .sequence = 5, .receive_time = 10, .client_time = 10};
        client().movesequence = 5;
        client().tick_moved_until = c.tick_moved_until;
        client().clmovement_inputtimeout = c.input_timeout;
        client().movement_log = {};
        sv.time = c.server_time;
        fixed_buffer_t<NET_MAXMESSAGE> packet;
        for (const sent_t& sent : c.moves)
            Protocol_WriteMove(packet, {.time = sent.claimed, .sequence = sent.sequence, .predicted = true},
                               sv.protocol);
        Read(packet);
        EXPECT_EQ(client().movesequence, c.run_sequence) << c.what;
        EXPECT_EQ(run.sequence, c.run_sequence) << c.what;
        EXPECT_NEAR(run.time, c.ran_until, 1e-6) << c.what;
        if (c.run_sequence == 5) {
            EXPECT_EQ(client().clmovement_inputtimeout, c.input_timeout) << c.what;
        }
    }
}

// A client points its cursor at any number it likes: one that names no entity in use reaches the program as the world.
TEST_F(ClientMessages, ACursorOnNoEntityInUsePointsAtTheWorld)
{
    prvm_edict_t& freed = PRVM_ED_Alloc();
    const int free_number = freed.number;
    PRVM_ED_Free(freed);
    const struct {
        int sent, seen;
    } cases[] = {{1, 1}, {free_number, 0}, {prog->num_edicts, 0}, {65535, 0}};
    for (const auto& c : cases) {
        fixed_buffer_t<NET_MAXMESSAGE> packet;
        move_command_t command;
        command.time = sv.time;
        command.cursor_entitynumber = c.sent;
        Protocol_WriteMove(packet, command, sv.protocol);
        Read(packet);
        SV_CopyMoveToEntity(client());
        EXPECT_EQ(client().edict().cursor_trace_ent().number, c.seen) << c.sent;
    }
}

// What follows a command that ended the client is read no further: it would run as a player who has left.
TEST_F(ClientMessages, NothingIsReadAfterACommandThatDropsTheClient)
{
    const scoped_value_t engine_only(prog->func.SV_ParseClientCommand, prvm_func_t{});
    fixed_buffer_t<64> packet;
    for (const char* line : {"leave", "wave again"}) {
        MSG_WriteByte(packet, clc_stringcmd);
        MSG_WriteString(packet, line);
    }
    EXPECT_THAT(Read(packet), testing::Not(testing::HasSubstr("wave again")));
    EXPECT_FALSE(client().connection);
}

// An opcode that no client sends, and a message cut short, end that client.
TEST_F(ClientMessages, AnUnknownOrShortMessageDropsTheClient)
{
    const struct {
        std::vector<uint8_t> packet;
        const char* printed;
    } cases[] = {
        {{clc_nop, 99}, "SV_ReadClientMessage: unknown command char 99\n"},
        {{clc_ackframe, 1, 0}, "SV_ReadClientMessage: badread at"},
        {{clc_move, 0}, "SV_ReadClientMessage: badread at"},
    };
    for (const auto& c : cases) {
        if (!client().connection) {
            SV_ConnectClient(client(), NetConn_Open(net_side_t::server, {}, {}));
            client().spawned = true;
        }
        fixed_buffer_t<64> packet;
        SZ_Write(packet, c.packet);
        EXPECT_NE(Read(packet).find(c.printed), std::string::npos) << c.printed;
        EXPECT_FALSE(client().connection) << c.printed;
    }
}

} // namespace
