#include "models/collision/bih.h"

#include "core/math/plane.h"

#include <algorithm>

namespace {

// From here down groups are only halved, which ends any tree within 31 further levels.
constexpr int MAX_SPATIAL_DEPTH = BIH_MAX_DEPTH - 32;

struct subtree_t {
    int child;
    box_t box;
};

struct split_t {
    int axis;
    size_t front_count;
};

// Moves the front group to the start of the leafs.
split_t SplitLeafs(std::span<bih_leaf_t> leafs, const box_t& box, int depth)
{
    const int longest = Math_LargestAxis(box.size());
    for (int i = 0; i < 3 && depth < MAX_SPATIAL_DEPTH; i++) {
        const int axis = (longest + i) % 3;
        const float middle = box.center()[axis];
        const auto back = std::partition(leafs.begin(), leafs.end(), [&](const bih_leaf_t& leaf) {
            return (leaf.box.mins[axis] + leaf.box.maxs[axis]) * 0.5f >= middle;
        });
        if (back != leafs.begin() && back != leafs.end())
            return {axis, static_cast<size_t>(back - leafs.begin())};
    }
    return {0, leafs.size() - leafs.size() / 2};
}

struct bih_builder_t {
    std::span<bih_leaf_t> all_leafs;
    std::span<bih_node_t> nodes;
    int node_count = 0;

    subtree_t BIH_BuildNode(std::span<bih_leaf_t> leafs, int depth)
    {
        box_t box = box_t::inverted();
        for (const bih_leaf_t& leaf : leafs)
            box = {Min(leaf.box.mins, box.mins), Max(leaf.box.maxs, box.maxs)}; // in this order a NaN is dropped
        if (leafs.size() == 1)
            return {~static_cast<int>(leafs.data() - all_leafs.data()), box};

        const int index = node_count++;
        const split_t split = SplitLeafs(leafs, box, depth);
        const subtree_t front = BIH_BuildNode(leafs.first(split.front_count), depth + 1);
        const subtree_t back = BIH_BuildNode(leafs.subspan(split.front_count), depth + 1);
        nodes[index] = {
            box, split.axis, front.child, back.child, front.box.mins[split.axis], back.box.maxs[split.axis]};
        return {index, box};
    }
};

} // namespace

bih_t BIH_Build(std::span<bih_leaf_t> leafs, std::span<bih_node_t> nodes)
{
    if (leafs.empty())
        return {};
    return {leafs, nodes, bih_builder_t{leafs, nodes}.BIH_BuildNode(leafs, 0).child};
}
