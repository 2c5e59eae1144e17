/*
 * Builds a small playable level in a temporary game directory and drives its physics step by step.
 * The constructor starts the engine's parts; start writes the map and hands the scripts to
 * start_level, which compiles them and spawns the server. Entities can be placed only after that,
 * since they live in the server program that start_level makes current. tick and call then run the
 * game and return what it printed.
 */
#include "yard.h"

#include "mapbuilder/mapbuilder.h"
#include "net/net.h"
#include "net/transport/ports.h"
#include "server/shared/builtins.h"
#include "support/engine.h"

namespace {

constexpr std::string_view MAP = R"(
room -1024 -1024 0  1024 1024 512  wall bottom=floor
box 256 -64 0  512 64 16  stair
box 256 128 0  512 256 64  block
ramp 256 -384 0  448 -256 128  ramp rise=+x
box -512 -512 0  -256 -256 128  *water
model spare
    box -64 -64 -16  64 64 0  slab
end
)";

// The function spare removes the entity that carries the slab into the map, so the model stays
// loaded for spawn_slab while nothing stands at the origin.
constexpr const char* PROGRAM = R"(
include "defs/server.zc";
fn worldspawn() { precache_sound("misc/h2ohit1.wav"); precache_sound("demon/dland2.wav"); }
fn spare() { remove(self); }
fn StartFrame() {}
fn PlayerPreThink() {}
fn PlayerPostThink() {}
fn SetNewParms() {}
fn Note() { print(sprintf("%d:%d ", etof(self), etof(other))); }
)";

} // namespace

yard_t::yard_t()
{
    Mod_Init();
    PRVM_Init();
    NetConn_Init();
    World_Init();
    SV_Init();
    set(sv_netport, static_cast<float>(test::FreePort()));
    Cvar_SetQuick(net_address, "127.0.0.1"); // the yard's server is heard on this machine only
}

yard_t::~yard_t()
{
    Host_ShutdownServer();
    Mod_ClearUsed();
    Mod_PurgeUnused();
    // Newest first, so a variable set twice ends at its oldest value: 800 changed to 200 and then
    // -100 is put back to 200, then to 800.
    for (auto undo = changed.rbegin(); undo != changed.rend(); ++undo)
        Cvar_SetQuick(*undo->first, undo->second);
}

void yard_t::start(const std::string& script, map_format_t format, std::string_view map)
{
    const std::string name = format == map_format_t::z1bsp ? "hulls" : "brushes";
    const std::string_view source = map.empty() ? MAP : map;
    game.write_bytes("maps/" + name + ".bsp",
                     format == map_format_t::z1bsp ? tools::BuildZ1BSP(source).bsp : tools::BuildZ3BSP(source));
    start_level(name, {{"yard.zc", PROGRAM}, {"test.zc", script}});
    sv.time = 10;
    // Used up here, outside test::Printed, so that the announcement does not turn up in what tick
    // or call returns.
    PRVM_SetTempString("the first one is announced");
}

void yard_t::start_level(const std::string& map, const std::vector<zorvac::source_t>& sources)
{
    // Compiled before the running server is shut down, so a script error throws and leaves that
    // server as it was.
    const zorvac::result_t compiled = zorvac::Compile(sources, {test::SourcePath("sample/scripts")});
    if (!compiled.ok())
        throw std::runtime_error(compiled.ErrorText());
    game.write_bytes("progs.dat", compiled.program);

    Host_ShutdownServer();
    SV_SetMaxClients(2);
    if (!SpawnServer(map))
        throw std::runtime_error(map + " does not load");
    PRVM_SetProg(PRVM_SERVERPROG);
}

void yard_t::set(cvar_t& var, float value)
{
    changed.emplace_back(&var, var.string);
    Cvar_SetValueQuick(var, value);
}

sv_edict_t yard_t::spawn(int movetype, vec3_t origin, const box_t& box, int solid)
{
    const sv_edict_t ent = PRVM_ED_Alloc();
    ent.movetype() = static_cast<float>(movetype);
    ent.solid() = static_cast<float>(solid);
    ent.origin() = origin;
    ent.priv().has_moved = true;
    SetMinMaxSize(*ent, box);
    return ent;
}

sv_edict_t yard_t::spawn_slab(vec3_t origin)
{
    // Model 1 is the world, so 2 is the map's first submodel; a map without one cannot be used
    // here.
    const sv_edict_t slab = spawn(MOVETYPE_PUSH, origin, sv.models[2]->normal_bounds(), SOLID_BSP);
    slab.modelindex() = 2;
    SV_LinkEdict(slab);
    return slab;
}

sv_edict_t yard_t::spawn_monster(vec3_t feet)
{
    // PLAYER_BOX reaches 24 below the origin, so feet at z 0 leave the box 0.04 clear of the
    // floor.
    const sv_edict_t monster = spawn(MOVETYPE_STEP, feet + vec3_t{0, 0, 24.04f}, PLAYER_BOX, SOLID_SLIDEBOX);
    monster.set_flag(FL_MONSTER | FL_ONGROUND);
    return monster;
}

sv_client_t& yard_t::join(vec3_t feet)
{
    // The count of active clients is the next free slot only while slots fill from the front, and
    // start_level allows two.
    sv_client_t& client = sv_static.clients[SV_CountActiveClients()];
    SV_ConnectClient(client, nullptr);
    const sv_edict_t player = client.edict();
    player.movetype() = MOVETYPE_WALK;
    player.solid() = SOLID_SLIDEBOX;
    player.origin() = feet + vec3_t{0, 0, 24.04f};
    player.eyeoffset() = {0, 0, 22};
    player.hitpoints() = 100;
    player.set_flag(FL_ONGROUND);
    SetMinMaxSize(*player, PLAYER_BOX);
    return client;
}

std::string yard_t::tick(int count, double length)
{
    sv.frametime = length;
    return test::Printed([&] {
        for (int i = 0; i < count; i++)
            SV_Physics();
    });
}

std::string yard_t::call(const char* function, prvm_entity_t self)
{
    return test::Printed([&] { SV_CallAs(self, PRVM_ED_FindFunctionNumber(function), function); });
}
