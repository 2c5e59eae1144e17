/*
 * Lets programs fetch a URI, resolve an address and take waiting out-of-band packets. A fetch
 * outlives the call that asks for it: VM_uri_get hands an allocated request to the downloader, and
 * VM_UriGetDone later finds the asking program by machine and instance number, under server_mutex,
 * and calls its URI_Get_Callback. Both keep the program's count of unanswered requests, which its
 * budget caps.
 */
#include "server/builtins/network.h"

#include "net/http/downloads.h"
#include "net/transport/peers.h"
#include "server/server.h"
#include "server/shared/game_world.h"
#include "vm/builtins/builtin.h"

namespace {

struct uri_get_request_t {
    prvm_machine_t machine;
    int instance_number;
    float request_number;
    std::array<uint8_t, MAX_INPUTLINE> buffer;
};

// The requests of the current program whose answers have not come.
struct uri_requests_t {
    int waiting = 0;
};

void VM_UriGetDone(int status, bytes_t received, void* data)
{
    // Owns the request from here, so that it is freed on every way out, including the early return
    // below.
    const pool_ptr_t<uri_get_request_t> request(static_cast<uri_get_request_t*>(data));
    const lock_guard_t lock(server_mutex);
    if (!PRVM_ProgLoaded(request->machine))
        return;

    const prvm_scope_t scope(request->machine);
    // The machine may have loaded another program since the request, and that one's count must not
    // drop for an answer it never asked for.
    if (prog->instance_number == request->instance_number)
        VM_ProgramState<uri_requests_t>().waiting--;
    const std::string_view text(reinterpret_cast<const char*>(received.data()), received.size());
    // A program given up after an error stays loaded, but is not to run again.
    if (prog->instance_number == request->instance_number && !prog->stopped)
        PRVM_Call(prog->func.URI_Get_Callback, "ZC function URI_Get_Callback is missing", request->request_number,
                  status, UpToZero(text.substr(0, MAX_INPUTLINE - 1)));
}

} // namespace

void VM_uri_get()
{
    if (!prog->func.URI_Get_Callback)
        PRVM_Error("uri_get called by %s without URI_Get_Callback defined", prog->name());
    VM_ExpectArgs(2);
    int& waiting = VM_ProgramState<uri_requests_t>().waiting;
    if (waiting >= prog->settings.budget.uri_requests) {
        VM_Warning("VM_uri_get: %s already waits for %i pages\n", prog->name(), waiting);
        return VM_Return<int32_t>(false);
    }

    uri_get_request_t* request = Mem_New<uri_get_request_t>(zonemempool);
    request->machine = PRVM_CurrentProgNumber();
    request->instance_number = prog->instance_number;
    request->request_number = VM_ArgFloat(1);
    const curl_reach_t reach = prog->local_network_refused ? curl_reach_t::public_hosts : curl_reach_t::anywhere;
    // The buffer lies inside the request, which must therefore outlast the transfer: once started,
    // VM_UriGetDone frees it, otherwise it is freed here.
    const bool started = Curl_Begin_ToMemory(VM_ArgString(0), request->buffer, VM_UriGetDone, request, reach);
    if (started)
        waiting++;
    else
        Mem_Free(request);
    // A bare word, which tests true but is not the number 1.
    VM_Return<int32_t>(started);
}

void VM_netaddress_resolve()
{
    VM_ExpectArgs(1, 2);
    const bool with_port = VM_ArgCount() == 2;
    const std::optional<vqnetaddress_t> address = VQNET_StringToAddress(VM_ArgString(0), with_port ? VM_ArgInt(1) : 0);
    // An address that does not resolve gives the text of a default vqnetaddress_t, not an error.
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
