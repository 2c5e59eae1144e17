// The calls that the renderer and the lighting make upward. Data comes down in r_refresh.client instead; the loading
// screen, keep-alive and time report go through core/progress.h.
#pragma once

#include "core/math/matrix4x4.h"
#include "core/math/plane.h"
#include "core/text/string.h"

struct skin_frame_t;

struct render_trace_t {
    float fraction; // 1 when nothing was hit
    vec3_t end;
    vec3_t normal;
};

struct location_box_t {
    box_t box;
    bool nearest; // to the player
};

struct server_entity_box_t {
    box_t box;
    int number;
    int solid;
};

struct render_hooks_t {
    // Feeds the sound mixer between the passes of a long frame.
    void (*extra_update)() = [] {};

    // These three add to the transparent queue.
    void (*draw_particles)() = [] {};
    void (*draw_particle_decals)() = [] {};
    void (*queue_script_polygons)() = [] {};
    // The particle font, from which model decals take their images.
    skin_frame_t* (*decal_skin)() = []() -> skin_frame_t* { return nullptr; };

    // Lets an entity of the client-side program move a camera view, and the point from which visibility is decided.
    void (*transform_view)(int entity, matrix4x4_t& view_matrix, plane_t& clip_plane,
                           vec3_t& visible_origin) = [](int, matrix4x4_t&, plane_t&, vec3_t&) {};

    // A picture, surface or polygon under the name of a dynamic texture was drawn, which its producer counts as a use.
    void (*dynamic_texture_drawn)(std::string_view name) = [](std::string_view) {};

    // Against what is solid in the world and its brush entities.
    render_trace_t (*trace_line)(vec3_t start, vec3_t end) = [](vec3_t, vec3_t end) {
        return render_trace_t{1, end, {}};
    };

    // For the debug views. Each list lasts until it is asked for again; the second is a copy, and empty without a
    // local server.
    std::span<const location_box_t> (*location_boxes)() = [] { return std::span<const location_box_t>(); };
    std::span<const server_entity_box_t> (*server_boxes)() = [] { return std::span<const server_entity_box_t>(); };
};

extern render_hooks_t render_hooks;
