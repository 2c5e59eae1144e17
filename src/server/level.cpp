// Starting a level.
#include "server/level.h"

#include "core/console.h"
#include "core/error.h"
#include "core/math/random.h"
#include "core/progress.h"
#include "core/system.h"
#include "fs/search.h"
#include "net/browser/masters.h"
#include "net/protocol/opcodes.h"
#include "net/protocol/version.h"
#include "net/transport/ports.h"
#include "server/hooks.h"
#include "server/physics/physics.h"
#include "server/precache.h"
#include "server/program.h"
#include "server/requirements.h"
#include "server/server.h"
#include "vm/text/entities.h"

#include <algorithm>

namespace {

// Just past 1, so that thinks set for "time" by spawn functions are overdue.
constexpr double SETTLING_START_TIME = 1.0001;
constexpr double SETTLING_FRAMETIME = 0.1;

// What the server cannot speak falls back to the oldest protocol, before the level starts, rather than end it at the
// first message sent.
protocolversion_t ChooseProtocol()
{
    const protocolversion_t protocol = Protocol_EnumForName(sv_protocolname.string);
    if (protocol == PROTOCOL_UNKNOWN) {
        Con_Printf("Unknown sv_protocolname \"%s\", valid values are:\n%s\n", sv_protocolname.string.c_str(),
                   Protocol_Names().c_str());
    } else if (protocol == PROTOCOL_ZW) {
        // The client reads it from the servers of that game; this server has no writer for it.
        Con_Printf("sv_protocolname \"%s\" can be joined but not hosted; using %s\n", sv_protocolname.string.c_str(),
                   Protocol_NameForEnum(PROTOCOL_ZORVA));
    } else {
        return protocol;
    }
    return PROTOCOL_ZORVA;
}

void SettleRules(const model_t& world)
{
    if (hostname.string.empty())
        Cvar_Correct(hostname, "UNNAMED");
    if (coop)
        Cvar_SetQuick(deathmatch, "0");
    sv_skilllevel = SaturateToInt(skill.value + 0.5);
    Cvar_SetQuick(halflifebsp, world.brush.is_halflife ? "1" : "0");
    if (!sv_random_seed.string.empty()) {
        Random_Seed(sv_random_seed.integer);
        Con_Printf("NOTE: random seed is %d; use for debugging/benchmarking only!\n"
                   "Unset sv_random_seed to get real random numbers again.\n",
                   sv_random_seed.integer);
    }
}

void PrecacheWorld(model_t& world)
{
    Mod_ClearUsed();
    world.used = true;
    sv.worldmodel = sv.models[1] = &world;
    sv.model_precache[1] = sv.mapfilename;
    World_SetSize(sv.world, world.name, world.normal_bounds());

    for (int submodel = 1; submodel < world.submodel_count(); submodel++) {
        const int index = submodel + 1;
        if (index == MAX_MODELS)
            return Con_Printf("Too many submodels (MAX_MODELS is %i)\n", MAX_MODELS);
        sv.model_precache[index].appendf("*%i", submodel);
        SV_LoadPrecachedModel(index);
    }
}

void SetUpWorldEntity()
{
    const sv_edict_t world = prog->world();
    PRVM_ED_ClearEdict(*world);
    world.modelname() = PRVM_SetEngineString(sv.mapfilename.c_str());
    world.modelindex() = 1;
    world.solid() = SOLID_BSP;
    world.movetype() = MOVETYPE_PUSH;
    world.mins() = world.absolutemins() = sv.world.bounds.mins;
    world.maxs() = world.absolutemaxs() = sv.world.bounds.maxs;
}

void SpawnEntities()
{
    sv.time = sv_globals.time() = 1;
    if (coop.value != 0)
        sv_globals.coop() = static_cast<float>(coop.integer);
    else
        sv_globals.deathmatch() = static_cast<float>(deathmatch.integer);
    sv_globals.mapname() = PRVM_SetEngineString(sv.levelname.c_str());
    sv_globals.persistentflags() = static_cast<float>(sv_static.persistentflags);

    SetUpWorldEntity();
    for (sv_client_t& client : sv_static.clients) {
        client.spawned = client.connectcalled = false;
        PRVM_ED_ClearEdict(*client.edict());
    }

    const fs_blob_t patch =
        sv_entpatch ? FS_LoadFile(COM_Format("maps/%s.ent", sv.levelname.c_str()), true) : fs_blob_t();
    if (patch)
        Con_Printf("Loaded maps/%s.ent\n", sv.levelname.c_str());
    prog->allow_world_writes = true;
    PRVM_ED_LoadFromFile(patch ? patch.text() : sv.worldmodel->brush.entity_text);
    // Text without any entity leaves the world unclaimed: what the program spawns from text later is no world.
    prog->load_into_world = false;
    SV_Edict(0).angles() = {};
    prog->allow_world_writes = false;
}

// Lets things fall into place before anyone sees them.
void Settle()
{
    sv.time = SETTLING_START_TIME;
    for (int tick = 0; tick < 2; tick++) {
        sv.frametime = SETTLING_FRAMETIME;
        SV_Physics();
    }
}

// Gives back the baseline as the client holds it, which is what the fast updates send their differences from. A frame
// that goes in one byte arrives as its low byte; were it kept whole, a frame of 256 or more that never changed would
// never reach the client.
entity_state_t WriteBaseline(sz_buffer_t& out, int number, entity_state_t baseline)
{
    const bool wide_models = Protocol_IsBJP(sv.protocol);
    const bool large = (baseline.modelindex > 255 || baseline.frame > 255) && !wide_models;
    if (!large)
        baseline.frame &= 0xFF;
    MSG_WriteByte(out, large ? svc_spawnbaseline2 : svc_spawnbaseline);
    MSG_WriteShort(out, number);
    (large || wide_models ? MSG_WriteShort : MSG_WriteByte)(out, baseline.modelindex);
    (large ? MSG_WriteShort : MSG_WriteByte)(out, baseline.frame);
    MSG_WriteByte(out, baseline.colormap);
    MSG_WriteByte(out, baseline.skin);
    for (int axis = 0; axis < 3; axis++) {
        MSG_WriteCoord(out, baseline.origin[axis], sv.protocol);
        MSG_WriteAngle(out, baseline.angles[axis], sv.protocol);
    }
    return baseline;
}

void CreateBaselines()
{
    sv.baselines.resize(prog->num_edicts);
    for (const sv_edict_t ent : prog->edicts_from(0)) {
        const bool is_player = IsValidIndex(ent.number() - 1, sv_static.clients);
        if (ent.is_free() || (ent.number() > sv_static.maxclients && ent.modelindex() == 0))
            continue;
        entity_state_t baseline;
        baseline.origin = ent.origin();
        baseline.angles = ent.angles();
        baseline.frame = SaturateToInt(ent.frame());
        baseline.skin = SaturateToInt(ent.skinnumber());
        baseline.colormap = is_player ? ent.number() : 0;
        baseline.modelindex =
            is_player ? SV_ModelIndex("progs/player.mdl", precache_t::add) : SaturateToInt(ent.modelindex());
        sv.baselines[ent.number()] = WriteBaseline(sv.signon, ent.number(), baseline);
    }
}

void WelcomeClients()
{
    for (sv_client_t& client : sv_static.clients) {
        if (client.connection) {
            SV_SendServerinfo(client);
        } else if (client.active && !client.spawned) {
            SV_PutClientInGame(client);
            client.spawned = client.active;
        }
    }
}

void BuildLevel(const fixed_string_t<64>& levelname, const game_path_t& filename, model_t& world)
{
    Progress_ClearCenterPrint();
    sv_static.changelevelpending = false;
    Curl_ClearRequirements();
    Curl_RequireFile(filename);
    if (!sv.active)
        NetConn_OpenServerPorts(true);
    for (sv_client_t& client : sv_static.clients)
        SV_ClientCommands(client, "reconnect\n");

    SettleRules(world);
    SV_ClearLevel();
    server_hooks.level_replaced();
    sv.protocol = ChooseProtocol();
    sv.levelname = levelname;
    sv.mapfilename = filename;
    sv.cszc_progname = Cvar_PlayersString(cszc_progname);
    sv.cszc_checksum = FS_CRCFile(sv.cszc_progname);

    const prvm_scope_t scope;
    SV_LoadProgram();
    sv.active = true;
    PrecacheWorld(world);
    SpawnEntities();
    Settle();
    if (host_dedicated)
        Mod_PurgeUnused();
    if (Protocol_IsZorvaFamily(sv.protocol))
        CreateBaselines();

    sv.loadstate = load_state_t::running;
    host_realtime = Sys_DoubleTime();
    WelcomeClients();
    Con_DevPrint("Server spawned.\n");
    NetConn_Heartbeat(heartbeat_t::now, sv_static.maxclients);
}

// A file of no known kind leaves the record empty; a malformed one is an error, after which the loader has emptied it.
// Either is only a map that cannot be played: the level that runs goes on. An error while the program runs has doomed
// that level, though, and ends it as any other does.
bool LoadWorld(model_t& world)
{
    try {
        Mod_LoadModel(&world, false, developer.integer != 0);
    } catch (const frame_abort_t&) {
        if (prog == &prvm_prog_list[PRVM_SERVERPROG])
            throw;
        return false;
    }
    return world.ops.trace_box != nullptr;
}

bool ReplaceLevel(const fixed_string_t<64>& levelname, const game_path_t& filename)
{
    Progress_BeginLoadingPlaque();
    server_hooks.level_loading();
    if (sv.active) {
        const sv_vm_scope_t scope;
        SV_RunShutdownFunction();
    }

    Mod_FreeZ3Shaders();
    model_t& world = *Mod_ForName(filename);
    if (!LoadWorld(world)) {
        Con_Printf("Couldn't load map %s\n", filename.c_str());
        if (&world == sv.worldmodel)
            SV_AbandonLevel(); // it was read again, and is ruined
        return false;
    }
    BuildLevel(levelname, filename, world);
    return true;
}

game_path_t LevelFileName(const fixed_string_t<64>& levelname)
{
    game_path_t filename;
    filename.appendf("maps/%s.bsp", levelname.c_str());
    return filename;
}

bool LevelFileExists(const game_path_t& filename)
{
    if (FS_FileExists(filename))
        return true;
    Con_Printf("SpawnServer: no map file named %s\n", filename.c_str());
    return false;
}

} // namespace

bool SV_LevelExists(std::string_view levelname)
{
    return LevelFileExists(LevelFileName(fixed_string_t<64>(levelname)));
}

bool SpawnServer(std::string_view name)
{
    const lock_guard_t lock(server_mutex);
    const fixed_string_t<64> levelname(name); // a copy, since `name` may lie in sv
    Con_DevPrintf("SpawnServer: %s\n", levelname.c_str());
    const game_path_t filename = LevelFileName(levelname);
    if (!LevelFileExists(filename))
        return false;

    try {
        return ReplaceLevel(levelname, filename);
    } catch (const frame_abort_t&) {
        SV_AbandonLevel();
        throw;
    }
}

void SV_SaveSpawnParms()
{
    const sv_vm_scope_t scope;
    sv_static.persistentflags = SaturateToInt(sv_globals.persistentflags());
    for (sv_client_t& client : sv_static.clients) {
        if (!client.active)
            continue;
        SV_CallAs(client.edict(), sv_globals.SetChangeParms(), "ZC function SetChangeParms is missing");
        std::copy_n(sv_globals.spawnparms().begin(), NUM_SPAWN_PARMS, client.spawnparms.begin());
    }
}
