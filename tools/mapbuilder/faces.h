// The surfaces where a volume's contents change, and the solid that it leaves.
#pragma once

#include "mapbuilder/source.h"

namespace tools {

struct face_t {
    map_plane_t plane; // faces the side from which it is seen
    polygon_t polygon;
    const paint_t* paint = nullptr; // none: never seen, but it still parts two contents
    // Rock's outside where it stands against a side painted with sky: never seen, but real-time lights from beyond
    // the sky find what the rock shades only by the surfaces that face them, and this is the rock's side toward them.
    bool against_sky = false;
};

// The faces point into the volume, but for those against the sky. A liquid's surface is there twice, once from each
// side.
std::vector<face_t> FindFaces(const volume_t& volume);

// Joins neighbours of one plane and paint wherever they stay convex.
void JoinFaces(std::vector<face_t>& faces);

// How far a face reaches each way across its texture, in texels; one that reaches further needs more than one light
// map.
constexpr double MAX_FACE_TEXELS = 1024;

// Cuts faces that are too large for one light map.
void SubdivideFaces(std::vector<face_t>& faces);

// Adds to every edge the corners of other faces that lie on it, so that no cracks show between faces.
void StitchFaces(std::vector<face_t>& faces);

// Convex pieces that make up what is opaque. Of endless rock only a shell is kept.
std::vector<convex_t> SolidPieces(const volume_t& volume);

// Where the origin of a box cannot go. `pieces` are the volume's SolidPieces().
volume_t GrowByBox(const volume_t& volume, std::vector<convex_t> pieces, const extent_t& box);

} // namespace tools
