// Which leafs, surfaces and triangles of a map a light reaches.
#include "core/console.h"
#include "core/host_state.h"
#include "lighting/shadows/casters.h"
#include "models/model.h"
#include "models/portal_visibility.h"
#include "models/shadow_mesh.h"
#include "models/svbsp.h"
#include "render/frame/visibility.h"
#include "render/surfaces/current_texture.h"
#include "render/surfaces/entity_setup.h"
#include "render/surfaces/passes.h"
#include "render/surfaces/scratch.h"

#include <algorithm>

namespace {

// Finds what a light reaches by one of three ways: taking all in its box, flooding through
// portals, or walking the BSP tree, with or without a shadow-volume tree of occluders. Each way
// fills the bit arrays and lists that the caller passes in the query, and the result holds spans
// of those lists. The bits also serve as marks of what has been taken, so they are cleared before
// a search. The shadow-volume tree is shared by all searches, so only one may run at a time.
constexpr size_t MIN_SVBSP_NODES = 1 << 18;
constexpr size_t MAX_SVBSP_NODES = 1 << 23;

svbsp_t r_svbsp;
// Kept between searches; the next build starts with at least this many nodes.
std::span<svbsp_node_t> svbsp_nodes;

void ClearBits(std::span<uint8_t> bits, size_t count)
{
    // Rounded up to whole bytes, so 9 bits clear 2, but never past the end of the span, which may
    // be empty.
    std::fill_n(bits.begin(), std::min(bits.size(), (count + 7) / 8), 0);
}

void PrintSvbspStats()
{
    const auto print = [](const char* format, const svbsp_stats_t& stats) {
        Con_DevPrintf(format, stats.accepted, stats.rejected, stats.fragments_accepted, stats.fragments_rejected);
    };
    Con_DevPrintf("GetLightInfo: svbsp built with %i nodes, polygon stats:\n", r_svbsp.numnodes);
    print("occluders: %i accepted, %i rejected, %i fragments accepted, %i fragments rejected.\n", r_svbsp.occluders);
    print("queries  : %i accepted, %i rejected, %i fragments accepted, %i fragments rejected.\n", r_svbsp.queries);
}

// Made for one query: call one of the three searches, then result(). It keeps references to the
// model and the query, which must outlive it.
class light_search_t {
public:
    light_search_t(const model_t& model, const light_query_t& query)
        : model(model), map(model.brush), query(query),
          box(box_t::around(query.origin, query.radius)), reached{query.origin, query.origin}
    {
        for (std::span<uint8_t> bits : {query.visiting_bits, query.leaf_bits})
            ClearBits(bits, map.leafs.size());
        ClearBits(query.surface_bits, model.surfaces.size());
        // The shadow bits count triangles of the shadow mesh when there is one, as in
        // collect_surface; the light bits count those of the model's mesh.
        ClearBits(query.shadow_triangle_bits, (map.shadow_mesh ? map.shadow_mesh->mesh : model.mesh).triangle_count);
        ClearBits(query.light_triangle_bits, model.mesh.triangle_count);
    }

    // For models without a tree to walk. No leafs are listed, and triangles are tested against the
    // box but not for being hidden.
    void take_all_in_box()
    {
        for (int surface : model.sorted_surfaces)
            collect_surface(surface);
        reached = box;
    }

    void flood_portals(bool exact)
    {
        const portal_result_t found = Portal_Visibility(&model, {.eye = query.origin,
                                                                 .box = box,
                                                                 .exact = exact,
                                                                 .visiting_bits = query.visiting_bits,
                                                                 .leaf_list = query.leaf_list,
                                                                 .surface_list = query.surface_list,
                                                                 .leaf_bits = query.leaf_bits,
                                                                 .surface_bits = query.surface_bits,
                                                                 .shadow_triangle_bits = query.shadow_triangle_bits,
                                                                 .light_triangle_bits = query.light_triangle_bits});
        // The lists and bits were filled in place, so only the counts and the bounds are left to
        // take over.
        leaf_count = found.leaf_count;
        surface_count = found.surface_count;
        reached.add(found.bounds);
    }

    void walk_tree(bool with_svbsp)
    {
        // What the light's cluster cannot see may be left out only when walls hide it from the light.
        if (query.casts_shadows && r_shadow_frontsidecasting && model.ops.get_pvs)
            pvs = model.ops.get_pvs(model, query.origin);
        // This and the cluster's bits must be set before the tree is built, as can_reach uses them
        // in both walks.
        own_leaf = model.ops.point_in_leaf(model, query.origin);
        use_svbsp = with_svbsp;
        if (use_svbsp)
            build_svbsp();

        // The light's own leaf is listed even if can_reach turns it down. The walk may come to it
        // again, and its bit keeps it from being listed twice.
        collect_leaf(*own_leaf);
        walk(*map.root, &light_search_t::collect_leaf_and_surfaces);
        if (use_svbsp && developer_extra)
            PrintSvbspStats();
    }

    light_info_t result() const
    {
        // A margin of 1, but never beyond the light's box: in a box from -100 to 100, a reach of
        // -40 to 100 becomes -41 to 100.
        return {reached.expanded(1).intersection(box), query.leaf_list.first(leaf_count),
                query.surface_list.first(surface_count)};
    }

private:
    using leaf_visitor_t = void (light_search_t::*)(const bsp_leaf_t&);

    // Nearest first, so that occluders come before what they hide.
    void walk(const bsp_cell_t& cell, leaf_visitor_t visit)
    {
        if (cell.is_leaf()) {
            if (can_reach(cell.as_leaf()))
                (this->*visit)(cell.as_leaf());
            return;
        }
        // A box that crosses the plane has both bits set, and both children are walked.
        const int sides = Math_BoxOnPlaneSide(box, *cell.plane);
        // Child 0 is in front of the plane. A light at distance -5 gives 1 here, so child 1 is
        // walked first.
        const int near_side = cell.plane->distance_to(query.origin) < 0;
        for (int side : {near_side, 1 - near_side}) {
            if (sides & (side == 0 ? SIDE_FRONT : SIDE_BACK))
                walk(*cell.as_node().children[side], visit);
        }
    }

    bool can_reach(const bsp_leaf_t& leaf) const
    {
        // While a light is compiled the frustum is ignored, so that the result does not depend on
        // it.
        if (!r_shadow_compilinglight && R_CullBoxCustomPlanes(leaf.bounds, query.frustum))
            return false;
        // A leaf without a cluster has no bit to test, and is left out whenever there are cluster
        // bits.
        if (!pvs.empty() && (leaf.clusterindex < 0 || !Mod_TestBit(pvs, leaf.clusterindex)))
            return false;
        if (!use_svbsp || &leaf == own_leaf || map.portals.empty())
            return true;
        // One portal in the light is enough. While the tree is being built this tests against the
        // nearer occluders inserted so far, so leafs that they hide add none of their own.
        return std::any_of(leaf.portals.begin(), leaf.portals.end(),
                           [](const bsp_portal_t& portal) { return is_unshadowed(portal.points); });
    }

    static bool is_unshadowed(std::span<const vec3_t> polygon)
    {
        // False only asks whether the polygon can be seen; build_svbsp passes true to insert it as
        // an occluder.
        return SVBSP_AddPolygon(r_svbsp, polygon, false) & SVBSP_VISIBLE;
    }

    // Calls `visit` with each triangle that reaches into the light's box, and its place in the surface.
    template <typename Visit>
    void for_each_triangle(const model_surface_t& surface, Visit visit) const
    {
        // Saves the test of each triangle when the whole surface lies in the box.
        const bool all_inside = box.contains(surface.bounds);
        for (int i = 0; i < surface.triangle_count; i++) {
            const triangle_t triangle = model.mesh.triangle(surface.first_triangle + i);
            if (all_inside || R_Shadow_TriangleReachesInto(triangle, box))
                visit(triangle, i);
        }
    }

    // Meanwhile the surface bits say which surfaces have been inserted.
    void build_svbsp()
    {
        // When the nodes run out, the tree is built again from nothing with twice as many:
        // 262,144, then 524,288, and so on up to 8,388,608. At that size the tree is used even if
        // it ran out.
        for (size_t capacity = std::max(MIN_SVBSP_NODES, svbsp_nodes.size());; capacity *= 2) {
            SVBSP_Init(r_svbsp, query.origin, R_Scratch(svbsp_nodes, capacity));
            walk(*map.root, &light_search_t::insert_occluders);
            // Needed by the next attempt, and by collect_surface, which would take a set bit to
            // mean that the surface is already listed.
            ClearBits(query.surface_bits, model.surfaces.size());
            if (!r_svbsp.ranoutofnodes || capacity >= MAX_SVBSP_NODES)
                return;
        }
    }

    void insert_occluders(const bsp_leaf_t& leaf)
    {
        for (int index : leaf.surfaces) {
            const model_surface_t& surface = model.surfaces[index];
            // A surface may lie in several leafs but is inserted once. Materials that cast no
            // shadow must stay out, or they would hide what is behind them.
            if (Mod_TestBit(query.surface_bits, index) || !surface.bounds.overlaps(box) ||
                (R_GetCurrentTexture(surface.texture)->current_material_flags & MATERIAL_NOSHADOW))
                continue;
            Mod_SetBit(query.surface_bits, index);
            for_each_triangle(surface,
                              [](const triangle_t& triangle, int) { SVBSP_AddPolygon(r_svbsp, triangle, true); });
        }
    }

    void collect_leaf(const bsp_leaf_t& leaf)
    {
        reached.add(leaf.bounds);
        if (const int index = map.leaf_index(leaf); !Mod_TestBit(query.leaf_bits, index)) {
            Mod_SetBit(query.leaf_bits, index);
            query.leaf_list[leaf_count++] = index;
        }
    }

    void collect_leaf_and_surfaces(const bsp_leaf_t& leaf)
    {
        collect_leaf(leaf);
        for (int surface : leaf.surfaces)
            collect_surface(surface);
    }

    void collect_surface(int index)
    {
        const model_surface_t& surface = model.surfaces[index];
        if (Mod_TestBit(query.surface_bits, index) || !surface.bounds.overlaps(box))
            return;

        const int flags = R_GetCurrentTexture(surface.texture)->current_material_flags;
        // A surface's triangles come in the same order in both meshes. If it starts at 200 in the
        // model and 50 in the shadow mesh, its triangle 3 sets light bit 203 and shadow bit 53.
        const int first_caster = map.shadow_mesh ? surface.first_shadow_triangle : surface.first_triangle;
        bool lit = false;
        for_each_triangle(surface, [&](const triangle_t& triangle, int i) {
            if (use_svbsp && !is_unshadowed(triangle))
                return;
            lit = true;
            Mod_SetBit(query.light_triangle_bits, surface.first_triangle + i);
            // Materials drawn from both sides cast whichever way the triangle faces; for others
            // that decides.
            if (!(flags & MATERIAL_NOSHADOW) &&
                ((flags & MATERIAL_NOCULLFACE) || R_Shadow_TriangleCasts(triangle, query.origin)))
                Mod_SetBit(query.shadow_triangle_bits, first_caster + i);
        });
        // A surface with no lit triangle stays unmarked, and is tried again from the next leaf
        // that holds it.
        if (lit) {
            Mod_SetBit(query.surface_bits, index);
            query.surface_list[surface_count++] = index;
        }
    }

    const model_t& model;
    const model_brush_t& map;
    const light_query_t& query;
    const box_t box;

    bytes_t pvs; // of the light's cluster; empty for no limit
    // Never tested against the occluders, since the light is inside it.
    const bsp_leaf_t* own_leaf = nullptr;
    bool use_svbsp = false;

    // Starts as the point of the light and grows with each leaf taken.
    box_t reached;
    size_t leaf_count = 0, surface_count = 0;
};

} // namespace

// Picks the search. A model without a tree must be caught first, as walk_tree needs both the root
// and point_in_leaf.
light_info_t GetLightInfo(const render_entity_t& entity, const light_query_t& query)
{
    const model_t& model = *entity.model;
    const bool compiling = r_shadow_compilinglight;
    // The flood through the portals reaches only what the light can see, which a light without shadows outshines.
    const bool can_flood = query.casts_shadows && r_shadow_frontsidecasting && !model.brush.portals.empty();
    // The shadow-volume tree leaves out all that the triangles facing the light hide, and so would leave out casters
    // that face away from it.
    const bool use_svbsp =
        query.casts_shadows && r_shadow_frontsidecasting &&
        bool(compiling ? r_shadow_realtime_world_compilesvbsp : r_shadow_realtime_dlight_svbspculling);

    R_Surf_SetWorldEntity();
    light_search_t search(model, query);
    if (!model.brush.root || !model.ops.point_in_leaf)
        search.take_all_in_box();
    else if (can_flood && compiling && r_shadow_realtime_world_compileportalculling)
        search.flood_portals(true);
    else if (can_flood && r_shadow_realtime_dlight_portalculling)
        search.flood_portals(r_shadow_realtime_dlight_portalculling.integer >= 2);
    else
        search.walk_tree(use_svbsp);

    // Grouped by material, they are drawn in fewer batches.
    const light_info_t info = search.result();
    // Sorts the caller's list in place. The index settles the order within a material.
    std::sort(info.surfaces.begin(), info.surfaces.end(), [&model](int a, int b) {
        return std::pair(model.surfaces[a].texture, a) < std::pair(model.surfaces[b].texture, b);
    });
    return info;
}
