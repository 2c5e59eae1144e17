#include "client/connection.h"

#include "audio/sound.h"
#include "client/client.h"
#include "client/cvars.h"
#include "client/demo.h"
#include "client/hooks.h"
#include "client/join/loading.h"
#include "client/keys/keys.h"
#include "client/net/packets.h"
#include "client/parse/download.h"
#include "core/cmd.h"
#include "core/command_line.h"
#include "core/console.h"
#include "core/host_state.h"
#include "core/system.h"
#include "core/text/info_string.h"
#include "net/browser/query.h"
#include "net/http/downloads.h"
#include "net/protocol/limits.h"
#include "net/protocol/opcodes.h"
#include "net/rcon/send.h"
#include "net/transport/connection.h"
#include "net/transport/ports.h"
#include "net/transport/socket.h"
#include "progs/client/program.h"
#include "progs/menu/router.h"
#include "server/server.h"

#include <cstdarg>
#include <deque>

namespace {

constexpr int CONNECT_TRIES = 3;
constexpr int LAST_CONNECT_TRY = -10; // counting on below 0, one a second, before giving up; 13 in all
constexpr int DISCONNECT_RATE = 10000;
constexpr int DISCONNECT_REPEATS = 3;

// Messages for a ZW server that the waiting reliable message had no room for, oldest first, as they are written; and
// their bytes.
std::deque<std::string> zw_waiting_commands;
size_t zw_waiting_bytes;

// They are the reliable stream's as well, and hold no more than another protocol's reliable message: past that the
// message counts as overflowed, and the connection is lost as it is then. A server that has the client send faster
// than it takes the messages would otherwise have them take all the memory there is.
void WaitForRoom(netconn_t& connection, std::string message)
{
    if (zw_waiting_bytes + message.size() > NET_MAXMESSAGE) {
        connection.message.overflowed = true;
        return;
    }
    zw_waiting_bytes += message.size();
    zw_waiting_commands.push_back(std::move(message));
}

// Its code and its zero byte.
size_t CommandSize(std::string_view text)
{
    return text.size() + 2;
}

std::string EncodedCommand(std::string_view text)
{
    std::string encoded(1, static_cast<char>(clc_stringcmd));
    encoded += text;
    encoded += '\0';
    return encoded;
}

// What the waiting reliable message can still take.
size_t ZWRoom(const netconn_t& connection)
{
    const size_t capacity = NetConn_ZWMessageCapacity(connection), used = connection.message.cursize;
    return used < capacity ? capacity - used : 0;
}

void WriteCommand(sz_buffer_t& message, zstring_t text)
{
    MSG_WriteByte(message, clc_stringcmd);
    MSG_WriteString(message, text);
}

void SendConnectRequests()
{
    cl_static.challenge_answered = false;
    NetConn_WriteConnectionless(cl_static.connect_socket, "getchallenge", cl_static.connect_peer);
    NetConn_WriteControlRequest(cl_static.connect_socket, CCREQ_CONNECT, cl_static.connect_peer);
}

void RepeatConnectRequests()
{
    if (!cl_static.connect_pending || cl_static.connect_next_send > host_realtime)
        return;
    if (cl_static.connect_tries_left == 0)
        M_Update_Return_Reason("Connect: Waiting 10 seconds for reply");
    cl_static.connect_tries_left--;
    cl_static.connect_next_send = host_realtime + 1;
    if (cl_static.connect_tries_left < LAST_CONNECT_TRY) {
        cl_static.connect_pending = false;
        M_Update_Return_Reason("Connect: Failed");
        return;
    }
    SendConnectRequests();
}

void TimeOutSilentServer()
{
    const netconn_t* connection = cl_static.server_connection;
    if (!connection || connection->timeout >= host_realtime || sv.active)
        return;
    Con_Print("Connection timed out\n");
    CL_DisconnectOnFailure();
    client_hooks.shutdown_server();
}

void SendGoodbye(netconn_t& connection)
{
    NetConn_DiscardOverflowedMessage(connection);
    fixed_buffer_t<8> goodbye;
    if (cl_static.protocol == PROTOCOL_ZW) {
        Con_DevPrint("Sending drop command\n");
        MSG_WriteByte(goodbye, clc_stringcmd);
        MSG_WriteString(goodbye, "drop");
    } else {
        Con_DevPrint("Sending clc_disconnect\n");
        MSG_WriteByte(goodbye, clc_disconnect);
    }
    for (int i = 0; i < DISCONNECT_REPEATS; i++)
        NetConn_SendUnreliableMessage(connection, goodbye.bytes(), cl_static.protocol, DISCONNECT_RATE);
}

// Whether the address is that of this program's own server: the port of its UDP socket, at the address that socket is
// bound to or, when it listens on every interface, at any address of this machine. No other program can hold that
// port there.
bool IsOwnServer(const vqnetaddress_t& address)
{
    if (address.type != vqnetaddresstype_t::ipv4)
        return false;
    const vqnetaddress_t own = VQNET_SocketGetAddress(NetConn_ChooseServerSocketForAddress(address));
    if (own.type != address.type || own.port != address.port)
        return false;
    return own.host == address.host || (own.host == decltype(own.host){} && VQNET_IsAddressOfThisMachine(address));
}

enum class goodbye_t { send, withhold };

void Disconnect(goodbye_t goodbye)
{
    if (COM_CheckParm("-profilegameonly"))
        Sys_AllowProfiling(false);
    Curl_LeaveServer();
    Con_DevPrint("CL_Disconnect\n");
    Cvar_SetValueQuick(cszc_progcrc, -1);
    Cvar_SetValueQuick(cszc_progsize, -1);
    CL_VM_ShutDown();
    S_StopAllSounds();

    cl.ping_report_state = ping_report_t::none;
    for (cshift_t& shift : cl.cshifts)
        shift.percent = 0;
    cl.world_model = nullptr;
    CL_Parse_AbortTransfers();
    CL_AbandonLoading();

    if (cl_static.demo_playing) {
        CL_StopPlayback();
    } else if (netconn_t* connection = cl_static.server_connection) {
        if (cl_static.demo_recording)
            CL_Stop_f();
        if (goodbye == goodbye_t::send)
            SendGoodbye(*connection);
        NetConn_Close(cl_static.server_connection);
    }
    zw_waiting_commands.clear();
    zw_waiting_bytes = 0;
    cl_static.timedemo = false;
    cl_static.demo_playing = false;
    cl_static.signon = 0;
    cl_static.state = ca_disconnected;
}

// Ends the game that the client was in, and this process's own server unless the accept comes from it. Returns where
// the server's earlier stream to us stood, when the accept begins that stream afresh; else 0.
uint32_t LeaveEarlierGame(vqnetsocket_t socket, const vqnetaddress_t& address, protocolversion_t protocol)
{
    const netconn_t* previous = cl_static.server_connection;
    const bool same_peer = previous && previous->socket == socket && previous->peer_address == address;
    // The server's own form of accept, sent to the peer of a slot, starts its side of the connection afresh, as we
    // do, and the sign-on again, whether we were in its game or still signing on; or it has just given us a slot after
    // a restart of its own. A goodbye sent there would end that very slot.
    const bool rejoins = same_peer && protocol == PROTOCOL_KV3;
    // The last packets of the server's old stream, numbered on from there, may come after its accept.
    const uint32_t earlier_sequence = rejoins ? previous->unreliable_receive_sequence : 0;
    if (cl_static.state != ca_dedicated)
        Disconnect(rejoins ? goodbye_t::withhold : goodbye_t::send);
    // A player who joins his own game by its network address stays in it.
    if (!address.is_loopback() && sv.active && !IsOwnServer(address))
        client_hooks.shutdown_server();
    return earlier_sequence;
}

void BeginSignon(netconn_t& connection, protocolversion_t protocol)
{
    cl_static.signon = 0;
    key_dest = key_game;
    M_ForgetScreen();
    cl_static.demo_list_next = -1;
    cl_static.state = ca_connected;
    cl_static.protocol = protocol;
    cl_static.server_move_sequence = cl_static.player_move_sequence = 0;

    if (protocol == PROTOCOL_ZW) {
        CL_SendCommand("new");
    } else if (protocol == PROTOCOL_ZORVA) {
        const uint8_t nop = clc_nop;
        NetConn_SendUnreliableMessage(connection, {&nop, 1}, protocol, DISCONNECT_RATE);
    }
}

bool MayAppearInInfo(std::string_view text, std::string_view forbidden)
{
    return text.find_first_of(forbidden) == std::string_view::npos;
}

// The engine's servers take only these keys, as commands of their own.
std::optional<std::string> SetInfoCommand(zstring_t key, zstring_t value)
{
    if (cl_static.protocol == PROTOCOL_ZW)
        return COM_Format("setinfo \"%s\" \"%s\"", key.c_str(), value.c_str());
    for (const char* name : {"name", "playermodel", "playerskin", "rate"}) {
        if (EqualsNoCase(key, name))
            return CL_PlayerSettingCommand(name, value);
    }
    return {};
}

} // namespace

void CL_ConnectToServer(std::string_view address)
{
    if (cl_static.state == ca_dedicated)
        return;
    M_Update_Return_Reason("");
    cl_static.demo_list_next = -1;
    if (cl_static.demo_playing)
        CL_StopPlayback();
    Curl_LeaveServer();
    NetConn_UpdateSockets();

    const std::optional<vqnetaddress_t> peer = VQNET_StringToAddress(address, DEFAULT_SERVER_PORT);
    const vqnetsocket_t socket = peer ? NetConn_ChooseClientSocketForAddress(*peer) : vqnetsocket_t{};
    if (!socket) {
        // An earlier attempt, answered now, would take the player to a server other than the one he last asked for.
        cl_static.connect_pending = false;
        Con_Print("Unable to find a suitable network socket to connect to server.\n");
        M_Update_Return_Reason("No network");
        return;
    }
    cl_static.connect_peer = *peer;
    cl_static.connect_socket = socket;
    cl_static.connect_pending = true;
    cl_static.connect_request_sent = false;
    cl_static.challenge_answered = false;
    cl_static.connect_tries_left = CONNECT_TRIES;
    cl_static.connect_next_send = 0;
    M_Update_Return_Reason("Trying to connect...");
}

namespace {

// A level's information ends the reading for the rest of the host frame: the level loads in the next one, with what
// came after it. The loading reads what comes meanwhile, so a server that sends the information over and over, each
// copy answered as it comes, would otherwise hold the client in one frame for as long as it went on.
bool LevelAnnouncedThisFrame()
{
    static int64_t frame = -1;
    static unsigned levels_before = 0;
    if (frame != host_framecount) {
        frame = host_framecount;
        levels_before = CL_LevelsAnnounced();
    }
    return CL_LevelsAnnounced() != levels_before;
}

} // namespace

void NetConn_ClientFrame()
{
    NetConn_UpdateSockets();
    RepeatConnectRequests();
    if (!LevelAnnouncedThisFrame())
        NetConn_ReadPackets(net_side_t::client, [](net_packet_t& packet) {
            NetConn_ClientParsePacket(packet);
            return !LevelAnnouncedThisFrame();
        });
    // Only once the sockets have been read: a challenge that came in time may have waited there through a long frame.
    if (!LevelAnnouncedThisFrame())
        NetConn_RconTimeOut();
    ServerList_Frame(cl.real_frametime);
    TimeOutSilentServer();
}

void NetConn_ConnectionEstablished(vqnetsocket_t socket, const vqnetaddress_t& address, protocolversion_t protocol)
{
    cl_static.connect_pending = false;
    M_Update_Return_Reason("");
    const uint32_t earlier_sequence = LeaveEarlierGame(socket, address, protocol);

    netconn_t* connection = NetConn_Open(net_side_t::client, socket, address);
    connection->earlier_unreliable_sequence = earlier_sequence;
    connection->zw.port = static_cast<uint16_t>(zport.integer);
    cl_static.server_connection = connection;
    Con_Printf("Connection accepted to %s\n", connection->address.c_str());
    BeginSignon(*connection, protocol);
}

bool NetConn_IsLocalGame()
{
    return cl_static.state == ca_connected && sv.active && sv_static.maxclients == 1;
}

bool CL_InOwnServersGame()
{
    const netconn_t* connection = cl_static.server_connection;
    return connection && sv.active && (connection->peer_address.is_loopback() || IsOwnServer(connection->peer_address));
}

void CL_Disconnect()
{
    Disconnect(goodbye_t::send);
}

void CL_DisconnectUnlessDedicated()
{
    if (cl_static.state != ca_dedicated)
        CL_Disconnect();
}

void CL_DisconnectOnFailure()
{
    Cbuf_DropServerText();
    CL_DisconnectUnlessDedicated();
}

void CL_Disconnect_f()
{
    // What the server queued goes with it, unless it is the server that leaves, which may queue where to go next.
    if (!Cmd_FromServer())
        Cbuf_DropServerText();
    // A server that answers only now must not take the player back.
    cl_static.connect_pending = false;
    CL_DisconnectUnlessDedicated();
    if (sv.active)
        client_hooks.shutdown_server();
}

void CL_SendCommand(const char* format, ...)
{
    netconn_t* connection = cl_static.server_connection;
    if (!connection)
        return;
    // The server reads at most 16,383 characters of a string and takes what follows them for its next message, the
    // zero byte too; so a command is cut one shorter, to be read whole. A chat line full of macros comes to more.
    char text[MAX_INPUTLINE - 1];
    va_list args;
    va_start(args, format);
    COM_Vsnprintf(text, format, args);
    va_end(args);
    if (cl_static.protocol == PROTOCOL_ZW) {
        const size_t size = CommandSize(text);
        // Such a command would be given up with all that waits beside it.
        if (size > NetConn_ZWMessageCapacity(*connection)) {
            Con_Printf("CL_SendCommand: a command of %zu bytes is too long for a ZW packet, and is not sent\n", size);
            return;
        }
        if (!zw_waiting_commands.empty() || size > ZWRoom(*connection)) {
            WaitForRoom(*connection, EncodedCommand(text));
            return;
        }
    }
    WriteCommand(connection->message, text);
}

void CL_WriteZWReliable(bytes_t message)
{
    netconn_t* connection = cl_static.server_connection;
    if (!connection)
        return;
    if (!zw_waiting_commands.empty() || message.size() > ZWRoom(*connection)) {
        WaitForRoom(*connection, std::string(AsText(message)));
        return;
    }
    SZ_Write(connection->message, message);
}

void CL_SendWaitingCommands()
{
    netconn_t* connection = cl_static.server_connection;
    while (connection && !zw_waiting_commands.empty() && zw_waiting_commands.front().size() <= ZWRoom(*connection)) {
        SZ_Write(connection->message, AsBytes(zw_waiting_commands.front()));
        zw_waiting_bytes -= zw_waiting_commands.front().size();
        zw_waiting_commands.pop_front();
    }
}

std::string CL_PlayerSettingCommand(std::string_view command, std::string_view value)
{
    // The server's tokenizer reads a backslash before a backslash or a double quote inside quotes as an escape, so the
    // value's backslashes are escaped to arrive as typed.
    return COM_Format("%.*s \"%s\"", static_cast<int>(command.size()), command.data(),
                      Cmd_QuoteString(value, "\"\\").c_str());
}

bool CL_SetInfo(zstring_t key, zstring_t value, setinfo_options_t options)
{
    const bool refused = (key.starts_with("*") && !options.allow_star_keys) ||
                         (!options.allow_model_keys && (EqualsNoCase(key, "pmodel") || EqualsNoCase(key, "emodel"))) ||
                         !MayAppearInInfo(key, "\t\n\r \"") || !MayAppearInInfo(value, "\n\r\"");
    if (refused) {
        if (!options.quiet)
            Con_Printf("Can't setinfo \"%s\" \"%s\"\n", key.c_str(), value.c_str());
        return false;
    }
    // What the info string refuses (a backslash, no room) would break a ZW server's copy as well. The engine's own
    // servers keep no copy: they take a name, model, skin or rate as a command, where a backslash is an ordinary
    // character.
    if (!InfoString_SetValue(cl_static.userinfo, key, value) && cl_static.protocol == PROTOCOL_ZW)
        return true;
    if (cl_static.state != ca_connected || !cl_static.server_connection)
        return true;
    if (const std::optional<std::string> command = SetInfoCommand(key, value))
        CL_SendCommand("%s", command->c_str());
    return true;
}
