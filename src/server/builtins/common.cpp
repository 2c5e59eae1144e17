/*
 * Lets a program print to clients, change the map, ask about the server, run client commands,
 * resolve addresses and fetch data by URL. Builtins that use the server's state hold server_mutex
 * while they do, and those that need a running server warn and return without one. A fetch takes
 * two steps: VM_uri_get hands a request to the downloader, and VM_UriGetDone later takes it back,
 * finds the machine that asked and calls its program.
 */
#include "server/builtins/common.h"

#include "core/cmd.h"
#include "net/http/downloads.h"
#include "net/transport/peers.h"
#include "server/server.h"
#include "vm/builtins/builtin.h"

namespace {

// Belongs to the download from its start until VM_UriGetDone. The answer is received into the
// buffer inside it, so it must not be freed in between.
struct uri_get_request_t {
    prvm_machine_t machine;
    // Tells the program that asked from another one loaded into the same machine since.
    int instance_number;
    float request_number;
    std::array<uint8_t, MAX_INPUTLINE> buffer;
};

// The slot that the first argument numbers from 0, if it is in use.
sv_client_t* ClientArg()
{
    // Callers must hold server_mutex. Entity 0 is the world, so slot 0 is entity 1.
    const int slot = VM_ArgInt(0);
    return sv.active && IsValidIndex(slot, sv_static.clients) ? SV_ClientOfEntity(slot + 1) : nullptr;
}

void VM_UriGetDone(int status, bytes_t received, void* data)
{
    // Owns the request from here on, so every way out frees it.
    const pool_ptr_t<uri_get_request_t> request(static_cast<uri_get_request_t*>(data));
    const lock_guard_t lock(server_mutex);
    if (!PRVM_ProgLoaded(request->machine))
        return;

    // Makes the asking machine the current one, which prog then refers to.
    const prvm_scope_t scope(request->machine);
    const std::string_view text(reinterpret_cast<const char*>(received.data()), received.size());
    // An answer for an earlier instance is dropped. The status is passed on unjudged, and at most
    // MAX_INPUTLINE - 1 bytes of text go with it.
    if (prog->instance_number == request->instance_number)
        PRVM_Call(prog->func.URI_Get_Callback, "ZC function URI_Get_Callback is missing", request->request_number,
                  status, UpToZero(text.substr(0, MAX_INPUTLINE - 1)));
}

} // namespace

void VM_bprint()
{
    const lock_guard_t lock(server_mutex);
    if (!sv.active)
        return VM_Warning("VM_bprint: game is not server(%s) !\n", prog->name());
    SV_BroadcastPrint(VM_VarString(0).view());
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
    // Only the first call queues the command; later ones do nothing while a change is pending. The
    // level does not change inside the call, since the command waits in the buffer.
    if (!std::exchange(sv_static.changelevelpending, true))
        Cbuf_AddText(COM_Format("changelevel %s\n", map.c_str()));
}

void VM_serverstate()
{
    VM_ExpectArgs(0);
    const lock_guard_t lock(server_mutex);
    // A local game with a single slot gives 0 even while it runs.
    VM_ReturnFloat(sv.active && (sv_static.maxclients > 1 || host_dedicated));
}

void VM_clientcount()
{
    VM_ExpectArgs(0);
    const lock_guard_t lock(server_mutex);
    // This is the number of slots, not of clients connected.
    VM_ReturnFloat(sv_static.maxclients);
}

void VM_clientcommand()
{
    VM_ExpectArgs(2);
    const lock_guard_t lock(server_mutex);
    if (sv_client_t* client = ClientArg())
        SV_ExecuteClientCommand(*client, std::string(VM_ArgString(1)));
    else
        VM_Warning("VM_clientcommand: %s: invalid client/server is not active !\n", prog->name());
}

void VM_uri_get()
{
    // Without the callback an answer would have nowhere to go, so this stops the program before
    // anything is allocated.
    if (!prog->func.URI_Get_Callback)
        PRVM_Error("uri_get called by %s without URI_Get_Callback defined", prog->name());
    VM_ExpectArgs(2);

    uri_get_request_t* request = Mem_New<uri_get_request_t>(zonemempool);
    request->machine = PRVM_CurrentProgNumber();
    request->instance_number = prog->instance_number;
    request->request_number = VM_ArgFloat(1);
    // The request must be filled in by now, because the callback relies on its fields. If nothing
    // was started, it is still ours to free.
    const bool started = Curl_Begin_ToMemory(VM_ArgString(0), request->buffer, VM_UriGetDone, request);
    if (!started)
        Mem_Free(request);
    // A bare word, which tests true but is not the number 1.
    VM_Return<int32_t>(started);
}

void VM_netaddress_resolve()
{
    VM_ExpectArgs(1, 2);
    const bool with_port = VM_ArgCount() == 2;
    // With one argument the port is 0 and is left out of the text. A name that does not resolve
    // gives the text of a default address.
    const std::optional<vqnetaddress_t> address = VQNET_StringToAddress(VM_ArgString(0), with_port ? VM_ArgInt(1) : 0);
    VM_ReturnString(VQNET_AddressToString(address.value_or(vqnetaddress_t{}), with_port).view());
}

void VM_getextpacket()
{
    VM_ExpectArgs(0);
    VM_ReturnString(NetConn_TakeExtResponse(net_side_t::client));
}

void VM_SV_getextpacket()
{
    VM_ExpectArgs(0);
    VM_ReturnString(NetConn_TakeExtResponse(net_side_t::server));
}
