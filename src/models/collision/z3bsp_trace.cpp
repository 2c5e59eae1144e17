// Z3BSP maps collide with their brushes and patches, found through the collision hierarchy or the map's own tree.
#include "models/collision/bsp_walk.h"
#include "models/collision/model_bih.h"

// Read at the start of each trace by map_walk_t, so a change counts from the next one. Lines of
// sight that walk the compiled tree do not ask it.
cvar_t mod_collision_bih{0, "mod_collision_bih", "1",
                         "enables use of generated Bounding Interval Hierarchy tree instead of compiled bsp tree in "
                         "collision code"};
cvar_t mod_z3bsp_curves_collisions{0, "mod_z3bsp_curves_collisions", "1", "enables collisions with curves (SLOW)"};
cvar_t mod_z3bsp_optimizedtraceline{
    0, "mod_z3bsp_optimizedtraceline", "1",
    "whether to use optimized traceline code for line traces (as opposed to tracebox code)"};

namespace {

cvar_t mod_z3bsp_debugtracebrush{0, "mod_z3bsp_debugtracebrush", "0",
                                 "selects different tracebrush bsp recursion algorithms (for debugging purposes only)"};
cvar_t mod_z3bsp_tracelineofsight_brushes{0, "mod_z3bsp_tracelineofsight_brushes", "0",
                                          "enables culling of entities behind detail brushes, curves, etc"};

// Saves testing again what a trace has met in another leaf, without marking the map, which threads share.
// It may forget; that costs only time.
class recent_items_t {
public:
    // The slot holds index + 1, so that the zeros it starts with mean nothing met, and item 0 is
    // still new the first time. Two items that share a slot push each other out: 70 puts 71 in
    // slot 6, then 6 puts 7 there, and 70 counts as new again.
    bool is_new(int index) { return std::exchange(slots[index % slots.size()], index + 1) != index + 1; }

private:
    std::array<int, 64> slots{};
};

// Made afresh for each trace, so what it remembers never outlives one move. Brushes and patches
// are remembered apart because their indices count through different arrays: brush 5 and surface 5
// have nothing to do with each other.
template <typename Mover>
struct map_tracer_t {
    trace_t& trace;
    const model_t& model;
    const Mover& mover;
    recent_items_t brushes = {}, patches = {};
    uint64_t steps = 0; // the leafs entered and the brushes and patches tested

    void trace_brush(int index, const box_t& region)
    {
        const collision_brush_t* brush = model.brush.brushes[index].collision_brush;
        // The overlap test must come before is_new, which marks the brush as met. A brush that
        // misses this leaf's region may still reach the region of a later leaf; marked too early,
        // it would be skipped there and the move could pass through it.
        if (brush && brush->bounds.overlaps(region) && brushes.is_new(index)) {
            steps++;
            mover.hit(trace, *brush);
        }
    }

    void trace_patch(int index, const box_t& region)
    {
        const model_surface_t& surface = model.surfaces[index];
        // Same order as in trace_brush, for the same reason: only a patch that is about to be
        // tested may be marked as met.
        if (mod_z3bsp_curves_collisions && !surface.collision_elements.empty() && surface.bounds.overlaps(region) &&
            patches.is_new(index)) {
            steps++;
            mover.hit(trace,
                      collision_mesh_t{surface.collision_vertices, surface.collision_elements, surface.collision_stride,
                                       surface.collision_boxes},
                      Collision_MaterialOf(*surface.texture));
        }
    }

    void trace_leaf(const bsp_leaf_t& leaf, const box_t& region)
    {
        steps++;
        for (int index : leaf.brushes)
            trace_brush(index, region);
        if (leaf.containscollisionsurfaces)
            for (int index : leaf.surfaces)
                trace_patch(index, region);
    }

    // Submodels are not in the tree.
    void trace_submodel()
    {
        // With no leafs to narrow it, the region is the bounds of the whole move.
        const box_t region = mover.bounds();
        for (int i = 0; i < model.brush_count; i++)
            trace_brush(model.first_brush + i, region);
        for (int i = 0; i < model.surface_count; i++)
            trace_patch(model.first_surface + i, region);
    }
};

void TraceTree(map_tracer_t<point_mover_t>& tracer, const bsp_cell_t* root)
{
    tracer.trace_leaf(BSP_LeafAtPoint(root, tracer.mover.point), tracer.mover.bounds());
}

void TraceTree(map_tracer_t<line_mover_t>& tracer, const bsp_cell_t* root)
{
    const bsp_line_t line(tracer.mover.start, tracer.mover.end);
    // Each leaf is tested with the bounds of only that part of the line that lies in it. The walk
    // stops once the nearest hit lies before the end of that part: a hit at 0.4 ends it in a leaf
    // left at 0.5, but not in one left at 0.3, since the next leaf may hold something nearer. This
    // relies on the leafs coming in order from start to end.
    BSP_FindLeafOnLine(root, line, line.first(), line.last(),
                       [&](const bsp_leaf_t& leaf, const auto& from, const auto& to) {
                           tracer.trace_leaf(leaf, line_mover_t{vec3_t(from.position), vec3_t(to.position)}.bounds());
                           return to.fraction > tracer.trace.unnudged_fraction;
                       });
}

void TraceTree(map_tracer_t<box_mover_t>& tracer, const bsp_cell_t* root)
{
    const box_t bounds = tracer.mover.bounds();
    // A box that is on one side of a plane at both ends of a straight move stays there all the
    // way, so the sides of the two end boxes, ORed together, tell which children the sweep can
    // reach. If the ends differ, both children are walked.
    const box_t start = tracer.mover.sweep.start.expanded(1), end = tracer.mover.sweep.end.expanded(1);
    BSP_FindLeaf(
        root, [&](const plane_t& plane) { return Math_BoxOnPlaneSide(start, plane) | Math_BoxOnPlaneSide(end, plane); },
        [&](const bsp_leaf_t& leaf) {
            // The walk hands over no fraction to compare with a hit, so it cannot stop early:
            // false carries it on through every leaf reached.
            tracer.trace_leaf(leaf, bounds.intersection(leaf.bounds.expanded(1)));
            return false;
        });
}

// Its Trace hides the one inherited, so trace_operations_t picks the tree or the hierarchy through
// it without knowing of the choice.
struct map_walk_t : bih_walk_t {
    template <typename Mover>
    static void Trace(trace_t& trace, const model_t& model, const model_pose_t& pose, const Mover& mover)
    {
        if (mod_collision_bih)
            return bih_walk_t::Trace(trace, model, pose, mover);

        map_tracer_t<Mover> tracer{trace, model, mover};
        if (model.is_submodel())
            tracer.trace_submodel();
        else
            TraceTree(tracer, model.brush.root);
        collision_steps += tracer.steps;
    }
};

constexpr auto Mod_Z3BSP_BrushTraceBox = trace_operations_t<map_walk_t>::Box;
constexpr auto Mod_Z3BSP_BrushTraceLine = trace_operations_t<map_walk_t>::Line;
constexpr auto Mod_Z3BSP_BrushTracePoint = trace_operations_t<map_walk_t>::Point;

int Mod_Z3BSP_ContentsAtPoint(const model_t& model, vec3_t point)
{
    // Only startcontents is read, so the mask asks for no hits.
    return Mod_Z3BSP_BrushTracePoint(model, {}, point, 0).startcontents;
}

// By default only what the map compiler took for solid blocks the view: the leafs in no cluster.
bool Mod_Z3BSP_LineOfSight(const model_t& model, vec3_t start, vec3_t end)
{
    if (model.is_submodel() || mod_z3bsp_tracelineofsight_brushes)
        return Mod_TracedLineOfSight(model, start, end);
    const bsp_line_t line(start, end);
    // The walk ends early at the first leaf that is in no cluster, and the view is clear only if
    // none ended it.
    return !BSP_FindLeafOnLine(model.brush.root, line, line.first(), line.last(),
                               [](const bsp_leaf_t& leaf, const auto&, const auto&) { return leaf.clusterindex < 0; });
}

} // namespace

void Mod_RegisterCollisionVariables()
{
    Cvar_RegisterVariables({&r_novis, &mod_z3bsp_curves_collisions, &mod_z3bsp_optimizedtraceline,
                            &mod_z3bsp_debugtracebrush, &mod_z3bsp_tracelineofsight_brushes,
                            &mod_z1bsp_polygoncollisions, &mod_collision_bih});
}

void Mod_Z3BSP_InstallQueries(model_t& model)
{
    // Comes first, so that nothing it sets can replace the assignments below.
    Mod_BSP_InstallQueries(model);
    model.ops.trace_box = Mod_Z3BSP_BrushTraceBox;
    model.ops.trace_line = Mod_Z3BSP_BrushTraceLine;
    model.ops.trace_point = Mod_Z3BSP_BrushTracePoint;
    model.ops.point_supercontents = Mod_Z3BSP_ContentsAtPoint;
    model.ops.supercontents_from_native_contents = Mod_Z3BSP_SuperContentsFromNativeContents;
    model.ops.native_contents_from_supercontents = Mod_Z3BSP_NativeContentsFromSuperContents;
    model.ops.trace_line_of_sight = Mod_Z3BSP_LineOfSight;
}
