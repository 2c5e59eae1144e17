// Demos that the server records of what each client is sent. Without an open demo these do nothing.
#pragma once

#include "server/client.h"

enum class demo_direction_t { to_client, to_server };

// At the greeting: ends the last level's demo, and begins the next if sv_autodemo_perclient asks for it.
void SV_RestartAutoDemo(sv_client_t& client);

void SV_StartDemoRecording(sv_client_t& client, std::string_view filename, int forced_track);
void SV_StopDemoRecording(sv_client_t& client);
void SV_WriteDemoMessage(sv_client_t& client, bytes_t message,
                         demo_direction_t direction = demo_direction_t::to_client);
// A comment that names the player.
void SV_WriteDemoViewerName(sv_client_t& client);
