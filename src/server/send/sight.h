// Where a client sees from, and what can be seen from there.
#pragma once

#include "server/client.h"

struct viewpoints_t {
    std::array<vec3_t, 16> points;
    size_t count = 0;

    std::span<const vec3_t> eyes() const { return {points.data(), count}; }
    bool full() const { return count == points.size(); }
    void add(const vec3_t& eye) { points[count++] = eye; }
};

// The client's eye, where it is about to be, and the portal cameras that it can look into. Runs the program.
viewpoints_t SV_FindViewpoints(sv_client_t& client);

// Tries lines to the centre of the box and then to random points in it, after growing each side by `enlarge` times
// the box's size.
bool SV_BoxVisibleFromEye(int samples, const vec3_t& eye, const box_t& box, float enlarge);
