// Bounding interval hierarchy: a tree over boxes. A node holds the intervals that its four children cover on each
// axis, side by side, so that a trace tests them all at once.
#pragma once

#include "core/math/vector.h"

#include <array>
#include <span>

struct mem_pool_t;

enum class bih_leaf_kind_t { BRUSH, COLLISION_TRIANGLE, RENDER_TRIANGLE };

struct bih_leaf_t {
    bih_leaf_kind_t kind;
    int texture_index;
    int brush_index;
    std::array<vec3_t, 3> triangle; // a copy: in a large mesh, traces spend most of their time waiting for memory
};

struct bih_item_t {
    box_t box;
    bih_leaf_t leaf;
};

constexpr int BIH_WIDTH = 4;

// A number for each child.
using bih_lanes_t [[gnu::vector_size(BIH_WIDTH * sizeof(float))]] = float;

struct alignas(64) bih_node_t {
    bih_lanes_t intervals[3][2]; // by axis: the minimum, then the maximum
    int children[BIH_WIDTH];     // a node's index, or the complement (~) of a leaf's
    int child_count;
};

// Node 0 is the root. Without leafs there are no nodes, and nothing is ever hit.
struct bih_t {
    std::span<const bih_leaf_t> leafs;
    std::span<const bih_node_t> nodes;
};

// No path from the root passes more nodes than this, whatever the boxes.
constexpr int BIH_MAX_DEPTH = 48;

// Reorders the items. The tree belongs to the pool.
bih_t BIH_Build(mem_pool_t* pool, std::span<bih_item_t> items);
