// Textures made while the program runs, such as videos. Under a name that begins with "_dynamic/" they show wherever
// an image is asked for by name.
#pragma once

#include "core/text/string.h"

struct render_texture_t;

bool R_IsDynamicTextureName(std::string_view name);

// Plain grey until something is linked. Null for any other name, and when the 64 places are taken.
render_texture_t* CL_GetDynTexture(std::string_view name);

// Whatever shows the name, as a picture or on a surface, tells its producer so before it looks the texture up: a
// producer may give up the texture of a name that nobody looks at, and make it again when the name is drawn.
void R_DynTexture_NoteDrawn(std::string_view name);

// The texture stays its producer's, who unlinks it before freeing it.
void CL_LinkDynTexture(zstring_t name, render_texture_t* texture);
void CL_UnlinkDynTexture(zstring_t name);

// When the renderer stops.
void R_DynTextures_UnlinkAll();
