// The share of `cl` that belongs to the view: what the server says of it, and what the camera remembers.
#pragma once

#include "core/math/vector.h"

#include <array>

// The received values are the last two, newest first; the plain ones are interpolated between them.
struct player_view_t {
    std::array<vec3_t, 2> received_viewangles{}, received_velocity{};
    std::array<vec3_t, 2> received_punchangle{}, received_punchvector{};
    std::array<float, 2> received_viewzoom{1, 1};
    std::array<bool, 2> fixangle{}; // the server set the angles
    bool received_onground = false; // the server had the player on the ground
    vec3_t viewangles{}, velocity{}, punchangle{}, punchvector{};
    float viewzoom = 1;
    float idealpitch = 0;
};

// One tint over the view. Colour and strength are on a scale of 0..255.
struct cshift_t {
    vec3_t color{};
    float percent = 0;
    float fade_speed = 0; // percent a second
};

// In the order of blending.
enum { CSHIFT_CONTENTS, CSHIFT_DAMAGE, CSHIFT_BONUS, CSHIFT_POWERUP, CSHIFT_COMMAND, NUM_CSHIFTS };

struct camera_state_t {
    std::array<cshift_t, NUM_CSHIFTS> cshifts;
    float deathfade = 0;
    float stairsmoothz = 0;
    double calcrefdef_prevtime = 0;
    vec3_t calcrefdef_origin{}, calcrefdef_angles{};

    // The drift of the pitch back to level.
    float pitchvel = 0, driftmove = 0;
    bool nodrift = false;
    double laststop = 0;
};
