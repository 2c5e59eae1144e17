// The player's movement as prediction runs it: the server's rules, on the client's world and cl.move_vars.
#pragma once

#include "core/cvar.h"
#include "net/protocol/move_command.h"

extern cvar_t cl_movement_track_canjump;

enum waterlevel_t { WATERLEVEL_DRY, WATERLEVEL_FEET, WATERLEVEL_SWIMMING, WATERLEVEL_SUBMERGED };

struct move_state_t {
    vec3_t origin{}, velocity{};
    box_t box{};
    bool onground = false;
    int ground_entity = 0; // the server's entity that the player stands on; 0 for the world or none
    bool crouched = true;  // until there proves to be room to stand
    int watertype = 0;     // the liquid supercontents at the feet
    waterlevel_t waterlevel = WATERLEVEL_DRY;
    move_command_t cmd;
};

// Runs state.cmd. Whether the player is on the ground goes on from the move before, as the server's flag does.
void CL_Movement_RunMove(move_state_t& state);

// Frees the player from solid, and finds its box and water, and whether a floor is just below him.
void CL_Movement_UpdateStatus(move_state_t& state);

// Moves the player by `offset` as far as nothing solid stops him, as a door or lift under him carries him.
void CL_Movement_Carry(move_state_t& state, vec3_t offset);

// Whether the player's box lies inside the server's brush entity `number` where it stands now.
bool CL_Movement_InsideEntity(const move_state_t& state, int number);
