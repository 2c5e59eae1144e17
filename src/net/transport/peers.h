// What is remembered of peers that have no connection: challenges, attempts to connect, how many queries and
// remote-console refusals each host has had of late, and extended responses.
// Any thread may use these.
#pragma once

#include "net/transport/ports.h"

extern cvar_t net_connectfloodblockingtimeout;

inline constexpr size_t CHALLENGE_LENGTH = 11;
using challenge_text_t = fixed_string_t<CHALLENGE_LENGTH + 1>;

// The challenge that this host and port already has, or a new one in place of the oldest.
challenge_text_t NetConn_IssueChallenge(const vqnetaddress_t& peer);
bool NetConn_CheckChallenge(const vqnetaddress_t& peer, std::string_view challenge);
void NetConn_UseUpChallenge(const vqnetaddress_t& peer);

// Records an attempt to connect. True when the host tried too recently and is to be ignored.
bool NetConn_CheckConnectFlood(const vqnetaddress_t& peer);
void NetConn_ClearConnectFlood(const vqnetaddress_t& peer);

// Records a query that is answered. True when the host has had its share of replies for now: the sender's address is
// not proven, and without a limit the server would send a stranger's victim as much as, or many times what, the
// stranger sent, and spend its tick on it.
bool NetConn_CheckQueryFlood(const vqnetaddress_t& peer);
// The same for requests of a challenge, which a host has a share of its own for: a player whose server browser is busy
// with queries still gets one. A real client asks again a second later.
bool NetConn_CheckChallengeFlood(const vqnetaddress_t& peer);
// Whether a remote-console request from this host is to be checked at all: each host may have ten refused at once,
// and earns one back each second.
bool NetConn_RconMayTry(const vqnetaddress_t& peer);
void NetConn_RconRefused(const vqnetaddress_t& peer);

// Queues what followed "extResponse ", with its sender in front, for one side's programs. The last 16 are kept.
void NetConn_StoreExtResponse(net_side_t side, const vqnetaddress_t& from, std::string_view text);
// The oldest unread one; empty when there is none.
std::string NetConn_TakeExtResponse(net_side_t side);
