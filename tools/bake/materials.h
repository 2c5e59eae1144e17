// The surfaces of walls and models, each a function of the place on one tile.
#pragma once

#include <span>

#include "bake/canvas.h"

namespace tools {

struct texel_t {
    colour_t colour;
    double height = 0.5, gloss = 0.1;
    colour_t glow;
};

struct material_t {
    std::string_view name;
    texel_t (*paint)(double u, double v); // u rightward and v downward, from 0 to 1
};

std::span<const material_t> WallMaterials();
std::span<const material_t> SkinMaterials();

// The keep's badge, a flame in a broken ring: 1 on it, 0 off it. x and y run from -1 to 1.
double Sigil(double x, double y);

} // namespace tools
