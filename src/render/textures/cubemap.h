// Cube maps from six image files: name + px, nx, ...; name + posx, negx, ...; or name + rt, lf, ft, bk, up, dn.
#pragma once

#include <string_view>

struct render_texture_t;

// Each name is tried once until the renderer restarts. One that does not load gives null that time, and
// r_tex_whitecube from then on; so does the empty name, always.
render_texture_t* R_GetCubemap(std::string_view name);
// Not cached. Null when no face loads; other missing faces are black.
render_texture_t* R_LoadCubemap(std::string_view name);

// Whoever still holds one of the cached textures must let go of it.
void R_FreeCubemaps();
