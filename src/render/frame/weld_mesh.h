// Builds a triangle mesh from polygons, merging vertices that lie close together.
#pragma once

#include "core/math/plane.h"

#include <optional>

// The caller provides the arrays. What does not fit is dropped.
struct weld_mesh_t {
    std::span<vec3_t> vertices;
    std::span<int> elements; // three for each triangle
    float epsilon2 = 0;      // the square of the distance below which two vertices are one
    int num_vertices = 0, num_triangles = 0;
};

std::optional<int> R_WeldMesh_AddVertex(weld_mesh_t& mesh, const vec3_t& point);

// The polygon must be convex.
void R_WeldMesh_AddPolygonFloat(weld_mesh_t& mesh, std::span<const vec3_t> points);
void R_WeldMesh_AddPolygonDouble(weld_mesh_t& mesh, std::span<const dvec3_t> points);

// The faces of the solid that lies behind all the planes.
void R_WeldMesh_AddBrushFromPlanes(weld_mesh_t& mesh, std::span<const plane_t> planes);
