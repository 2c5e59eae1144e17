// The server's state, its start-up, and the end of a level.
#include "server/server.h"

#include "core/cmd.h"
#include "core/console.h"
#include "core/error.h"
#include "net/browser/masters.h"
#include "net/transport/ports.h"
#include "server/download.h"
#include "server/hooks.h"
#include "server/level.h"
#include "server/program.h"
#include "server/send/entity_states.h"

#include <memory>

server_state_t sv;
sv_static_t sv_static;
mem_pool_t* sv_pool;
int sv_skilllevel;
server_hooks_t server_hooks;

namespace {

// Set when an error strikes the server program. Host_ShutdownServer then runs no more of it, and
// SV_AbandonLevel clears the mark.
bool level_doomed;

void SV_SaveEntFile_f()
{
    // The server's lines may have started a level here first: the map's own entities would be written over the .ent
    // patch that the player keeps for it.
    if (Cmd_RefusedForServer())
        return;
    if (!sv.active)
        return Con_Print("Not running a server\n");
    FS_WriteFile(COM_Format("%s.ent", FS_StripExtension(sv.worldmodel->name).c_str()),
                 sv.worldmodel->brush.entity_text);
}

void SV_AreaStats_f()
{
    World_PrintAreaStats(sv.world, "server");
}

// An error in the program can leave this halfway; clients that are still active are then closed by
// SV_AbandonLevel.
void LetProgramFinish()
{
    const sv_vm_scope_t scope;
    SV_RunShutdownFunction();
    for (sv_client_t& client : sv_static.clients) {
        if (client.active)
            SV_DropClient(client);
    }
}

} // namespace

void SV_Init()
{
    // The pool doubles as the sign that this has run.
    if (sv_pool)
        return;
    sv_pool = Mem_AllocPool("server");
    SV_RegisterVariables();
    Cmd_AddCommand("sv_saveentfile", SV_SaveEntFile_f, "save map entities to .ent file (to allow external editing)");
    Cmd_AddCommand("sv_areastats", SV_AreaStats_f, "prints statistics on entity culling during collision traces");
    SV_Download_Init();
}

void SV_SetMaxClients(int count)
{
    sv_static.maxclients = sv_static.maxclients_next = Clamp(count, 1, MAX_SCOREBOARD);
    // Replaces the whole list, so pointers and references to clients from before are no longer
    // valid.
    sv_static.clients = pool_vector_t<sv_client_t>(sv_static.maxclients, sv_pool);
}

void SV_ClearLevel()
{
    if (PRVM_ProgLoaded(PRVM_SERVERPROG)) {
        const prvm_scope_t scope(PRVM_SERVERPROG);
        // Emptied first, so that the reset finds no shutdown function to run.
        prog->func.SV_Shutdown = {};
        PRVM_Prog_Reset();
    }
    SV_ClearSendEntities();
    // Rebuilt in place, because assigning a fresh value would put a whole server_state_t on the
    // stack. The address of sv stays the same, but pointers into its old lists do not survive.
    std::destroy_at(&sv);
    new (&sv) server_state_t;
}

void SV_AbandonLevel()
{
    for (sv_client_t& client : sv_static.clients) {
        if (client.active)
            SV_CloseClient(client, false);
        client = {};
    }
    NetConn_CloseServerPorts();
    SV_ClearLevel();
    level_doomed = false;
}

void Host_ShutdownServer()
{
    // SV_RecoverFromError already holds this mutex when it calls here, so it must allow the same
    // thread to lock it again.
    const lock_guard_t lock(server_mutex);
    Con_DevPrint("Host_ShutdownServer\n");
    if (!sv.active)
        return;

    // Twice, since either may be lost.
    NetConn_Heartbeat(heartbeat_t::now, sv_static.maxclients);
    NetConn_Heartbeat(heartbeat_t::now, sv_static.maxclients);
    try {
        if (!level_doomed)
            LetProgramFinish();
    } catch (const frame_abort_t&) {
        // It has been reported, and the level was ending anyway.
    }
    SV_AbandonLevel();
}

// Ending the level here would pull the program away while it may still be running, so the level is
// just marked and SV_RecoverFromError ends it later.
void SV_FrameError()
{
    if (prog != &prvm_prog_list[PRVM_SERVERPROG])
        return;
    if (prog->depth > 0)
        PRVM_Crash();
    level_doomed = sv.active;
}

void SV_RecoverFromError()
{
    const lock_guard_t lock(server_mutex);
    if (level_doomed)
        Host_ShutdownServer();
}

void SV_CvarChanged(const cvar_t& var)
{
    // Tested before locking, so other variables can change without waiting for the server.
    if (!(var.flags & CVAR_NOTIFY))
        return;
    const lock_guard_t lock(server_mutex);
    if (sv.active)
        SV_BroadcastPrintf("\"%s\" changed to \"%s\"\n", var.name.c_str(), Cvar_ShownValue(var));
}
