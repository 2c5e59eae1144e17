// Models from text, and pictures of them.
#pragma once

#include "bake/canvas.h"
#include "writers/shape.h"

namespace tools {

inline constexpr std::string_view SKIN_FOLDER = "progs/skins/";

// See sample/models/README.md for the statements.
shape_t Sculpt(std::string_view source);

struct portrait_t {
    double yaw = 30, pitch = 15; // of the viewer; 0 and 0 look the model in the face
    int frame = 0;
    double top_share = 1; // how much of the model's height to show, from the top
    colour_t shirt = Rgb(0xA02C24), pants = Rgb(0x706050);
};

// Scaled to fill the picture.
canvas_t Portrait(const shape_t& shape, int width, int height, const portrait_t& view = {});

} // namespace tools
