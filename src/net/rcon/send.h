// The client's side of the remote console. Main thread only.
#pragma once

#include "net/transport/packet.h"

extern cvar_t rcon_address;
extern cvar_t rcon_secure_challengetimeout;

// The commands "rcon" and "srcon", "pzrcon", and "packet". NetConn_Init registers them.
void Host_Rcon_f();
void Host_PZRcon_f();
void Host_Packet_f();

// For a "challenge " reply: signs and sends the oldest command that waits for one from this sender, unless it is a
// copy of a challenge signed with already. False when none waits, and the challenge may be meant for an attempt to
// connect.
bool NetConn_RconAnswerChallenge(const net_packet_t& packet, std::string_view challenge);

// Gives up on one command whose challenge is overdue, and asks again for one that is late. Once a client frame, after
// its sockets were read.
void NetConn_RconTimeOut();
