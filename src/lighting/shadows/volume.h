// The geometry of shadow volumes, for the lighting's own use. Models go through casters.h.
#pragma once

#include "lighting/shadows/casters.h"

struct shadowmesh_t;

// Lasts until the next one is built.
struct shadow_volume_t {
    std::span<const vec3_t> vertices;
    std::span<const int> elements;
};

// Of the marked triangles. It is capped at both ends, and so is right wherever the eye is. From a point, the far cap
// lies at `project_distance`, or farther where a caster spreads so wide that it would cut into the light's reach.
shadow_volume_t R_Shadow_BuildZFailVolume(const caster_mesh_t& mesh, const shadow_source_t& source,
                                          float project_distance);

void R_Shadow_DrawCompiledVolume(const shadowmesh_t& volume);
void R_Shadow_DrawCompiledSide(const shadowmesh_t& casters, int side);

void R_Shadow_FreeCasterArrays();
