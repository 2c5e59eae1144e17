// r_batch: the surfaces being drawn. An entity is made current, then a texture, then a list of surfaces is prepared
// and drawn in one pass or several.
#pragma once

#include "core/math/matrix4x4.h"
#include "models/animation.h"
#include "render/backend/mesh.h"

struct model_surface_t;
struct render_entity_t;
struct rtlight_t;
struct texture_t;

// `frameblend` and `skeleton` are inherited.
struct surface_batch_t : model_pose_t {
    // The entity.
    const render_entity_t* entity = nullptr; // the world's for a custom mesh
    uint32_t entity_flags = 0;               // RENDER_*
    int skin_number = 0;
    int zw_skin = -1; // the player whose own skin replaces the model's
    float shader_time = 0;
    bool alt_textures = false;
    matrix4x4_t matrix = identity_matrix, inverse_matrix = identity_matrix;
    float matrix_scale = 1, inverse_matrix_scale = 1;
    float polygon_factor = 0, polygon_offset = 0;
    vec4_t colormod{1, 1, 1, 1}; // with the view's brightness, and the entity's alpha
    vec3_t glowmod{1, 1, 1};
    vec3_t pants_color{}, shirt_color{};

    // The eye, the model's light and the fog, in entity space.
    vec3_t local_view_origin{};
    vec3_t light_ambient{}, light_diffuse{}, light_direction{0, 0, 1};
    vec4_t fog_plane{};
    float fog_plane_view_dist = 0, fog_height_fade = 0;
    float fog_range_recip = 0, fog_table_scale = 0;

    // Its mesh. A stream that it lacks is null.
    bool model_generated = false; // computed for this frame, so that missing normals and tangents may be too
    int model_num_vertices = 0, model_num_triangles = 0;
    vertex_stream_t<vec3_t> model_position, model_svector, model_tvector, model_normal;
    vertex_stream_t<vec2_t> model_texcoord, model_lmcoord;
    vertex_stream_t<vec4_t> model_color;
    mesh_elements_t model_elements;
    const int* model_lightmap_offsets = nullptr;
    const model_surface_t* model_surfaces = nullptr;

    // The material.
    texture_t* texture = nullptr;
    bool use_lightmap_texture = false;

    // What the passes draw with: the mesh's streams, or deformed and generated ones.
    vertex_stream_t<vec3_t> position, svector, tvector, normal;
    vertex_stream_t<vec2_t> texcoord, lmcoord;
    vertex_stream_t<vec4_t> pass_color; // null: one colour for all

    // The real-time light being drawn, if any.
    const rtlight_t* rtlight = nullptr;
    vec3_t entity_light_origin{};
    matrix4x4_t entity_to_light = identity_matrix;
    matrix4x4_t entity_to_attenuation_xyz = identity_matrix, entity_to_attenuation_z = identity_matrix;

    // Room for what is computed for each vertex, all of one length (R_Surf_ResizeArrays).
    std::span<vec3_t> work_position, work_svector, work_tvector, work_normal;
    std::span<vec3_t> deformed_position, deformed_svector, deformed_tvector, deformed_normal;
    std::span<vec2_t> generated_texcoord;
    std::span<vec4_t> color_work;
};

extern surface_batch_t r_batch;
