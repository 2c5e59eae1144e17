// Named points and boxes of the map, for chat messages and the screen.
#pragma once

#include "core/math/vector.h"
#include "core/text/string.h"
#include "render/hooks.h"

struct cl_location_t {
    box_t box; // of no size for a point
    std::string name;
};

void CL_Locs_Init();

void CL_Locs_AddNode(const vec3_t& corner, const vec3_t& opposite, std::string_view name);
// Unlinks and frees a marker of the list; one that is not in it is reported and left alone.
void CL_Locs_FreeNode(const cl_location_t* node);
void CL_Locs_Clear_f();
void CL_Locs_Reload_f();

// Null only when there are none. Good until the list changes.
const cl_location_t* CL_Locs_FindNearest(const vec3_t& position);
// The nearest one's name, or else the coordinates.
std::string CL_Locs_FormatLocation(const vec3_t& position);

// For render_hooks.location_boxes.
std::span<const location_box_t> CL_Locs_Boxes();
