// Z3BSP files changed after they were built, into what a stranger's compiler may leave and no source can say.
#pragma once

#include "core/math/vector.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace test {

// Where a control point of a patch goes, given its column and row in the patch's grid and where it was built.
using patch_point_place_t = std::function<vec3_t(int column, int row, vec3_t point)>;

// The file with its last patch given `copies` more faces over the same control points, which `place` may move.
std::vector<uint8_t> WithCopiesOfLastPatch(std::vector<uint8_t> file, int copies,
                                           const patch_point_place_t& place = {});

} // namespace test
