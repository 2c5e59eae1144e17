// Particles and their decals, as the client and the renderer run them. To make some, see effects.h and spawn.h.
#pragma once

// Registers the cl_particles and cl_decals variables, pointfile and cl_particles_reloadeffects.
void CL_Particles_Init();
// Forgets every particle and decal: with the level.
void CL_Particles_Clear();
void CL_Particles_Shutdown();

// Registers the drawing variables and the module "R_Particles".
void R_Particles_Init();

// Once a scene: each moves its records on to the client's time, and adds the visible ones to the transparent queue.
void R_DrawParticles();
void R_DrawDecals();

struct skin_frame_t;
// Null while the renderer is stopped.
extern skin_frame_t* particle_font_skinframe;
