// r_refresh: the frame in progress. The tiers above describe it here and then call R_RenderView.
#pragma once

#include "core/text/string.h"
#include "fs/images/image.h"
#include "render/scene.h"
#include "render/view.h"

struct render_texture_t;

struct render_beam_t {
    vec3_t start, end;
};

// All that the renderer knows of the client, which keeps it up to date. The lists belong to the client.
struct render_client_t {
    model_t* world_model = nullptr;   // set before R_Modules_NewMap; null without a level
    mem_pool_t* level_pool = nullptr; // emptied, along with every entity, when the level ends
    bool single_player = false;       // on a local server
    bool draw_world = true;           // and with it the sky, particles, decals, beams and coronas

    double time = 0, old_time = 0;
    vec3_t velocity{}; // the player's
    float damage = 0;  // the strength of the red tint after being hurt

    int max_players = 0;
    std::span<const zstring_t> zw_skins; // each player's skin name; empty under other protocols
    int decal_sequence = 0;              // counts the decals made; the renderer adds its own

    std::span<render_entity_t* const> brush_entities;
    std::span<const render_beam_t> lightning_beams;
};

// Set by the map and by commands. The defaults are no fog.
struct fog_parameters_t {
    float fog_density = 0;
    float fog_red = 0, fog_green = 0, fog_blue = 0, fog_alpha = 1;
    float fog_start = 0, fog_end = 16384;
    float fog_height = 1 << 30, fog_fadedepth = 128; // its top, and how far below that it is whole
    fixed_string_t<64> fog_height_texture_name;
};

inline constexpr int FOG_MASK_TABLE_SIZE = 1024;

// Worked out from the parameters by R_UpdateVariables and R_Fog_SetupPlane. Forgotten when the renderer stops.
struct fog_state_t {
    bool fog_enabled = false;
    vec3_t fog_color{};
    float fog_range = 0, fog_range_recip = 0;

    vec4_t fog_plane{};
    float fog_plane_view_dist = 0; // the eye's height above it
    bool fog_plane_view_above = false;
    float fog_height_fade = 0;

    // How much of a surface is left, from the eye out to fog_range.
    std::array<float, FOG_MASK_TABLE_SIZE> fog_mask_table{};
    float fog_mask_table_dist_multiplier = 0;
    vec4_t fog_mask_table_source{};      // the start, alpha, range and density that it was built for
    bool fog_mask_table_squared = false; // and r_fog_exp2

    // The average of the height image between two heights; empty without one.
    image_t fog_height_table;
    fixed_string_t<64> fog_height_table_name; // what it was built from
    float fog_height_texcoord_scale = 0, fog_height_table_scale = 0;

    // In r_renderer_texture_pool; null until needed.
    render_texture_t* fog_attenuation_texture = nullptr;
    render_texture_t* fog_height_texture = nullptr;
};

// Counted through a frame, for r_speeds.
struct render_stats_t {
    int renders;
    int entities, entity_surfaces, entity_triangles;
    int world_leafs, world_portals, world_surfaces, world_triangles;
    int lightmap_updates, lightmap_pixels;
    int particles, drawn_decals, total_decals;
    int meshes, mesh_elements;
    int lights, light_clears, lights_scissored;
    int light_triangles, shadow_triangles, dynamic_shadow_triangles;
    int bloom, bloom_copypixels, bloom_drawpixels;
};

struct refresh_def_t : fog_parameters_t, fog_state_t {
    render_view_t view;
    view_cache_t view_cache;
    render_scene_t scene;
    render_client_t client;

    // Set by the client's view code.
    vec4_t viewblend{};                           // a tint over the view, with its opacity
    float frustumscale_x = 1, frustumscale_y = 1; // the underwater warp
    bool envmap = false;                          // a face of an environment map is being captured

    // Set by R_UpdateVariables.
    double near_clip = 1, far_clip = 65536;
    float lightmap_intensity = 1;
    float polygon_factor = 0, polygon_offset = 0;
    float shadow_polygon_factor = 0, shadow_polygon_offset = 0;
    bool fog_set_by_cvar = false;

    bool draw2d_active = false; // between Draw_Begin2D and Draw_Finish
    float motion_blur_alpha = 0;
    render_stats_t stats{};
};

extern refresh_def_t r_refresh;
