/*
 * Floods from the leaf around the eye through the portals that the eye can look through, and
 * collects the leafs, surfaces and triangles met on the way. start_in finds where to begin, and
 * flow then recurses from leaf to leaf. At each portal, clip cuts the opening down to what the
 * current view shows, and narrowed turns the remainder into the view for the leaf beyond. The
 * views share one stack of planes, on which a deeper view lies above those it came from. A leaf
 * can be entered again by another path, so results are merged by bits and listed once.
 */
#include "models/portal_visibility.h"

#include "core/console.h"
#include "models/collision/polygon.h"

#include <algorithm>

namespace {

// Shared by the frustum and all the pyramids along the current path.
constexpr size_t MAX_CLIP_PLANES = 1024;
constexpr size_t MAX_CLIP_POINTS = 256;
constexpr double CLIP_EPSILON = 1.0 / 32;
constexpr float ON_NODE_EPSILON = 0.1f;

// The visible side is the one where the product of a point and the normal exceeds dist.
struct clip_plane_t {
    vec3_t normal;
    float dist;
};

// The view through the portals passed so far: a run of the plane stack.
using view_t = std::span<const clip_plane_t>;

// Boxes that only share a face do not overlap. A flat triangle at z = 0 misses a box from z = 0 to
// 8, but meets one from -8 to 8.
bool OverlapsStrictly(const box_t& a, const box_t& b)
{
    return a.mins.x < b.maxs.x && a.maxs.x > b.mins.x && a.mins.y < b.maxs.y && a.maxs.y > b.mins.y &&
           a.mins.z < b.maxs.z && a.maxs.z > b.mins.z;
}

// Serves a single run, as result and the bits accumulate. It keeps references, so the model and
// the query must outlive it.
class portal_flow_t {
public:
    portal_flow_t(const model_t& model, const portal_query_t& query) : model(model), query(query) {}

    portal_result_t run()
    {
        // Planes beyond the limit are left out, which can only widen the view.
        const size_t count = std::min(query.frustum.size(), MAX_CLIP_PLANES);
        for (size_t i = 0; i < count; i++)
            planes[i] = {query.frustum[i].normal, query.frustum[i].dist};
        start_in(*model.brush.root, view_t(planes.data(), count));
        if (overflowed)
            Con_Printf("Portal_RecursiveFlow: ran out of %d plane stack when recursing through portals\n",
                       static_cast<int>(MAX_CLIP_PLANES));
        return result;
    }

private:
    // An eye on a node's plane is in the leafs on both sides.
    void start_in(const bsp_cell_t& cell, view_t view)
    {
        if (cell.is_leaf()) {
            // A leaf without a cluster starts no flood. If no other leaf does, the counts stay 0
            // and the bounds inverted.
            if (cell.as_leaf().clusterindex >= 0)
                flow(cell.as_leaf(), view, 0);
            return;
        }
        // At a distance of 0.05 both children are entered, at 0.5 only the first.
        const float distance = cell.plane->distance_to(query.eye);
        if (distance > -ON_NODE_EPSILON)
            start_in(*cell.as_node().children[0], view);
        if (distance < ON_NODE_EPSILON)
            start_in(*cell.as_node().children[1], view);
    }

    // The result is valid until the next call.
    std::span<const vec3_t> clip(std::span<const vec3_t> points, view_t view)
    {
        // The two buffers take turns: each pass reads what the last one wrote and writes to the
        // other. With no planes the caller's own points come back.
        for (size_t i = 0; i < view.size() && !points.empty(); i++) {
            std::array<vec3_t, MAX_CLIP_POINTS>& out = clipped[i & 1];
            const size_t count = Polygon_ClipPolygonFloat(points, view[i].normal, view[i].dist, CLIP_EPSILON, out);
            points = {out.data(), std::min(count, MAX_CLIP_POINTS)};
        }
        return points;
    }

    // The cheap tests come first. With corners (0,0,0), (0,1,0), (1,0,0) the cross product is
    // (0,0,1), so an eye at (0,0,5) gives 5 and is faced. An eye in the triangle's plane gives 0
    // and sees nothing, as does any eye for a triangle without area.
    bool sees_triangle(const triangle_t& t, bool inside_box, view_t view)
    {
        return Dot(query.eye - t[0], Cross(t[0] - t[1], t[2] - t[1])) > 0 &&
               (inside_box || OverlapsStrictly(Mod_TriangleBounds(t), query.box)) &&
               (!query.exact || !clip(t, view).empty());
    }

    // A surface that is already listed is examined again, because a view through another portal
    // may show more of its triangles.
    void visit_surface(int index, view_t view)
    {
        const model_surface_t& surface = model.surfaces[index];
        if (!surface.bounds.overlaps(query.box))
            return;
        const bool inside_box = query.box.contains(surface.bounds);
        bool seen = false;
        for (int t = surface.first_triangle; t < surface.first_triangle + surface.triangle_count; t++) {
            if (!sees_triangle(model.mesh.triangle(t), inside_box, view))
                continue;
            seen = true;
            for (std::span<uint8_t> bits : {query.shadow_triangle_bits, query.light_triangle_bits}) {
                if (!bits.empty())
                    Mod_SetBit(bits, t);
            }
        }
        if (seen && !Mod_TestBit(query.surface_bits, index)) {
            Mod_SetBit(query.surface_bits, index);
            query.surface_list[result.surface_count++] = index;
        }
    }

    // Pushes the pyramid from the eye through the polygon. A polygon seen edge-on has none, and leaves the view as it
    // is.
    view_t narrowed(view_t view, std::span<const vec3_t> points, size_t first)
    {
        // The points were already clipped by the old view, so the new planes can replace it
        // instead of adding to it. Each plane holds the eye and one edge. For an eye at the
        // origin, the edge from (10,-4,-4) to (10,-4,4) gives a normal along (32,80,0) and a dist
        // of 0, with the centre (10,0,0) in front.
        vec3_t center{};
        for (const vec3_t& point : points)
            center += point;
        center /= static_cast<float>(points.size());

        for (size_t i = 0; i < points.size(); i++) {
            const vec3_t& previous = points[i == 0 ? points.size() - 1 : i - 1];
            const vec3_t normal = Normalized(Cross(previous - points[i], query.eye - points[i]));
            planes[first + i] = {normal, Dot(normal, query.eye)};
            if (Dot(center, normal) <= planes[first + i].dist)
                return view;
        }
        return {&planes[first], points.size()};
    }

    void flow(const bsp_leaf_t& leaf, view_t view, int depth)
    {
        const int index = model.brush.leaf_index(leaf);
        // Keeps a path from running in circles. The bit is cleared on leaving, so that other paths
        // may enter with their own views.
        if (Mod_TestBit(query.visiting_bits, index))
            return;
        Mod_SetBit(query.visiting_bits, index);

        result.bounds.add(leaf.bounds);
        if (!query.leaf_bits.empty() && !Mod_TestBit(query.leaf_bits, index)) {
            Mod_SetBit(query.leaf_bits, index);
            query.leaf_list[result.leaf_count++] = index;
        }
        if (!query.surface_bits.empty()) {
            for (int surface : leaf.surfaces)
                visit_surface(surface, view);
        }

        // The first free plane. After a frustum of 4 planes, a portal of 4 points fills 4 to 7 and
        // the leaf beyond starts at 8. The next portal of this leaf reuses 4 onwards.
        const size_t stack_used = view.data() - planes.data() + view.size();
        for (const bsp_portal_t& portal : leaf.portals) {
            // Only a portal whose plane has the eye strictly behind it is passed.
            if (!(portal.plane.distance_to(query.eye) < 0) || !portal.past->bounds.overlaps(query.box))
                continue;
            const std::span<const vec3_t> points = clip(portal.points, view);
            if (points.size() < 3)
                continue;
            // Only this portal is given up; the flood goes on through the others. narrowed has
            // finished with the points before flow runs, which matters because the next clip
            // overwrites them.
            if (stack_used + points.size() > MAX_CLIP_PLANES || depth >= MAX_BSP_DEPTH)
                overflowed = true;
            else
                flow(*portal.past, narrowed(view, points, stack_used), depth + 1);
        }
        Mod_ClearBit(query.visiting_bits, index);
    }

    const model_t& model;
    const portal_query_t& query;
    portal_result_t result;
    bool overflowed = false;
    std::array<clip_plane_t, MAX_CLIP_PLANES> planes;
    std::array<std::array<vec3_t, MAX_CLIP_POINTS>, 2> clipped;
};

} // namespace

portal_result_t Portal_Visibility(const model_t* model, const portal_query_t& query)
{
    if (model && model->brush.root)
        return portal_flow_t(*model, query).run();
    Con_Print(model ? "Portal_Visibility: not a brush model\n" : "Portal_Visibility: NULL model\n");
    return {};
}
