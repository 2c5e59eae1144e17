// The shapes that a map's text can name, each fitted into a box.
#pragma once

#include "mapbuilder/source.h"

namespace tools {

// The planes of each of the shape's brushes; nothing for an unknown name.
std::vector<std::vector<map_plane_t>> ShapePlanes(std::string_view shape, const extent_t& box, const keys_t& options);

} // namespace tools
