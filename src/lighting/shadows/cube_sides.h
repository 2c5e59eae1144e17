// Which of the six sides of a light's shadow map something can touch: a bit each, in the order +x -x +y -y +z -z.
#pragma once

#include "lighting/rtlight.h"
#include "models/mesh.h"

constexpr bool HasSide(int mask, int side)
{
    return mask >> side & 1;
}

// How much farther than 45 degrees a side of `size` pixels sees, thanks to its border.
float R_Shadow_BorderBias(int size, int border);

// These two take the light's space.
int R_Shadow_TriangleSideMask(const triangle_t& triangle, float bias);
int R_Shadow_SphereSideMask(const vec3_t& center, float margin, float bias);

// `abs_worldtolight` is Matrix4x4_Abs of `worldtolight`.
int R_Shadow_BoxSideMask(const box_t& box, const matrix4x4_t& worldtolight, const matrix4x4_t& abs_worldtolight,
                         float bias);

// The sides that can reach into the current view.
int R_Shadow_FrustumSideMask(const rtlight_t& light, int size, int border);
