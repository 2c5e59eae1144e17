// Choosing the triangles of a mesh that cast a shadow, and making volumes or shadow-map meshes of them.
#pragma once

#include "lighting/cvars.h"
#include "models/mesh.h"
#include "render/surfaces/model_ops.h"

struct rtlight_t;

// The light whose shadows are being stored rather than drawn, if any.
extern rtlight_t* r_shadow_compilinglight;

// In the space of the shadow's source. Only volumes need the neighbours.
struct caster_mesh_t {
    std::span<const vec3_t> vertices;
    std::span<const int> elements, neighbors;

    static caster_mesh_t of(const mesh_t& mesh) { return {mesh.vertex3f, mesh.elements32, mesh.neighbors}; }
    triangle_t triangle(int index) const { return Mod_GetTriangle(vertices, elements, index); }
};

// A surface's run of that mesh.
struct caster_range_t {
    int first_triangle, triangle_count;
    box_t bounds; // around all of them; a model's bounds will do
};

// Whether the front of the triangle a, b, c is turned to a light at `origin`, or against light going along
// `direction`. Its corners are taken where they are, so that a loop over a mesh copies none of them.
inline bool R_Shadow_FacesLight(const vec3_t& a, const vec3_t& b, const vec3_t& c, const vec3_t& origin,
                                const std::optional<vec3_t>& direction)
{
    const vec3_t normal = Cross(a - b, c - b);
    return direction ? Dot(normal, *direction) < 0 : Dot(normal, origin - a) > 0;
}

// Whether it is turned the way that r_shadow_frontsidecasting asks for.
inline bool R_Shadow_TriangleCasts(const triangle_t& t, const vec3_t& origin,
                                   const std::optional<vec3_t>& direction = {})
{
    return r_shadow_frontsidecasting.integer ==
           static_cast<int>(R_Shadow_FacesLight(t[0], t[1], t[2], origin, direction));
}

// Merely touching the box is not enough.
inline bool R_Shadow_ReachesInto(const vec3_t& a, const vec3_t& b, const vec3_t& c, const box_t& box)
{
    const vec3_t mins = Min(a, Min(b, c)), maxs = Max(a, Max(b, c));
    return box.maxs.x > mins.x && box.mins.x < maxs.x && box.maxs.y > mins.y && box.mins.y < maxs.y &&
           box.maxs.z > mins.z && box.mins.z < maxs.z;
}

inline bool R_Shadow_TriangleReachesInto(const triangle_t& triangle, const box_t& box)
{
    return R_Shadow_ReachesInto(triangle[0], triangle[1], triangle[2], box);
}

// A volume: prepare for the mesh, mark each surface, then R_Shadow_Volume.
void R_Shadow_PrepareShadowMarks(int triangle_count);
void R_Shadow_MarkShadowTriangles(const caster_mesh_t& mesh, const caster_range_t& range,
                                  const shadow_source_t& source);
void R_Shadow_MarkTriangle(int triangle);
// Draws the volume of the marked triangles into the stencil buffer, out to `project_distance`. While a light is being
// compiled it becomes that light's finished static_zfailmeshes instead.
void R_Shadow_Volume(const caster_mesh_t& mesh, const shadow_source_t& source, float project_distance);

// The shadow-map mesh of r_shadow_compilinglight: prepare, choose from each surface, then R_Shadow_AddSideTriangles.
void R_Shadow_PrepareShadowSides(int triangle_count);
// Gives the mask of the light's cube sides that the range faces; without `casts` it does no more than that.
int R_Shadow_ChooseSidesFromBox(const caster_mesh_t& mesh, const caster_range_t& range, const shadow_source_t& source,
                                bool casts);
// The bias with which the sides of each triangle are chosen. A compiled light's lists are stale once it changes.
float R_Shadow_CompiledSideBias();
// Makes the finished static_shadowmapmeshes, and narrows both of the light's static side masks.
void R_Shadow_AddSideTriangles(const caster_mesh_t& mesh);
