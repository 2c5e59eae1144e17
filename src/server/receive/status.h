// What anyone may ask about the server without connecting to it.
#pragma once

#include "core/cvar.h"
#include "core/message.h"
#include "core/text/string.h"

#include <optional>

// While set, players' addresses are told only at the server's console, its own or remote, and to nobody who asks from
// outside it.
extern cvar_t sv_status_privacy;

// The text of the reply to "getinfo" or, with the players, to "getstatus". Nothing when it would not fit a packet.
std::optional<std::string> NetConn_BuildStatusResponse(std::optional<std::string_view> challenge, bool with_players);

// The older connection protocol's replies. Each reads the rest of its request, and may leave `reply` empty.
void SV_WriteServerInfoReply(msg_reader_t& request, zstring_t own_address, sz_buffer_t& reply);
void SV_WritePlayerInfoReply(msg_reader_t& request, sz_buffer_t& reply);
void SV_WriteRuleInfoReply(msg_reader_t& request, sz_buffer_t& reply);

struct sv_client_t;

// The program's word on how a player is doing, to be shown in place of the score; may be empty.
std::string SV_ClientStatusWord(const sv_client_t& client);
