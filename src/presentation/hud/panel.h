// Drawing the pieces of a HUD, relative to an origin and as opaque as sbar_alpha_fg says.
#pragma once

#include "presentation/hud/pictures.h"
#include "presentation/screen/layout.h"

inline constexpr float DIGIT_WIDTH = 24;

struct number_style_t {
    int digits = 3; // the number is right-aligned in as many; of a longer one the last are shown
    float size = DIGIT_WIDTH;
    vec3_t color{1, 1, 1};
    bool zero_padded = false;
};

struct hud_panel_t {
    vec2_t origin{};

    // A size of 0 is the picture's own. Null draws nothing.
    void pic(vec2_t at, cachepic_t* picture, vec2_t size = {}, const vec4_t& tint = DRAW_WHITE) const;
    // As opaque as sbar_alpha_bg says instead.
    void backdrop(vec2_t at, cachepic_t* picture) const;

    void text(vec2_t at, std::string_view text) const;
    // One character of the font.
    void glyph(vec2_t at, char character) const;
    // The font's small form of a digit; a space draws nothing.
    void small_digit(vec2_t at, char digit) const;

    // With the digit pictures at their own size, and scaled and tinted.
    void number(vec2_t at, int value, const digit_pictures_t& pictures, int digits = 3,
                vec3_t tint = vec3_t::all(1)) const;
    void scaled_number(vec2_t at, int value, const number_style_t& style) const;

    // A player's shirt colour above that of the pants.
    void player_colors(vec2_t at, int colors, float width, float shirt_height, float pants_height) const;
};

// Where the last layout put the status bar. The level summary is shown there.
extern hud_panel_t sbar_panel;

constexpr int ShirtOf(int colors)
{
    return colors >> 4 & 15;
}

constexpr int PantsOf(int colors)
{
    return colors & 15;
}

vec3_t Sbar_PantsColor(int pants);

// Whether that bit of STAT_ITEMS is set.
bool Sbar_HasItem(int bit);
// The picture for the lowest, or highest, item that is held of those that begin at `first_bit`; null for none.
cachepic_t* Sbar_FirstHeld(std::span<cachepic_t* const> pictures, int first_bit);
cachepic_t* Sbar_LastHeld(std::span<cachepic_t* const> pictures, int first_bit);

// Where the base game keeps them in STAT_ITEMS.
inline constexpr int FIRST_AMMO_BIT = 8, FIRST_ARMOR_BIT = 13, FIRST_ITEM_BIT = 17;
