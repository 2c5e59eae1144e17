// Bounding interval hierarchy: a two-way tree over boxes.
#pragma once

#include "core/math/vector.h"

#include <span>

enum class bih_leaf_kind_t { BRUSH, COLLISION_TRIANGLE, RENDER_TRIANGLE };

struct bih_leaf_t {
    box_t box;
    bih_leaf_kind_t kind;
    int texture_index;
    int item_index; // of the brush, or of the triangle in its mesh
};

// A child is a node's index, or the complement (~) of a leaf's.
struct bih_node_t {
    box_t box; // of all leafs below
    int axis;
    int front, back;
    float frontmin, backmax; // along the axis: where the front group starts and the back group ends
};

// Without leafs it is empty, and nothing in it is ever hit.
struct bih_t {
    std::span<const bih_leaf_t> leafs;
    std::span<const bih_node_t> nodes;
    int rootnode = 0;
};

// No path from the root passes more nodes than this, whatever the boxes.
constexpr int BIH_MAX_DEPTH = 96;

// Reorders the leafs and fills the nodes, of which there must be one fewer. The tree refers to both arrays.
bih_t BIH_Build(std::span<bih_leaf_t> leafs, std::span<bih_node_t> nodes);
