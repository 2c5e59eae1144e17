/*
 * Cuts convex solids and polygons with planes. A solid is a list of sides, each a plane whose
 * normal points outwards and the polygon lying on it. `PartBehind` does the clipping that
 * building, sectioning, splitting and subtracting rest on, starting from the huge square of
 * `WholePlane` when a new face is needed. Heights within `ON_PLANE` count as lying on the plane,
 * and cut points next to whole numbers are rounded to shed noise.
 */
#include "mapbuilder/convex.h"

namespace tools {
namespace {

double Snap(double value, double tolerance)
{
    return std::abs(value - std::round(value)) < tolerance ? std::round(value) : value;
}

polygon_t WholePlane(const map_plane_t& plane)
{
    constexpr double FAR = 65536;
    const xyz_t centre = plane.normal * plane.dist;
    // Uses an axis other than the normal's major one, so the cross product cannot vanish. The
    // corners run clockwise seen from the normal's side, the winding `ConvexOutline` expects.
    const xyz_t right = AXES[(plane.major_axis() + 1) % 3].cross(plane.normal).unit() * FAR;
    const xyz_t up = plane.normal.cross(right);
    return {centre - right + up, centre + right + up, centre + right - up, centre - right - up};
}

bool Near(const xyz_t& a, const xyz_t& b)
{
    return (a - b).dot(a - b) < ON_PLANE * ON_PLANE;
}

// Drops the corners that do not turn; fails on one that turns the wrong way.
std::optional<polygon_t> ConvexOutline(const polygon_t& outline, const xyz_t& normal)
{
    polygon_t corners;
    for (size_t i = 0, n = outline.size(); i < n; i++) {
        const xyz_t in = outline[i] - outline[(i + n - 1) % n], out = outline[(i + 1) % n] - outline[i];
        const double turn = out.unit().cross(in.unit()).dot(normal);
        if (turn < -1e-6)
            return {};
        if (turn > 1e-6)
            corners.push_back(outline[i]);
    }
    return corners.size() >= 3 ? std::optional(corners) : std::nullopt;
}

void AddSide(convex_t& solid, const map_plane_t& plane, polygon_t polygon)
{
    if (polygon.empty())
        return;
    solid.extent.add(Extent(polygon));
    solid.sides.push_back({plane, std::move(polygon)});
}

} // namespace

map_plane_t map_plane_t::Through(const xyz_t& point, const xyz_t& direction)
{
    // The distance is taken from the snapped normal, so the order matters; `direction` may have
    // any length but zero.
    xyz_t normal = direction.unit();
    for (int axis = 0; axis < 3; axis++)
        normal[axis] = Snap(normal[axis], 1e-12);
    return {normal, Snap(normal.dot(point), 1e-6)};
}

int64_t plane_slices_t::Slice(double dist)
{
    const double slice = std::floor(dist / (2 * ON_PLANE));
    return std::isnan(slice) ? 0 : int64_t(std::clamp(slice, -1e18, 1e18));
}

int map_plane_t::major_axis() const
{
    // The margins settle a slope of 45 degrees the same way whatever its rounding.
    const double x = std::abs(normal.x) + 1e-6, y = std::abs(normal.y), z = std::abs(normal.z) + 2e-6;
    return z >= x && z >= y ? 2 : x >= y ? 0 : 1;
}

reach_t Reach(const polygon_t& polygon, const map_plane_t& plane)
{
    // The flags add up: points on both sides give `FRONT` and `BACK` together, and no points give
    // `ON`.
    int reach = ON;
    for (const xyz_t& point : polygon) {
        const double height = plane.height(point);
        reach |= height > ON_PLANE ? FRONT : height < -ON_PLANE ? BACK : ON;
    }
    return reach_t(reach);
}

polygon_t PartBehind(const polygon_t& polygon, const map_plane_t& plane)
{
    // A polygon lying in the plane counts as behind; one that only touches it from the front is
    // dropped.
    if (const reach_t reach = Reach(polygon, plane); reach != ACROSS)
        return reach == FRONT ? polygon_t() : polygon;
    polygon_t part;
    part.reserve(polygon.size() + 1);
    for (size_t i = 0; i < polygon.size(); i++) {
        const xyz_t &a = polygon[i], &b = polygon[(i + 1) % polygon.size()];
        const double from = plane.height(a), to = plane.height(b);
        if (from <= ON_PLANE)
            part.push_back(a);
        // Only an edge running between clearly behind and clearly in front is cut, so a corner on
        // the plane is not added twice. Heights -2 and 6 cut at -2 / -8, a quarter of the way.
        if (std::min(from, to) < -ON_PLANE && std::max(from, to) > ON_PLANE) {
            const xyz_t cut = a + (b - a) * (from / (from - to));
            part.push_back({Snap(cut.x, 1e-6), Snap(cut.y, 1e-6), Snap(cut.z, 1e-6)});
        }
    }
    return part;
}

extent_t Extent(const polygon_t& polygon)
{
    extent_t extent;
    for (const xyz_t& point : polygon)
        extent.add(point);
    return extent;
}

xyz_t Centre(const polygon_t& polygon)
{
    xyz_t sum;
    for (const xyz_t& point : polygon)
        sum += point;
    return sum / polygon.size();
}

double Area(const polygon_t& polygon)
{
    xyz_t sum;
    for (size_t i = 2; i < polygon.size(); i++)
        sum += (polygon[i] - polygon[0]).cross(polygon[i - 1] - polygon[0]);
    return sum.length() / 2;
}

std::optional<polygon_t> Join(const polygon_t& a, const polygon_t& b, const xyz_t& normal)
{
    for (size_t i = 0; i < a.size(); i++)
        for (size_t j = 0; j < b.size(); j++) {
            // Polygons wound the same way run along a shared edge in opposite directions, hence
            // the backward step in `b`.
            if (!Near(a[i], b[j]) || !Near(a[(i + 1) % a.size()], b[(j + b.size() - 1) % b.size()]))
                continue;
            polygon_t outline;
            // Each shared corner goes in once: two equal squares give 3 + 3 corners, and
            // `ConvexOutline` drops the two that lie straight, leaving 4.
            for (size_t k = 1; k < a.size(); k++)
                outline.push_back(a[(i + k) % a.size()]);
            for (size_t k = 0; k + 1 < b.size(); k++)
                outline.push_back(b[(j + k) % b.size()]);
            return ConvexOutline(outline, normal);
        }
    return {};
}

convex_t convex_t::FromPlanes(const std::vector<map_plane_t>& planes)
{
    convex_t solid;
    for (const map_plane_t& plane : planes) {
        polygon_t polygon = WholePlane(plane);
        for (const map_plane_t& other : planes)
            if (&other != &plane)
                polygon = &other < &plane && other.same(plane) ? polygon_t() : PartBehind(polygon, other);
        AddSide(solid, plane, std::move(polygon));
    }
    return solid;
}

convex_t convex_t::FromBox(const extent_t& box)
{
    std::vector<map_plane_t> planes;
    for (const xyz_t& axis : AXES) {
        planes.push_back(map_plane_t::Through(box.mins, -axis));
        planes.push_back(map_plane_t::Through(box.maxs, axis));
    }
    return FromPlanes(planes);
}

bool convex_t::contains(const xyz_t& point) const
{
    return extent.touches({point, point}) &&
           std::all_of(sides.begin(), sides.end(), [&](const side_t& side) { return side.plane.height(point) <= 0; });
}

xyz_t convex_t::centre() const
{
    xyz_t sum;
    for (const side_t& side : sides)
        sum += Centre(side.polygon);
    return sum / std::max<size_t>(sides.size(), 1);
}

reach_t convex_t::reach(const map_plane_t& plane) const
{
    int reach = ON;
    for (const side_t& side : sides)
        reach |= Reach(side.polygon, plane);
    return reach_t(reach);
}

polygon_t convex_t::section(const map_plane_t& plane) const
{
    polygon_t polygon = WholePlane(plane);
    for (const side_t& side : sides)
        polygon = PartBehind(polygon, side.plane);
    return polygon;
}

convex_t convex_t::part_behind(const map_plane_t& plane) const
{
    // An uncut solid behind the plane comes back whole and gains no side; one in front, or flat on
    // the plane, gives an empty solid.
    if (const reach_t sides_reached = reach(plane); sides_reached != ACROSS)
        return sides_reached == BACK ? *this : convex_t();
    convex_t part;
    for (const side_t& side : sides)
        AddSide(part, side.plane, PartBehind(side.polygon, plane));
    AddSide(part, plane, section(plane));
    return part;
}

std::vector<map_plane_t> convex_t::bevelled_planes() const
{
    std::vector<map_plane_t> planes;
    const auto add = [&](const map_plane_t& plane) {
        if (std::none_of(planes.begin(), planes.end(), [&](const map_plane_t& known) { return known.same(plane); }))
            planes.push_back(plane);
    };
    for (const side_t& side : FromBox(extent).sides)
        add(side.plane);
    for (const side_t& side : sides)
        add(side.plane);
    for (const side_t& side : sides)
        for (size_t i = 0; i < side.polygon.size(); i++) {
            const xyz_t edge = (side.polygon[(i + 1) % side.polygon.size()] - side.polygon[i]).unit();
            for (const xyz_t& axis : AXES) {
                // Contains the edge and runs parallel to the axis. The neighbouring side walks the
                // same edge the other way, so both directions of the normal are tried.
                const map_plane_t bevel = map_plane_t::Through(side.polygon[i], edge.cross(axis));
                // An edge nearly along the axis gives no usable normal, and a plane is kept only
                // if the whole solid lies behind it.
                if (edge.cross(axis).length() > 0.01 && reach(bevel) == BACK)
                    add(bevel);
            }
        }
    return planes;
}

void Subtract(const convex_t& solid, const convex_t& hole, std::vector<convex_t>& pieces)
{
    const size_t count_before = pieces.size();
    convex_t rest = solid.extent.touches(hole.extent) ? solid : convex_t();
    for (const side_t& side : hole.sides) {
        // What lies outside this side is a finished piece; the rest goes on to the next side, so
        // pieces do not overlap.
        if (convex_t outside = rest.part_behind(-side.plane); !outside.empty())
            pieces.push_back(std::move(outside));
        rest = rest.part_behind(side.plane);
    }
    // Nothing left inside every side means no overlap, so the cuts are undone and `solid` goes in
    // uncut. It must not be an element of `pieces`, which may have moved its elements by now.
    if (rest.empty()) {
        pieces.resize(count_before);
        pieces.push_back(solid);
    }
}

} // namespace tools
