// Running the moves that the server has not yet answered, so that the view follows the player's input at once.
#pragma once

#include "core/cvar.h"

extern cvar_t cl_movement;
extern cvar_t cl_netfps;

void CL_Movement_Init();

// After each server message.
void CL_Movement_LoadVars();
// Once a frame, after the entities are interpolated.
void CL_PredictMovement();
