// Outline, shadow and blur around a rendered glyph.
#pragma once

#include "fs/images/image.h"
#include "render/draw/font.h"

// The pixels that the effects may touch on each side of a glyph.
struct glyph_padding_t {
    int left, right, top, bottom;

    int width() const { return left + right; }
    int height() const { return top + bottom; }
};

// Makes these settings current.
glyph_padding_t Font_PostprocessSetup(const font_settings_t& settings);
// `glyph` is white, and includes its padding. The effects are put under it in black.
void Font_Postprocess(image_t& glyph);
