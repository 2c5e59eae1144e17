// The files that a client needs for this level, and the commands that have it fetch their packs over HTTP.
#pragma once

#include "server/client.h"

// Leaves only the words of sv_curl_serverpackages.
void Curl_ClearRequirements();
void Curl_RequireFile(std::string_view name);
void Curl_SendRequirements(sv_client_t& client);
