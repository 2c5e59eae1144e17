// Curved patches: points on them, and the faces they hide where they rise from a wall.
#pragma once

#include "mapbuilder/faces.h"

#include <optional>
#include <span>

namespace tools {

// u and v run from 0 to 1 over the whole grid.
xyz_t PatchPoint(const patch_t& patch, double u, double v);
xyz_t PatchNormal(const patch_t& patch, double u, double v); // towards its front

// A patch whose edge lies on a wall, and which leaves the wall along it (its next row of points on the wall too),
// stays so close in front of the wall near that edge that the depth buffer cannot tell the two apart: a pass that adds
// light where the depth is equal would light both there. Faces of the wall under that strip are hidden by the patch,
// and these strips are cut away from them, as far as the patch stays less than HIDING_HEIGHT in front of the wall.
inline constexpr double HIDING_HEIGHT = 1;

struct hidden_strip_t {
    map_plane_t wall;               // faces the patch
    std::vector<map_plane_t> sides; // across the wall, facing out of the strip
    extent_t box;                   // grown by ON_PLANE
};

std::vector<hidden_strip_t> HiddenStrips(std::span<const patch_t> patches);

// What of a face the strips leave, in convex pieces: the face itself when they hide none of it.
std::vector<polygon_t> UncoveredParts(const face_t& face, std::span<const hidden_strip_t> strips);

} // namespace tools
