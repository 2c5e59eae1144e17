// Files that come over the game connection, in the engine's form (announced, sent in acknowledged blocks, checked
// by size and CRC) and in ZW's (requested chunk by chunk); and the small upload that the server may ask for.
#pragma once

#include "core/message.h"

void CL_Download_Init();

// svc_downloaddata. A block that does not fit the announced file is a Host_Error.
void CL_ParseDownload(msg_reader_t& in);
// zw_svc_download.
void CL_ParseZWDownload(msg_reader_t& in);

// Checks what has arrived against the announced size and CRC, and keeps it if they agree. Size 0 abandons it.
// Whether the file passed.
bool CL_FinishDownload(int size, int crc);
// Abandons the transfer that runs, if any, with a console line; nothing of it is kept.
void CL_AbortDownload();
// Asks the server for a file that the loading lacks ("maps/e1m1.bsp", or with " deflate" after it), and waits for its
// answer.
void CL_RequestDownload(std::string_view request);
// Where a finished file goes: its own name, or "dlcache/%s.%i.%i" when it must not replace or become what the game
// runs (configurations, programs, whatever a demo holds) or one of the player's saved games. Empty when it is not to
// be written at all.
std::string CL_DownloadDestination(std::string_view name, size_t size, int crc);

// Frees the receive buffer, which ZW keeps from one file to the next.
void CL_FreeTransferBuffer();

void CL_StartUpload(bytes_t data);
// At a disconnect.
void CL_Parse_AbortTransfers();
