// Drawing and measuring one line of text, with its colour codes. A text ends at its length or at a zero byte.
#pragma once

#include "render/draw/draw.h"
#include "render/draw/font.h"

// Registered by GL_Draw_Init.
extern cvar_t r_textshadow, r_textbrightness, r_textcontrast;

//     Draw_String({x, y}, "text", {.size = {8, 8}, .font = FONT_MENU});
struct text_style_t {
    vec2_t size{8, 8};         // of a character cell; a height of 0 takes the width, and both 0 mean 1 by 1
    int font = FONT_DEFAULT;   // a slot of draw_fonts; any other number means the default
    vec4_t color = DRAW_WHITE; // multiplied by the colour codes
    drawflag_t flag = DRAWFLAG_ALPHA;
    bool ignore_color_codes = false; // they are shown as they stand
    vec2_t stretch{1, 1};            // applied after a size of the font has been chosen
};

// `color_index` carries the last colour code from one call to the next; start it at -1.
// Both give the x at which the next character would go, not a width.
float Draw_ColoredString(vec2_t position, std::string_view text, const text_style_t& style, int* color_index);
inline float Draw_String(vec2_t position, std::string_view text, const text_style_t& style = {})
{
    return Draw_ColoredString(position, text, style, nullptr);
}

struct text_extent_t {
    float width;
    size_t length; // the bytes that fit
};

// As much of the text as fits. For a `max_width` of 0 or less the limit is its magnitude, and the first character
// always fits.
text_extent_t Draw_TextWidth(std::string_view text, const text_style_t& style, float max_width, int* color_index);

inline text_extent_t Draw_StringWidthUntil(std::string_view text, const text_style_t& style, float max_width)
{
    return Draw_TextWidth(text, style, max_width, nullptr);
}

inline float Draw_StringWidth(std::string_view text, const text_style_t& style = {})
{
    return Draw_StringWidthUntil(text, style, 1e9f).width;
}

// How far above the y at which it is drawn a line may light pixels, its shadow included. Infinite for a scalable font,
// whose glyphs may reach beyond their cells.
float Draw_TextReach(const text_style_t& style);

// The colour in which text of the base colour is drawn after a code, or that of its shadow.
vec4_t Draw_TextColor(int color_index, bool shadow, const vec4_t& base);
