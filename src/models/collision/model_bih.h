// Traces through a model's collision hierarchy.
#pragma once

#include "core/cvar.h"
#include "models/collision/bih_walk.h"
#include "models/collision/movers.h"
#include "models/collision/operations.h"

struct bih_walk_t {
    // A node of the hierarchy clips four children, and a leaf runs a kernel: either takes about two of a hull's nodes.
    static constexpr uint64_t STEP_WEIGHT = 2;

    static bool TracesEmptyBoxAsLine() { return static_cast<bool>(mod_z3bsp_optimizedtraceline); }

    template <typename Mover>
    static void Trace(trace_t& trace, const model_t& model, const model_pose_t&, const Mover& mover)
    {
        const bih_ray_t ray(mover.start_box().expanded(-Collision_SpareMargin()), mover.move());
        const uint64_t steps = BIH_Walk(model.collision_bih, ray, [&](const bih_leaf_t& leaf) {
            if (leaf.kind == bih_leaf_kind_t::BRUSH)
                mover.hit(trace, *model.brush.brushes[leaf.brush_index].collision_brush);
            else if (leaf.kind == bih_leaf_kind_t::RENDER_TRIANGLE || mod_z3bsp_curves_collisions)
                mover.hit(trace, leaf.triangle, Collision_MaterialOf(model.textures[leaf.texture_index]));
            return trace.unnudged_fraction;
        });
        collision_steps += steps * STEP_WEIGHT;
    }
};
