// The walk of a moving box through a bounding interval hierarchy.
#pragma once

#include "models/collision/bih.h"

#include <algorithm>

// A box moving along a line, set up to tell at which fractions of the move it touches other boxes.
// Lines and points are boxes of no size.
class bih_ray_t {
public:
    struct range_t {
        float enter, leave;

        bool empty() const { return !(enter <= leave); }
    };

    bih_ray_t(const box_t& start, vec3_t move)
        : start(start), inverse{Reciprocal(move.x), Reciprocal(move.y), Reciprocal(move.z)}
    {
    }

    bool moves_forward(int axis) const { return inverse[axis] > 0; }
    // When the box begins, or ceases, to touch what lies above or below a coordinate.
    float fraction_at_minimum(int axis, float minimum) const { return (minimum - start.maxs[axis]) * inverse[axis]; }
    float fraction_at_maximum(int axis, float maximum) const { return (maximum - start.mins[axis]) * inverse[axis]; }

    range_t clip(range_t range, const box_t& box) const
    {
        const vec3_t a = (box.mins - start.maxs) * inverse, b = (box.maxs - start.mins) * inverse;
        const vec3_t enter = Min(a, b), leave = Max(a, b);
        return {std::max(std::max(range.enter, enter.x), std::max(enter.y, enter.z)),
                std::min(std::min(range.leave, leave.x), std::min(leave.y, leave.z))};
    }

private:
    // Finite, so that a box that rests on a boundary gives 0 and not NaN.
    static float Reciprocal(float value) { return std::abs(value) > 1e-30f ? 1 / value : 1e30f; }

    box_t start;
    vec3_t inverse;
};

// Visits the leafs that the ray touches, roughly the nearest first. `visit` gives the fraction beyond which nothing
// matters any more; the leafs at the start are always visited.
template <typename Visit>
void BIH_Walk(const bih_t& bih, const bih_ray_t& ray, Visit visit)
{
    if (bih.leafs.empty())
        return;

    struct step_t {
        int child;
        bih_ray_t::range_t range;
    };
    step_t pending[BIH_MAX_DEPTH];
    int pending_count = 0;
    float limit = 1;

    for (step_t step{bih.rootnode, {0, 1}};;) {
        if (step.child < 0) {
            const bih_leaf_t& leaf = bih.leafs[~step.child];
            if (!ray.clip(step.range, leaf.box).empty())
                limit = std::max(static_cast<float>(visit(leaf)), 0.0f);
        } else {
            const bih_node_t& node = bih.nodes[step.child];
            const bih_ray_t::range_t range = ray.clip(step.range, node.box);
            if (!range.empty()) {
                const float at_front = ray.fraction_at_minimum(node.axis, node.frontmin);
                const float at_back = ray.fraction_at_maximum(node.axis, node.backmax);
                const bool forward = ray.moves_forward(node.axis);
                const step_t first{forward ? node.back : node.front,
                                   {range.enter, std::min(range.leave, forward ? at_back : at_front)}};
                const step_t second{forward ? node.front : node.back,
                                    {std::max(range.enter, forward ? at_front : at_back), range.leave}};
                pending[pending_count] = second;
                pending_count += !second.range.empty();
                if (!first.range.empty()) {
                    step = first;
                    continue;
                }
            }
        }

        do {
            if (pending_count == 0)
                return;
            step = pending[--pending_count];
            step.range.leave = std::min(step.range.leave, limit);
        } while (step.range.empty());
    }
}
