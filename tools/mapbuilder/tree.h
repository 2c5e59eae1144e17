// The binary space partition of a volume, and which of its leaves can see which.
#pragma once

#include "mapbuilder/faces.h"
#include "writers/bytes.h"

#include <span>

namespace tools {

// A child is a node's index, or the complement (~) of a leaf's.
struct tree_node_t {
    map_plane_t plane;
    int children[2]; // front, back
    extent_t extent;
    polygon_t section; // where the plane cuts the node's space
    int first_face = 0, face_count = 0;
};

struct tree_leaf_t {
    contents_t contents;
    extent_t extent;
    int cluster = -1; // numbers the leaves that are not solid
    std::vector<int> faces;
};

struct tree_t {
    std::vector<tree_node_t> nodes; // the root first
    std::vector<tree_leaf_t> leaves;
    std::vector<face_t> faces; // the painted ones, node by node
    int cluster_count = 0;

    const tree_leaf_t& leaf_at(const xyz_t& point) const;

    // Calls visit(leaf index, part) for the parts of a polygon that the leaves below `child` hold.
    void distribute(int child, const polygon_t& polygon, const auto& visit) const
    {
        if (child < 0)
            return visit(~child, polygon);
        const tree_node_t& node = nodes[child];
        const reach_t reach = Reach(polygon, node.plane);
        if (reach != BACK)
            distribute(node.children[0], PartBehind(polygon, -node.plane), visit);
        if (reach != FRONT)
            distribute(node.children[1], PartBehind(polygon, node.plane), visit);
    }
};

// For collision only.
tree_t BuildHullTree(const volume_t& volume);

// With faces ready to be lit and drawn. They point into the volume. What the patches hide of them is left out.
tree_t BuildDrawnTree(const volume_t& volume, std::span<const patch_t> patches = {});

// Makes sky of the rock that lies straight behind the faces painted with sky, a little deep, in the leaves just behind
// them, as the inside of a sky brush is: lines that stop only at solid pass through it, and those that stop at sky hit
// sky there, where rock would take marks. Rock too thin to hold the sky before other open space stays rock. The sky's
// leaves and nodes come after all others, with no faces: the faces, their order and what the light maps see are as
// they were. The hulls of bodies keep the rock solid.
void FillRockBehindSky(tree_t& tree, const volume_t& volume);

// For each cluster a row of bits, one for every cluster that might be seen from it.
std::vector<bytes_t> FindVisibility(const tree_t& tree);

// The distinct planes of a map file.
struct plane_table_t {
    std::vector<map_plane_t> planes;

    // Of the last plane that is the same, or of the plane appended.
    int index(const map_plane_t& plane);

private:
    plane_slices_t slices;
};

} // namespace tools
