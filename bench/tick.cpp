// Whole server ticks, with 64 connected players and many moving entities, against the tick's own length and
// against the same level with a quarter of the entities. The missiles have a model, so that every tick writes each
// player an entity frame of what it sees, and the players acknowledge their frames a tick later, as over a fast link.
#include "compiler/compile.h"
#include "core/host_state.h"
#include "mapbuilder/mapbuilder.h"
#include "net/net.h"
#include "net/transport/connection.h"
#include "server/client.h"
#include "server/frame.h"
#include "server/layout.h"
#include "server/physics/physics.h"
#include "server/precache.h"
#include "server/send/entity_states.h"
#include "server/server.h"
#include "server/shared/builtins.h"
#include "support.h"
#include "support/console.h"
#include "support/engine.h"
#include "support/game_dir.h"
#include "support/paths.h"
#include "writers/sprites.h"

#include <random>

namespace {

constexpr int PLAYERS = 64;
constexpr double TICK = 1.0 / 72;
constexpr float ROOM = 1024; // the room reaches this far either way, and 512 up
constexpr const char* MISSILE_MODEL = "progs/missile.spr";

constexpr const char* MAP = R"(
room -1024 -1024 0  1024 1024 512  wall bottom=floor
box 256 -64 0  512 64 16  stair
box -512 128 0  -256 256 64  block
)";

constexpr const char* PROGRAM = R"(
include "defs/server.zc";
fn worldspawn() {}
fn StartFrame() {}
fn PlayerPreThink() {}
fn PlayerPostThink() {}
fn SetNewParms() {}
)";

// Missiles that bounce off the walls and each other for ever, and players standing about, all in one room.
class level_t {
public:
    explicit level_t(int entities)
    {
        game.write_bytes("maps/hall.bsp", tools::BuildZ3BSP(MAP));
        const zorvac::result_t compiled = zorvac::Compile({{"hall.zc", PROGRAM}}, {test::SourcePath("sample/scripts")});
        if (!compiled.ok())
            Bench_Differs("compiling the program", compiled.ErrorText(), "");
        game.write_bytes("progs.dat", compiled.program);
        game.write_bytes(
            MISSILE_MODEL,
            tools::WriteKYSP({.groups = {{.frames = {{.width = 8, .height = 8, .pixels = tools::bytes_t(64, 15)}}}}}));
        Started();
        test::Console("net_address 127.0.0.1");
        Cvar_SetValueQuick(sv_netport, static_cast<float>(test::FreePort()));
        SV_SetMaxClients(PLAYERS);
        if (!SpawnServer("hall"))
            Bench_Differs("starting the level", "no level", "");
        PRVM_SetProg(PRVM_SERVERPROG);
        const int model = SV_ModelIndex(MISSILE_MODEL, precache_t::add);
        std::mt19937 random(7);
        for (int i = 0; i < PLAYERS; i++)
            Join(sv_static.clients[i], Place(random, 24));
        for (int i = 0; i < entities; i++)
            Missile(Place(random, 16), random, model);
    }
    ~level_t() { Host_ShutdownServer(); }

    void tick()
    {
        for (sv_client_t& client : sv_static.clients)
            Acknowledge(client);
        host_realtime += TICK;
        SV_Frame(TICK, {TICK});
    }

    // The entity frames written so far, to all players.
    static int frames_written()
    {
        int count = 0;
        for (int i = 0; i < PLAYERS; i++)
            count += sv_static.clients[i].entity_writer.next_logged_frame() - 1;
        return count;
    }

    // How many entities are still moving, and all inside the room.
    static int moving()
    {
        int count = 0;
        for (int i = PLAYERS + 1; i < prog->num_edicts; i++) {
            const sv_edict_t ent = PRVM_EDICT_NUM(i);
            const vec3_t at = ent.origin();
            count += !ent->free && LengthSquared(ent.velocity()) > 1 && std::abs(at.x) < ROOM &&
                     std::abs(at.y) < ROOM && at.z > 0 && at.z < 512;
        }
        return count;
    }
    static int connected()
    {
        int count = 0;
        for (int i = 0; i < PLAYERS; i++)
            count += sv_static.clients[i].active && sv_static.clients[i].spawned;
        return count;
    }

private:
    static void Started()
    {
        [[maybe_unused]] static const bool once =
            (NetConn_Init(), PRVM_Init(), Mod_Init(), World_Init(), SV_Init(), true);
    }

    static vec3_t Place(std::mt19937& random, float height)
    {
        std::uniform_real_distribution<float> across(-900, 900), up(height + 8, 480);
        return {across(random), across(random), up(random)};
    }

    static void Acknowledge(sv_client_t& client)
    {
        if (client.spawned)
            client.entity_writer.acknowledge(client.entity_writer.next_logged_frame() - 1, client.stats, [](int) {});
    }

    static void Join(sv_client_t& client, vec3_t at)
    {
        SV_ConnectClient(client, NetConn_Open(net_side_t::server, {}, {}));
        client.spawned = true;
        const sv_edict_t player = client.edict();
        player.movetype() = MOVETYPE_WALK;
        player.solid() = SOLID_SLIDEBOX;
        player.origin() = {at.x, at.y, 24.04f};
        player.hitpoints() = 100;
        SetMinMaxSize(*player, {{-16, -16, -24}, {16, 16, 32}});
        SV_LinkEdict(player);
    }

    static void Missile(vec3_t at, std::mt19937& random, int model)
    {
        std::uniform_real_distribution<float> speed(-300, 300);
        const sv_edict_t ent = PRVM_ED_Alloc();
        ent.movetype() = MOVETYPE_BOUNCEMISSILE;
        ent.solid() = SOLID_BBOX;
        ent.origin() = at;
        ent.velocity() = {speed(random), speed(random), speed(random)};
        ent.modelindex() = static_cast<float>(model);
        ent.modelname() = PRVM_SetEngineString(MISSILE_MODEL);
        SetMinMaxSize(*ent, {{-4, -4, -4}, {4, 4, 4}});
        SV_LinkEdict(ent);
    }

    test::game_dir_t game;
    const prvm_scope_t scope;
};

void Tick(benchmark::State& state, int entities)
{
    level_t level(entities);
    for (int i = 0; i < 72; i++) // a second, so that the missiles have spread out
        level.tick();
    const int frames_before = level_t::frames_written();
    for (auto _ : state)
        level.tick();
    state.counters["moving"] = level_t::moving();
    state.counters["frames"] =
        benchmark::Counter(level_t::frames_written() - frames_before, benchmark::Counter::kAvgIterations);
}

// The level keeps what the timing needs: every player connected, every missile moving and inside the room.
void CheckAndRegister()
{
    {
        level_t level(2000);
        for (int i = 0; i < 72 * 3; i++)
            level.tick();
        Bench_Same("players connected", level_t::connected(), PLAYERS);
        Bench_Same("entities moving in the room", level_t::moving(), 2000);
        const int frames = level_t::frames_written();
        level.tick();
        Bench_Same("entities networked", sv_sendentities.numbers.size(), static_cast<size_t>(PLAYERS + 2000));
        Bench_Same("entity frames written in a tick", level_t::frames_written() - frames, PLAYERS);
    }
    benchmark::RegisterBenchmark("server tick, 2000 entities/ours", Tick, 2000)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("server tick, 500 entities/ours", Tick, 500)->Unit(benchmark::kMillisecond);
}

} // namespace

int main(int argc, char** argv)
{
    return Bench_Main(argc, argv, CheckAndRegister);
}
