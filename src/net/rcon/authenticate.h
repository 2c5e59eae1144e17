// The server's side of the remote console, short of running the commands.
#pragma once

#include "net/transport/packet.h"

#include <algorithm>
#include <vector>

extern cvar_t rcon_password;
extern cvar_t rcon_secure;
extern cvar_t rcon_secure_maxdiff;
extern cvar_t rcon_restricted_password;
extern cvar_t rcon_restricted_commands;

// The signed forms go on with a 16-byte digest, a space and the signed text.
inline constexpr std::string_view RCON_PLAIN_HEADER = "rcon ";
inline constexpr std::string_view RCON_TIME_HEADER = "srcon HMAC-MD4 TIME ";
inline constexpr std::string_view RCON_CHALLENGE_HEADER = "srcon HMAC-MD4 CHALLENGE ";

// The length of the password that opens what follows RCON_PLAIN_HEADER: it ends at a blank or a zero byte.
inline size_t NetConn_RconPlainPasswordLength(std::string_view request)
{
    return std::min(request.find_first_of(std::string_view(" \t\n\r\0", 5)), request.size());
}

struct rcon_request_t {
    // As the log names it: "rcon", "restricted rcon (username ann)"... Nothing when access is denied.
    std::optional<std::string> level;
    std::vector<std::string> commands; // none is empty, and there are none without a level
};

// Warns when an entry of `passwords` is too long for the plain form while that form is served.
void NetConn_RconPasswordsChanged(const cvar_t& passwords);

// Checks a connectionless text. Nothing when it is no remote-console request, or one to be dropped in silence.
std::optional<rcon_request_t> NetConn_RconAuthenticate(std::string_view text, const vqnetaddress_t& peer);

// While it lives, what this thread prints also goes to the peer. It ends early if the socket closes.
class [[nodiscard]] rcon_redirect_t {
public:
    rcon_redirect_t(vqnetsocket_t socket, const vqnetaddress_t& peer);
    ~rcon_redirect_t();
    rcon_redirect_t(const rcon_redirect_t&) = delete;
    rcon_redirect_t& operator=(const rcon_redirect_t&) = delete;

    // Sends what has gathered, and ends this thread's redirection if it goes through `socket`.
    static void end_for(vqnetsocket_t socket);
};
