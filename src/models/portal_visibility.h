// What can be seen from a point of a map, found by flooding through its portals.
#pragma once

#include "models/model.h"

// The caller provides the arrays, with room for all the map's leafs, surfaces or triangles, and clears the bits.
struct portal_query_t {
    vec3_t eye{};
    box_t box{};                           // only what touches it counts
    std::span<const plane_t> frustum = {}; // ... and is in front of all these
    bool exact = false;                    // clip each triangle by the view, not only the portals

    std::span<uint8_t> visiting_bits = {}; // scratch, a bit for each leaf; left clear
    // Each list is filled only when its bits are given, and triangles are examined only with surface_bits.
    std::span<int> leaf_list = {}, surface_list = {};
    std::span<uint8_t> leaf_bits = {}, surface_bits = {};
    // A bit for each triangle of the model's mesh that faces the eye and is seen; optional.
    std::span<uint8_t> shadow_triangle_bits = {}, light_triangle_bits = {};
};

struct portal_result_t {
    int leaf_count = 0, surface_count = 0;
    box_t bounds = box_t::inverted(); // of the leafs reached
};

portal_result_t Portal_Visibility(const model_t* model, const portal_query_t& query);
