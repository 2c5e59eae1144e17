// Before any surface is drawn, an entity is made the subject of r_batch, and its matrix current for GL.
#pragma once

#include "render/surfaces/prepare.h"

// Geometry that its owner builds: sky boxes, sprites, beams. The arrays must last until it has been drawn.
struct custom_mesh_t {
    matrix4x4_t matrix = identity_matrix, inverse_matrix = identity_matrix;
    vec4_t color{1, 1, 1, 1};
    uint32_t flags = 0; // RENDER_*
    double shader_time = 0;
    // With RENDER_LIGHT among the flags, the entity whose light it takes; without one, it stands in none.
    const render_entity_t* lit_as = nullptr;

    std::span<const vec3_t> positions = {};
    // Each may be null. Normals and tangents that are needed are built from the 32-bit elements.
    const vec2_t* texcoords = nullptr;
    const vec3_t* normals = nullptr;
    const vec3_t* svectors = nullptr;
    const vec3_t* tvectors = nullptr;
    const vec4_t* colors = nullptr;

    int triangle_count = 0;
    mesh_elements_t elements = {};
};

// In a scene without a world this leaves an empty mesh, in world space.
void R_Surf_SetWorldEntity();
// A `prepass` draws submodels without their polygon offset.
void R_Surf_SetModelEntity(const render_entity_t& entity, vertex_needs_t needs, bool prepass = false);
// Whichever of the two above fits.
void R_Surf_SetEntity(const render_entity_t& entity, vertex_needs_t needs, bool prepass = false);
void R_Surf_SetCustomEntity(const custom_mesh_t& mesh, vertex_needs_t needs = NEED_POSITIONS);

// The values of r_showsurfaces besides 1, which gives each surface a colour.
inline constexpr int SHOWSURFACES_TRIANGLES = 2;
inline constexpr int SHOWSURFACES_FLAT = 3; // each material in its average colour, lit

// What the ordinary drawing of surfaces reads, on the render path in force.
vertex_needs_t R_Surf_ShadingNeeds();
