/*
 * Sets up the network code at startup, closes its ports at shutdown, and passes on changes of the
 * cvars that other parts must hear about. NetConn_Init registers commands and variables before it
 * reads the command line, because the address and port options are stored in two of those
 * variables. After that, control comes in through NetConn_CvarChanged, which refreshes what was
 * derived from the passwords, the security setting or the favorites.
 */
#include "net/net.h"

#include "core/cmd.h"
#include "core/command_line.h"
#include "core/console.h"
#include "core/host_state.h"
#include "net/browser/list.h"
#include "net/browser/masters.h"
#include "net/browser/query.h"
#include "net/entities/frame.h"
#include "net/hooks.h"
#include "net/protocol/view.h"
#include "net/rcon/authenticate.h"
#include "net/rcon/send.h"
#include "net/transport/connection.h"
#include "net/transport/peers.h"

#include <algorithm>

net_hooks_t net_hooks;

namespace {

// Handed over in groups by subject; the variables of the master servers are registered by their
// own module. net_address and sv_netport must be among these before NetConn_ReadCommandLine sets
// them.
void RegisterVariables()
{
    Cvar_RegisterVariables({&rcon_password, &rcon_address, &rcon_secure, &rcon_secure_challengetimeout,
                            &rcon_restricted_password, &rcon_restricted_commands, &rcon_secure_maxdiff});
    Cvar_RegisterVariables({&net_slist_queriespersecond, &net_slist_queriesperframe, &net_slist_timeout,
                            &net_slist_maxtries, &net_slist_favorites, &net_slist_pause, &gameversion, &gameversion_min,
                            &gameversion_max});
    Cvar_RegisterVariables({&net_messagetimeout, &net_connecttimeout, &net_connectfloodblockingtimeout,
                            &cl_netlocalping, &cl_netpacketloss_send, &cl_netpacketloss_receive, &developer_networking,
                            &cl_port, &sv_netport, &net_address, &net_address_ipv6});
    Cvar_RegisterVariables({&developer_networkentities, &cl_rollspeed, &cl_rollangle, &cl_viewmodel_scale});
    NetConn_RegisterMasterVariables();
}

void RegisterCommands()
{
    Cmd_AddCommand("net_stats", NetConn_Stats_f, "print network statistics");
    Cmd_AddCommand("net_slist", NetConn_Slist_f, "query kv master servers and print all server information");
    Cmd_AddCommand("net_slistzw", NetConn_SlistZW_f, "query zw master servers and print all server information");
    Cmd_AddCommand("net_refresh", NetConn_Refresh_f, "query kv master servers and refresh all server information");
    Cmd_AddCommand("heartbeat", NetConn_Heartbeat_f,
                   "send a heartbeat to the master server (updates your server information)");
    Cmd_AddCommand("rcon", Host_Rcon_f,
                   "sends a command to the server console (if your rcon_password matches the server's rcon_password), "
                   "or to the address specified by rcon_address when not connected (again rcon_password must match the "
                   "server's); note: if rcon_secure is set, client and server clocks must be synced e.g. via NTP");
    // The same handler as for "rcon". Nothing but the command's name is registered to set the two
    // apart, so look at Host_Rcon_f before renaming either.
    Cmd_AddCommand("srcon", Host_Rcon_f,
                   "sends a command to the server console (if your rcon_password matches the server's rcon_password), "
                   "or to the address specified by rcon_address when not connected (again rcon_password must match the "
                   "server's); this always works as if rcon_secure is set; note: client and server clocks must be "
                   "synced e.g. via NTP");
    Cmd_AddCommand("pzrcon", Host_PZRcon_f,
                   "sends a command to a prozorva server console (if your rcon_password matches the server's "
                   "rcon_password), or to the address specified by rcon_address when not connected (again "
                   "rcon_password must match the server's)");
    Cmd_AddCommand("packet", Host_Packet_f, "send a packet to the specified address:port containing a text string");
}

void ReadAddressOption()
{
    const auto address = COM_ParmValue("-ip");
    if (!address)
        return;
    // The parsing only chooses the message; both branches go on to set the cvar. Without the
    // option, net_address has been left alone above.
    if (VQNET_StringToAddress(*address, 0))
        Con_Printf("-ip option used, setting net_address to \"%s\"\n", address->c_str());
    else
        Con_Printf("-ip option used, but unable to parse the address \"%s\"\n", address->c_str());
    // Kept even when it cannot be read, so that the server opens no socket on it: left empty, it would listen on every
    // address in place of the one it was asked for.
    Cvar_SetQuick(net_address, *address);
}

// Digits with a sign or none: atoi would read "abc" as port 0, which stands for the default port.
bool IsDecimalNumber(std::string_view word)
{
    // Takes off one sign at most: "+27500" and "-5" pass, while "--5", a lone "+" and an empty
    // word do not. The range is left to the caller, which then turns down -5.
    if (word.starts_with('-') || word.starts_with('+'))
        word.remove_prefix(1);
    return !word.empty() && std::ranges::all_of(word, IsDigit);
}

// The first option present, in the order of this list, decides alone. With "-port abc -udpport
// 27500" the bad word is reported and sv_netport stays as it was.
void ReadPortOption()
{
    for (const char* option : {"-port", "-ipport", "-udpport"}) {
        const auto word = COM_ParmValue(option);
        if (!word)
            continue;
        // Converted before the word is checked, but the number is used only in the branches where
        // the word has proved to be decimal.
        const int port = COM_ToInt(*word);
        if (!IsDecimalNumber(*word)) {
            Con_Printf("-port option used, but %s is not a valid port number\n", word->c_str());
        } else if (port >= 0 && port <= UINT16_MAX) {
            Con_Printf("-port option used, setting port cvar to %i\n", port);
            // A float holds whole numbers exactly up to 16777216, so no port up to 65535 is
            // rounded.
            Cvar_SetValueQuick(sv_netport, static_cast<float>(port));
        } else {
            Con_Printf("-port option used, but %i is not a valid port number\n", port);
        }
        // Outside the branches, so that a word that was turned down also ends the search.
        return;
    }
}

} // namespace

void NetConn_Init()
{
    // Called for its effect: the first call creates the pool, here at startup and not at some
    // later first use.
    NetConn_Pool();
    RegisterCommands();
    RegisterVariables();
    NetConn_ReadCommandLine();
}

// Can be run again, for instance after something else has set the two cvars: options that are
// present and valid then take effect once more, and their messages are printed again.
void NetConn_ReadCommandLine()
{
    ReadAddressOption();
    ReadPortOption();
}

void NetConn_Shutdown()
{
    // Both sets of ports are closed before VQNET_Shutdown; keep that order.
    NetConn_CloseClientPorts();
    NetConn_CloseServerPorts();
    VQNET_Shutdown();
}

// Variables are told apart by their address, so `var` must be the registered object and not a
// copy. It must already hold its new value, since rcon_secure is read through the global.
void NetConn_CvarChanged(const cvar_t& var)
{
    if (&var == &rcon_password || &var == &rcon_restricted_password)
        NetConn_RconPasswordsChanged(var);
    if (&var == &rcon_secure) {
        // A client forgets its password rather than send it in the clear; a dedicated server keeps its own, which may
        // now be served in the plain form.
        if (!host_dedicated && rcon_secure.integer <= 0)
            Cvar_SetQuick(rcon_password, "");
        // Both passwords are passed on because the setting affects how each may be used. This
        // comes after the clearing above, so that on a client the emptied rcon_password is what is
        // seen; the restricted one is not cleared.
        for (const cvar_t* passwords : {&rcon_password, &rcon_restricted_password})
            NetConn_RconPasswordsChanged(*passwords);
    }
    // A dedicated server skips this, whatever the favorites are set to.
    if (!host_dedicated && &var == &net_slist_favorites)
        NetConn_UpdateFavorites();
}

mem_pool_t* NetConn_Pool()
{
    // Created on the first call, even one made before NetConn_Init; later calls return the same
    // pool.
    static mem_pool_t* const pool = Mem_AllocPool("network connections");
    return pool;
}
