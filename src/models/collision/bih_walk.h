// The walk of a moving box through a bounding interval hierarchy.
#pragma once

#include "models/collision/bih.h"

#include <algorithm>

// A box moving along a line, set up to tell at which fractions of the move it touches other boxes.
// Lines and points are boxes of no size; one turned inside out must reach that far into the others.
class bih_ray_t {
public:
    // A child is missed when it is left before it is entered.
    struct ranges_t {
        bih_lanes_t enter, leave;
    };

    bih_ray_t(const box_t& start, vec3_t move)
    {
        for (int i = 0; i < 3; i++) {
            // Finite, so that a box that rests on a boundary gives 0 and not NaN.
            const float inverse = std::abs(move[i]) > 1e-30f ? 1 / move[i] : 1e30f;
            const bool backward = inverse < 0;
            axes[i] = {backward, inverse, backward ? start.mins[i] : start.maxs[i],
                       backward ? start.maxs[i] : start.mins[i]};
        }
    }

    // Within the fractions 0 to `limit`.
    ranges_t clip(const bih_node_t& node, float limit) const
    {
        ranges_t ranges{{}, bih_lanes_t{} + limit};
#pragma GCC unroll 3
        for (int i = 0; i < 3; i++) {
            const axis_t& axis = axes[i];
            const bih_lanes_t enter = (node.intervals[i][axis.backward] - axis.leading_face) * axis.inverse;
            const bih_lanes_t leave = (node.intervals[i][!axis.backward] - axis.trailing_face) * axis.inverse;
            ranges = {ranges.enter > enter ? ranges.enter : enter, ranges.leave < leave ? ranges.leave : leave};
        }
        return ranges;
    }

private:
    struct axis_t {
        bool backward;
        float inverse; // of the move
        float leading_face, trailing_face;
    } axes[3];
};

// Visits the leafs that the ray touches, roughly the nearest first. `visit` gives the fraction beyond which nothing
// matters any more; the leafs at the start are always visited. Gives how many nodes and leafs it took from its list.
template <typename Visit>
uint64_t BIH_Walk(const bih_t& bih, const bih_ray_t& ray, Visit visit)
{
    struct step_t {
        int child;
        float enter;
    };
    step_t pending[BIH_MAX_DEPTH * BIH_WIDTH];
    pending[0] = {0, 0};
    step_t* top = pending + !bih.nodes.empty();

    uint64_t steps = 0;
    for (float limit = 1; top != pending; steps++) {
        const step_t step = *--top;
        if (step.enter > limit)
            continue;
        if (step.child < 0) {
            limit = std::max(static_cast<float>(visit(bih.leafs[~step.child])), 0.0f);
            continue;
        }

        const bih_node_t& node = bih.nodes[step.child];
        const bih_ray_t::ranges_t ranges = ray.clip(node, limit);
        step_t* const first = top;
#pragma GCC unroll 4
        for (int i = 0; i < BIH_WIDTH; i++) {
            *top = {node.children[i], ranges.enter[i]};
            top += (ranges.enter[i] <= ranges.leave[i]) & (i < node.child_count); // a branch here is a coin toss
        }
        for (step_t* other = first; other + 1 < top; other++)
            if (other->enter < top[-1].enter)
                std::swap(*other, top[-1]);
    }
    return steps;
}
