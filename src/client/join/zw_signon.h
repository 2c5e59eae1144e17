// The ZW sign-on: the precache lists in pieces, the check (and fetching) of every file they name, the skins, and the
// players' and the server's information.
#pragma once

#include "core/message.h"

inline constexpr int ZW_MAX_CLIENTS = 32;

void CL_ZW_Init();

// The ten movement variables of zw_svc_serverdata; the others take ZW's fixed values.
void CL_ZW_ReadMoveVars(msg_reader_t& in);

enum class zw_list_t { sounds, models };
// zw_svc_soundlist and zw_svc_modellist.
void CL_ZW_ParseList(msg_reader_t& in, zw_list_t list);

// Goes on with the phase of the sign-on that cl_static.transfer_kind names, from cl_static.transfer_chunk.
void CL_ZW_RequestNextDownload();
// True when the file is there, or cannot be fetched now; false when its transfer has begun.
bool CL_ZW_CheckOrDownloadFile(std::string_view name);

// zw_svc_updateuserinfo, zw_svc_setinfo and zw_svc_serverinfo.
void CL_ZW_ParseUpdateUserInfo(msg_reader_t& in);
void CL_ZW_ParseSetInfo(msg_reader_t& in);
void CL_ZW_ParseServerInfoKey(msg_reader_t& in);
// Copies what the player's user information says into the scoreboard.
void CL_ZW_ApplyUserInfo(int slot);
