// Textures that are always there while the renderer runs.
#pragma once

struct render_texture_t;

extern render_texture_t* r_tex_blankwhite;
extern render_texture_t* r_tex_blankgrey128;
extern render_texture_t* r_tex_blankblack;
extern render_texture_t* r_tex_blankbump; // a flat normal map
extern render_texture_t* r_tex_notexture; // the checkerboard that stands in for a missing image

// Null when the driver has no cube maps.
extern render_texture_t* r_tex_whitecube;
extern render_texture_t* r_tex_normalcube; // each direction, as a colour

// Null until R_UpdateVariables has made it, in r_renderer_texture_pool.
extern render_texture_t* r_tex_gammaramps;

void R_BuiltinTextures_Start();
void R_BuiltinTextures_Shutdown();
