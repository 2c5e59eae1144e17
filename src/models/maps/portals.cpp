// Portals: each node's plane, cut down to the part inside the node's region and then split among the leafs.
#include "core/console.h"
#include "core/error.h"
#include "models/collision/polygon.h"
#include "models/maps/map_loader.h"

#include <algorithm>
#include <deque>
#include <numeric>

cvar_t mod_recalculatenodeboxes{0, "mod_recalculatenodeboxes", "1",
                                "enables use of generated node bounding boxes based on BSP tree portal reconstruction, "
                                "rather than the node boxes supplied by the map compiler"};

namespace {

constexpr size_t MAX_PORTAL_POINTS = 64;
constexpr double PORTAL_EPSILON = 1.0 / 32;
constexpr double WORLD_EXTENT = 1 << 30;
constexpr box_t NO_BOUNDS{vec3_t::all(2e9f), vec3_t::all(-2e9f)};
// A compiled map makes a few portals of a few points for each node. A portal that lies in the plane of a node below
// it goes to both of the node's children, so a tree of nodes that share one plane has four times the portals at each
// level: 800 kilobytes of such nodes took 20 GB. What a map may make is counted in points, a quarter of one for each
// byte of the file and never fewer than half a million.
constexpr size_t MIN_PORTAL_POINTS = size_t{1} << 19;
constexpr size_t FILE_BYTES_PER_PORTAL_POINT = 4;

using winding_t = std::vector<dvec3_t>;

struct portal_build_t {
    const plane_t* plane;
    std::array<bsp_cell_t*, 2> cells; // in front of the plane, and behind it
    winding_t points;

    int side_of(const bsp_cell_t& cell) const { return cells[1] == &cell; }
    bool joins_two_leafs() const { return points.size() >= 3 && cells[0] != cells[1]; }
    bool is_open() const
    {
        return joins_two_leafs() && cells[0]->as_leaf().clusterindex >= 0 && cells[1]->as_leaf().clusterindex >= 0;
    }
};

class portal_builder_t {
public:
    portal_builder_t(model_t& model, size_t file_size)
        : model(model), map(model.brush), node_portals(map.nodes.size()),
          point_limit(std::max(MIN_PORTAL_POINTS, file_size / FILE_BYTES_PER_PORTAL_POINT))
    {
    }

    // Afterwards every portal lies between leafs.
    std::deque<portal_build_t> build()
    {
        divide_cell(*map.root);
        return std::move(portals);
    }

private:
    std::vector<portal_build_t*>& portals_of(const bsp_cell_t& node)
    {
        return node_portals[&node.as_node() - map.nodes.data()];
    }

    void attach(portal_build_t& portal, int side, bsp_cell_t* cell)
    {
        portal.cells[side] = cell;
        if (!cell->is_leaf())
            portals_of(*cell).push_back(&portal);
    }

    void add_portal(const plane_t* plane, std::array<bsp_cell_t*, 2> cells, winding_t points)
    {
        points_made += points.size();
        if (points_made > point_limit)
            Host_Error("Mod_Z1BSP_RecursiveNodePortals: the portals of %s would take more than %zu points",
                       model.name.c_str(), point_limit);
        portal_build_t& portal = portals.emplace_back(portal_build_t{plane, cells, std::move(points)});
        attach(portal, 0, cells[0]);
        attach(portal, 1, cells[1]);
    }

    // The parts land in `front` and `back`.
    polygon_division_t divide(const winding_t& points, const vec3_t& normal, float dist)
    {
        const polygon_division_t parts =
            Polygon_DividePolygon(points, dvec3_t(normal), dist, PORTAL_EPSILON, front, back);
        return {std::min(parts.front, MAX_PORTAL_POINTS), std::min(parts.back, MAX_PORTAL_POINTS)};
    }

    // Empty when nothing usable is left of the plane.
    winding_t cut_plane_to_node(const bsp_node_t& node)
    {
        const auto quad = Polygon_QuadForPlane(dvec3_t(node.plane->normal), node.plane->dist, WORLD_EXTENT);
        winding_t points(quad.begin(), quad.end());
        for (const portal_build_t* wall : portals_of(node)) {
            const float inward = wall->side_of(node) == 0 ? 1 : -1;
            const size_t kept = divide(points, wall->plane->normal * inward, wall->plane->dist * inward).front;
            if (kept == MAX_PORTAL_POINTS) {
                Con_Print("Mod_Z1BSP_RecursiveNodePortals: WARNING: new portal has too many points\n");
                return {};
            }
            points.assign(front.begin(), front.begin() + kept);
        }
        if (points.size() >= 3)
            return points;
        Con_Print("Mod_Z1BSP_RecursiveNodePortals: WARNING: new portal was clipped away\n");
        return {};
    }

    void hand_to_children(portal_build_t& portal, const bsp_node_t& node)
    {
        const int side = portal.side_of(node);
        const polygon_division_t parts = divide(portal.points, node.plane->normal, node.plane->dist);
        if (parts.front > 0 && parts.back > 0) {
            std::array<bsp_cell_t*, 2> cells = portal.cells;
            cells[side] = node.children[1];
            add_portal(portal.plane, cells, winding_t(back.begin(), back.begin() + parts.back));
            portal.points.assign(front.begin(), front.begin() + parts.front);
        }
        attach(portal, side, node.children[parts.front == 0]);
    }

    void divide_cell(const bsp_cell_t& cell)
    {
        if (cell.is_leaf())
            return;
        const bsp_node_t& node = cell.as_node();
        if (node.children[0] == node.children[1])
            Host_Error("Mod_Z1BSP_RecursiveNodePortals: corrupt node hierarchy");

        if (winding_t points = cut_plane_to_node(node); !points.empty())
            add_portal(node.plane, node.children, std::move(points));
        for (portal_build_t* wall : std::exchange(portals_of(node), {}))
            hand_to_children(*wall, node);
        divide_cell(*node.children[0]);
        divide_cell(*node.children[1]);
    }

    model_t& model;
    model_brush_t& map;
    std::deque<portal_build_t> portals;                     // which never move
    std::vector<std::vector<portal_build_t*>> node_portals; // the walls of each node that is yet to be divided
    const size_t point_limit;
    size_t points_made = 0; // by every new portal, whether split again later or not
    std::array<dvec3_t, MAX_PORTAL_POINTS> front, back;
};

// The portal as seen from the leaf on one side of it; `points` is its share of the map's points.
bsp_portal_t DirectedPortal(const portal_build_t& built, int side, std::span<vec3_t> points)
{
    std::transform(built.points.begin(), built.points.end(), points.begin(),
                   [](const dvec3_t& p) { return vec3_t(p); });
    plane_t plane = *built.plane;
    if (side == 0) {
        std::reverse(points.begin(), points.end());
        plane = Math_MakePlane(-plane.normal, -plane.dist);
    }
    return {&built.cells[side]->as_leaf(), &built.cells[!side]->as_leaf(), points, Math_BoxFromPoints(points), plane};
}

// Each leaf's portals lie together in the map's array, in the order in which they were built.
void StorePortals(model_t& model, const std::deque<portal_build_t>& built)
{
    model_brush_t& map = model.brush;
    const auto leaf_of = [&](const portal_build_t& portal, int side) {
        return map.leaf_index(portal.cells[side]->as_leaf());
    };
    // Each leaf's count is kept one place on, so that the running sums give each leaf's first place, and later its
    // next free one.
    std::vector<size_t> next_slot(map.leafs.size() + 1);
    size_t point_count = 0;
    for (const portal_build_t& portal : built) {
        for (int side = 0; side < 2 && portal.is_open(); side++) {
            next_slot[leaf_of(portal, side) + 1]++;
            point_count += portal.points.size();
        }
    }
    std::partial_sum(next_slot.begin(), next_slot.end(), next_slot.begin());
    map.portals = Mem_AllocArray<bsp_portal_t>(model.pool, next_slot.back());
    for (size_t i = 0; i < map.leafs.size(); i++) {
        if (next_slot[i + 1] > next_slot[i])
            map.leafs[i].portals = map.portals.subspan(next_slot[i], next_slot[i + 1] - next_slot[i]);
    }

    std::span<vec3_t> free_points = Mem_AllocArray<vec3_t>(model.pool, point_count);
    for (const portal_build_t& portal : built) {
        for (int side = 0; side < 2 && portal.is_open(); side++) {
            map.portals[next_slot[leaf_of(portal, side)]++] =
                DirectedPortal(portal, side, free_points.first(portal.points.size()));
            free_points = free_points.subspan(portal.points.size());
        }
    }
}

void Mod_Z1BSP_RecalcNodeBounds(bsp_cell_t& cell)
{
    if (cell.is_leaf())
        return;
    cell.bounds = NO_BOUNDS;
    for (bsp_cell_t* child : cell.as_node().children) {
        Mod_Z1BSP_RecalcNodeBounds(*child);
        cell.bounds.add(child->bounds);
    }
}

void FitBoundsToPortals(model_brush_t& map, const std::deque<portal_build_t>& built)
{
    // The leafs of submodels have no parents yet, and no portals: they keep the compiler's bounds.
    for (bsp_leaf_t& leaf : map.leafs) {
        if (leaf.parent)
            leaf.bounds = NO_BOUNDS;
    }
    for (const portal_build_t& portal : built) {
        if (!portal.joins_two_leafs())
            continue;
        for (const dvec3_t& point : portal.points) {
            portal.cells[0]->bounds.add(vec3_t(point));
            portal.cells[1]->bounds.add(vec3_t(point));
        }
    }
    Mod_Z1BSP_RecalcNodeBounds(*map.root);
}

} // namespace

void Mod_Z1BSP_BuildPortals(model_t& model, size_t file_size)
{
    const std::deque<portal_build_t> built = portal_builder_t(model, file_size).build();
    StorePortals(model, built);
    if (mod_recalculatenodeboxes)
        FitBoundsToPortals(model.brush, built);
}
