// The server's state, and the start and end of a level. All of this folder is guarded by server_mutex.
#pragma once

#include "core/host_state.h"
#include "models/collision/world.h"
#include "models/model.h"
#include "net/protocol/limits.h"
#include "server/client.h"
#include "server/cvars.h"

enum class load_state_t { loading, running };

// Room for the clusters that a point of the map sees, a bit each: enough for maps of up to 65,536 clusters.
inline constexpr size_t SV_PVS_BYTES = 8192;

// A stat that the program fills from a field of the player's entity.
struct custom_stat_t {
    uint8_t kind = 0; // none
    int field = 0;
};

// Everything that belongs to the running level. It starts afresh with each level, and is far too large for the stack.
struct server_state_t {
    bool active = false;
    load_state_t loadstate = load_state_t::loading;
    bool loadgame = false; // restored from a saved game, whose players have not all rejoined
    bool paused = false;
    double pausedstart = 0; // Sys_DoubleTime, when the program paused the game; else 0
    protocolversion_t protocol = PROTOCOL_UNKNOWN;
    double time = 0;
    double frametime = 0; // of the tick being run

    fixed_string_t<64> levelname;
    game_path_t mapfilename;
    model_t* worldmodel = nullptr;
    world_t world;

    // Each list of names ends at its first empty entry after entry 0. Model 1 is the world; its submodels follow.
    std::array<game_path_t, MAX_MODELS> model_precache;
    std::array<model_t*, MAX_MODELS> models{};
    std::array<game_path_t, MAX_SOUNDS> sound_precache;
    std::array<fixed_string_t<MAX_STYLESTRING>, MAX_LIGHTSTYLES> lightstyles;
    std::vector<std::string> effect_names; // read on first use
    std::vector<int> models_to_load;       // precached on the server thread, which cannot load them

    // The client-side program that clients are to run, when there is one.
    game_path_t cszc_progname;
    std::optional<fs_checksum_t> cszc_checksum;

    fixed_buffer_t<NET_MAXMESSAGE> broadcast{overflow_t::allowed}; // unreliable; see SV_FlushBroadcastMessages
    fixed_buffer_t<NET_MAXMESSAGE> reliablebroadcast;              // goes to every client once a tick
    fixed_buffer_t<NET_MAXMESSAGE> signon;                         // goes to each client as it signs on
    sz_buffer_t* entity_message = nullptr;                         // the datagram, while SendEntity functions may run

    pool_vector_t<entity_state_t> baselines; // by entity number; only in the ZORVA family
    std::array<uint8_t, MAX_EDICTS> cszcentityversion{};
    std::array<custom_stat_t, MAX_CL_STATS> custom_stats; // by stat number

    // The player whom monsters are looking for, and since when.
    int lastcheck = 0;
    double lastchecktime = 0;

    // How many demos each peer host (its address without the port) has had begun on this level.
    std::vector<std::pair<vqnetaddress_t, int>> autodemos_by_host;
};

// What outlives levels.
struct sv_static_t {
    int maxclients = 0;
    int maxclients_next = 0; // from the next "map" on
    pool_vector_t<sv_client_t> clients;
    int persistentflags = 0;
    bool changelevelpending = false; // the program has asked for the next level already
};

extern server_state_t sv;
extern sv_static_t sv_static;
extern mem_pool_t* sv_pool;
extern int sv_skilllevel;

inline int sv_client_t::slot() const
{
    return static_cast<int>(this - sv_static.clients.data());
}

// Later calls do nothing.
void SV_Init();
// Only while no level runs.
void SV_SetMaxClients(int count);

// Whether the map file of the level of that short name can be found; when it cannot, says so on the console. The
// host asks before it ends anything for a new level, so that a mistyped name leaves the game as it was.
bool SV_LevelExists(std::string_view levelname);
// Starts the level of that short name, and greets the clients that are connected. False when there is no such map,
// and then a running level goes on. An error further on raises Host_Error, after which no level runs.
bool SpawnServer(std::string_view levelname);
// Before a change of level: has the program store what the players take along.
void SV_SaveSpawnParms();
// Drops every client and ends the level. Never from inside a run of the program.
void Host_ShutdownServer();

// For core_hooks.frame_error: an error that is raised while the server machine is current dooms the level.
void SV_FrameError();
// At every abort point: ends a doomed level.
void SV_RecoverFromError();

// For core_hooks.cvar_changed: tells the players of a change to the rules.
void SV_CvarChanged(const cvar_t& var);

// Until the scope ends the server machine is current, with its `time` set. Needs a running level.
class [[nodiscard]] sv_vm_scope_t {
public:
    sv_vm_scope_t() { sv_globals.time() = static_cast<float>(sv.time); }

private:
    prvm_scope_t scope{PRVM_SERVERPROG};
};

// Runs a function of the program with `self` and `time` set.
template <typename... Args>
void SV_CallAs(prvm_entity_t self, prvm_func_t function, const char* missing, const Args&... args)
{
    sv_globals.self() = self;
    sv_globals.time() = static_cast<float>(sv.time);
    PRVM_Call(function, missing, args...);
}

// Null when there is none.
inline model_t* SV_GetModelByIndex(int index)
{
    return IsValidIndex(index, sv.models) ? sv.models[index] : nullptr;
}

inline model_t* SV_GetModelFromEdict(sv_edict_t ent)
{
    return ent && !ent.is_free() ? SV_GetModelByIndex(SaturateToInt(ent.modelindex())) : nullptr;
}
