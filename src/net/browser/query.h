// Filling the server browser: asking master servers and the local network, then each server in turn.
// Main thread only.
#pragma once

#include "net/transport/packet.h"

extern cvar_t net_slist_queriespersecond;
extern cvar_t net_slist_queriesperframe;
extern cvar_t net_slist_timeout;
extern cvar_t net_slist_maxtries;

enum class master_family_t { engine, zw };

// With `reset` the cache is emptied first; without, its servers are asked again.
void ServerList_QueryList(bool reset, master_family_t family, bool console_output);

// The host_realtime at which the last query began, refreshes included.
double ServerList_QueryStartTime();

// Once a client frame, which lasted `frametime` seconds: sends the queries that are due.
void ServerList_Frame(double frametime);

// Takes a connectionless text if it is a master's list, or a server's status or information (ZW's "n\" included).
bool ServerList_ParseReply(const vqnetaddress_t& from, std::string_view text);
// The body of CCREP_SERVER_INFO.
void ServerList_ParseControlReply(const vqnetaddress_t& from, msg_reader_t& in);

// The first two start afresh, sorted by ping. All three are silent while the menu shows the browser.
void NetConn_Slist_f();
void NetConn_SlistZW_f();
void NetConn_Refresh_f();

// The rest is between the files of this folder.

// Wakes the browser, provided that this master was asked, and counts its first list of each time it was asked.
bool ServerList_AcceptMasterReply(const vqnetaddress_t& from);
// Counts a server that a master's list names. False once the lists of this query have named too many to read on.
bool ServerList_CountListed();
