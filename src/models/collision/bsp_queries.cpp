// The queries on the tree and the visibility table that both map families answer alike.
#include "core/cvar.h"
#include "models/collision/bsp_walk.h"
#include "models/collision/movers.h"
#include "models/collision/operations.h"

#include <algorithm>

cvar_t r_novis{0, "r_novis", "0", "draws whole level, see also sv_cullentities_pvs 0"};

namespace {

const bsp_leaf_t* Mod_BSP_PointInLeaf(const model_t& model, vec3_t point)
{
    return &BSP_LeafAtPoint(model.brush.root, point);
}

// Empty for a leaf in no cluster.
bytes_t RowOf(const model_brush_t& map, const bsp_leaf_t& leaf)
{
    // Both ends are checked, so a map with no clusters gives an empty row for every leaf.
    return leaf.clusterindex >= 0 && leaf.clusterindex < map.numclusters ? map.pvs_row(leaf.clusterindex) : bytes_t();
}

bytes_t Mod_BSP_GetPVS(const model_t& model, vec3_t point)
{
    return RowOf(model.brush, BSP_LeafAtPoint(model.brush.root, point));
}

// Joins the rows of all leafs that the sphere reaches, so the set holds for a viewer anywhere near
// the point. Gives the number of bytes answered; room past the chain length is left untouched.
size_t Mod_BSP_FatPVS(const model_t& model, vec3_t point, float radius, std::span<uint8_t> bits, bool merge)
{
    bits = bits.first(std::min<size_t>(bits.size(), model.brush.chainlength));
    // An empty row at the point itself means that nothing is known there, so everything counts as
    // visible, whatever the leafs around it have.
    if (r_novis || Mod_BSP_GetPVS(model, point).empty()) {
        std::fill(bits.begin(), bits.end(), 0xff);
        return bits.size();
    }

    // With `merge` the bits already there stay, and the sets of several points add up.
    if (!merge)
        std::fill(bits.begin(), bits.end(), 0);
    BSP_ForLeafsInSphere(model.brush.root, point, radius, [&](const bsp_leaf_t& leaf) {
        const bytes_t row = RowOf(model.brush, leaf);
        for (size_t i = 0; i < std::min(row.size(), bits.size()); i++)
            bits[i] |= row[i];
    });
    return bits.size();
}

// Bit 10 lies in byte 10 >> 3 = 1. The shift keeps -1, a leaf in no cluster, at byte -1, where a
// division by 8 would give byte 0.
bool HasBit(bytes_t bits, int index)
{
    return IsValidIndex(index >> 3, bits) && Mod_TestBit(bits, index);
}

bool Mod_BSP_BoxTouchingPVS(const model_t& model, bytes_t cluster_bits, const box_t& box)
{
    // Without clusters nothing can be ruled out, so every box touches. Otherwise the first leaf
    // with its bit set ends the walk.
    return model.brush.numclusters == 0 || BSP_FindLeafInBox(model.brush.root, box, [&](const bsp_leaf_t& leaf) {
               return HasBit(cluster_bits, leaf.clusterindex);
           });
}

// A model without leafs has nothing to hide a box behind.
bool Mod_BSP_BoxTouchingLeafPVS(const model_t& model, bytes_t leaf_bits, const box_t& box)
{
    return model.brush.leafs.empty() || BSP_FindLeafInBox(model.brush.root, box, [&](const bsp_leaf_t& leaf) {
               // These bits are numbered by leaf, not by cluster, so a row from Mod_BSP_GetPVS
               // does not fit here.
               return HasBit(leaf_bits, model.brush.leaf_index(leaf));
           });
}

bool Mod_BSP_BoxTouchingVisibleLeafs(const model_t& model, bytes_t leaf_bytes, const box_t& box)
{
    return model.brush.leafs.empty() || BSP_FindLeafInBox(model.brush.root, box, [&](const bsp_leaf_t& leaf) {
               const int index = model.brush.leaf_index(leaf);
               return IsValidIndex(index, leaf_bytes) && leaf_bytes[index] != 0;
           });
}

// Gives -1 for a map without clusters, else the number of leafs touched. Entries go by leaf, so a
// cluster can appear twice. With room for 16, a 17th leaf is counted but not stored, and 17 is
// returned.
int Mod_BSP_FindBoxClusters(const model_t& model, const box_t& box, std::span<int> clusters)
{
    if (model.brush.numclusters == 0)
        return -1;
    // One past the room says that there are too many; the rest of the walk, over every leaf of a box that spans the
    // map, would tell nothing more.
    int count = 0;
    BSP_FindLeafInBox(model.brush.root, box, [&](const bsp_leaf_t& leaf) {
        if (IsValidIndex(count, clusters))
            clusters[count] = leaf.clusterindex;
        count++;
        return count > std::ssize(clusters);
    });
    return count;
}

vec3_t NearestOnSegment(vec3_t point, vec3_t from, vec3_t to)
{
    // The segment must have length, or this divides by zero; consider() drops triangles without
    // area before it asks.
    return Lerp(from, to, Clamp(Dot(point - from, to - from) / DistanceSquared(from, to), 0, 1));
}

// Finds the solid triangle nearest to a point, and the push that takes the point clear of it.
struct nearest_solid_t {
    vec3_t center;
    float radius;
    float distance = radius;
    vec3_t push{};

    void search(const model_t& model)
    {
        const box_t region = box_t::around(center, radius + 1);
        // `distance` goes in by reference, so each nearer triangle shrinks the sphere for the rest
        // of the walk. A surface met again in another leaf changes nothing, as only a strictly
        // nearer triangle is taken.
        BSP_ForLeafsInSphere(model.brush.root, center, distance, [&](const bsp_leaf_t& leaf) {
            for (int index : leaf.surfaces) {
                const model_surface_t& surface = model.surfaces[index];
                const collision_mesh_t mesh{model.mesh.vertex3f, surface.elements(model.mesh), surface.render_stride,
                                            surface.render_boxes};
                if (surface.texture->supercontents & SUPERCONTENTS_SOLID)
                    mesh.for_triangles_near(region, [&](const triangle_t& triangle) { consider(triangle); });
            }
        });
    }

    void consider(const triangle_t& corners)
    {
        const vec3_t normal = Normalized(Cross(corners[2] - corners[1], corners[1] - corners[0]));
        const float height = Dot(center - corners[0], normal);
        // No point of the triangle is nearer than its plane, so the height alone can rule it out.
        if (IsZero(normal) || !(std::abs(height) < distance))
            return;

        bool over_face = true;
        for (size_t i = 0; i < corners.size(); i++) {
            const vec3_t from = corners[i], to = corners[(i + 1) % corners.size()];
            // The cross product points out of the triangle across this edge. Past an edge, the
            // nearest point lies on the rim instead of the face.
            if (Dot(center - from, Cross(normal, to - from)) <= 0)
                continue;
            over_face = false;
            const vec3_t away = center - NearestOnSegment(center, from, to);
            if (Length(away) < distance) {
                distance = Length(away);
                push = Normalized(away) * radius;
            }
        }
        if (over_face) {
            distance = std::abs(height);
            // The height is signed, so a point behind the face is brought out at its front: with
            // radius 16, a height of 4 pushes by 12, and -4 by 20.
            push = normal * (radius - height);
        }
    }
};

vec3_t Mod_BSP_FindNonSolidLocation(const model_t& model, vec3_t point, float radius)
{
    constexpr int MAX_PUSHES = 10;
    // A push out of one triangle can end near another, so the search starts again from the new
    // place. After the last push the point is returned unchecked.
    for (int i = 0; i < MAX_PUSHES; i++) {
        nearest_solid_t nearest{point, radius};
        nearest.search(model);
        if (!(nearest.distance < radius))
            break;
        point += nearest.push;
    }
    return point;
}

} // namespace

void Mod_BSP_InstallQueries(model_t& model)
{
    model.ops.point_in_leaf = Mod_BSP_PointInLeaf;
    model.ops.get_pvs = Mod_BSP_GetPVS;
    model.ops.fat_pvs = Mod_BSP_FatPVS;
    model.ops.box_touching_pvs = Mod_BSP_BoxTouchingPVS;
    model.ops.box_touching_leaf_pvs = Mod_BSP_BoxTouchingLeafPVS;
    model.ops.box_touching_visible_leafs = Mod_BSP_BoxTouchingVisibleLeafs;
    model.ops.find_box_clusters = Mod_BSP_FindBoxClusters;
    model.ops.find_non_solid_location = Mod_BSP_FindNonSolidLocation;
}

bool Mod_TracedLineOfSight(const model_t& model, vec3_t start, vec3_t end)
{
    // Only opaque contents block, so a liquid without that bit lets sight through.
    return model.ops.trace_line(model, {}, start, end, SUPERCONTENTS_OPAQUE).fraction == 1;
}
