// The "curl" command, and what it alone needs of the download manager.
#pragma once

#include "net/http/downloads.h"

void Curl_Curl_f();

// False when there is no such download.
bool Curl_CancelByName(std::string_view filename);
// The server has named all the packs of its level: arranges to go on when they have arrived.
void Curl_FinishAutodownload();
curl_summary_t Curl_Summarize(bool with_memory_downloads);
