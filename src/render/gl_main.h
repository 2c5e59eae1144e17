// The module "GL_Main": the life of what the whole renderer shares.
#pragma once

struct mem_pool_t;
struct texture_pool_t;

// Lasts as long as the program.
extern mem_pool_t* r_renderer_pool;
// Freed with all its textures when the renderer stops, and null until it starts again.
extern texture_pool_t* r_renderer_texture_pool;

// Registers the module, the shader commands and every cvar of render/cvars/.
void GL_Main_Init();
