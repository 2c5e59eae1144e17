// What the network knows of one entity.
#pragma once

#include "core/math/vector.h"
#include "net/protocol/effects.h"

// Values of entity_state_t::active.
inline constexpr uint8_t ACTIVE_NOT = 0;
inline constexpr uint8_t ACTIVE_NETWORK = 1;
inline constexpr uint8_t ACTIVE_CSZC = 2; // on the server: sent by its own SendEntity function

struct entity_state_t {
    double time = 0;    // client: the server time of the message that brought it
    vec3_t netcenter{}; // server: where its distance from a viewer is measured to
    vec3_t origin{};
    vec3_t angles{};
    uint32_t effects = 0;                  // EF_*
    uint32_t customizeentityforclient = 0; // server: a function of the program
    uint16_t number = 0;
    uint16_t modelindex = 0;
    uint16_t frame = 0;
    uint16_t tagentity = 0;

    // The server's own.
    uint16_t specialvisibilityradius = 0;
    uint16_t viewmodelforclient = 0;
    uint16_t exteriormodelforclient = 0;
    uint16_t nodrawtoclient = 0;
    uint16_t drawonlytoclient = 0;

    std::array<uint16_t, 4> light{}; // red, green and blue in 256ths, and the radius
    uint8_t active = ACTIVE_NOT;
    uint8_t lightstyle = 0;
    uint8_t lightpflags = 0; // PFLAGS_*
    uint8_t colormap = 0;
    uint8_t skin = 0;
    uint8_t alpha = 255;
    uint8_t scale = 16;   // in sixteenths
    uint8_t glowsize = 0; // in units of four
    uint8_t glowcolor = 254;
    uint8_t flags = 0;            // the low byte of RENDER_*
    uint8_t internal_effects = 0; // client: INTEF_*
    uint8_t tagindex = 0;
    std::array<uint8_t, 3> colormod{32, 32, 32}; // in 32nds
    std::array<uint8_t, 3> glowmod{32, 32, 32};
};

inline constexpr entity_state_t entitystate_defaults{};
