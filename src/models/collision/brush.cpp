/*
 * Turns sets of planes into convex brushes, and triangles into the five planes of a flat brush.
 * For a brush, each plane starts as an oversized quad that all the other planes cut down to a
 * face; the corners and edge directions of the faces are merged into fixed-size lists, then copied
 * to the pool. A list that overflows, or fewer than four planes, gives up the brush before the
 * pool is used. Validation comes last and just prints: a brush that fails it is still returned.
 */
#include "models/collision/brush.h"

#include "core/console.h"
#include "core/host_state.h"
#include "core/math/plane.h"
#include "core/memory.h"
#include "models/collision/polygon.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr size_t MAX_BRUSH_PLANES = 255;
constexpr size_t MAX_FACE_POINTS = 64;
constexpr size_t MAX_BRUSH_ITEMS = 256; // each of points, edge directions and triangle elements
// A distance when points are tested against planes, but a squared one when corners are merged,
// where 0.0625 means 0.25 units.
constexpr float BRUSH_EPSILON = 0.0625f;
// The cosine of about 2.6 degrees; edges closer in direction than that count as one.
constexpr float SAME_DIRECTION = 0.999f;
constexpr float MIN_NORMAL_SQUARED = 0.0001f;

// Positive in front of the plane, which is outside the brush, as normals point outward.
float DistanceTo(const collision_plane_t& plane, vec3_t point)
{
    return Dot(plane.normal, point) - plane.dist;
}

struct vector_list_t {
    std::array<vec3_t, MAX_BRUSH_ITEMS> items;
    size_t count = 0;

    std::span<const vec3_t> view() const { return {items.data(), count}; }

    // False when the list is full.
    template <typename Matches>
    bool add_unless(vec3_t item, Matches matches)
    {
        // Looked up before the check for room, so that a full list still accepts an item it
        // already has.
        if (std::any_of(items.begin(), items.begin() + count, matches))
            return true;
        if (count == items.size())
            return false;
        items[count++] = item;
        return true;
    }
};

// The result is false on every call, so that a failing step can print and return in one statement.
bool Overflow(const char* what)
{
    Con_DevPrintf("Collision_NewBrushFromPlanes: failed to build collision brush: too many %s for buffer\n", what);
    return false;
}

// Finds a brush's corners and edges by cutting each plane down to its face.
class brush_shape_t {
public:
    // Keeps a view of the planes, not a copy; the caller's array must outlive the shape.
    explicit brush_shape_t(std::span<const collision_plane_t> planes) : planes(planes) {}

    bool build()
    {
        if (planes.size() > MAX_BRUSH_PLANES)
            return Overflow("planes");

        float reach = 0;
        for (const collision_plane_t& plane : planes)
            reach = std::max(reach, std::abs(plane.dist));
        // The starting quad grows with the farthest plane, to reach past the brush on every side:
        // a reach of 1000 gives floor(5.9) * 1024 = 5120, and a reach of 0 gives 2048.
        for (const collision_plane_t& plane : planes)
            if (!add_face(plane, std::floor(reach / 256.0 + 2) * 1024))
                return false;

        if (planes.size() < 4) {
            report("failed to build collision brush");
            return false;
        }
        // Just a message, unlike the check above: the build goes on and succeeds.
        if (triangle_count < 4 || points.count < 4)
            report("unable to rebuild triangles/points for collision brush");
        report_loose_planes();
        return true;
    }

    vector_list_t points, edgedirs;

private:
    bool add_face(const collision_plane_t& plane, double size)
    {
        // The cutting is done in doubles, since each cut works on the results of the last; points
        // are rounded to floats when they enter the lists.
        std::array<dvec3_t, MAX_FACE_POINTS> face, clipped;
        const auto quad = Polygon_QuadForPlane(dvec3_t(plane.normal), plane.dist, size);
        std::copy(quad.begin(), quad.end(), face.begin());
        size_t count = quad.size();

        for (const collision_plane_t& other : planes) {
            // Compared by address, so an equal plane elsewhere in the list still takes part in the
            // cutting.
            if (&other == &plane)
                continue;
            // The plane is turned round to make the inside of the brush its front, which is the
            // part kept. For x <= 16, normal (1 0 0) and dist 16 become (-1 0 0) and -16, and a
            // point at x = 10 lies 6 in front.
            count =
                Polygon_DividePolygon({face.data(), count}, -dvec3_t(other.normal), -other.dist, BRUSH_EPSILON, clipped)
                    .front;
            // Nothing is left of this face, so the plane adds no corners. That is no failure, as
            // other planes may bound the brush more tightly.
            if (count < 3)
                return true;
            // Must come before the copy, which would otherwise run past the end of both arrays.
            if (count > MAX_FACE_POINTS)
                return Overflow("points");
            std::copy_n(clipped.begin(), count, face.begin());
        }
        return add_polygon({face.data(), count});
    }

    bool add_polygon(std::span<const dvec3_t> polygon)
    {
        if (!std::all_of(polygon.begin(), polygon.end(), [&](dvec3_t point) { return is_corner(point); }))
            Con_DevPrint("Collision_NewBrushFromPlanes: warning: polygon point does not lie on at least 3 planes\n");

        // A polygon of n points counts as a fan of n - 2 triangles. A box has 6 * 2 = 12, or 36
        // elements; the limit of 256 allows 85 triangles in all.
        triangle_count += polygon.size() - 2;
        if (triangle_count * 3 > MAX_BRUSH_ITEMS)
            return Overflow("triangle elements");

        // Starting from the last point includes the edge that closes the polygon.
        dvec3_t previous = polygon.back();
        for (const dvec3_t& exact : polygon) {
            const vec3_t point(exact), edge = Normalized(vec3_t(previous - exact));
            if (!points.add_unless(point, [&](vec3_t known) { return DistanceSquared(known, point) < BRUSH_EPSILON; }))
                return Overflow("points");
            // The sign is ignored, because two faces that share an edge run along it in opposite
            // directions. A box thus ends up with 3 directions for its 12 edges.
            if (!edgedirs.add_unless(edge, [&](vec3_t known) { return std::abs(Dot(known, edge)) >= SAME_DIRECTION; }))
                return Overflow("edgedirs");
            previous = exact;
        }
        return true;
    }

    bool is_corner(dvec3_t point) const
    {
        return std::count_if(planes.begin(), planes.end(), [&](const collision_plane_t& plane) {
                   return std::abs(Dot(dvec3_t(plane.normal), point) - plane.dist) < BRUSH_EPSILON;
               }) >= 3;
    }

    void report(const char* problem) const
    {
        const auto plane_count = static_cast<int>(planes.size());
        Con_DevPrintf("Collision_NewBrushFromPlanes: %s: %i triangles, %i planes (input was %i planes), %i vertices\n",
                      problem, static_cast<int>(triangle_count), plane_count, plane_count,
                      static_cast<int>(points.count));
    }

    void report_loose_planes() const
    {
        for (const collision_plane_t& plane : planes) {
            // The farthest corner should lie on the plane. One at dist 20 over corners that reach
            // 16 bounds nothing, and is printed but kept.
            const float farthest = Collision_FarthestAlong(points.view(), plane.normal);
            if (std::abs(plane.dist - farthest) > BRUSH_EPSILON)
                Con_DevPrintf("plane %f %f %f %f mismatches dist %f\n", plane.normal.x, plane.normal.y, plane.normal.z,
                              plane.dist, farthest);
        }
    }

    std::span<const collision_plane_t> planes;
    size_t triangle_count = 0;
};

// The box of the first six planes, if they make one.
std::optional<box_t> AxialBounds(std::span<const collision_plane_t> planes)
{
    box_t box{};
    unsigned sides = 0;
    for (const collision_plane_t& plane : planes.first(std::min<size_t>(planes.size(), 6))) {
        for (int axis = 0; axis < 3; axis++) {
            // An exact test: a normal that is tilted even slightly names no side, and the box is
            // then taken from the corners.
            if (std::abs(plane.normal[axis]) != 1)
                continue;
            // A lower side faces down its axis, so its dist has the opposite sign: normal (-1 0 0)
            // with dist 16 means a minimum x of -16.
            const bool is_upper = plane.normal[axis] > 0;
            (is_upper ? box.maxs : box.mins)[axis] = is_upper ? plane.dist : -plane.dist;
            // One bit for each side, in any order; +y sets bit 3. A repeated side leaves another
            // bit clear, and 0x3f needs all six.
            sides |= 1u << (2 * axis + is_upper);
            break;
        }
    }
    return sides == 0x3f ? std::optional(box) : std::nullopt;
}

// Prints what it finds, and gives false when the brush should be dumped.
bool CheckCorners(const collision_brush_t& brush)
{
    bool has_volume = false, all_inside = true, all_corners = true;
    for (int i = 0; i < std::ssize(brush.points); i++) {
        const vec3_t point = brush.points[i];
        int planes_on = 0;
        for (int j = 0; j < std::ssize(brush.planes); j++) {
            const collision_plane_t& plane = brush.planes[j];
            const float distance = DistanceTo(plane, point);
            if (distance > BRUSH_EPSILON) {
                Con_Printf("Collision_ValidateBrush: point #%i (%f %f %f) infront of plane #%i (%f %f %f %f)\n", i,
                           point.x, point.y, point.z, j, plane.normal.x, plane.normal.y, plane.normal.z, plane.dist);
                all_inside = false;
            }
            planes_on += std::abs(distance) <= BRUSH_EPSILON;
        }
        // One point off one plane is enough. In a triangle's brush each point lies on front, back
        // and two sides, 4 of 5 planes, so a flat brush passes.
        has_volume |= planes_on < std::ssize(brush.planes);
        all_corners &= planes_on >= 3;
    }

    if (!all_corners)
        Con_Print("Collision_ValidateBrush: some points have insufficient planes, every point must be on at least 3 "
                  "planes to form a corner.\n");
    if (!has_volume)
        Con_Print("Collision_ValidateBrush: all points lie on all planes (degenerate, no brush volume!)\n");
    return has_volume && all_inside && all_corners;
}

bool CheckBrush(const collision_brush_t& brush)
{
    if (brush.points.empty())
        Con_Print("Collision_ValidateBrush: brush with no points!\n");
    // Without planes there is nothing to measure against, and having points is enough. Planes
    // without points go on to CheckCorners, where has_volume stays false and the brush is dumped.
    if (brush.planes.empty())
        return !brush.points.empty();

    for (int i = 0; i < std::ssize(brush.planes); i++) {
        const collision_plane_t& plane = brush.planes[i];
        // Printed only; a degenerate plane does not by itself change the result.
        if (LengthSquared(plane.normal) < MIN_NORMAL_SQUARED)
            Con_Printf("Collision_ValidateBrush: plane #%i (%f %f %f %f) is degenerate\n", i, plane.normal.x,
                       plane.normal.y, plane.normal.z, plane.dist);
    }
    return CheckCorners(brush);
}

// Side plane i of a triangle holds the edge from the point before point i to point i.
vec3_t PointBefore(std::span<const vec3_t, 3> points, int index)
{
    // Adding 2 steps back without a negative remainder: index 0 gives 2, and index 1 gives 0.
    return points[(index + 2) % 3];
}

void CheckTrianglePlanes(std::span<const vec3_t, 3> points, std::span<const collision_plane_t, 5> planes)
{
    const auto is_off = [&](int plane, vec3_t point) { return std::abs(DistanceTo(planes[plane], point)) > 0.01f; };
    const auto text = [](vec3_t point) { return COM_FormatTemp("%f %f %f", point.x, point.y, point.z).c_str(); };

    for (int i = 0; i < 2; i++)
        if (is_off(i, points[0]) || is_off(i, points[1]) || is_off(i, points[2]))
            Con_DevPrintf("Collision_CalcPlanesForPolygonBrushFloat: edges (%s to %s to %s) off %s plane %i (%s %f)\n",
                          text(points[0]), text(points[1]), text(points[2]), i == 0 ? "front" : "back", i,
                          text(planes[i].normal), planes[i].dist);
    for (int edge = 0; edge < 3; edge++) {
        const int i = 2 + edge;
        if (is_off(i, PointBefore(points, edge)) || is_off(i, points[edge]))
            Con_DevPrintf("Collision_CalcPlanesForPolygonBrushFloat: edge %i (%s to %s) off front plane %i (%s %f)\n",
                          edge, text(PointBefore(points, edge)), text(points[edge]), i, text(planes[i].normal),
                          planes[i].dist);
    }

    // The edge directions can stay empty, as validation does not read them.
    Collision_ValidateBrush({.material = {}, .planes = planes, .points = points, .edgedirs = {}});
    for (int i = 0; i < std::ssize(planes); i++)
        for (const vec3_t& point : points)
            if (DistanceTo(planes[i], point) > BRUSH_EPSILON)
                Con_DevPrintf("Error in brush plane generation, plane %i\n", i);
}

} // namespace

const collision_brush_t* Collision_NewBrushFromPlanes(mem_pool_t* pool, std::span<const collision_plane_t> planes,
                                                      const collision_material_t& material, bool has_axial_planes_first)
{
    brush_shape_t shape(planes);
    if (!shape.build())
        return nullptr;

    // The shape's lists end with this call and the planes are the caller's, so the brush gets pool
    // copies of all three.
    collision_brush_t* brush = Mem_New<collision_brush_t>(pool);
    *brush = {
        .bounds = AxialBounds(planes).value_or(Math_BoxFromPoints(shape.points.view())).expanded(1),
        .material = material,
        .planes = Mem_CopyArray(pool, planes),
        .points = Mem_CopyArray(pool, shape.points.view()),
        .edgedirs = Mem_CopyArray(pool, shape.edgedirs.view()),
        .has_axial_planes_first = has_axial_planes_first,
    };
    Collision_ValidateBrush(*brush);
    return brush;
}

void Collision_ValidateBrush(const collision_brush_t& brush)
{
    if (!CheckBrush(brush))
        Collision_DumpBrush(brush, "unnamed");
}

void Collision_DumpBrush(const collision_brush_t& brush, const char* name)
{
    // Two blocks, each with its numbers per line (3 for points, 4 for planes), then the count,
    // then the entries.
    Con_Printf("3 %s\n%i\n", name, static_cast<int>(brush.points.size()));
    for (const vec3_t& point : brush.points)
        Con_Printf("%f %f %f\n", point.x, point.y, point.z);
    Con_Printf("4\n%i\n", static_cast<int>(brush.planes.size()));
    for (const collision_plane_t& plane : brush.planes)
        Con_Printf("%f %f %f %f\n", plane.normal.x, plane.normal.y, plane.normal.z, plane.dist);
}

size_t Collision_CalcPlanesForPolygonBrushFloat(std::span<const vec3_t, 3> points, const collision_material_t& material,
                                                std::span<collision_plane_t, 5> planes)
{
    // The normal faces the side from which the points run clockwise: (0 0 0), (0 1 0), (1 0 0)
    // give +z. Its length is twice the area, so triangles below 0.005 square units are refused,
    // with `planes` left unwritten.
    const vec3_t face = Cross(points[0] - points[1], points[2] - points[1]);
    if (LengthSquared(face) < MIN_NORMAL_SQUARED)
        return 0;

    const auto plane_through = [&](vec3_t normal, vec3_t point) {
        return collision_plane_t{normal, Dot(normal, point), material.z3surfaceflags, material.texture};
    };
    const vec3_t normal = Normalized(face);
    planes[0] = plane_through(normal, points[0]);
    planes[1] = plane_through(-normal, points[0]);

    // The sides stand along the normal's dominant axis, so that neighbouring triangles share theirs exactly.
    const int axis = Math_LargestAxis(Abs(normal));
    vec3_t upright{};
    // The sign follows the normal to keep the side planes facing outward; with the wrong one they
    // would face into the triangle. The dominant axis is never parallel to the triangle, so the
    // cross product below does not vanish for a real edge.
    upright[axis] = normal[axis] < 0 ? -1 : 1;
    for (int i = 0; i < 3; i++) {
        const vec3_t before = PointBefore(points, i);
        // In the example above, i = 1 has the edge from (0 0 0) to (0 1 0): (0 -1 0) x (0 0 1) =
        // (-1 0 0), away from the third point at x = 1.
        planes[2 + i] = plane_through(Normalized(Cross(before - points[i], upright)), before);
    }

    if (developer_extra) [[unlikely]]
        CheckTrianglePlanes(points, planes);
    return planes.size();
}
