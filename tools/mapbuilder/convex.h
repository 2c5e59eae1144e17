// Convex polygons and solids, and cutting them with planes.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "writers/geometry.h"

namespace tools {

inline constexpr double ON_PLANE = 0.01;

struct map_plane_t {
    xyz_t normal;
    double dist = 0;

    // Through a point. Rounding errors are snapped away, so that planes meant to be equal are.
    static map_plane_t Through(const xyz_t& point, const xyz_t& direction);

    map_plane_t operator-() const { return {-normal, -dist}; }
    double height(const xyz_t& point) const { return normal.dot(point) - dist; }
    bool same(const map_plane_t& b) const
    {
        return normal.dot(b.normal) > 1 - 1e-9 && std::abs(dist - b.dist) < ON_PLANE;
    }
    int major_axis() const;
    bool axial() const { return std::abs(normal[major_axis()]) == 1; }
};

// Numbers given to planes, kept by the planes' distances from the origin in slices twice ON_PLANE wide, so that the
// planes that may be the same as another are found among a few. Distances less than ON_PLANE apart are less than half
// a slice apart, and so lie in one slice or in neighbours, however the quotients round.
class plane_slices_t {
public:
    void add(const map_plane_t& plane, int number) { slices[Slice(plane.dist)].push_back(number); }

    // Calls visit(number) for every number added with a plane in the slices about `plane`'s, each slice's numbers
    // from the last added to the first. visit returns false to leave a slice.
    void search(const map_plane_t& plane, const auto& visit) const
    {
        const int64_t slice = Slice(plane.dist);
        for (int64_t near = slice - 1; near <= slice + 1; near++)
            if (const auto known = slices.find(near); known != slices.end())
                for (auto number = known->second.rbegin(); number != known->second.rend() && visit(*number); ++number)
                    ;
    }

private:
    static int64_t Slice(double dist);
    std::unordered_map<int64_t, std::vector<int>> slices;
};

// Clockwise, seen from the front. Empty when nothing is left of it.
using polygon_t = std::vector<xyz_t>;

enum reach_t { ON = 0, FRONT = 1, BACK = 2, ACROSS = FRONT | BACK };

reach_t Reach(const polygon_t& polygon, const map_plane_t& plane);
polygon_t PartBehind(const polygon_t& polygon, const map_plane_t& plane); // a polygon on the plane counts as behind
extent_t Extent(const polygon_t& polygon);
xyz_t Centre(const polygon_t& polygon);
double Area(const polygon_t& polygon);

// Both as one, if they share an edge and make a convex polygon.
std::optional<polygon_t> Join(const polygon_t& a, const polygon_t& b, const xyz_t& normal);

struct side_t {
    map_plane_t plane; // faces outward
    polygon_t polygon;
};

struct convex_t {
    std::vector<side_t> sides;
    extent_t extent;

    static convex_t FromPlanes(const std::vector<map_plane_t>& planes);
    static convex_t FromBox(const extent_t& box);

    bool empty() const { return sides.size() < 4; }
    bool contains(const xyz_t& point) const;
    xyz_t centre() const;
    reach_t reach(const map_plane_t& plane) const;
    polygon_t section(const map_plane_t& plane) const;
    convex_t part_behind(const map_plane_t& plane) const;

    // Every plane against which a moving box can come to rest, the six axial ones first.
    std::vector<map_plane_t> bevelled_planes() const;
};

// Appends the convex pieces of `solid` that lie outside `hole`.
void Subtract(const convex_t& solid, const convex_t& hole, std::vector<convex_t>& pieces);

} // namespace tools
