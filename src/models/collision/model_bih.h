// Traces through a model's collision hierarchy.
#pragma once

#include "core/cvar.h"
#include "models/collision/movers.h"
#include "models/collision/operations.h"

struct bih_walk_t {
    static bool TracesEmptyBoxAsLine() { return static_cast<bool>(mod_z3bsp_optimizedtraceline); }

    template <typename Mover>
    static void Trace(trace_t& trace, const model_t& model, const model_pose_t&, const Mover& mover)
    {
        BIH_Walk(model.collision_bih, mover.ray(), [&](const bih_leaf_t& leaf) {
            TraceLeaf(trace, model, leaf, mover);
            return trace.unnudged_fraction;
        });
    }

private:
    template <typename Mover>
    static void TraceLeaf(trace_t& trace, const model_t& model, const bih_leaf_t& leaf, const Mover& mover)
    {
        const model_brush_t& map = model.brush;
        switch (leaf.kind) {
        case bih_leaf_kind_t::BRUSH: mover.hit(trace, *map.brushes[leaf.item_index].collision_brush); break;
        case bih_leaf_kind_t::COLLISION_TRIANGLE:
            if (mod_z3bsp_curves_collisions)
                mover.hit(trace,
                          Mod_GetTriangle(map.bih_collision_vertices, map.bih_collision_elements, leaf.item_index),
                          Collision_MaterialOf(model.textures[leaf.texture_index]));
            break;
        case bih_leaf_kind_t::RENDER_TRIANGLE:
            mover.hit(trace, model.mesh.triangle(leaf.item_index),
                      Collision_MaterialOf(model.textures[leaf.texture_index]));
            break;
        }
    }
};
