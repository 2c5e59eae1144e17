/*
 * Welds polygons into an indexed triangle mesh. Each point is matched against the vertices already
 * stored, and the polygon becomes a fan of triangles over the indices that come back. Brushes take
 * the same path once their faces are clipped out of their planes. Calls add to the mesh, so later
 * polygons can share the vertices of earlier ones.
 */
#include "render/frame/weld_mesh.h"

#include "models/collision/polygon.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr size_t MAX_FACE_POINTS = 256;
constexpr double FACE_CLIP_EPSILON = 1.0 / 32;

template <typename Point>
void AddFan(weld_mesh_t& mesh, std::span<const Point> points)
{
    // Empty where a vertex found no room, which drops just the triangles that touch it. Four
    // separate points give the triangles 0 1 2 and 0 2 3.
    std::optional<int> first, previous;
    for (size_t i = 0; i < points.size(); i++) {
        const std::optional<int> current = R_WeldMesh_AddVertex(mesh, vec3_t(points[i]));
        const size_t at = size_t(mesh.num_triangles) * 3;
        if (i == 0) {
            first = current;
        } else if (first && previous && current && i >= 2 && at + 3 <= mesh.elements.size()) {
            mesh.elements[at] = *first;
            mesh.elements[at + 1] = *previous;
            mesh.elements[at + 2] = *current;
            mesh.num_triangles++;
        }
        previous = current;
    }
}

} // namespace

std::optional<int> R_WeldMesh_AddVertex(weld_mesh_t& mesh, const vec3_t& point)
{
    // The first match wins and keeps its position. The test is strict, so an epsilon2 of 0 merges
    // nothing, not even equal points.
    for (int i = 0; i < mesh.num_vertices; i++) {
        if (DistanceSquared(mesh.vertices[i], point) < mesh.epsilon2)
            return i;
    }
    if (!IsValidIndex(mesh.num_vertices, mesh.vertices))
        return {};
    mesh.vertices[mesh.num_vertices] = point;
    return mesh.num_vertices++;
}

void R_WeldMesh_AddPolygonFloat(weld_mesh_t& mesh, std::span<const vec3_t> points)
{
    AddFan(mesh, points);
}

void R_WeldMesh_AddPolygonDouble(weld_mesh_t& mesh, std::span<const dvec3_t> points)
{
    AddFan(mesh, points);
}

void R_WeldMesh_AddBrushFromPlanes(weld_mesh_t& mesh, std::span<const plane_t> planes)
{
    double reach = 0;
    for (const plane_t& plane : planes)
        reach = std::max<double>(reach, std::abs(plane.dist));
    // Exceeds four times the farthest plane distance: a reach of 300 gives 2 * 1024 = 2048, and a
    // reach of 0 gives 1024.
    const double size = std::floor(reach / 256 + 1) * 1024;

    std::array<dvec3_t, MAX_FACE_POINTS> points, behind;
    for (const plane_t& face : planes) {
        const auto square = Polygon_QuadForPlane(dvec3_t(face.normal), face.dist, size);
        size_t count = std::copy(square.begin(), square.end(), points.begin()) - points.begin();
        for (const plane_t& other : planes) {
            if (&other == &face || count < 3)
                continue;
            const polygon_division_t parts = Polygon_DividePolygon({points.data(), count}, dvec3_t(other.normal),
                                                                   other.dist, FACE_CLIP_EPSILON, {}, behind);
            // The part behind becomes the input of the next cut. Capping the count keeps the copy
            // within both arrays.
            count = std::min(parts.back, MAX_FACE_POINTS);
            std::copy_n(behind.begin(), count, points.begin());
        }
        if (count >= 3)
            R_WeldMesh_AddPolygonDouble(mesh, {points.data(), count});
    }
}
