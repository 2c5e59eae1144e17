// Curved patches: grids of quadratic Bezier pieces, odd in both directions, and the triangle grids that stand for them.
// At level n each piece is cut into 2n steps; at level 0 it is one.
#pragma once

#include "core/math/vector.h"

#include <algorithm>
#include <array>
#include <span>

// Along x (within a row of control points), and along y.
using patch_size_t = std::array<int, 2>;
using patch_levels_t = std::array<int, 2>;

struct z3_patch_t {
    patch_size_t size{};
    std::span<const vec3_t> points; // row by row
    patch_levels_t render_levels{}, collision_levels{};

    const vec3_t& point(int x, int y) const { return points[y * size[0] + x]; }
};

constexpr int Z3Patch_Steps(int level)
{
    return std::max(2 * level, 1);
}

constexpr patch_size_t Z3Patch_TessellatedSize(patch_size_t size, patch_levels_t levels)
{
    return {size[0] / 2 * Z3Patch_Steps(levels[0]) + 1, size[1] / 2 * Z3Patch_Steps(levels[1]) + 1};
}

// The level along one axis at which the triangles stray no more than about `tolerance` from the curve.
int Z3Patch_LevelForTolerance(const z3_patch_t& patch, int axis, float tolerance);

// Raises the levels along any edge that the patches share, so that no crack opens. True when one was raised.
bool Z3Patch_MatchEdgeLevels(z3_patch_t& a, z3_patch_t& b);

// Two patches whose boxes do not overlap share no edge. Holds the points on the surface, with the margin within which
// another patch's corner meets one of them.
box_t Z3Patch_MatchBounds(const z3_patch_t& patch);

// The comparisons of points that matching a patch with another may take: of its corners with their points, and of
// their corners with its points.
constexpr size_t Z3Patch_MatchCost(const z3_patch_t& a, const z3_patch_t& b)
{
    const auto surface_points = [](const z3_patch_t& patch) {
        return static_cast<size_t>(patch.size[0] / 2 + 1) * static_cast<size_t>(patch.size[1] / 2 + 1);
    };
    return 4 * (surface_points(a) + surface_points(b));
}

// Two triangles for each quad of the grid.
void Z3Patch_TriangleElements(std::span<int> elements, patch_size_t grid, int first_vertex);

// Evaluates any attribute of the control points at the points of the grid.
template <typename T>
void Z3Patch_Tessellate(std::span<T> out, std::span<const T> control, patch_size_t size, patch_levels_t levels)
{
    const auto curve = [](const T& p0, const T& p1, const T& p2, float t) {
        return p0 * ((1 - t) * (1 - t)) + p1 * (2 * t * (1 - t)) + p2 * (t * t);
    };
    // The first control point of the piece that a grid point is on, and how far along the piece it is.
    const auto locate = [&](int axis, int grid_index) {
        const int steps = Z3Patch_Steps(levels[axis]);
        const int piece = std::min(grid_index / steps, size[axis] / 2 - 1);
        return std::pair(2 * piece, static_cast<float>(grid_index - piece * steps) / steps);
    };

    const patch_size_t grid = Z3Patch_TessellatedSize(size, levels);
    const int width = size[0];
    for (int y = 0; y < grid[1]; y++) {
        const auto [row, t] = locate(1, y);
        for (int x = 0; x < grid[0]; x++) {
            const auto [column, s] = locate(0, x);
            const T* p = &control[row * width + column];
            out[y * grid[0] + x] =
                curve(curve(p[0], p[width], p[2 * width], t), curve(p[1], p[width + 1], p[2 * width + 1], t),
                      curve(p[2], p[width + 2], p[2 * width + 2], t), s);
        }
    }
}
