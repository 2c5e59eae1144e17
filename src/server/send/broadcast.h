// Messages for every client: sounds and effects, which may be lost, and the reliable broadcast.
#pragma once

#include "server/client.h"

// Queues sv.broadcast, as one message, for every client in the game, and empties it.
void SV_FlushBroadcastMessages();
// Appends sv.reliablebroadcast to the clients' reliable messages, and empties it.
void SV_FlushReliableBroadcast();
// Whether the client is sent the reliable broadcast: once it is being put into the game.
bool SV_HearsReliableBroadcast(const sv_client_t& client);

// Each writes one message and flushes. Volume is 0..255, attenuation 0..4, the channel 0..7.
void SV_StartSound(sv_edict_t ent, int channel, std::string_view sample, int volume, float attenuation);
void SV_StartPointSound(const vec3_t& origin, std::string_view sample, int volume, float attenuation);
void SV_SendParticles(const vec3_t& origin, const vec3_t& direction, int color, int count);
void SV_SendEffect(const vec3_t& origin, int modelindex, int start_frame, int frame_count, int frame_rate);

// As it travels.
int SV_AttenuationByte(float attenuation);
