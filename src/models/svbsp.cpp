#include "models/svbsp.h"

#include "core/math/plane.h"

#include <algorithm>
#include <optional>

namespace {

constexpr float ON_PLANE_EPSILON = 1.0f / 1024;

using polygon_t = std::span<const vec3_t>;

struct fragment_t {
    std::array<vec3_t, SVBSP_MAX_POINTS> points;
    size_t count = 0;

    void add(const vec3_t& point) { points[count++] = point; }
    polygon_t polygon() const { return {points.data(), count}; }
};

struct walk_t {
    svbsp_t& tree;
    bool inserting;
    const svbsp_fragment_callback_t* on_fragment;

    svbsp_stats_t& stats() const { return inserting ? tree.occluders : tree.queries; }
};

float DistanceTo(const vec4_t& plane, const vec3_t& point)
{
    return Dot(plane.xyz(), point) - plane.w;
}

vec4_t SVBSP_PlaneFromPoints(const vec3_t& a, const vec3_t& b, const vec3_t& c)
{
    const vec3_t normal = Normalized(Cross(a - b, c - b));
    return Vec4(normal, Dot(normal, a));
}

// The points' distances from a node's plane, each taken once for both the classification and the split.
struct classified_t {
    std::array<float, SVBSP_MAX_POINTS> distances;
    int sides = 0;
};

// 0 on the plane.
int SideOfDistance(float distance)
{
    return (distance > ON_PLANE_EPSILON ? SIDE_FRONT : 0) | (distance < -ON_PLANE_EPSILON ? SIDE_BACK : 0);
}

int SideOf(const vec4_t& plane, const vec3_t& point)
{
    return SideOfDistance(DistanceTo(plane, point));
}

classified_t Classify(polygon_t polygon, const vec4_t& plane)
{
    classified_t result;
    for (size_t i = 0; i < polygon.size(); i++) {
        result.distances[i] = DistanceTo(plane, polygon[i]);
        result.sides |= SideOfDistance(result.distances[i]);
    }
    return result;
}

std::array<fragment_t, 2> Split(polygon_t polygon, const classified_t& classified)
{
    std::array<fragment_t, 2> pieces;
    auto& [front, back] = pieces;
    const auto& distances = classified.distances;
    for (size_t i = 0; i < polygon.size(); i++) {
        const size_t next = i + 1 < polygon.size() ? i + 1 : 0;
        const vec3_t& point = polygon[i];
        const int side = SideOfDistance(distances[i]);
        if (side != SIDE_BACK)
            front.add(point);
        if (side != SIDE_FRONT)
            back.add(point);

        const bool room_left = std::max(front.count, back.count) + polygon.size() - i < SVBSP_MAX_POINTS;
        if ((side | SideOfDistance(distances[next])) == SIDE_BOTH && room_left) {
            const vec3_t crossing = Lerp(point, polygon[next], distances[i] / (distances[i] - distances[next]));
            front.add(crossing);
            back.add(crossing);
        }
    }
    return pieces;
}

// The node, of this one and those above it, whose plane through the origin already holds the edge; -1 when none does.
int NodeHoldingEdge(const svbsp_t& tree, int node, const vec3_t& start, const vec3_t& end)
{
    for (; node >= 0; node = tree.nodes[node].parent) {
        const vec4_t& plane = tree.nodes[node].plane;
        if (!SideOf(plane, start) && !SideOf(plane, end) && !SideOf(plane, tree.origin))
            return node;
    }
    return -1;
}

// How far a point may stray from a plane through the origin by the rounding of the plane alone, for each unit of its
// distance from the origin: far from a light that is more than the tolerance of a plane.
constexpr float ROUNDING_PER_UNIT = 1.0f / 131072;

// Turned so that the polygon lies behind it, by its point farthest from it; none when every point lies within the
// rounding of the plane, and which side the polygon is on cannot be told.
std::optional<vec4_t> TurnedAwayFrom(const vec4_t& plane, const vec3_t& origin, polygon_t polygon)
{
    float farthest = 0;
    const vec3_t* point_farthest = nullptr;
    for (const vec3_t& point : polygon) {
        if (const float distance = DistanceTo(plane, point); std::abs(distance) > std::abs(farthest)) {
            farthest = distance;
            point_farthest = &point;
        }
    }
    if (!point_farthest ||
        std::abs(farthest) <= std::max(ON_PLANE_EPSILON, Length(*point_farthest - origin) * ROUNDING_PER_UNIT))
        return std::nullopt;
    return farthest > 0 ? plane * -1 : plane;
}

// Narrower than the tolerance of a plane: its points are all but in a line, and the planes through its edges, guessed
// from the rounding of its points, would close a wedge far wider than itself.
bool IsSliver(polygon_t polygon)
{
    vec3_t doubled_area{};
    float longest = 0;
    const vec3_t* start = &polygon.back();
    for (const vec3_t& end : polygon) {
        doubled_area = doubled_area + Cross(*start - polygon[0], end - polygon[0]);
        longest = std::max(longest, Length(end - *start));
        start = &end;
    }
    return Length(doubled_area) <= ON_PLANE_EPSILON * longest;
}

// Replaces an empty leaf by a wedge: a plane through the origin for each edge, closed by the polygon's own. A sliver,
// or a piece too thin to tell from its distance which side of an edge plane it lies on, hides nothing and adds no
// nodes. Nor does a piece two of whose edges lie in one plane above it: seen from the origin it is a line, a crumb that
// the rounding of the cuts left within the tolerance of the planes around it, and a wedge closed by those planes would
// be as wide as the cell they bound.
void InsertOccluder(svbsp_t& tree, int* slot, int parent, polygon_t polygon)
{
    if (polygon.size() < 3 || IsSliver(polygon))
        return;
    if (tree.numnodes + polygon.size() + 1 >= tree.nodes.size()) {
        tree.ranoutofnodes = true;
        return;
    }

    // The planes of the edges that have none yet, all known before the first node is added.
    std::array<vec4_t, SVBSP_MAX_POINTS> edge_planes;
    size_t edge_count = 0;
    std::array<int, SVBSP_MAX_POINTS> holders;
    size_t holder_count = 0;
    const vec3_t* start = &polygon.back();
    for (const vec3_t& end : polygon) {
        if (const int holder = NodeHoldingEdge(tree, parent, *start, end); holder >= 0) {
            const auto held = std::span(holders).first(holder_count);
            if (std::find(held.begin(), held.end(), holder) != held.end())
                return;
            holders[holder_count++] = holder;
        } else {
            const auto plane = TurnedAwayFrom(SVBSP_PlaneFromPoints(tree.origin, *start, end), tree.origin, polygon);
            if (!plane)
                return;
            edge_planes[edge_count++] = *plane;
        }
        start = &end;
    }

    const auto add_node = [&](const vec4_t& plane, int behind) {
        svbsp_node_t& node = tree.nodes[tree.numnodes];
        node = {parent, {SVBSP_EMPTY_LEAF, behind}, plane};
        *slot = parent = tree.numnodes++;
        slot = &node.children[1];
    };

    for (const vec4_t& plane : std::span(edge_planes).first(edge_count))
        add_node(plane, SVBSP_EMPTY_LEAF);
    const vec4_t face = SVBSP_PlaneFromPoints(polygon[0], polygon[1], polygon[2]);
    add_node(SideOf(face, tree.origin) == SIDE_BACK ? face * -1 : face, SVBSP_SOLID_LEAF);
}

// A piece cut this many times over on its way down is taken as seen, and hides nothing: a map can hang its occluders
// one below another by the ten thousand, and every cut is a call.
constexpr int MAX_SPLIT_DEPTH = 1024;

int SVBSP_AddPolygonToSubtree(const walk_t& walk, int* slot, int parent, polygon_t polygon, int depth = 0)
{
    while (*slot >= 0) {
        parent = *slot;
        svbsp_node_t& node = walk.tree.nodes[parent];
        const classified_t classified = Classify(polygon, node.plane);
        const int sides = classified.sides;

        if (sides == SIDE_BOTH) {
            if (depth == MAX_SPLIT_DEPTH)
                return SVBSP_VISIBLE;
            const auto pieces = Split(polygon, classified);
            const int front =
                SVBSP_AddPolygonToSubtree(walk, &node.children[0], parent, pieces[0].polygon(), depth + 1);
            return front | SVBSP_AddPolygonToSubtree(walk, &node.children[1], parent, pieces[1].polygon(), depth + 1);
        }
        // Seen edge-on, or lying in another occluder, it hides nothing more.
        if (sides == 0 && walk.inserting)
            return SVBSP_HIDDEN;
        slot = &node.children[sides == SIDE_BACK];
    }

    if (*slot == SVBSP_SOLID_LEAF) {
        walk.stats().fragments_rejected++;
        return SVBSP_HIDDEN;
    }
    walk.stats().fragments_accepted++;
    if (walk.inserting)
        InsertOccluder(walk.tree, slot, parent, polygon);
    if (walk.on_fragment)
        (*walk.on_fragment)(polygon);
    return SVBSP_VISIBLE;
}

} // namespace

// The four quarters keep any wedge from spanning half of space.
void SVBSP_Init(svbsp_t& tree, const vec3_t& origin, std::span<svbsp_node_t> nodes)
{
    tree = {};
    tree.origin = origin;
    tree.nodes = nodes;
    tree.numnodes = 3;
    nodes[0] = {-1, {1, 2}, {1, 0, 0, origin.x}};
    nodes[1] = nodes[2] = {0, {SVBSP_EMPTY_LEAF, SVBSP_EMPTY_LEAF}, {0, 1, 0, origin.y}};
}

int SVBSP_AddPolygon(svbsp_t& tree, std::span<const vec3_t> points, bool insert_occluder,
                     const svbsp_fragment_callback_t* on_fragment)
{
    if (points.empty())
        return 0;
    const walk_t walk{tree, insert_occluder, on_fragment};
    int root = 0;
    const int result =
        points.size() > SVBSP_MAX_POINTS ? SVBSP_VISIBLE : SVBSP_AddPolygonToSubtree(walk, &root, -1, points);
    (result & SVBSP_VISIBLE ? walk.stats().accepted : walk.stats().rejected)++;
    return result;
}

bool SVBSP_PointIsVisible(const svbsp_t& tree, const vec3_t& point)
{
    int index = 0;
    while (index >= 0)
        index = tree.nodes[index].children[DistanceTo(tree.nodes[index].plane, point) < 0];
    return index == SVBSP_EMPTY_LEAF;
}
