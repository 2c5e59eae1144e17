// Z1BSP maps collide through hulls: trees precomputed for a few box sizes, in which the box is a point.
#include "core/cvar.h"
#include "models/collision/bsp_walk.h"
#include "models/collision/kernels.h"
#include "models/collision/operations.h"
#include "models/model.h"

cvar_t mod_z1bsp_polygoncollisions{0, "mod_z1bsp_polygoncollisions", "0",
                                   "disables use of precomputed cliphulls and instead collides with polygons (uses "
                                   "Bounding Interval Hierarchy optimizations)"};

namespace {

constexpr double HULL_NUDGE = 0.03125;

texture_t MakeContentsTexture(std::string_view name, int surfaceflags, int supercontents)
{
    texture_t texture;
    texture.name = name;
    texture.surfaceflags = surfaceflags;
    texture.supercontents = supercontents;
    return texture;
}

constexpr int SKY_SURFACE_FLAGS = Z3SURFACEFLAG_SKY | Z3SURFACEFLAG_NOIMPACT | Z3SURFACEFLAG_NOMARKS |
                                  Z3SURFACEFLAG_NOLIGHTMAP | Z3SURFACEFLAG_NODLIGHT;
const texture_t solid_texture = MakeContentsTexture("solid", 0, SUPERCONTENTS_SOLID | SUPERCONTENTS_OPAQUE);
const texture_t sky_texture =
    MakeContentsTexture("sky", SKY_SURFACE_FLAGS, SUPERCONTENTS_SKY | SUPERCONTENTS_NODROP | SUPERCONTENTS_OPAQUE);
const texture_t lava_texture =
    MakeContentsTexture("*lava", Z3SURFACEFLAG_NOMARKS, SUPERCONTENTS_LAVA | SUPERCONTENTS_NODROP);
const texture_t slime_texture = MakeContentsTexture("*slime", Z3SURFACEFLAG_NOMARKS, SUPERCONTENTS_SLIME);
const texture_t water_texture = MakeContentsTexture("*water", Z3SURFACEFLAG_NOMARKS, SUPERCONTENTS_WATER);

// Traces and size queries put the limit between narrow and wide boxes in slightly different places.
const hull_t& HullForSize(const model_t& model, vec3_t size, bool is_wide)
{
    const bool is_crouching = model.brush.is_halflife && size.z < 54;
    return model.brush.hulls[size.x < 3 ? 0 : is_wide ? 2 : is_crouching ? 3 : 1];
}

box_t Mod_Z1BSP_HullBoxForSize(const model_t& model, const box_t& box)
{
    const hull_t& hull = HullForSize(model, box.size(), box.size().x > 32);
    return {box.mins, box.mins + (hull.clip_maxs - hull.clip_mins)};
}

// A point is judged by the same double-precision distance as the traces' ends. In single precision a point that a move
// has left just in front of a slanted plane can come out behind it, and the box would be called stuck where every
// move from there finds it free.
int HullContents(const hull_t& hull, vec3_t point)
{
    int number = hull.firstclipnode;
    uint64_t steps = 1;
    for (; number >= 0; steps++) {
        const hull_node_t& node = hull.nodes[number];
        number = node.children[bsp_line_t::distance(node.plane, dvec3_t(point)) < 0];
    }
    collision_steps += steps;
    return Mod_Z1BSP_SuperContentsFromNativeContents(number);
}

// HullContents of each point, ORed together. The points that lie on one side of a plane go down it together, so a
// small box's corners share most of the walk; each is judged by the same distance as alone.
int HullContentsOfPoints(const hull_t& hull, int number, std::span<const dvec3_t> points, unsigned among)
{
    int contents = 0;
    while (number >= 0) {
        const hull_node_t& node = hull.nodes[number];
        unsigned behind = 0;
        for (unsigned left = among; left != 0; left &= left - 1) {
            const int i = std::countr_zero(left);
            behind |= unsigned{bsp_line_t::distance(node.plane, points[i]) < 0} << i;
        }
        if (behind != 0 && behind != among) {
            contents |= HullContentsOfPoints(hull, node.children[1], points, behind);
            among &= ~behind;
            number = node.children[0];
        } else {
            number = node.children[behind != 0];
        }
    }
    return contents | Mod_Z1BSP_SuperContentsFromNativeContents(number);
}

trace_t Mod_Z1BSP_HullPointNode(const hull_t& hull, vec3_t point, int mask)
{
    trace_t trace(mask);
    const int contents = HullContents(hull, point);
    trace.inopen = contents == 0;
    trace.inwater = contents & SUPERCONTENTS_LIQUIDSMASK;
    Collision_PointInside(trace, contents);
    return trace;
}

enum class hull_piece_t { EMPTY, SOLID, IMPACT };

struct z1_hullcheck_t {
    const hull_t& hull;
    const bsp_line_t line;
    trace_t& trace;
    uint64_t steps = 0; // the nodes and leafs passed

    hull_piece_t Mod_Z1BSP_HullTraceNode(int number, const bsp_line_t::point_t& from, const bsp_line_t::point_t& to)
    {
        steps++;
        for (; number >= 0; steps++) {
            const hull_node_t& node = hull.nodes[number];
            const plane_t& plane = node.plane;
            const bool from_behind = line.distance(plane, from.position) < 0;
            if (from_behind != (line.distance(plane, to.position) < 0))
                return cross(node, plane, from_behind, from, to);
            number = node.children[from_behind];
        }
        return enter_leaf(Mod_Z1BSP_SuperContentsFromNativeContents(number));
    }

    hull_piece_t cross(const hull_node_t& node, const plane_t& plane, bool from_behind, const bsp_line_t::point_t& from,
                       const bsp_line_t::point_t& to)
    {
        const bsp_line_t::point_t middle = line.crossing(plane, from, to);
        if (const hull_piece_t near = Mod_Z1BSP_HullTraceNode(node.children[from_behind], from, middle);
            near != hull_piece_t::EMPTY)
            return near;
        if (const hull_piece_t far = Mod_Z1BSP_HullTraceNode(node.children[!from_behind], middle, to);
            far != hull_piece_t::SOLID)
            return far;

        const float facing = from_behind ? -1 : 1;
        const double before = line.distance(plane, line.start) * facing,
                     after = line.distance(plane, line.end) * facing;
        Collision_RecordHit(trace, Clamp(before / (before - after), 0, 1),
                            Clamp((before - HULL_NUDGE) / (before - after), 0, 1),
                            {plane.normal * facing, plane.dist * facing},
                            {trace.hitcontents, trace.hitz3surfaceflags, trace.hittexture});
        return hull_piece_t::IMPACT;
    }

    // The trace's hit fields always tell of the last leaf, even when it stops nothing.
    hull_piece_t enter_leaf(int contents)
    {
        if (!std::exchange(trace.start_classified, true))
            trace.startcontents |= contents;
        trace.inwater |= (contents & SUPERCONTENTS_LIQUIDSMASK) != 0;
        trace.inopen |= contents == 0;
        trace.hitcontents = contents;
        trace.hittexture = &Mod_Z1BSP_ContentsTexture(contents);
        trace.hitz3surfaceflags = trace.hittexture->surfaceflags;

        // A solid leaf ends the walk, so a move that starts in one is allsolid even if it would come out.
        if (contents & trace.hitcontentsmask) {
            trace.startsolid |= trace.allsolid;
            return hull_piece_t::SOLID;
        }
        trace.allsolid = false;
        return hull_piece_t::EMPTY;
    }
};

trace_t TraceHull(const hull_t& hull, vec3_t start, vec3_t end, int mask)
{
    if (start == end)
        return Mod_Z1BSP_HullPointNode(hull, start, mask);
    trace_t trace(mask);
    trace.allsolid = true;
    z1_hullcheck_t check{hull, {start, end}, trace};
    check.Mod_Z1BSP_HullTraceNode(hull.firstclipnode, check.line.first(), check.line.last());
    collision_steps += check.steps;
    return trace;
}

// Never reports startsolid; callers read startcontents.
trace_t Mod_Z1BSP_HullTracePoint(const model_t& model, const model_pose_t&, vec3_t point, int)
{
    return Mod_Z1BSP_HullPointNode(model.brush.hulls[0], point, 0);
}

trace_t Mod_Z1BSP_HullTraceLine(const model_t& model, const model_pose_t& pose, vec3_t start, vec3_t end, int mask)
{
    return start == end ? Mod_Z1BSP_HullTracePoint(model, pose, start, mask)
                        : TraceHull(model.brush.hulls[0], start, end, mask);
}

trace_t Mod_Z1BSP_HullTraceBox(const model_t& model, const model_pose_t& pose, vec3_t start, const box_t& box,
                               vec3_t end, int mask)
{
    if (box.mins == box.maxs) // a point, which need not be at the origin
        return Mod_Z1BSP_HullTraceLine(model, pose, start + box.mins, end + box.mins, mask);
    const hull_t& hull = HullForSize(model, box.size(), box.size().x >= 32.1);
    return TraceHull(hull, start + box.mins - hull.clip_mins, end + box.mins - hull.clip_mins, mask);
}

int Mod_Z1BSP_ContentsAtPoint(const model_t& model, vec3_t point)
{
    return HullContents(model.brush.hulls[0], point);
}

int Mod_Z1BSP_ContentsAtPoints(const model_t& model, std::span<const vec3_t> points)
{
    constexpr size_t AT_ONCE = 32; // the bits of a walk's set of points
    int contents = 0;
    for (size_t first = 0; first < points.size(); first += AT_ONCE) {
        const std::span<const vec3_t> some = points.subspan(first, std::min(AT_ONCE, points.size() - first));
        std::array<dvec3_t, AT_ONCE> widened;
        std::transform(some.begin(), some.end(), widened.begin(), [](vec3_t point) { return dvec3_t(point); });
        const unsigned all = some.size() == AT_ONCE ? ~0u : (1u << some.size()) - 1;
        const hull_t& hull = model.brush.hulls[0];
        contents |= HullContentsOfPoints(hull, hull.firstclipnode, std::span(widened).first(some.size()), all);
    }
    return contents;
}

std::array<uint8_t, NUM_AMBIENTS> Mod_Z1BSP_AmbientLevelsAtPoint(const model_t& model, vec3_t point)
{
    return BSP_LeafAtPoint(model.brush.root, point).ambientsoundlevels;
}

} // namespace

const texture_t& Mod_Z1BSP_ContentsTexture(int supercontents)
{
    return supercontents & SUPERCONTENTS_SOLID   ? solid_texture
           : supercontents & SUPERCONTENTS_SKY   ? sky_texture
           : supercontents & SUPERCONTENTS_LAVA  ? lava_texture
           : supercontents & SUPERCONTENTS_SLIME ? slime_texture
                                                 : water_texture;
}

void Mod_Z1BSP_InstallQueries(model_t& model)
{
    Mod_BSP_InstallQueries(model);
    model.ops.trace_box = Mod_Z1BSP_HullTraceBox;
    model.ops.trace_line = Mod_Z1BSP_HullTraceLine;
    model.ops.trace_point = Mod_Z1BSP_HullTracePoint;
    model.ops.point_supercontents = Mod_Z1BSP_ContentsAtPoint;
    model.ops.points_supercontents = Mod_Z1BSP_ContentsAtPoints;
    model.ops.supercontents_from_native_contents = Mod_Z1BSP_SuperContentsFromNativeContents;
    model.ops.native_contents_from_supercontents = Mod_Z1BSP_NativeContentsFromSuperContents;
    model.ops.trace_line_of_sight = Mod_TracedLineOfSight;
    model.ops.hull_box_for_size = Mod_Z1BSP_HullBoxForSize;
    model.ops.light_point = Mod_Z1BSP_SampleLight;
    model.ops.ambient_sound_levels = Mod_Z1BSP_AmbientLevelsAtPoint;
}
