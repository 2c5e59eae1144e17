// Where sounds are heard from: the listener, the per-speaker volumes of each channel and the ambient sounds.
#pragma once

#include "audio/channels.h"
#include "core/cvar.h"

extern vec3_t snd_listener_origin;
extern cvar_t ambient_level, ambient_fade, snd_show;

// snd_staticvolume, the channel-volume multipliers and the spatialisation settings, in that order.
void S_RegisterSpatialVariables();

// Turns the channel's base volume into its speakers' volumes. Runs under the device lock.
void S_SpatializeChannel(snd_channel_t& channel, bool is_static);
