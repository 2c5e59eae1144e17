#include "mapbuilder/tree.h"

#include "mapbuilder/patches.h"

#include <stdexcept>

namespace tools {
namespace {

constexpr double VOID_MARGIN = 1024; // of open space that the leaves' boxes cover
constexpr size_t SPLITTERS_TRIED = 16;

map_plane_t Canonical(const map_plane_t& plane)
{
    return plane.normal[plane.major_axis()] < 0 ? -plane : plane;
}

// Among the planes of the largest faces, the one that cuts few faces and leaves even halves.
map_plane_t ChooseSplitter(const std::vector<face_t>& faces)
{
    std::vector<std::pair<double, size_t>> by_area;
    for (size_t i = 0; i < faces.size(); i++)
        by_area.emplace_back(-Area(faces[i].polygon), i);
    std::sort(by_area.begin(), by_area.end());

    plane_table_t tried;
    map_plane_t best;
    double best_cost = 1e30;
    for (size_t i = 0; i < by_area.size() && tried.planes.size() < SPLITTERS_TRIED; i++) {
        const map_plane_t plane = Canonical(faces[by_area[i].second].plane);
        if (const int known = int(tried.planes.size()); tried.index(plane) < known)
            continue;
        int counts[4] = {};
        for (const face_t& face : faces)
            counts[Reach(face.polygon, plane)]++;
        const double imbalance = std::abs(counts[FRONT] - counts[BACK]) / 8.0;
        const double cost = 2 * counts[ACROSS] + imbalance - counts[ON] + (plane.axial() ? 0 : 8);
        if (cost < best_cost) {
            best = plane;
            best_cost = cost;
        }
    }
    return best;
}

int Partition(tree_t& tree, const brush_columns_t& volume, std::vector<face_t> faces, const convex_t& space)
{
    if (faces.empty() || space.empty()) {
        const contents_t contents = space.empty() ? contents_t::solid : volume.contents_at(space.centre());
        tree.leaves.push_back({contents, space.empty() ? extent_t{{}, {}} : space.extent});
        return ~int(tree.leaves.size() - 1);
    }

    const map_plane_t plane = ChooseSplitter(faces);
    std::vector<face_t> front, back, on;
    for (face_t& face : faces) {
        const reach_t reach = Canonical(face.plane).same(plane) ? ON : Reach(face.polygon, plane);
        if (reach == ACROSS) {
            front.push_back({face.plane, PartBehind(face.polygon, -plane), face.paint, face.against_sky});
            back.push_back({face.plane, PartBehind(face.polygon, plane), face.paint, face.against_sky});
        } else if (reach != ON || face.paint) {
            (reach == ON ? on : reach == FRONT ? front : back).push_back(std::move(face));
        }
    }
    JoinFaces(on);
    SubdivideFaces(on);

    const int index = int(tree.nodes.size());
    tree.nodes.push_back({plane, {}, space.extent, space.section(plane), int(tree.faces.size()), int(on.size())});
    tree.faces.insert(tree.faces.end(), on.begin(), on.end());
    const int children[2] = {Partition(tree, volume, std::move(front), space.part_behind(-plane)),
                             Partition(tree, volume, std::move(back), space.part_behind(plane))};
    const auto is_solid = [&](int child) { return child < 0 && tree.leaves[~child].contents == contents_t::solid; };
    if (index > 0 && is_solid(children[0]) && is_solid(children[1])) { // a sliver too thin to hold anything
        tree.faces.resize(tree.nodes.back().first_face);
        tree.nodes.pop_back();
        tree.leaves.pop_back();
        tree.leaves.back().extent = space.extent;
        return children[0];
    }
    std::copy_n(children, 2, tree.nodes[index].children);
    return index;
}

tree_t BuildTree(const volume_t& volume, std::vector<face_t> faces)
{
    const double margin = volume.outside == contents_t::solid ? 32 : VOID_MARGIN;
    const convex_t space = convex_t::FromBox(volume.extent().grown(margin));
    if (faces.empty()) // every tree needs a node
        faces.push_back({space.sides[1].plane, space.sides[1].polygon});
    tree_t tree;
    Partition(tree, brush_columns_t(volume), std::move(faces), space);
    for (tree_leaf_t& leaf : tree.leaves)
        if (leaf.contents != contents_t::solid)
            leaf.cluster = tree.cluster_count++;
    return tree;
}

// A face against the sky stands in front of no open leaf. It is listed in those that the sky bounds, where a light
// from beyond the sky comes in.
void ListLeafFaces(tree_t& tree)
{
    std::vector<int> against_sky;
    std::vector<bool> under_sky(tree.leaves.size());
    for (const tree_node_t& node : tree.nodes)
        for (int i = node.first_face; i < node.first_face + node.face_count; i++) {
            const face_t& face = tree.faces[i];
            if (face.against_sky) {
                against_sky.push_back(i);
                continue;
            }
            const bool sky = ContentsOfTexture(face.paint->texture) == contents_t::sky;
            const int child = node.children[face.plane.normal.dot(node.plane.normal) < 0];
            tree.distribute(child, face.polygon, [&](int leaf, const polygon_t&) {
                if (tree.leaves[leaf].cluster >= 0) {
                    tree.leaves[leaf].faces.push_back(i);
                    under_sky[leaf] = under_sky[leaf] || sky;
                }
            });
        }
    for (size_t leaf = 0; leaf < tree.leaves.size(); leaf++)
        if (under_sky[leaf])
            tree.leaves[leaf].faces.insert(tree.leaves[leaf].faces.end(), against_sky.begin(), against_sky.end());
}

// Keeps each node's faces together, as the tree holds them.
void LeaveOutHidden(tree_t& tree, std::span<const hidden_strip_t> strips)
{
    std::vector<face_t> faces;
    for (tree_node_t& node : tree.nodes) {
        const int first = int(faces.size());
        for (int i = node.first_face; i < node.first_face + node.face_count; i++)
            for (polygon_t& part : UncoveredParts(tree.faces[i], strips))
                faces.push_back({tree.faces[i].plane, std::move(part), tree.faces[i].paint, tree.faces[i].against_sky});
        node.first_face = first;
        node.face_count = int(faces.size()) - first;
    }
    tree.faces = std::move(faces);
}

} // namespace

const tree_leaf_t& tree_t::leaf_at(const xyz_t& point) const
{
    int child = 0;
    while (child >= 0)
        child = nodes[child].children[nodes[child].plane.height(point) < 0];
    return leaves[~child];
}

tree_t BuildHullTree(const volume_t& volume)
{
    std::vector<face_t> faces = FindFaces(volume);
    std::erase_if(faces, [](const face_t& face) { return face.against_sky; });
    return BuildTree(volume, std::move(faces));
}

tree_t BuildDrawnTree(const volume_t& volume, std::span<const patch_t> patches)
{
    std::vector<face_t> faces = FindFaces(volume);
    tree_t tree = BuildTree(volume, faces);
    if (tree.cluster_count == 0)
        throw std::runtime_error("1: the map has no open space");
    if (tree.cluster_count == 1) {
        // Real-time lights spread through portals, so a lone room is cut in two.
        const auto room = std::find_if(tree.leaves.begin(), tree.leaves.end(), [](auto& l) { return l.cluster == 0; });
        const map_plane_t divider = map_plane_t::Through(room->extent.centre(), AXES[0]);
        faces.push_back({divider, convex_t::FromBox(room->extent).section(divider)});
        tree = BuildTree(volume, faces);
    }
    if (const std::vector<hidden_strip_t> strips = HiddenStrips(patches); !strips.empty())
        LeaveOutHidden(tree, strips);
    ListLeafFaces(tree);
    StitchFaces(tree.faces);
    return tree;
}

int plane_table_t::index(const map_plane_t& plane)
{
    int found = -1;
    slices.search(plane, [&](int known) {
        if (known <= found) // nor any before it in this slice
            return false;
        if (planes[known].same(plane))
            found = known;
        return known != found;
    });
    if (found >= 0)
        return found;
    planes.push_back(plane);
    slices.add(plane, int(planes.size() - 1));
    return int(planes.size() - 1);
}

} // namespace tools
