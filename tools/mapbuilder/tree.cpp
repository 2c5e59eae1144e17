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

// What the root of a volume's tree divides.
convex_t TreeSpace(const volume_t& volume)
{
    const double margin = volume.outside == contents_t::solid ? 32 : VOID_MARGIN;
    return convex_t::FromBox(volume.extent().grown(margin));
}

tree_t BuildTree(const volume_t& volume, std::vector<face_t> faces)
{
    const convex_t space = TreeSpace(volume);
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

// How far behind a face painted with sky the rock turns to sky: as deep as the tree reaches beyond a map hollowed out
// of rock, so that the sky over the top of such a map goes on for ever.
constexpr double SKY_DEPTH = 32;

// The room straight behind a face to SKY_DEPTH, as the outward planes of its sides: the face's own plane, one through
// each edge, square to the face, and one at that depth.
using prism_t = std::vector<map_plane_t>;

prism_t PrismBehind(const map_plane_t& plane, const polygon_t& polygon)
{
    prism_t prism = {plane};
    for (size_t i = 0; i < polygon.size(); i++) {
        const xyz_t &from = polygon[i], edge = polygon[(i + 1) % polygon.size()] - from;
        if (edge.length() > ON_PLANE)
            prism.push_back(map_plane_t::Through(from, plane.normal.cross(edge)));
    }
    prism.push_back({-plane.normal, SKY_DEPTH - plane.dist});
    return prism;
}

// The space that each leaf of the tree below `child` divides, which is `space`.
void FindLeafSpaces(const tree_t& tree, int child, const convex_t& space, std::vector<convex_t>& spaces)
{
    if (child < 0) {
        spaces[~child] = space;
        return;
    }
    const tree_node_t& node = tree.nodes[child];
    FindLeafSpaces(tree, node.children[0], space.part_behind(-node.plane), spaces);
    FindLeafSpaces(tree, node.children[1], space.part_behind(node.plane), spaces);
}

// Whether the solid leaf's part in the prism borders on open space or liquid anywhere but across the face: rock that
// thin between the sky and another room would let lines through from one to the other.
bool BordersOnOpen(const tree_t& tree, const convex_t& leaf_space, const prism_t& prism)
{
    convex_t part = leaf_space;
    for (const map_plane_t& plane : prism)
        part = part.part_behind(plane);
    bool open = false;
    for (const side_t& side : part.sides)
        if (!side.plane.same(prism[0]))
            tree.distribute(0, side.polygon,
                            [&](int leaf, const polygon_t&) { open = open || !IsOpaque(tree.leaves[leaf].contents); });
    return open;
}

// Whether another of the prisms lies on the other side of the plane, so that cutting there parts sky from sky.
bool Inner(const map_plane_t& plane, const std::vector<prism_t>& prisms)
{
    return std::any_of(prisms.begin(), prisms.end(), [&](const prism_t& prism) {
        return std::any_of(prism.begin(), prism.end(), [&](const map_plane_t& other) { return other.same(-plane); });
    });
}

// Divides the solid space of a leaf into what lies in one of the prisms, which is sky, and the rest, which stays
// solid. Two halves of one contents become one leaf again, and the prisms' outer sides are cut first, so that the
// sky behind a face cut into many takes few leaves. The leaves made come after all others, so that the clusters stay in
// the order of the leaves; the old one is left, solid, to no node.
class sky_carver_t {
public:
    sky_carver_t(tree_t& tree, const std::vector<prism_t>& prisms) : tree(tree), prisms(prisms) {}

    int carve(const convex_t& space) { return child(divide(space)); }

private:
    // A node's index, or a leaf yet to be made.
    struct part_t {
        int node = -1;
        contents_t contents = contents_t::solid;
        extent_t extent;
    };

    part_t divide(const convex_t& space)
    {
        std::vector<map_plane_t> across;
        for (const prism_t& prism : prisms) {
            std::vector<map_plane_t> cuts;
            const bool outside = std::any_of(prism.begin(), prism.end(), [&](const map_plane_t& plane) {
                const reach_t reach = space.reach(plane);
                if (reach == ACROSS)
                    cuts.push_back(plane);
                return reach == FRONT;
            });
            if (outside)
                continue;
            if (cuts.empty())
                return {-1, contents_t::sky, space.extent};
            across.insert(across.end(), cuts.begin(), cuts.end());
        }
        if (across.empty())
            return {-1, contents_t::solid, space.extent};
        const auto outer = std::find_if(across.begin(), across.end(), [&](auto& p) { return !Inner(p, prisms); });
        const map_plane_t plane = outer != across.end() ? *outer : across.front();
        const part_t front = divide(space.part_behind(-plane)), back = divide(space.part_behind(plane));
        if (front.node < 0 && back.node < 0 && front.contents == back.contents)
            return {-1, front.contents, space.extent};
        const int index = int(tree.nodes.size());
        tree.nodes.push_back({plane, {child(front), child(back)}, space.extent, space.section(plane)});
        return {index};
    }

    int child(const part_t& part)
    {
        if (part.node >= 0)
            return part.node;
        tree.leaves.push_back(
            {part.contents, part.extent, part.contents == contents_t::sky ? tree.cluster_count++ : -1});
        return ~int(tree.leaves.size() - 1);
    }

    tree_t& tree;
    const std::vector<prism_t>& prisms;
};

// Calls carve(child, space) for each child of the tree below `child`, with the space that it divides, and puts what
// it returns in the child's place.
void ReplaceLeaves(tree_t& tree, int child, const convex_t& space, const auto& carve)
{
    const tree_node_t node = tree.nodes[child];
    const convex_t parts[2] = {space.part_behind(-node.plane), space.part_behind(node.plane)};
    for (int side = 0; side < 2; side++) {
        const int below = node.children[side];
        const int replaced =
            below >= 0 ? (ReplaceLeaves(tree, below, parts[side], carve), below) : carve(~below, parts[side]);
        tree.nodes[child].children[side] = replaced;
    }
}

} // namespace

void FillRockBehindSky(tree_t& tree, const volume_t& volume)
{
    std::vector<convex_t> spaces(tree.leaves.size());
    FindLeafSpaces(tree, 0, TreeSpace(volume), spaces);
    std::vector<std::vector<prism_t>> behind(tree.leaves.size());
    for (const tree_node_t& node : tree.nodes)
        for (int i = node.first_face; i < node.first_face + node.face_count; i++) {
            const face_t& face = tree.faces[i];
            if (face.against_sky || ContentsOfTexture(face.paint->texture) != contents_t::sky)
                continue;
            const int back = node.children[face.plane.normal.dot(node.plane.normal) >= 0];
            tree.distribute(back, face.polygon, [&](int leaf, const polygon_t& part) {
                if (tree.leaves[leaf].contents != contents_t::solid || part.size() < 3)
                    return;
                if (prism_t prism = PrismBehind(face.plane, part); !BordersOnOpen(tree, spaces[leaf], prism))
                    behind[leaf].push_back(std::move(prism));
            });
        }
    if (std::all_of(behind.begin(), behind.end(), [](auto& prisms) { return prisms.empty(); }))
        return;
    ReplaceLeaves(tree, 0, TreeSpace(volume), [&](int leaf, const convex_t& space) {
        if (behind[leaf].empty())
            return ~leaf;
        return sky_carver_t(tree, behind[leaf]).carve(space);
    });
}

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
