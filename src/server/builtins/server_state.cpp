#include "server/builtins/server_state.h"

#include "core/cmd.h"
#include "server/server.h"
#include "vm/builtins/builtin.h"

namespace {

// The slot that the first argument numbers from 0, if it is in use.
sv_client_t* ClientArg()
{
    const int slot = VM_ArgInt(0);
    return sv.active && IsValidIndex(slot, sv_static.clients) ? SV_ClientOfEntity(slot + 1) : nullptr;
}

} // namespace

void VM_bprint()
{
    const lock_guard_t lock(server_mutex);
    if (!sv.active)
        return VM_Warning("VM_bprint: game is not server(%s) !\n", prog->name());
    const auto text = VM_VarString(0);
    // A statement for each slot it looks at: a server of 255 slots takes about as long over them as that many would.
    VM_ChargeStatements(sv_static.clients.size());
    if (SV_BroadcastPrint(text.view()))
        VM_ChargeStatements(text.size() * VM_PRINTED_CHARACTER_STATEMENTS);
}

void VM_sprint()
{
    VM_ExpectArgs(1, 8);
    const lock_guard_t lock(server_mutex);
    if (sv_client_t* client = ClientArg())
        SV_ClientPrint(*client, VM_VarString(1).view());
    else
        VM_Warning("VM_sprint: %s: invalid client or server is not active !\n", prog->name());
}

void VM_changelevel()
{
    VM_ExpectArgs(1);
    const lock_guard_t lock(server_mutex);
    const zstring_t map = VM_ArgString(0);
    if (!sv.active)
        return VM_Warning("VM_changelevel: game is not server (%s)\n", prog->name());
    // The name becomes part of a command line.
    if (map.find_first_of(";\"$\r\n") != map.npos)
        return VM_Warning("VM_changelevel: bad map name (%s)\n", prog->name());
    // Quoted, so that an empty name or one of several words is still the one argument, which the command answers.
    if (!std::exchange(sv_static.changelevelpending, true))
        Cbuf_AddText(COM_Format("changelevel \"%s\"\n", Cmd_QuoteString(map).c_str()));
}

void VM_serverstate()
{
    VM_ExpectArgs(0);
    const lock_guard_t lock(server_mutex);
    VM_ReturnFloat(sv.active && (sv_static.maxclients > 1 || host_dedicated));
}

void VM_clientcount()
{
    VM_ExpectArgs(0);
    const lock_guard_t lock(server_mutex);
    VM_ReturnFloat(sv_static.maxclients);
}

void VM_clientcommand()
{
    VM_ExpectArgs(2);
    const lock_guard_t lock(server_mutex);
    sv_client_t* client = ClientArg();
    if (!client)
        return VM_Warning("VM_clientcommand: %s: invalid client/server is not active !\n", prog->name());
    // The menu's program asks for it, but the player's commands act on the server's game.
    const std::string line(VM_ArgString(1));
    const prvm_scope_t server(PRVM_SERVERPROG);
    SV_ExecuteClientCommand(*client, line);
}
