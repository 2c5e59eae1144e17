// The player's name, colours and other settings on this side, and how changes to them reach the server.
#pragma once

#include "core/cvar.h"

extern cvar_t cl_name, cl_color, cl_rate, cl_pmodel, cl_playermodel, cl_playerskin;

// Also gives the user information its defaults.
void CL_PlayerSettings_Init();

// For core_hooks.cvar_changed.
void CL_PlayerSettingChanged(cvar_t& var);

// The console's halves of the commands that players also send to a server.
void CL_Name_f();
void CL_Color_f();
void CL_Rate_f();
void CL_Playermodel_f();
void CL_Playerskin_f();
void CL_PModel_f();
