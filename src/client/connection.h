// The client's end of the network: connecting, receiving, telling the server about the player, and leaving.
#pragma once

#include "core/bytes.h"
#include "core/text/string.h"

// Begins an attempt, which NetConn_ClientFrame carries on.
void CL_ConnectToServer(std::string_view address);

// Once a host frame: repeats requests to connect, parses what has arrived, runs the server browser, and times out.
void NetConn_ClientFrame();

// Whether this is a single-player game on a server in this process.
bool NetConn_IsLocalGame();
// Whether the client is in a game that this process's own server runs, with any number of players. A demo is none.
bool CL_InOwnServersGame();

// Leaves the server, or ends the demo. None of them but the command stops a local server.
void CL_Disconnect();
void CL_DisconnectUnlessDedicated();
// The same for a connection that has failed: it fell silent, overflowed or sent what could not be read. The lines the
// server queued go with it, as nothing is left for them to belong to.
void CL_DisconnectOnFailure();
void CL_Disconnect_f();

// Queues a command for the server, as it stands. Nothing happens without a connection.
[[gnu::format(printf, 1, 2)]] void CL_SendCommand(const char* format, ...);
// A ZW packet carries the reliable message whole: commands that would take the waiting one past a packet wait for the
// next. This moves those that now fit into it.
void CL_SendWaitingCommands();
// Another message for a ZW server's reliable message, which waits behind those commands, as they wait; no larger than
// a packet can hold.
void CL_WriteZWReliable(bytes_t message);

// The command by which the engine's servers take one of the player's settings (name, playermodel, playerskin, rate).
// The value is quoted, so that it arrives whole as it stands, its spaces, semicolons, slashes and quotes too; only line
// ends are left out.
std::string CL_PlayerSettingCommand(std::string_view command, std::string_view value);

struct setinfo_options_t {
    bool allow_star_keys = false;
    bool allow_model_keys = false; // "pmodel" and "emodel"
    bool quiet = false;            // about a refusal
};

// Changes one key of the user information, and tells the server if it has a use for it. False when it refuses the key
// or the value, as one that holds a double quote, which no command could carry.
bool CL_SetInfo(zstring_t key, zstring_t value, setinfo_options_t options = {});
