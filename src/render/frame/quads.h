// The corners of the quads that beams, sprites and particles are made of.
#pragma once

#include "render/refresh.h"

using quad_corners_t = std::array<vec3_t, 4>;

// Reaches `width` to either side, and is turned about its length to face the eye.
inline quad_corners_t R_CalcBeamQuad(const vec3_t& start, const vec3_t& end, float width)
{
    const vec3_t along = end - start;
    const vec3_t start_side = Normalized(Cross(along, r_refresh.view.origin - start)) * width;
    const vec3_t end_side = Normalized(Cross(along, r_refresh.view.origin - end)) * width;
    return {start + start_side, start - start_side, end - end_side, end + end_side};
}

constexpr quad_corners_t R_CalcSpriteQuad(const vec3_t& origin, const vec3_t& left, const vec3_t& up, float left1,
                                          float left2, float up1, float up2)
{
    return {origin + left * left2 + up * up1, origin + left * left2 + up * up2, origin + left * left1 + up * up2,
            origin + left * left1 + up * up1};
}

// Puts an upright image on a sprite quad.
inline constexpr vec2_t sprite_texcoords[4] = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};
