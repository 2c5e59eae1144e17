// A player's client is outside input to the server: what it sends may be anything that fits the wire. The server
// keeps its world, its other players and itself whole.
#include "core/numeric.h"
#include "core/system.h"
#include "net/protocol/opcodes.h"
#include "net/protocol/version.h"
#include "remote_peer.h"

#include <gmock/gmock.h>

#include <limits>
#include <vector>

namespace {

using testing::HasSubstr;
using testing::Not;

constexpr float NOT_A_NUMBER = std::numeric_limits<float>::quiet_NaN();
constexpr float INFINITE = std::numeric_limits<float>::infinity();
constexpr float HUGE_VALUE = std::numeric_limits<float>::max();

// A move as the wire has room for it, with no client's care for what makes sense.
struct raw_move_t {
    uint32_t sequence = 0;
    float time = 0;
    float angles[3] = {}; // in degrees where the protocol sends floats; the raw integers otherwise
    int16_t speeds[3] = {};
    uint32_t buttons = 0;
    uint8_t impulse = 0;
    int16_t cursor[2] = {};
    float cursor_start[3] = {}, cursor_impact[3] = {};
    uint16_t cursor_entity = 0;
};

std::vector<uint8_t> Encode(const raw_move_t& move, protocolversion_t protocol)
{
    const bool float_angles = Protocol_IsKV(protocol, 2, 3);
    const bool byte_angles = Protocol_IsZorvaFamily(protocol);
    const bool cursor = !byte_angles && !float_angles && !Protocol_IsKV(protocol, 1, 5);
    fixed_buffer_t<64> out;
    MSG_WriteByte(out, clc_move);
    if (protocol == PROTOCOL_KV7)
        MSG_WriteLong(out, static_cast<int>(move.sequence));
    MSG_WriteFloat(out, move.time);
    for (const float angle : move.angles) {
        if (float_angles)
            MSG_WriteFloat(out, angle);
        else if (byte_angles)
            MSG_WriteByte(out, SaturateToInt<int8_t>(angle));
        else
            MSG_WriteShort(out, SaturateToInt<int16_t>(angle));
    }
    for (const int16_t speed : move.speeds)
        MSG_WriteShort(out, speed);
    (cursor ? MSG_WriteLong : MSG_WriteByte)(out, static_cast<int>(move.buttons));
    MSG_WriteByte(out, move.impulse);
    if (cursor) {
        MSG_WriteShort(out, move.cursor[0]);
        MSG_WriteShort(out, move.cursor[1]);
        for (const float value : move.cursor_start)
            MSG_WriteFloat(out, value);
        for (const float value : move.cursor_impact)
            MSG_WriteFloat(out, value);
        MSG_WriteShort(out, move.cursor_entity);
    }
    return {out.bytes().begin(), out.bytes().end()};
}

class HostileClient : public testing::Test {
protected:
    test::server_t server{{.arguments = {"+net_connectfloodblockingtimeout", "0", "+sv_cheats", "1", "+map", "start"}}};
};

// Every float of a move may be no number, infinite or the largest there is, and every integer may be at its limits, in
// each protocol the server speaks. What the player's entity takes from them stays a number, for the program and for
// what the other players are sent, and the player goes on playing.
TEST_F(HostileClient, MovesOfEveryKindLeaveTheWorldInNumbers)
{
    const char* protocols[] = {"KV7",   "KV6",     "KV5",          "KV4",        "KV3",         "KV2",        "KV1",
                               "ZORVA", "ZORVAKV", "MORVENAMOVIE", "MORVENABJP", "MORVENABJP2", "MORVENABJP3"};
    const float bad_floats[] = {NOT_A_NUMBER, INFINITE, -INFINITE, 1e30f, -1e30f, HUGE_VALUE, -HUGE_VALUE};

    std::vector<std::string> not_numbers;
    test::remote_peer_t mallory(server), watcher(server);
    mallory.join("Mallory");
    watcher.join("Watcher");
    for (const char* name : protocols) {
        const protocolversion_t protocol = Protocol_EnumForName(name);
        server.run(COM_Format("sv_protocolname %s\nchangelevel start", name));
        mallory.sign_on("Mallory");
        watcher.sign_on("Watcher");
        uint32_t sequence = 1000;
        for (const float bad : bad_floats) {
            std::vector<uint8_t> packet;
            const raw_move_t moves[] = {
                {.sequence = sequence++, .time = bad, .speeds = {32767, -32768, 32767}},
                {.sequence = sequence++,
                 .time = 5,
                 .angles = {bad, bad, bad},
                 .speeds = {-32768, 32767, -32768},
                 .buttons = 0xFFFFFFFF,
                 .impulse = 255},
                {.sequence = sequence++,
                 .time = -bad,
                 .angles = {32767, -32768, 127},
                 .cursor = {-32768, 32767},
                 .cursor_start = {bad, bad, bad},
                 .cursor_impact = {-bad, bad, -bad},
                 .cursor_entity = 65535},
            };
            for (const raw_move_t& move : moves) {
                const std::vector<uint8_t> bytes = Encode(move, protocol);
                packet.insert(packet.end(), bytes.begin(), bytes.end());
            }
            mallory.send_unreliable(packet);
        }
        // The last move claims a time at either end of the floats, which the ping is measured by.
        for (const float time : {HUGE_VALUE, -HUGE_VALUE}) {
            const int16_t side = time > 0 ? 123 : -123;
            mallory.send_unreliable(
                Encode({.time = time, .angles = {HUGE_VALUE, -HUGE_VALUE, 0}, .speeds = {0, side, 0}}, protocol));
            ASSERT_TRUE(server.run_until("prvm_edictget server 1 movement", COM_Format("0 %d 0", side))) << name;
            for (const char* field : {"origin", "velocity", "angles", "lookangles", "ping", "cursor_trace_start",
                                      "cursor_trace_endpos", "cursor_screen", "viewkick", "idealpitch"}) {
                const std::string value = server.run(COM_Format("wait\nprvm_edictget server 1 %s", field));
                if (value.find_first_of("0123456789") == std::string::npos || Contains(value, "nan") ||
                    Contains(value, "inf"))
                    not_numbers.push_back(COM_Format("%s %s %s", name, field, value.c_str()));
            }
        }
        mallory.command("say still here");
        watcher.wait_for("Mallory: still here");
    }
    EXPECT_THAT(not_numbers, testing::IsEmpty());
    EXPECT_THAT(server.output(), Not(HasSubstr("runtime error")));
    EXPECT_EQ(server.quit(), 0);
}

// Words and quotes in any order, numbers that are none or too large, and texts longer than anything a client types:
// each command is refused or does what it says, and the player and the others play on. A client's text is never
// expanded as the console's would be, or it could read the server's settings.
TEST_F(HostileClient, OddCommandsCostNothing)
{
    server.run("rcon_password secret");
    test::remote_peer_t mallory(server), watcher(server);
    mallory.join("Mallory");
    watcher.join("Watcher");
    const std::string long_text(5000, 'x');
    const std::string commands[] = {
        "color 1e30 -1e30",
        "color nan inf",
        "color -2147483648 99999999999",
        "color \"\"",
        "rate -1",
        "rate 0",
        "rate 1e30",
        "playermodel " + long_text,
        "playerskin \"a\\\"b",
        "setinfo name Eve",
        "fullinfo \\name\\Eve",
        "topcolor 5",
        "say \"unterminated",
        "say " + long_text,
        "say_team \"\"",
        "say %s%n%s%n",
        "tell # 999 x",
        "tell # -1 x",
        "tell # 1e30 x",
        "tell #",
        "tell \"\" x",
        "tell \"Watcher",
        "status 2",
        "pings",
        "kill",
        "kill",
        "give h 1e30",
        "give s nan",
        "noclip",
        "noclip",
        "\"say\" quoted",
        "say a;quit",
        "\"\"",
        "   ",
        "download \"\"",
        "download " + long_text,
        "prespawn",
        "spawn",
        "begin",
        "sentcvar " + long_text,
        "say $rcon_password",
    };
    for (const std::string& command : commands)
        mallory.command(command);
    mallory.command("say still here");
    const std::string seen = watcher.wait_for("Mallory: still here");
    EXPECT_THAT(seen, HasSubstr("Mallory: $rcon_password"));
    EXPECT_THAT(seen, Not(HasSubstr("secret")));
    EXPECT_THAT(server.run("status"), HasSubstr("players:  2 active"));
    EXPECT_THAT(server.output(), Not(HasSubstr("runtime error")));
    EXPECT_EQ(server.quit(), 0);
}

// Far more colour changes than the other players' connections could carry an announcement of each: they learn the
// colours the player ends with, and keep their places.
TEST_F(HostileClient, AFloodOfColorChangesCostsTheOthersNothing)
{
    test::remote_peer_t mallory(server), watcher(server);
    mallory.join("Mallory");
    watcher.join("Watcher");
    for (int top = 2; top < 8; top++) {
        fixed_buffer_t<60000> flood;
        for (int i = 0; flood.room() > 32; i++) {
            MSG_WriteByte(flood, clc_stringcmd);
            MSG_WriteString(flood, i % 2 ? "color 0 1" : "color 1 0");
        }
        mallory.send_unreliable(flood.bytes());
        // The server runs only so many of a player's commands at once, and the player earns more back as time passes:
        // the last change is sent until it has been made.
        fixed_buffer_t<32> last;
        MSG_WriteByte(last, clc_stringcmd);
        MSG_WriteString(last, COM_Format("color %d 0", top));
        bool arrived = false;
        for (int tries = 0; tries < 100 && !arrived; tries++) {
            mallory.send_unreliable(last.bytes());
            arrived = server.run("prvm_edictget server 1 clientcolors") == COM_Format("%d\n", top << 4);
        }
        ASSERT_TRUE(arrived) << top;
    }
    watcher.wait_for(std::string{svc_updatecolors, 0, 7 << 4});
    EXPECT_THAT(server.run("status"), HasSubstr("players:  2 active"));
}

// Each command in a packet is run at once, and some cost the server a report to write: thousands of them in one
// packet would take the tick from every other player.
TEST_F(HostileClient, APacketOfThousandsOfCommandsRunsAThousand)
{
    test::remote_peer_t mallory(server), watcher(server);
    mallory.join("Mallory");
    watcher.join("Watcher");
    fixed_buffer_t<60000> flood;
    int sent = 0;
    for (; flood.room() > 16; sent++) {
        MSG_WriteByte(flood, clc_stringcmd);
        MSG_WriteString(flood, "status");
    }
    mallory.send_unreliable(flood.bytes());

    // The next command that runs, once the player has earned one back, tells how many were not run.
    fixed_buffer_t<16> next;
    MSG_WriteByte(next, clc_stringcmd);
    MSG_WriteString(next, "say done");
    std::optional<std::string> ignored;
    for (int tries = 0; tries < 1000 && !ignored; tries++) {
        mallory.send_unreliable(next.bytes());
        ignored = server.process.wait_for("commands from Mallory were ignored", 0.01);
    }
    ASSERT_TRUE(ignored);
    const int count = std::stoi(ignored->substr(ignored->rfind('\n', ignored->size() - 2) + 1));
    EXPECT_GT(count, sent - 1100);
    EXPECT_LT(count, sent - 900);
    EXPECT_THAT(server.run("status"), HasSubstr("players:  2 active"));
}

} // namespace

// Each name change is a line on every player's screen and the server's console. A player who connects again from his
// port signs on again on the same level, and that sign-on must not let him change his name again before his time: he
// could do that as often as a round trip allows.
TEST_F(HostileClient, ConnectingAgainLetsANameChangeNoSooner)
{
    test::remote_peer_t mallory(server), watcher(server);
    mallory.join("Mallory");
    watcher.join("Watcher");
    const double started = Sys_DoubleTime();
    for (int round = 1; round <= 3; round++) {
        mallory.crash();
        ASSERT_TRUE(mallory.join(COM_Format("Joined%d", round)));
        mallory.command(COM_Format("name Renamed%d", round));
        mallory.command("ping");
        mallory.wait_for("Client ping times");
    }
    const double elapsed = Sys_DoubleTime() - started;
    size_t changes = 0;
    for (size_t at = server.output().find("changed name to"); at != std::string::npos;
         at = server.output().find("changed name to", at + 1))
        changes++;
    EXPECT_LE(changes, 1 + static_cast<size_t>(elapsed / 5)) << server.output();
}
