// Traces against animated meshes, which are posed anew for each trace.
#include "models/collision/movers.h"
#include "models/collision/operations.h"

namespace {

// A surface whose material has even one of these flags is hit as solid, but without the opaque
// bit.
constexpr int MATERIALS_SEE_THROUGH = MATERIAL_WATERALPHA | MATERIAL_SKY | MATERIAL_NODRAW | MATERIAL_ALPHATEST |
                                      MATERIAL_BLENDED | MATERIAL_WATERSHADER | MATERIAL_REFRACTION;

// It only grows.
thread_local pool_vector_t<vec3_t> mod_alias_trace_vertices;

struct animated_walk_t {
    static bool TracesEmptyBoxAsLine() { return true; }

    template <typename Mover>
    static void Trace(trace_t& trace, const model_t& model, const model_pose_t& pose, const Mover& mover)
    {
        // The vector keeps the size of the largest model this thread has traced, so the span is
        // cut to the present one: after a model of 900 vertices, one of 300 uses the first 300. A
        // second trace begun on this thread before this one ends would overwrite the positions.
        if (std::ssize(mod_alias_trace_vertices) < model.mesh.vertex_count)
            mod_alias_trace_vertices.resize(model.mesh.vertex_count);
        const std::span<vec3_t> positions = std::span(mod_alias_trace_vertices).first(model.mesh.vertex_count);

        // A blend without weight may write nothing, and the last model's vertices must not stand in.
        std::fill(positions.begin(), positions.end(), vec3_t{});
        model.ops.animate_vertices(model, pose, {.positions = positions});

        for (const model_surface_t& surface : model.own_surfaces()) {
            const bool see_through = surface.texture->base_material_flags & MATERIALS_SEE_THROUGH;
            mover.hit(trace, collision_mesh_t{positions, surface.elements(model.mesh)},
                      {SUPERCONTENTS_SOLID | (see_through ? 0 : SUPERCONTENTS_OPAQUE), 0, surface.texture});
        }
    }
};

constexpr auto Mod_Alias_TraceBox = trace_operations_t<animated_walk_t>::Box;
constexpr auto Mod_Alias_TraceLine = trace_operations_t<animated_walk_t>::Line;

} // namespace

// Both traces call the model's animate_vertices, which must be set by the time the first one runs;
// installing them leaves it alone.
void Mod_InstallAnimatedMeshTraces(model_t& model)
{
    model.ops.trace_box = Mod_Alias_TraceBox;
    model.ops.trace_line = Mod_Alias_TraceLine;
}
