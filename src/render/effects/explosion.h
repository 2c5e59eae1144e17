// Explosion shells: fiery spheres that grow, flatten against walls and fade.
#pragma once

#include "core/cvar.h"
#include "core/math/vector.h"

// The client registers these.
extern cvar_t cl_explosions_alpha_start;
extern cvar_t cl_explosions_alpha_end;
extern cvar_t cl_explosions_size_start;
extern cvar_t cl_explosions_size_end;
extern cvar_t cl_explosions_lifetime;

// Registers the other cvars and the module "R_Explosions".
void R_Explosion_Init();

// Does nothing while 64 are alive.
void R_NewExplosion(const vec3_t& origin);
// Moves them on to the client's time, and adds them to the transparent queue.
void R_DrawExplosions();
