/*
 * Chooses how finely curved patches are cut and lists the triangles of the resulting grids. A
 * level first comes from how far the control points bend, set against a tolerance. Matching then
 * takes patches in pairs, finds shared edges purely by the positions of corners and surface
 * points, and raises the lower level of the two, for rendering and collision separately. Matching
 * never lowers a level, nor raises one past what the pair already had.
 */
#include "models/maps/patch.h"

#include <cmath>
#include <optional>

namespace {

constexpr float SAME_POINT_EPSILON = 0.05f;

using grid_point_t = std::array<int, 2>;

struct grid_edge_t {
    int axis, length;
};

// Only control points on even rows and columns lie on the surface.
std::optional<grid_point_t> FindSurfacePoint(const z3_patch_t& patch, const vec3_t& position)
{
    const box_t near = box_t::around(position, SAME_POINT_EPSILON);
    // The first match in row order wins, so where a patch closes on itself the lower column or row
    // is reported.
    for (int y = 0; y < patch.size[1]; y += 2) {
        for (int x = 0; x < patch.size[0]; x += 2) {
            if (near.contains(patch.point(x, y)))
                return grid_point_t{x, y};
        }
    }
    return std::nullopt;
}

// Equal points and diagonals give no edge; (0,0) and (0,4) give axis 1, length 4.
std::optional<grid_edge_t> EdgeBetween(grid_point_t p, grid_point_t q)
{
    const int dx = std::abs(p[0] - q[0]), dy = std::abs(p[1] - q[1]);
    if ((dx == 0) == (dy == 0))
        return std::nullopt;
    return grid_edge_t{dx == 0, dx + dy};
}

bool RaiseToSame(int& a, int& b)
{
    const bool differed = a != b;
    a = b = std::max(a, b);
    return differed;
}

} // namespace

int Z3Patch_LevelForTolerance(const z3_patch_t& patch, int axis, float tolerance)
{
    const auto point = [&](int along, int across) {
        return dvec3_t(axis == 0 ? patch.point(along, across) : patch.point(across, along));
    };
    double bend = 0;
    for (int across = 0; across < patch.size[!axis]; across++) {
        for (int along = 0; along + 2 < patch.size[axis]; along += 2) {
            const dvec3_t middle = point(along + 1, across);
            bend =
                std::max(bend, LengthSquared(Cross(point(along, across) - middle, point(along + 2, across) - middle)));
        }
    }
    // Two legs of 32 at a right angle have a cross product of 1024, which gives about 11.3 here
    // before the division; a tolerance of 4 makes the ratio 2.83 and the level 2.
    const double ratio = std::pow(bend / 64, 0.25) / tolerance;
    // Negated so that a ratio that is not a number also gives level 0, as straight pieces do.
    if (!(ratio >= 0.0001) || !std::isfinite(bend))
        return 0;
    return ratio < 2 ? 1 : SaturateToInt(std::floor(std::log2(ratio)) + 1);
}

box_t Z3Patch_MatchBounds(const z3_patch_t& patch)
{
    box_t bounds = box_t::inverted();
    for (int y = 0; y < patch.size[1]; y += 2) {
        for (int x = 0; x < patch.size[0]; x += 2) {
            // A point that is not a number meets none.
            if (const vec3_t& p = patch.point(x, y); !std::isnan(p.x) && !std::isnan(p.y) && !std::isnan(p.z))
                bounds.add(p);
        }
    }
    return bounds.expanded(SAME_POINT_EPSILON);
}

bool Z3Patch_MatchEdgeLevels(z3_patch_t& a, z3_patch_t& b)
{
    // The corners of either patch that lie on the other, as a point of a and a point of b.
    std::array<std::array<grid_point_t, 2>, 8> shared;
    size_t count = 0;
    for (int corner = 0; corner < 8; corner++) {
        const bool of_a = corner < 4;
        const z3_patch_t& own = of_a ? a : b;
        // Bit 0 picks the last column, bit 1 the last row: corner 5 ends b's first row.
        const grid_point_t at{corner & 1 ? own.size[0] - 1 : 0, corner & 2 ? own.size[1] - 1 : 0};
        if (const auto found = FindSurfacePoint(of_a ? b : a, own.point(at[0], at[1])))
            shared[count++] = {of_a ? at : *found, of_a ? *found : at};
    }

    bool raised = false;
    for (size_t i = 0; i < count; i++) {
        for (size_t j = 0; j < i; j++) {
            const auto edge_a = EdgeBetween(shared[i][0], shared[j][0]),
                       edge_b = EdgeBetween(shared[i][1], shared[j][1]);
            // Edges of unequal length have different numbers of pieces, so equal levels would not
            // line up their vertices.
            if (!edge_a || !edge_b || edge_a->length != edge_b->length)
                continue;
            raised |= RaiseToSame(a.render_levels[edge_a->axis], b.render_levels[edge_b->axis]);
            raised |= RaiseToSame(a.collision_levels[edge_a->axis], b.collision_levels[edge_b->axis]);
        }
    }
    // A level holds for the whole axis, so raising it also refines the opposite edge, and pairs
    // matched earlier may differ again.
    return raised;
}

// Rows run back and forth, so that consecutive triangles are always close together.
void Z3Patch_TriangleElements(std::span<int> elements, patch_size_t grid, int first_vertex)
{
    auto out = elements.begin();
    for (int row = 0; row + 1 < grid[1]; row++) {
        const bool backwards = row % 2;
        for (int i = 0; i + 1 < grid[0]; i++) {
            // In a grid 3 wide from vertex 0, row 0 starts with 0 3 1 and 3 4 1; row 1 starts at
            // its right end with 7 8 5 and 4 7 5.
            const int top = first_vertex + row * grid[0] + (backwards ? grid[0] - 2 - i : i), bottom = top + grid[0];
            const std::array<int, 3> left{top, bottom, top + 1}, right{bottom, bottom + 1, top + 1};
            out = std::copy_n((backwards ? right : left).begin(), 3, out);
            out = std::copy_n((backwards ? left : right).begin(), 3, out);
        }
    }
}
