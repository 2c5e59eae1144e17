#include "server/receive/rcon.h"

#include "core/cmd.h"
#include "core/console.h"
#include "core/host_state.h"
#include "core/scope.h"
#include "server/receive/packets.h"

#include <utility>

namespace {

struct deferred_request_t {
    vqnetsocket_t socket;
    vqnetaddress_t peer;
    rcon_request_t request;
};

std::vector<deferred_request_t> deferred_requests;

// Anyone can send guesses as fast as the network carries them, and a line for each would fill the log and its disk:
// a denial is noted at most once a second, and the next note tells how many were left out.
constexpr double DENIAL_NOTE_SECONDS = 1;

struct {
    double last_note = -DENIAL_NOTE_SECONDS;
    int unnoted = 0;
} denials;

void NoteDenial(const player_name_t& who)
{
    if (host_realtime >= denials.last_note && host_realtime < denials.last_note + DENIAL_NOTE_SECONDS) {
        denials.unnoted++;
        return;
    }
    if (denials.unnoted > 0)
        Con_Printf("%i more rcon requests were denied\n", std::exchange(denials.unnoted, 0));
    denials.last_note = host_realtime;
    Con_Printf("server denied rcon access to %s\n", who.c_str());
}

} // namespace

void NetConn_RconExecute(vqnetsocket_t socket, const vqnetaddress_t& peer, rcon_request_t request)
{
    const sv_client_t* sender = SV_FindClient(peer);
    const player_name_t who(sender ? sender->name.view() : VQNET_AddressToString(peer).view());
    if (!request.level)
        return NoteDenial(who);
    if (!Thread_IsMain())
        return deferred_requests.push_back({socket, peer, std::move(request)});

    Con_Printf("server received %s command from %s: ", request.level->c_str(), who.c_str());
    for (const std::string& command : request.commands)
        Con_Printf(" %s;", Cvar_MaskPrivateValues(command).c_str());
    Con_Print("\n");

    // The local player reads this console anyway.
    std::optional<rcon_redirect_t> redirect;
    if (!sender || !peer.is_loopback())
        redirect.emplace(socket, peer);
    for (const std::string& command : request.commands) {
        // Looked up each time, since a command may free or replace the slots.
        const scoped_value_t from(host_client, SV_FindClient(peer));
        Cmd_ExecuteString(command, src_command);
    }
}

void SV_RunDeferredRcon()
{
    for (deferred_request_t& deferred : std::exchange(deferred_requests, {}))
        NetConn_RconExecute(deferred.socket, deferred.peer, std::move(deferred.request));
}
