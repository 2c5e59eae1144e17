/*
 * Builds the four-way tree by splitting the item span in place, so that every group stays a
 * contiguous stretch of it. A leaf is known by its item's position, which is why the leafs are
 * copied out only after the last split. Nodes gather in a temporary vector during the recursion
 * and move to the caller's pool at the end.
 */
#include "models/collision/bih.h"

#include "core/math/plane.h"
#include "core/memory.h"

#include <algorithm>
#include <cfloat>

namespace {

// From here down groups are only quartered, which ends any tree within 16 further levels.
constexpr int MAX_SPATIAL_DEPTH = BIH_MAX_DEPTH - 16;

struct group_t {
    group_t() = default;
    explicit group_t(std::span<bih_item_t> items) : items(items)
    {
        for (const bih_item_t& item : items)
            box = {Min(item.box.mins, box.mins), Max(item.box.maxs, box.maxs)}; // in this order a NaN is dropped
    }

    std::span<bih_item_t> items;
    box_t box = box_t::inverted();
};

// Moves the items in the front half of the group's box to its start, and gives how many they are.
size_t SplitInSpace(const group_t& group)
{
    const int longest = Math_LargestAxis(group.box.size());
    for (int i = 0; i < 3; i++) {
        const int axis = (longest + i) % 3;
        const float middle = group.box.center()[axis];
        const auto back = std::partition(group.items.begin(), group.items.end(), [&](const bih_item_t& item) {
            return (item.box.mins[axis] + item.box.maxs[axis]) * 0.5f >= middle;
        });
        // A side left empty makes no progress, so the next axis is tried. Identical boxes fail on
        // all three and are halved by count below.
        if (back != group.items.begin() && back != group.items.end())
            return back - group.items.begin();
    }
    return group.items.size() / 2;
}

// The same for a small group, in such a way that the lowest nodes, which are the most, come out full.
size_t SplitByCount(const group_t& group)
{
    const size_t size = group.items.size();
    // A multiple of four goes in front: 13 items give 17 / 8 * 4 = 8 and leave 5, and 5 items give
    // 4 and 1.
    const size_t count = size <= BIH_WIDTH ? size / 2 : (size + BIH_WIDTH) / (2 * BIH_WIDTH) * BIH_WIDTH;
    const int axis = Math_LargestAxis(group.box.size());
    const auto position = [&](const bih_item_t& item) { return Clamp(item.box.center()[axis], -FLT_MAX, FLT_MAX); };
    std::nth_element(group.items.begin(), group.items.begin() + count, group.items.end(),
                     [&](const bih_item_t& a, const bih_item_t& b) { return position(a) > position(b); });
    return count;
}

size_t Split(const group_t& group, int depth)
{
    // Splits in space can peel off one item at a time. Halving bounds the depth, on which the
    // fixed stack in BIH_Walk relies.
    if (depth >= MAX_SPATIAL_DEPTH)
        return group.items.size() / 2;
    return group.items.size() <= BIH_WIDTH * BIH_WIDTH ? SplitByCount(group) : SplitInSpace(group);
}

struct bih_builder_t {
    std::span<bih_item_t> items;
    pool_vector_t<bih_node_t> nodes{tempmempool};

    int BIH_BuildNode(const group_t& whole, int depth)
    {
        group_t groups[BIH_WIDTH] = {whole};
        bih_node_t node{.child_count = 1};
        // Above four items, groups of four or fewer stay whole and become nodes of their own: 6
        // items give children of 4 and 2. Up to four items are split down to single leafs.
        const size_t smallest_split = whole.items.size() > BIH_WIDTH ? BIH_WIDTH + 1 : 2;
        for (int& count = node.child_count; count < BIH_WIDTH; count++) {
            group_t& fullest = *std::max_element(groups, groups + count, [](const group_t& a, const group_t& b) {
                return a.items.size() < b.items.size();
            });
            if (fullest.items.size() < smallest_split)
                break;
            const size_t front = Split(fullest, depth);
            groups[count] = group_t(fullest.items.subspan(front));
            fullest = group_t(fullest.items.first(front));
        }

        const int index = static_cast<int>(nodes.size());
        // The slot is taken before the children are built, which makes the root node 0. The node
        // is filled in a local, as the recursion may reallocate the vector.
        nodes.emplace_back();
        for (int i = 0; i < node.child_count; i++) {
            const group_t& group = groups[i];
            node.children[i] = group.items.size() == 1 ? ~static_cast<int>(group.items.data() - items.data())
                                                       : BIH_BuildNode(group, depth + 1);
            for (int axis = 0; axis < 3; axis++) {
                node.intervals[axis][0][i] = group.box.mins[axis];
                node.intervals[axis][1][i] = group.box.maxs[axis];
            }
        }
        nodes[index] = node;
        return index;
    }
};

} // namespace

bih_t BIH_Build(mem_pool_t* pool, std::span<bih_item_t> items)
{
    // An empty group never gets down to one item, so the recursion would not end.
    if (items.empty())
        return {};
    bih_builder_t builder{items};
    builder.BIH_BuildNode(group_t(items), 0);

    const std::span<bih_leaf_t> leafs = Mem_AllocArray<bih_leaf_t>(pool, items.size());
    std::transform(items.begin(), items.end(), leafs.begin(), [](const bih_item_t& item) { return item.leaf; });
    return {leafs, Mem_CopyArray(pool, builder.nodes)};
}
