// The shadow-volume BSP: a partition of space into what one point can see and what the occluders hide from it.
#pragma once

#include "core/function_ref.h"
#include "core/math/vector.h"

#include <array>
#include <span>

inline constexpr size_t SVBSP_MAX_POINTS = 16;

// The bits of a result: some part of the polygon was in shadow, some part could be seen.
inline constexpr int SVBSP_HIDDEN = 1;
inline constexpr int SVBSP_VISIBLE = 2;

// In place of a child's index.
inline constexpr int SVBSP_EMPTY_LEAF = -1;
inline constexpr int SVBSP_SOLID_LEAF = -2;

struct svbsp_node_t {
    int parent;                  // -1 for the root, which is node 0
    std::array<int, 2> children; // front, back
    vec4_t plane;                // the distance is in w
};

struct svbsp_stats_t {
    int accepted = 0, rejected = 0;
    int fragments_accepted = 0, fragments_rejected = 0;
};

struct svbsp_t {
    vec3_t origin{};
    std::span<svbsp_node_t> nodes; // the caller's
    int numnodes = 0;
    bool ranoutofnodes = false; // an occluder was left out: the tree is sound, but hides too little
    svbsp_stats_t occluders, queries;
};

// An empty tree. There must be 3 nodes at least.
void SVBSP_Init(svbsp_t& tree, const vec3_t& origin, std::span<svbsp_node_t> nodes);

// Is told of each visible piece of a polygon.
using svbsp_fragment_callback_t = function_ref_t<void(std::span<const vec3_t> points)>;

// Tests a convex polygon and, with `insert_occluder`, lets it hide what is behind it; insert the nearest first. One of
// more than SVBSP_MAX_POINTS counts as visible and hides nothing.
int SVBSP_AddPolygon(svbsp_t& tree, std::span<const vec3_t> points, bool insert_occluder,
                     const svbsp_fragment_callback_t* on_fragment = nullptr);

bool SVBSP_PointIsVisible(const svbsp_t& tree, const vec3_t& point);
