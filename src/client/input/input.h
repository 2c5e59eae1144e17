// From buttons, mouse and joystick to the view angles and the move that is sent to the server.
#pragma once

#include "core/cvar.h"

// Those that the menus and the view share with us.
extern cvar_t cl_forwardspeed, cl_backspeed, cl_sidespeed, cl_upspeed, cl_movespeedkey;
extern cvar_t sensitivity, m_pitch, m_yaw, freelook, lookspring, lookstrafe;
extern cvar_t in_pitch_min, in_pitch_max, cl_velkorcursor;

// Registers the commands and variables of input/ and movement/, and force_centerview.
void CL_InitInput();

// Each once a frame: the first before the server's packets are read, the second after.
void CL_ApplyInput();
void CL_SendMove();

// Aims the current move's cursor ray, and traces it.
void CL_UpdateClientCursor();

// Remembers an entity frame, to be acknowledged.
void CL_NewFrameReceived(int frame_number);

// For each new level.
void IN_ResetWeaponDefinitions();
