#include "net/rcon/send.h"

#include "core/cmd.h"
#include "core/console.h"
#include "core/digest/md4.h"
#include "core/host_state.h"
#include "core/system.h"
#include "net/hooks.h"
#include "net/rcon/authenticate.h"

#include <algorithm>
#include <ctime>

cvar_t rcon_address{CVAR_PLAYERS_OWN, "rcon_address", "",
                    "server address to send rcon commands to (when not connected to a server)"};
cvar_t rcon_secure_challengetimeout{
    0, "rcon_secure_challengetimeout", "5",
    "challenge-based secure rcon: time out requests if no challenge came within this time interval"};

namespace {

constexpr size_t MAX_RCONS = 16;
constexpr size_t MAX_PACKET_COMMAND_TEXT = 2043;

// A request for a challenge, or the challenge, may be lost on the way, or a server may leave unanswered what its host
// asks beyond a share a second: a command still waiting this long after its server was asked asks again, until it
// times out. Each challenge serves one command, so a queue of commands asks many times in a row.
constexpr double CHALLENGE_ASKED_AGAIN_SECONDS = 1;

struct waiting_command_t {
    vqnetaddress_t target;
    std::string command;
    double timeout;
    double asked; // when a challenge was last asked of the target
};

std::vector<waiting_command_t> waiting; // for a challenge; oldest first

// The challenges lately signed with. A copy of one that comes after a request was sent again is no new challenge: the
// server took it with the command that it signed, and would refuse the next.
struct signed_challenge_t {
    vqnetaddress_t server;
    std::string challenge;
};
std::vector<signed_challenge_t> signed_challenges; // oldest first

auto FindWaiting(const vqnetaddress_t& target)
{
    return std::find_if(waiting.begin(), waiting.end(), [&](const waiting_command_t& w) { return w.target == target; });
}

void GiveUp(std::vector<waiting_command_t>::iterator request, const char* reason)
{
    Con_Printf("rcon to %s (for command %s) failed: %s\n", VQNET_AddressToString(request->target).c_str(),
               Cvar_MaskPrivateValues(request->command).c_str(), reason);
    waiting.erase(request);
}

std::string PasswordKey()
{
    return std::string(rcon_password.string.substr(0, rcon_password.string.find(' ')));
}

std::optional<vqnetaddress_t> ParseTarget(std::string_view text)
{
    const auto address = VQNET_StringToAddress(text, sv_netport.integer);
    if (!address)
        Con_Print("Bad address\n");
    return address;
}

// The start-up scripts run before the first frame opens the client's sockets, so a command of theirs finds none. That
// is said, lest the command look as if it had gone.
vqnetsocket_t SocketOrSay(vqnetsocket_t socket, const vqnetaddress_t& target)
{
    if (socket)
        return socket;
    const bool none_open_yet = !host_dedicated && !NetConn_HaveClientPorts();
    Con_Printf("%s: nothing sent to %s: no socket is open for it%s\n", Cmd_Argv(0).c_str(),
               VQNET_AddressToString(target).c_str(),
               none_open_yet ? " yet (the client's sockets open at the first frame, after the start-up scripts)" : "");
    return {};
}

std::optional<vqnetaddress_t> ConfiguredTarget()
{
    if (!rcon_address.string.empty())
        return ParseTarget(rcon_address.string);
    Con_Print("You must either be connected, or set the rcon_address cvar to issue rcon commands\n");
    return {};
}

// A text too long for the digest's buffer cannot be signed; saying so keeps the command from looking as if it had gone.
void SendSigned(vqnetsocket_t socket, std::string_view header, const std::string& text, const vqnetaddress_t& target,
                std::string_view command)
{
    if (const auto digest = HMAC_Digest(AsBytes(text), AsBytes(PasswordKey())))
        NetConn_WriteConnectionless(socket, std::string(header).append(AsText(*digest)) + ' ' + text, target);
    else
        Con_Printf("rcon to %s (for command %s) failed: the command is too long to sign (%zu bytes)\n",
                   VQNET_AddressToString(target).c_str(), Cvar_MaskPrivateValues(command).c_str(), command.size());
}

// The random fraction makes equal commands within one second look different.
std::string TimeStamp()
{
    uint8_t random[4];
    Sys_RandomBytes(random);
    return COM_Format("%ld.%06d", static_cast<long>(std::time(nullptr)),
                      PositiveModulo(COM_GetLittleLong(random), 1'000'000));
}

void AskForChallenge(vqnetsocket_t socket, const vqnetaddress_t& target)
{
    NetConn_WriteConnectionless(socket, "getchallenge", target);
    for (waiting_command_t& other : waiting) {
        if (other.target == target)
            other.asked = host_realtime;
    }
}

void AwaitChallenge(vqnetsocket_t socket, const std::string& command, const vqnetaddress_t& target)
{
    if (waiting.size() == MAX_RCONS)
        GiveUp(waiting.begin(), "too many buffered commands (possibly increase MAX_RCONS)");
    const auto asked_already = FindWaiting(target);
    const bool first = asked_already == waiting.end();
    const double asked = first ? host_realtime : asked_already->asked;
    waiting.push_back({target, command, host_realtime + rcon_secure_challengetimeout.value, asked});
    if (first)
        AskForChallenge(socket, target);
}

bool SignedWithAlready(const vqnetaddress_t& server, std::string_view challenge)
{
    return std::any_of(signed_challenges.begin(), signed_challenges.end(), [&](const signed_challenge_t& used) {
        return used.server == server && used.challenge == challenge;
    });
}

void NoteSigned(const vqnetaddress_t& server, std::string_view challenge)
{
    if (signed_challenges.size() == MAX_RCONS)
        signed_challenges.erase(signed_challenges.begin());
    signed_challenges.push_back({server, std::string(challenge)});
}

// The challenge is one word of printable characters. What a reply has after it is not signed: it would go with the
// player's command, under the password, for the server to take wherever it pleases.
std::string_view ChallengeOf(std::string_view reply)
{
    const auto end = std::find_if(reply.begin(), reply.end(), [](char c) { return c <= ' ' || c > '~'; });
    return reply.substr(0, end - reply.begin());
}

std::string Unescape(std::string_view text)
{
    constexpr std::string_view letters = "n0tr\"";
    constexpr char bytes[] = {'\n', '\0', '\t', '\r', '"'};
    std::string result;
    for (size_t i = 0; i < text.size(); i++) {
        const size_t escape = text[i] == '\\' ? letters.find(CharAt(text, i + 1)) : letters.npos;
        result += escape == letters.npos ? text[i] : bytes[escape];
        i += escape != letters.npos;
    }
    return result;
}

} // namespace

// The password speaks for the user, so none of these runs the server's lines. A server that had the client sign or
// send its commands could take them to another server that shares the password; one that had it send packets of its
// choosing could speak in its name to anyone.
void Host_Rcon_f()
{
    if (Cmd_RefusedForServer())
        return;
    if (rcon_password.string.empty()) {
        Con_Print("You must set rcon_password before issuing an rcon command.\n");
        return;
    }
    std::optional<vqnetaddress_t> target = net_hooks.server_address();
    if (!target)
        target = ConfiguredTarget();
    const std::string command(Cmd_Args());
    if (!target || command.empty())
        return;
    const vqnetsocket_t socket = SocketOrSay(NetConn_ChooseClientSocketForAddress(*target), *target);
    if (!socket)
        return;

    if (ToLower(CharAt(Cmd_Argv(0), 0)) == 's' || rcon_secure.integer >= 2)
        AwaitChallenge(socket, command, *target);
    else if (rcon_secure.integer == 1)
        SendSigned(socket, RCON_TIME_HEADER, TimeStamp() + ' ' + command, *target, command);
    else
        NetConn_WriteConnectionless(socket, std::string(RCON_PLAIN_HEADER) + PasswordKey() + ' ' + command, *target);
}

void Host_PZRcon_f()
{
    if (Cmd_RefusedForServer())
        return;
    if (rcon_password.string.empty() || rcon_secure.integer > 0) {
        Con_Print("You must set rcon_password before issuing an pzrcon command, and rcon_secure must be 0.\n");
        return;
    }
    // Such a server takes control packets on the port that was connected to, not on the one it then plays on.
    const auto target = net_hooks.server_address() ? ParseTarget(net_hooks.server_ip()) : ConfiguredTarget();
    if (!target)
        return;
    if (const vqnetsocket_t socket = SocketOrSay(NetConn_ChooseClientSocketForAddress(*target), *target)) {
        const std::string payload = static_cast<char>(CCREQ_RCON) + PasswordKey().append(Cmd_Args()) + '\0';
        NetConn_WriteControl(socket, AsBytes(payload), *target);
    }
}

void Host_Packet_f()
{
    if (Cmd_RefusedForServer())
        return;
    if (Cmd_Argc() != 3) {
        Con_Print("packet <destination> <contents>\n");
        return;
    }
    const auto target = ParseTarget(Cmd_Argv(1));
    if (!target)
        return;
    if (const vqnetsocket_t socket = SocketOrSay(NetConn_ChooseSocketForAddress(*target), *target))
        NetConn_WriteConnectionless(socket, Unescape(Cmd_Argv(2)).substr(0, MAX_PACKET_COMMAND_TEXT), *target);
}

bool NetConn_RconAnswerChallenge(const net_packet_t& packet, std::string_view challenge)
{
    const auto request = FindWaiting(packet.from);
    if (request == waiting.end())
        return false;
    const std::string_view given = ChallengeOf(challenge);
    if (SignedWithAlready(packet.from, given))
        return true;
    SendSigned(packet.socket, RCON_CHALLENGE_HEADER, std::string(given) + ' ' + request->command, packet.from,
               request->command);
    NoteSigned(packet.from, given);
    waiting.erase(request);

    for (waiting_command_t& other : waiting) {
        if (other.target == packet.from)
            other.timeout = host_realtime + rcon_secure_challengetimeout.value;
    }
    if (FindWaiting(packet.from) != waiting.end())
        AskForChallenge(packet.socket, packet.from);
    return true;
}

void NetConn_RconTimeOut()
{
    const auto overdue = std::find_if(waiting.begin(), waiting.end(),
                                      [](const waiting_command_t& w) { return w.timeout < host_realtime; });
    if (overdue != waiting.end())
        GiveUp(overdue, "challenge request timed out");

    const auto unanswered = std::find_if(waiting.begin(), waiting.end(), [](const waiting_command_t& w) {
        return host_realtime >= w.asked + CHALLENGE_ASKED_AGAIN_SECONDS;
    });
    if (unanswered == waiting.end())
        return;
    if (const vqnetsocket_t socket = NetConn_ChooseClientSocketForAddress(unanswered->target))
        AskForChallenge(socket, unanswered->target);
}
