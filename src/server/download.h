// Sending a file to a client in slices, over the game connection.
#pragma once

#include "server/client.h"

void SV_Download_Init();

// Appends the next slice of a started download, unless the datagram would grow beyond `maxsize`.
void SV_WriteDownloadData(sv_client_t& client, sz_buffer_t& datagram, int maxsize);
// clc_ackdownloaddata
void SV_AckDownloadData(sv_client_t& client, int start, int size);
// Writes again the end of the last download when the reliable message that held it was emptied before it went out.
void SV_RewriteUnsentDownloadEnd(sv_client_t& client);
// Called before the reliable message is emptied for a greeting: the announcements in it never reach the client, which
// will not answer them.
void SV_ForgetUnsentDownloadBegins(sv_client_t& client);
