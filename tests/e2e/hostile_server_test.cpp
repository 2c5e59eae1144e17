// A player's client on a server that means it harm: whatever the server sends, the player's machine stays the player's,
// and the game answers, draws and lets them leave.
#include "hostile_server.h"

#include "core/system.h"
#include "net/protocol/limits.h"
#include "net/protocol/opcodes.h"
#include "net/protocol/version.h"
#include "net/transport/connection.h"
#include "support/client.h"

#include <gmock/gmock.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <unistd.h>

using testing::HasSubstr;

namespace {

constexpr protocolversion_t PROTOCOL = PROTOCOL_KV7;
constexpr const char* LOG_NAME = "hostile.log";

// How long each attack lasts; longer with GRIMHOLLOW_HOSTILE_SECONDS.
double AttackSeconds()
{
    const char* seconds = std::getenv("GRIMHOLLOW_HOSTILE_SECONDS");
    return seconds ? std::atof(seconds) : 2;
}

// Of the process: CPU seconds, and resident and peak memory in KiB.
struct usage_t {
    double cpu = 0;
    long rss = 0, peak = 0;
};

usage_t Usage(int pid)
{
    usage_t usage;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    unsigned long ticks = 0;
    for (int number = 3; fields >> field && number <= 15; number++)
        if (number == 14 || number == 15)
            ticks += std::stoul(field);
    usage.cpu = static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK));
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    while (std::getline(status, line)) {
        if (line.starts_with("VmRSS:"))
            usage.rss = std::stol(line.substr(6));
        else if (line.starts_with("VmHWM:"))
            usage.peak = std::stol(line.substr(6));
    }
    return usage;
}

double Seconds(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Fills what room is left with copies of what `write` writes, leaving `spare` bytes.
void Fill(sz_buffer_t& out, int spare, const std::function<void(sz_buffer_t&)>& write)
{
    while (out.room() > spare)
        write(out);
}

void Vector(sz_buffer_t& out, vec3_t v)
{
    MSG_WriteVector(out, v, PROTOCOL);
}

vec3_t Somewhere(std::mt19937& random)
{
    return {static_cast<float>(random() % 1000) - 500, static_cast<float>(random() % 1000) - 500,
            static_cast<float>(random() % 200)};
}

struct attack_t {
    const char* name;
    std::function<void(test::hostile_turn_t&)> turn;
};

const std::string LONG_LINE(200, 'x');

const attack_t ATTACKS[] = {
    {"idle", [](test::hostile_turn_t&) {}},
    {"reliable prints",
     [](test::hostile_turn_t& t) {
         Fill(t.reliable, 300, [](sz_buffer_t& out) {
             MSG_WriteByte(out, svc_print);
             MSG_WriteString(out, "hostile " + LONG_LINE + "\n");
         });
     }},
    {"reliable centre prints",
     [](test::hostile_turn_t& t) {
         Fill(t.reliable, 300, [](sz_buffer_t& out) {
             MSG_WriteByte(out, svc_centerprint);
             MSG_WriteString(out, LONG_LINE + "\n" + LONG_LINE);
         });
     }},
    {"stuffed echoes",
     [](test::hostile_turn_t& t) {
         Fill(t.reliable, 300, [](sz_buffer_t& out) {
             MSG_WriteByte(out, svc_stufftext);
             MSG_WriteString(out, "echo stuffed " + LONG_LINE + "\n");
         });
     }},
    {"stuffed new variables",
     [](test::hostile_turn_t& t) {
         Fill(t.reliable, 300, [&](sz_buffer_t& out) {
             MSG_WriteByte(out, svc_stufftext);
             MSG_WriteString(out, "set hostile" + std::to_string(t.random()) + " " + LONG_LINE + "\n");
         });
     }},
    {"stuffed new aliases",
     [](test::hostile_turn_t& t) {
         Fill(t.reliable, 300, [&](sz_buffer_t& out) {
             MSG_WriteByte(out, svc_stufftext);
             MSG_WriteString(out, "alias hostile" + std::to_string(t.random()) + " \"echo " + LONG_LINE + "\"\n");
         });
     }},
    {"sounds",
     [](test::hostile_turn_t& t) {
         Fill(t.unreliable, 300, [&](sz_buffer_t& out) {
             MSG_WriteByte(out, svc_sound);
             MSG_WriteByte(out, 0);
             MSG_WriteShort(out, static_cast<int>((t.random() % 8000) << 3 | (t.random() % 8)));
             MSG_WriteByte(out, 1);
             Vector(out, Somewhere(t.random));
         });
     }},
    {"temporary explosions",
     [](test::hostile_turn_t& t) {
         if (const char* every = std::getenv("GRIMHOLLOW_HOSTILE_EVERY"); every && t.random() % std::atoi(every))
             return;
         Fill(t.unreliable, 300, [&](sz_buffer_t& out) {
             MSG_WriteByte(out, svc_temp_entity);
             MSG_WriteByte(out, TE_EXPLOSION);
             Vector(out, Somewhere(t.random));
         });
     }},
    {"lightstyles",
     [](test::hostile_turn_t& t) {
         Fill(t.reliable, 300, [&](sz_buffer_t& out) {
             MSG_WriteByte(out, svc_lightstyle);
             MSG_WriteByte(out, static_cast<int>(t.random() % 256));
             MSG_WriteString(out, std::string(63, static_cast<char>('a' + t.random() % 26)));
         });
     }},
    {"particles",
     [](test::hostile_turn_t& t) {
         Fill(t.unreliable, 300, [&](sz_buffer_t& out) {
             MSG_WriteByte(out, svc_particle);
             Vector(out, Somewhere(t.random));
             for (int axis = 0; axis < 3; axis++)
                 MSG_WriteByte(out, static_cast<int>(t.random()));
             MSG_WriteByte(out, 255);
             MSG_WriteByte(out, static_cast<int>(t.random()));
         });
     }},
    {"point particles, most each",
     [](test::hostile_turn_t& t) {
         Fill(t.unreliable, 300, [&](sz_buffer_t& out) {
             MSG_WriteByte(out, svc_pointparticles);
             MSG_WriteShort(out, 1 + static_cast<int>(t.random() % 20));
             Vector(out, Somewhere(t.random));
             Vector(out, {0, 0, 100});
             MSG_WriteShort(out, 65535);
         });
     }},
    {"model precaches of new names",
     [](test::hostile_turn_t& t) {
         Fill(t.reliable, 300, [&](sz_buffer_t& out) {
             MSG_WriteByte(out, svc_precache);
             MSG_WriteShort(out, 2 + static_cast<int>(t.random() % 8000));
             MSG_WriteString(out, "progs/" + std::to_string(t.random()) + std::string(100, 'm') + ".mdl");
         });
     }},
    {"sound precaches of new names",
     [](test::hostile_turn_t& t) {
         Fill(t.reliable, 300, [&](sz_buffer_t& out) {
             MSG_WriteByte(out, svc_precache);
             MSG_WriteShort(out, 32768 + 1 + static_cast<int>(t.random() % 4000));
             MSG_WriteString(out, "misc/" + std::to_string(t.random()) + std::string(100, 's') + ".wav");
         });
     }},
    {"most entities each frame",
     [](test::hostile_turn_t& t) {
         static int frame = 1 << 20; // past the frames of the game's own
         MSG_WriteByte(t.unreliable, svc_entities);
         MSG_WriteLong(t.unreliable, ++frame);
         MSG_WriteLong(t.unreliable, 0);
         for (int number = 2; number < 32768 && t.unreliable.room() > 300; number++) {
             MSG_WriteShort(t.unreliable, number);
             MSG_WriteByte(t.unreliable, 0x0B); // full, origin, model
             for (int axis = 0; axis < 3; axis++)
                 MSG_WriteCoord13i(t.unreliable, static_cast<float>(t.random() % 2000) - 1000);
             MSG_WriteByte(t.unreliable, 2);
         }
         MSG_WriteShort(t.unreliable, 0x8000);
     }},
    {"static sounds",
     [](test::hostile_turn_t& t) {
         Fill(t.reliable, 300, [&](sz_buffer_t& out) {
             MSG_WriteByte(out, svc_spawnstaticsound);
             Vector(out, Somewhere(t.random));
             MSG_WriteByte(out, 1);
             MSG_WriteByte(out, 255);
             MSG_WriteByte(out, 1);
         });
     }},
    {"beams of many entities",
     [](test::hostile_turn_t& t) {
         Fill(t.unreliable, 300, [&](sz_buffer_t& out) {
             MSG_WriteByte(out, svc_temp_entity);
             MSG_WriteByte(out, TE_LIGHTNING1);
             MSG_WriteShort(out, 1 + static_cast<int>(t.random() % 32000));
             Vector(out, Somewhere(t.random));
             Vector(out, Somewhere(t.random));
         });
     }},
    {"download of the largest size",
     [](test::hostile_turn_t& t) {
         static int64_t sent = -1;
         if (sent < 0) {
             // Behind what the stream holds, so that it is sure to go.
             MSG_WriteByte(t.connection.message, svc_stufftext);
             MSG_WriteString(t.connection.message, "cl_downloadbegin 1073741824 maps/hostile.bsp\n");
             sent = 0;
         }
         // Until the command has come, blocks are passed over.
         static int turns = 0;
         if (turns++ < 500)
             return;
         static uint8_t block[60000];
         for (int i = 0; i < 4 && sent + int64_t{sizeof block} <= int64_t{1} << 30; i++) {
             MSG_WriteByte(t.unreliable, svc_downloaddata);
             MSG_WriteLong(t.unreliable, static_cast<int>(sent));
             MSG_WriteShort(t.unreliable, sizeof block);
             SZ_Write(t.unreliable, {block, sizeof block});
             t.unreliable.overflowed ? void() : void(sent += sizeof block);
             break;
         }
     }},
    {"download that never ends",
     [](test::hostile_turn_t& t) {
         static bool begun = false;
         if (!std::exchange(begun, true)) {
             MSG_WriteByte(t.connection.message, svc_stufftext);
             MSG_WriteString(t.connection.message, "cl_downloadbegin 1000000 maps/endless.bsp\n");
         }
     }},
    {"fragments that never end",
     [](test::hostile_turn_t& t) {
         uint8_t packet[8 + 1024] = {};
         const uint32_t header = NETHDR_RELIABLE | sizeof packet;
         for (int i = 0; i < 8; i++) {
             COM_PutBigLong(packet, header);
             COM_PutBigLong(packet + 4, t.connection.send_sequence++);
             NetConn_Write(t.connection.socket, packet, t.connection.peer_address);
         }
     }},
    {"server information again and again",
     [](test::hostile_turn_t& t) {
         if (!t.reliable.empty())
             return;
         test::WriteServerInfo(t.reliable, 1, {"progs/player.mdl"});
         MSG_WriteByte(t.reliable, svc_signonnum);
         MSG_WriteByte(t.reliable, 1);
     }},
    {"garbage packets",
     [](test::hostile_turn_t& t) {
         uint8_t packet[1400];
         for (int i = 0; i < 8; i++) {
             const size_t size = t.random() % sizeof packet;
             for (size_t at = 0; at < size; at++)
                 packet[at] = static_cast<uint8_t>(t.random());
             NetConn_Write(t.connection.socket, {packet, size}, t.connection.peer_address);
         }
     }},
};

// Each attack is a test of its own, so that each has the whole of a test's time: a client started under the sanitizers
// on a busy machine takes long enough that all of them one after another did not fit into one.
class HostileServer : public testing::TestWithParam<size_t> {
protected:
    HostileServer() { server.use_models({"progs/player.mdl"}); }

    // The client, on the server's level.
    std::unique_ptr<test::client_t> Join()
    {
        test::client_options_t options;
        options.arguments = {"+log_file", LOG_NAME};
        auto client = std::make_unique<test::client_t>(options);
        client->run("connect " + server.address());
        EXPECT_TRUE(test::KeepTrying([&] { return server.client_began(); }));
        client->wait_frames(5);
        return client;
    }

    long LogSize(const test::client_t& client) const
    {
        std::error_code error;
        const auto size = std::filesystem::file_size(std::filesystem::path(client.userdir / "ky1") / LOG_NAME, error);
        return error ? 0 : static_cast<long>(size);
    }

    test::hostile_server_t server;
};

// What the attack costs, printed; and after it, the client answers, draws and lets the player leave.
TEST_P(HostileServer, EveryAttackLeavesTheClientAnswering)
{
    const attack_t& attack = ATTACKS[GetParam()];
    const double seconds = AttackSeconds();
    const char* only = std::getenv("GRIMHOLLOW_HOSTILE_ONLY");
    const char* skip = std::getenv("GRIMHOLLOW_HOSTILE_SKIP");
    if ((only && !std::string_view(attack.name).starts_with(only)) ||
        (skip && std::string_view(attack.name).starts_with(skip)))
        GTEST_SKIP();
    auto client = Join();
    const int pid = client->process.pid();
    const usage_t before = Usage(pid);
    const long log_before = LogSize(*client);
    // A few frames at a time: under a flood of particles a frame of the software GL driver may take a second.
    constexpr int FRAMES = 5;
    const double idle_frames = Seconds([&] { client->wait_frames(FRAMES); });
    server.attack(attack.turn);
    const double started = Sys_DoubleTime();
    double frames = 0;
    int rounds = 0;
    while (Sys_DoubleTime() < started + seconds) {
        frames += Seconds([&] { client->wait_frames(FRAMES); });
        rounds++;
    }
    const double elapsed = Sys_DoubleTime() - started;
    const usage_t after = Usage(pid);
    const long log_after = LogSize(*client);
    const double answer = Seconds([&] { EXPECT_THAT(client->run("echo still-here"), HasSubstr("still-here")); });
    server.attack({});
    std::printf("%-32s cpu %5.0f%%  rss %6ld -> %6ld KiB (peak %6ld)  %d frames %.2f s (idle %.2f)  log +%ld "
                "bytes/s  answer %.2f s  reliable %u\n",
                attack.name, 100 * (after.cpu - before.cpu) / elapsed, before.rss, after.rss, after.peak, FRAMES,
                rounds ? frames / rounds : 0, idle_frames, static_cast<long>((log_after - log_before) / elapsed),
                answer, server.delivered());
    std::fflush(stdout);
    client->run("disconnect");
    EXPECT_EQ(client->quit(), 0);
}

void Step(sz_buffer_t& out, int stage)
{
    MSG_WriteByte(out, svc_signonnum);
    MSG_WriteByte(out, stage);
}

// The map and then this many of its submodels.
std::vector<std::string> Submodels(int count)
{
    std::vector<std::string> names;
    for (int number = 1; number <= count; number++)
        names.push_back("*" + std::to_string(number));
    return names;
}

struct signon_t {
    const char* name;
    std::function<void(sz_buffer_t&)> write;
    // What the client prints once it has read as far as the point of the case.
    const char* reached;
};

// What a server may send the client in place of an orderly start of its level.
const signon_t SIGNONS[] = {
    {"no player slots",
     [](sz_buffer_t& out) {
         test::WriteServerInfo(out, 0, {});
         Step(out, 1);
     },
     "Bad maxclients (0) from server"},
    {"every player slot",
     [](sz_buffer_t& out) {
         test::WriteServerInfo(out, 255, {});
         MSG_WriteByte(out, svc_updatename);
         MSG_WriteByte(out, 254);
         MSG_WriteString(out, "last");
         MSG_WriteByte(out, svc_updatecolors);
         MSG_WriteByte(out, 255);
         MSG_WriteByte(out, 0x4f);
         Step(out, 1);
     },
     "svc_updatecolors >= cl.maxclients"},
    {"every model slot",
     [](sz_buffer_t& out) {
         test::WriteServerInfo(out, 1, Submodels(MAX_MODELS - 2));
         Step(out, 1);
     },
     "CL_SignonReply: 1"},
    {"a model past the last slot",
     [](sz_buffer_t& out) {
         test::WriteServerInfo(out, 1, Submodels(MAX_MODELS - 1));
         Step(out, 1);
     },
     "Server sent too many model precaches"},
    {"a model name too long",
     [](sz_buffer_t& out) {
         test::WriteServerInfo(out, 1, {"progs/" + std::string(118, 'm') + ".mdl"});
         Step(out, 1);
     },
     "Server sent a precache name of 128 characters"},
    {"an unknown protocol",
     [](sz_buffer_t& out) {
         MSG_WriteByte(out, svc_serverinfo);
         MSG_WriteLong(out, 12345);
         Step(out, 1);
     },
     "unrecognized protocol number (12345)"},
    {"information of the other protocol, out of the game's folders",
     [](sz_buffer_t& out) {
         MSG_WriteByte(out, svc_serverinfo);
         MSG_WriteLong(out, Protocol_NumberForEnum(PROTOCOL_ZW));
         MSG_WriteLong(out, 1);
         MSG_WriteString(out, "../..");
     },
     "unable to switch to server specified gamedir"},
    {"information of the other protocol",
     [](sz_buffer_t& out) {
         MSG_WriteByte(out, svc_serverinfo);
         MSG_WriteLong(out, Protocol_NumberForEnum(PROTOCOL_ZW));
         MSG_WriteLong(out, 1);
         MSG_WriteString(out, "ky1");
         MSG_WriteByte(out, 0);
         MSG_WriteString(out, "Hostile");
         for (int i = 0; i < 10; i++)
             MSG_WriteFloat(out, 1e30f);
     },
     "server gamedir is ky1"},
    {"information cut short",
     [](sz_buffer_t& out) {
         test::WriteServerInfo(out, 1, {"progs/player.mdl"});
         out.cursize -= 2; // before the ends of both lists
     },
     "Bad server message"},
    {"the information twice",
     [](sz_buffer_t& out) {
         test::WriteServerInfo(out, 1, {"progs/player.mdl"});
         test::WriteServerInfo(out, 16, Submodels(3));
         Step(out, 1);
     },
     "CL_SignonReply: 1"},
    {"a disconnect after the information",
     [](sz_buffer_t& out) {
         test::WriteServerInfo(out, 1, {"progs/player.mdl"});
         MSG_WriteByte(out, svc_disconnect);
         Step(out, 1);
         Step(out, 2);
     },
     "Server disconnected"},
    {"a disconnect between the steps",
     [](sz_buffer_t& out) {
         test::WriteServerInfo(out, 1, {"progs/player.mdl"});
         Step(out, 1);
         MSG_WriteByte(out, svc_disconnect);
         test::WriteServerInfo(out, 1, {"progs/player.mdl"});
         Step(out, 2);
         Step(out, 3);
     },
     "Server disconnected"},
    {"steps with no information",
     [](sz_buffer_t& out) {
         Step(out, 1);
         Step(out, 2);
         MSG_WriteByte(out, svc_updatename);
         MSG_WriteByte(out, 0);
         MSG_WriteString(out, "nobody");
         MSG_WriteByte(out, svc_precache);
         MSG_WriteShort(out, 2);
         MSG_WriteString(out, "progs/player.mdl");
         Step(out, 3);
         MSG_WriteByte(out, svc_entities);
         MSG_WriteLong(out, 1);
         MSG_WriteLong(out, 0);
         MSG_WriteShort(out, 0x8000);
     },
     "svc_updatename >= cl.maxclients"},
    {"the first step again and again",
     [](sz_buffer_t& out) {
         test::WriteServerInfo(out, 1, {"progs/player.mdl"});
         for (int i = 0; i < 200; i++)
             Step(out, 1);
     },
     "cl_begindownloads is only valid once per match"},
    {"in the game before loading",
     [](sz_buffer_t& out) {
         test::WriteServerInfo(out, 1, {"progs/player.mdl"});
         Step(out, 1);
         Step(out, 3);
         MSG_WriteByte(out, svc_entities);
         MSG_WriteLong(out, 1);
         MSG_WriteLong(out, 0);
         MSG_WriteShort(out, 0x8000);
     },
     "CL_SignonReply: 4"},
};

// Whatever the start of the level, the client answers afterwards and lets the player leave.
class HostileSignon : public testing::TestWithParam<size_t> {};

TEST_P(HostileSignon, LeavesTheClientAnswering)
{
    test::hostile_server_t server;
    server.use_models({"progs/player.mdl"});
    server.sign_on_with(SIGNONS[GetParam()].write);
    test::client_t client;
    client.run("connect " + server.address());
    EXPECT_TRUE(client.wait_for(SIGNONS[GetParam()].reached));
    client.wait_frames(10);
    EXPECT_THAT(client.run("echo still-here"), HasSubstr("still-here"));
    client.run("disconnect");
    EXPECT_EQ(client.quit(), 0);
}

// The name in capitals and without its spaces and commas.
std::string TestName(std::string_view text)
{
    std::string name;
    bool word_begins = true;
    for (const char c : text) {
        const auto letter = static_cast<unsigned char>(c);
        if (std::isalnum(letter))
            name += word_begins ? static_cast<char>(std::toupper(letter)) : c;
        word_begins = !std::isalnum(letter);
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(, HostileServer, testing::Range<size_t>(0, std::size(ATTACKS)),
                         [](const testing::TestParamInfo<size_t>& info) { return TestName(ATTACKS[info.param].name); });
INSTANTIATE_TEST_SUITE_P(, HostileSignon, testing::Range<size_t>(0, std::size(SIGNONS)),
                         [](const testing::TestParamInfo<size_t>& info) { return TestName(SIGNONS[info.param].name); });

} // namespace
