// Surfaces without shaders: a pass for each layer of the material, lit and fogged vertex by vertex.
#pragma once

#include "render/surfaces/prepare.h"

// GL 1.3: light and texture meet in two texture units.
void R_DrawTextureSurfaceList_Combine(surface_list_t surfaces, bool write_depth);
// GL 1.1: they meet in the frame buffer.
void R_DrawTextureSurfaceList_TwoPass(surface_list_t surfaces, bool write_depth);
// The debug view, on any path, in which each material has its average colour.
void R_DrawTextureSurfaceList_FlatColor(surface_list_t surfaces, bool write_depth);
