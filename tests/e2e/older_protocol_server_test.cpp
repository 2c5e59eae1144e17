// A player's client on a hostile server of one of the engine's older protocols: entity numbers at and past their
// limits, frames coded against frames never sent, entities of no model, messages cut short and a frame of ten thousand
// entities leave the client answering, within its memory and its time, and able to join again.
#include "hostile_server.h"

#include "net/protocol/limits.h"
#include "net/protocol/opcodes.h"
#include "support/client.h"

#include <gmock/gmock.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>

using testing::HasSubstr;

// The address sanitizer, which the program is built with when the tests are.
#if defined(__SANITIZE_ADDRESS__)
#define WITH_ADDRESS_SANITIZER
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define WITH_ADDRESS_SANITIZER
#endif
#endif

namespace {

constexpr int PLAYER_MODEL = 2;
constexpr int KV1_END = 0xFFFF;
constexpr int KV4_END = 0x8000;
constexpr int REMOVED = 0x8000;
// A baseline's entity of no model, and one of a model past the list.
constexpr int MODELLESS = 3000, PAST_THE_LIST = 3001;

// Resident memory of the process, in KiB.
long ResidentKiB(int pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:"))
            return std::stol(line.substr(6));
    }
    return 0;
}

double Seconds(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool FastUpdates(protocolversion_t protocol)
{
    return !Protocol_IsKV(protocol);
}

// An entity frame's head: KV1 to KV3 code it against frame `base`, KV4 against reference `base`, from entity 1.
void BeginFrame(sz_buffer_t& out, protocolversion_t protocol, uint32_t& frame_number, int base = -1)
{
    if (FastUpdates(protocol))
        return;
    MSG_WriteByte(out, svc_entities);
    MSG_WriteLong(out, base);
    MSG_WriteLong(out, static_cast<int>(++frame_number));
    if (protocol == PROTOCOL_KV4) {
        MSG_WriteShort(out, 1);
    } else {
        for (int axis = 0; axis < 3; axis++)
            MSG_WriteFloat(out, 0);
    }
}

// KV4's frame ends with the first entity number it did not cover.
void EndFrame(sz_buffer_t& out, protocolversion_t protocol, int end = 1)
{
    if (FastUpdates(protocol))
        return;
    MSG_WriteShort(out, protocol == PROTOCOL_KV4 ? KV4_END : KV1_END);
    if (protocol == PROTOCOL_KV4)
        MSG_WriteShort(out, end);
}

// An entity of that model, at that place when one is given.
void Update(sz_buffer_t& out, protocolversion_t protocol, int number, int model, std::optional<vec3_t> origin = {})
{
    if (FastUpdates(protocol)) {
        constexpr int U_EXT8 = 0x1, U_ORIGINS = 0xE, U_MODEL = 0x4, U_NUM16 = 0x40, U_MODELHIGH = 0x8000000;
        const bool high_model = model > 255 && !Protocol_IsBJP(protocol);
        const bool ext = high_model && protocol != PROTOCOL_ZORVA && protocol != PROTOCOL_MORVENAMOVIE;
        MSG_WriteByte(out, U_FASTBIT | U_EXT8 | (origin ? U_ORIGINS : 0));
        MSG_WriteByte(out, U_NUM16 | U_MODEL | (ext ? 0x80 : 0));
        if (ext) {
            MSG_WriteByte(out, 0x80); // to the fourth byte
            MSG_WriteByte(out, U_MODELHIGH >> 24);
        }
        MSG_WriteShort(out, number);
        Protocol_IsBJP(protocol) ? MSG_WriteShort(out, model) : MSG_WriteByte(out, model & 0xFF);
        for (int axis = 0; origin && axis < 3; axis++)
            MSG_WriteCoord(out, (*origin)[axis], protocol);
        if (ext)
            MSG_WriteByte(out, model >> 8);
        return;
    }
    constexpr int E_ORIGINS = 0x7, E_MODEL = 0x40, E_EXT8 = 0x80, E_EXT16 = 0x8000, E_MODELHIGH = 0x20000;
    const bool high_model = model > 255;
    MSG_WriteShort(out, number);
    MSG_WriteByte(out, E_MODEL | (origin ? E_ORIGINS : 0) | (high_model ? E_EXT8 : 0));
    if (high_model) {
        MSG_WriteByte(out, E_EXT16 >> 8);
        MSG_WriteByte(out, E_MODELHIGH >> 16);
    }
    for (int axis = 0; origin && axis < 3; axis++)
        protocol == PROTOCOL_KV2 ? MSG_WriteCoord16i(out, (*origin)[axis]) : MSG_WriteFloat(out, (*origin)[axis]);
    MSG_WriteByte(out, model & 0xFF);
    if (high_model)
        MSG_WriteByte(out, model >> 8);
}

struct attack_t {
    const char* name;
    std::function<void(test::hostile_turn_t&, protocolversion_t)> turn;
    // Ten thousand models drawn would measure the software GL driver, not the client.
    bool undrawn = false;
};

const attack_t ATTACKS[] = {
    {"entity numbers at and past their limits",
     [](test::hostile_turn_t& t, protocolversion_t protocol) {
         BeginFrame(t.unreliable, protocol, t.frame_number);
         Update(t.unreliable, protocol, MAX_EDICTS - 1, PLAYER_MODEL, vec3_t{0, 0, 0});
         if (FastUpdates(protocol)) {
             Update(t.unreliable, protocol, 65535, PLAYER_MODEL);
         } else {
             Update(t.unreliable, protocol, 0, PLAYER_MODEL);
             MSG_WriteShort(t.unreliable, (MAX_EDICTS - 2) | REMOVED);
         }
         EndFrame(t.unreliable, protocol, 65535);
     }},
    {"a frame coded against one never sent",
     [](test::hostile_turn_t& t, protocolversion_t protocol) {
         if (FastUpdates(protocol)) {
             constexpr int U_EXT8 = 0x1, U_EXT16 = 0x80, U_NUM16 = 0x40, U_FROMCURRENT = 0x1;
             MSG_WriteByte(t.unreliable, U_FASTBIT | U_EXT8);
             MSG_WriteByte(t.unreliable, U_NUM16 | U_EXT16);
             if (protocol != PROTOCOL_MORVENAMOVIE)
                 MSG_WriteByte(t.unreliable, U_FROMCURRENT);
             MSG_WriteShort(t.unreliable, 20000 + static_cast<int>(t.random() % 1000));
             if (protocol == PROTOCOL_MORVENAMOVIE) {
                 MSG_WriteFloat(t.unreliable, 1);
                 MSG_WriteFloat(t.unreliable, 0.5f);
             }
             return;
         }
         BeginFrame(t.unreliable, protocol, t.frame_number, 0x7FFFFFF0 - static_cast<int>(t.random() % 64));
         Update(t.unreliable, protocol, 100 + static_cast<int>(t.random() % 100), PLAYER_MODEL);
         EndFrame(t.unreliable, protocol, 400);
     }},
    {"entities of no model and of models past the list",
     [](test::hostile_turn_t& t, protocolversion_t protocol) {
         if (t.reliable.empty()) {
             for (const int number : {MODELLESS, PAST_THE_LIST}) {
                 MSG_WriteByte(t.reliable, svc_spawnbaseline2);
                 MSG_WriteShort(t.reliable, number);
                 MSG_WriteShort(t.reliable, number == MODELLESS ? 0 : 65535);
                 MSG_WriteShort(t.reliable, 65535);
                 MSG_WriteByte(t.reliable, 0);
                 MSG_WriteByte(t.reliable, 255);
                 for (int axis = 0; axis < 3; axis++) {
                     MSG_WriteCoord(t.reliable, 0, protocol);
                     MSG_WriteAngle(t.reliable, 0, protocol);
                 }
             }
         }
         BeginFrame(t.unreliable, protocol, t.frame_number);
         Update(t.unreliable, protocol, MODELLESS, 0, vec3_t{0, 0, 0});
         Update(t.unreliable, protocol, PAST_THE_LIST, 65535, vec3_t{0, 0, 0});
         Update(t.unreliable, protocol, PAST_THE_LIST + 1, MAX_MODELS, vec3_t{0, 0, 0});
         EndFrame(t.unreliable, protocol, PAST_THE_LIST + 2);
     }},
    {"a frame cut short",
     [](test::hostile_turn_t& t, protocolversion_t protocol) {
         BeginFrame(t.unreliable, protocol, t.frame_number);
         Update(t.unreliable, protocol, 5, PLAYER_MODEL, vec3_t{1, 2, 3});
         t.unreliable.cursize -= 3;
     }},
    {"a frame of ten thousand entities",
     [](test::hostile_turn_t& t, protocolversion_t protocol) {
         BeginFrame(t.unreliable, protocol, t.frame_number);
         for (int number = 2; number <= 10001; number++)
             Update(t.unreliable, protocol, number, PLAYER_MODEL);
         EndFrame(t.unreliable, protocol, 10002);
     },
     true},
};

class OlderProtocolServer : public testing::TestWithParam<protocolversion_t> {
protected:
    OlderProtocolServer() : server(GetParam()) { server.use_models({"progs/player.mdl"}); }

    void Join(test::client_t& client)
    {
        const std::string printed = client.run("connect " + server.address());
        EXPECT_TRUE(test::KeepTrying([&] { return server.client_began(); })) << printed << client.wait_frames(5);
        client.wait_frames(5);
    }

    test::hostile_server_t server;
};

// What each attack costs is printed; after it the client answers, and a new connection takes it into the game again.
TEST_P(OlderProtocolServer, EveryAttackLeavesTheClientAnsweringAndAbleToJoin)
{
#ifdef WITH_ADDRESS_SANITIZER
    GTEST_SKIP() << "under the address sanitizer the floods take the client minutes, and what it holds back of freed "
                    "memory stays resident, so neither figure would mean anything";
#endif
    const protocolversion_t protocol = GetParam();
    test::client_t client;
    Join(client);
    const int pid = client.process.pid();
    const char* only = std::getenv("GRIMHOLLOW_HOSTILE_ONLY");
    for (const attack_t& attack : ATTACKS) {
        if (only && !std::string_view(attack.name).starts_with(only))
            continue;
        SCOPED_TRACE(attack.name);
        client.run(attack.undrawn ? "r_drawentities 0" : "r_drawentities 1");
        const long before = ResidentKiB(pid);
        server.attack([&](test::hostile_turn_t& t) { attack.turn(t, protocol); });
        double slowest = 0;
        for (int round = 0; round < 10; round++)
            slowest = std::max(slowest, Seconds([&] { client.wait_frames(3); }));
        const std::string printed = client.run("echo still-here");
        EXPECT_THAT(printed, HasSubstr("still-here"));
        server.attack({});
        const long after = ResidentKiB(pid);
        std::printf("%-13s %-50s rss %6ld -> %6ld KiB  slowest 3 frames %.2f s\n", Protocol_NameForEnum(protocol),
                    attack.name, before, after, slowest);
        std::fflush(stdout);
        EXPECT_LT(after - before, 256 * 1024);
        EXPECT_LT(slowest, 10.0);
        Join(client);
    }
    client.run("disconnect");
    EXPECT_EQ(client.quit(), 0);
}

INSTANTIATE_TEST_SUITE_P(, OlderProtocolServer,
                         testing::Values(PROTOCOL_KV1, PROTOCOL_KV2, PROTOCOL_KV3, PROTOCOL_KV4, PROTOCOL_ZORVA,
                                         PROTOCOL_ZORVAKV, PROTOCOL_MORVENAMOVIE, PROTOCOL_MORVENABJP,
                                         PROTOCOL_MORVENABJP2, PROTOCOL_MORVENABJP3),
                         [](const testing::TestParamInfo<protocolversion_t>& info) {
                             return std::string(Protocol_NameForEnum(info.param));
                         });

} // namespace
