// Laying a map's triangles out in lightmap textures, each in a rectangle of its own.
#pragma once

#include "models/lightmap_packer.h"
#include "models/model.h"

// A triangle, seen along the axis that it faces most.
struct chart_t {
    int texture = 0;
    lightmap_position_t position;
    std::array<int, 2> size{}; // 0 when no room was found
    std::array<int, 3> axes{}; // of the world: across, down, and the one looked along
    vec2_t origin{};           // in world units, on the first two
    float scale = 1;           // pixels for each unit

    // In pixels of the texture.
    vec2_t project(const vec3_t& point) const
    {
        return {(point[axes[0]] - origin.x) * scale + position.x, (point[axes[1]] - origin.y) * scale + position.y};
    }
};

struct chart_settings_t {
    float scale;
    int border;
    int first_texture_size, max_texture_size;
};

struct chart_layout_t {
    int texture_size = 0, texture_count = 0;
    pool_vector_t<chart_t> charts{tempmempool}; // one for each triangle; those of a surface share their texture
};

// The textures grow as long as that puts all into one. A surface too large for a whole texture is made coarser.
chart_layout_t Mod_RebuildLighting_LayOutCharts(const model_t& model, const chart_settings_t& settings);

inline vec3_t FaceNormal(const triangle_t& triangle)
{
    return Normalized(Cross(triangle[0] - triangle[1], triangle[2] - triangle[1]));
}
