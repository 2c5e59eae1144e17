// What the rest of the server asks of the physics. All of it needs the server machine to be current.
#pragma once

#include "server/client.h"

// One tick of sv.frametime; advances sv.time.
void SV_Physics();

// Works out the entity's absolute box and puts it into sv.world.
void SV_LinkEdict(sv_edict_t ent);
// -1 or 1: the factor on its pitch when a matrix is made of its angles.
float SV_ModelPitchSign(sv_edict_t ent);

void SV_BoundVelocity(sv_edict_t ent);
void SV_GroundMove(sv_edict_t ent);

// Turns the client's current command into velocity.
void SV_PlayerThinkMove(sv_client_t& client);
// Sets the velocity straight from the client's command along the view, pitch and all, no faster than sv_maxspeed: the
// flight of one who passes through walls, for a program that moves its players itself.
void SV_NoclipPlayerMove(sv_client_t& client);
void SV_ComputeIdealPitch(sv_edict_t player);
