// The client's cvars that more than one module reads. CL_Init registers the first ones, CL_Parse_Init those from
// cl_gameplayfix_soundsmovewithentities on.
#pragma once

#include "core/cvar.h"

extern cvar_t cl_upspeed, cl_forwardspeed, cl_backspeed, cl_sidespeed, cl_movespeedkey;
extern cvar_t cl_yawspeed, cl_pitchspeed, cl_anglespeedkey;
extern cvar_t lookspring, lookstrafe, freelook, sensitivity, m_pitch, m_yaw, m_forward, m_side;
extern cvar_t cl_velkorcursor, cl_velkorcursor_notrace;

extern cvar_t cl_nolerp;
extern cvar_t cl_deathfade;
extern cvar_t cl_noplayershadow;
extern cvar_t cl_gameplayfix_soundsmovewithentities;
extern cvar_t cl_sound_ric_gunshot;
extern cvar_t cl_readpicture_force;
extern cvar_t cl_serverextension_download;
extern cvar_t locs_enable;
extern cvar_t zport;

// Those of CL_Init.
void CL_RegisterSharedCvars();
