#include "mapbuilder/parallel.h"
#include "mapbuilder/tree.h"

namespace tools {
namespace {

// A way out of a cluster; its plane faces the cluster beyond.
struct portal_t {
    map_plane_t plane;
    polygon_t polygon;
    int beyond;
};

std::vector<std::vector<portal_t>> FindPortals(const tree_t& tree)
{
    std::vector<std::vector<portal_t>> portals(tree.cluster_count);
    for (const tree_node_t& node : tree.nodes)
        tree.distribute(node.children[0], node.section, [&](int front_leaf, const polygon_t& part) {
            const int front = tree.leaves[front_leaf].cluster;
            if (front < 0)
                return;
            tree.distribute(node.children[1], part, [&](int back_leaf, const polygon_t& opening) {
                if (const int back = tree.leaves[back_leaf].cluster; back >= 0 && !opening.empty()) {
                    portals[back].push_back({node.plane, opening, front});
                    portals[front].push_back({-node.plane, opening, back});
                }
            });
        });
    return portals;
}

// A line of sight that leaves by one portal can only go on through portals that lie ahead of it and face away from
// it. Nor can it turn back: `heading` holds the signs of its x and y.
std::vector<int> Flood(const std::vector<std::vector<portal_t>>& portals, const portal_t& exit, const xyz_t& heading)
{
    const auto passable = [&](const portal_t& portal) {
        return (portal.plane.normal * heading).largest() > 0 || portal.plane.normal.z != 0;
    };
    if (!passable(exit))
        return {};
    std::vector<int> clusters = {exit.beyond};
    bytes_t reached(portals.size());
    reached[exit.beyond] = true;
    for (size_t i = 0; i < clusters.size(); i++)
        for (const portal_t& next : portals[clusters[i]])
            if (!reached[next.beyond] && passable(next) && (Reach(next.polygon, exit.plane) & FRONT) &&
                (Reach(exit.polygon, next.plane) & BACK)) {
                reached[next.beyond] = true;
                clusters.push_back(next.beyond);
            }
    return clusters;
}

} // namespace

std::vector<bytes_t> FindVisibility(const tree_t& tree)
{
    constexpr xyz_t HEADINGS[] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}};
    const std::vector<std::vector<portal_t>> portals = FindPortals(tree);
    std::vector<bytes_t> rows(tree.cluster_count, bytes_t((tree.cluster_count + 7) / 8));
    ForEachIndex(rows.size(), [&](size_t source) {
        const auto mark = [&](size_t cluster) { rows[source][cluster / 8] |= 1 << cluster % 8; };
        mark(source);
        for (const portal_t& exit : portals[source])
            for (const xyz_t& heading : HEADINGS)
                for (const int cluster : Flood(portals, exit, heading))
                    mark(cluster);
    });
    return rows;
}

} // namespace tools
