// The walks through a map's tree that its queries and traces share. They recurse no deeper than the tree is.
#pragma once

#include "models/bsp.h"

// A point on a plane is in front of it.
inline const bsp_leaf_t& BSP_LeafAtPoint(const bsp_cell_t* cell, vec3_t point)
{
    while (!cell->is_leaf())
        cell = cell->as_node().children[cell->plane->distance_to(point) < 0];
    return cell->as_leaf();
}

// Visits the leafs on the sides (SIDE_*) that `sides_of` gives for each plane, the back first, until `visit` gives
// true. Gives whether it did.
template <typename SidesOf, typename Visit>
bool BSP_FindLeaf(const bsp_cell_t* cell, const SidesOf& sides_of, const Visit& visit)
{
    while (!cell->is_leaf()) {
        const auto& children = cell->as_node().children;
        const int sides = sides_of(*cell->plane);
        if (sides == SIDE_BOTH && BSP_FindLeaf(children[1], sides_of, visit))
            return true;
        cell = children[sides == SIDE_BACK];
    }
    return visit(cell->as_leaf());
}

template <typename Visit>
bool BSP_FindLeafInBox(const bsp_cell_t* cell, const box_t& box, const Visit& visit)
{
    return BSP_FindLeaf(
        cell, [&](const plane_t& plane) { return Math_BoxOnPlaneSide(box, plane); }, visit);
}

// `radius` is read anew at each node, so the visits may shrink it.
template <typename Visit>
void BSP_ForLeafsInSphere(const bsp_cell_t* cell, vec3_t center, const float& radius, const Visit& visit)
{
    const auto sides_of = [&](const plane_t& plane) {
        const float distance = plane.distance_to(center);
        return distance > radius ? SIDE_FRONT : distance >= -radius ? SIDE_BOTH : SIDE_BACK;
    };
    BSP_FindLeaf(cell, sides_of, [&](const bsp_leaf_t& leaf) {
        visit(leaf);
        return false;
    });
}

// A line in double precision. Its pieces are given as fractions of the whole, so that errors do not add up.
struct bsp_line_t {
    bsp_line_t(vec3_t from, vec3_t to) : start(from), end(to) {}

    dvec3_t at(double fraction) const { return start + (end - start) * fraction; }

    static double distance(const plane_t& plane, const dvec3_t& point)
    {
        return (plane.type < PLANE_NONAXIAL ? point[plane.type] : Dot(dvec3_t(plane.normal), point)) - plane.dist;
    }

    struct point_t {
        double fraction;
        dvec3_t position;
    };

    point_t first() const { return {0, start}; }
    point_t last() const { return {1, end}; }

    // Where a piece that has its ends on different sides of the plane crosses it.
    point_t crossing(const plane_t& plane, const point_t& from, const point_t& to) const
    {
        const double before = distance(plane, start), after = distance(plane, end);
        const double fraction = Clamp(before / (before - after), from.fraction, to.fraction);
        return {fraction, at(fraction)};
    }

    dvec3_t start, end;
};

// Visits the leafs along a piece of the line in order, each with its own piece, until `visit` gives true.
template <typename Visit>
bool BSP_FindLeafOnLine(const bsp_cell_t* cell, const bsp_line_t& line, bsp_line_t::point_t from,
                        const bsp_line_t::point_t& to, const Visit& visit)
{
    while (!cell->is_leaf()) {
        const auto& children = cell->as_node().children;
        const bool from_behind = line.distance(*cell->plane, from.position) < 0;
        const bool to_behind = line.distance(*cell->plane, to.position) < 0;
        if (from_behind != to_behind) {
            const bsp_line_t::point_t middle = line.crossing(*cell->plane, from, to);
            if (BSP_FindLeafOnLine(children[from_behind], line, from, middle, visit))
                return true;
            from = middle;
        }
        cell = children[to_behind];
    }
    return visit(cell->as_leaf(), from, to);
}
