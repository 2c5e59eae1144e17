// Capitals and digits, written with a broad pen.
#pragma once

#include "bake/canvas.h"

namespace tools {

struct pen_t {
    double height = 14;   // of a capital, in pixels; lower case comes out as smaller capitals
    double weight = 0.55; // half the nib's breadth, in sixths of the height
    colour_t top = Rgb(0xF4E4C0), bottom = Rgb(0xC87830);
    double stretch = 1;
};

// One line of text with a dark outline and a margin of 3 pixels.
canvas_t Lettering(std::string_view text, const pen_t& pen);

} // namespace tools
