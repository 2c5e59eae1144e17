// What the 2D layers share: the size of the virtual screen, and a few plain colours and shapes.
#pragma once

#include "render/draw/picture.h"
#include "render/draw/text.h"

#include <cmath>

inline float ScreenWidth()
{
    return static_cast<float>(vid_conwidth.integer);
}

inline float ScreenHeight()
{
    return static_cast<float>(vid_conheight.integer);
}

// The x, or y, at which something of that size is centred, on a whole pixel.
inline float CenteredX(float width)
{
    return std::trunc((ScreenWidth() - width) / 2);
}

inline float CenteredY(float height)
{
    return std::trunc((ScreenHeight() - height) / 2);
}

inline constexpr vec4_t DRAW_RED{1, 0, 0, 1};
inline constexpr vec4_t DRAW_YELLOW{1, 1, 0, 1};

constexpr vec4_t Black(float alpha)
{
    return {0, 0, 0, alpha};
}

constexpr vec4_t White(float alpha)
{
    return {1, 1, 1, alpha};
}

// Of one that a script freed too, which is read again first, as drawing it would.
inline vec2_t PicSize(cachepic_t* pic)
{
    Draw_GetPicTexture(pic);
    return {static_cast<float>(pic->width), static_cast<float>(pic->height)};
}

inline void SCR_DrawCenteredPic(cachepic_t* pic)
{
    Draw_Pic(pic, {CenteredX(PicSize(pic).x), CenteredY(PicSize(pic).y)});
}

// A line of text in the middle of a band across the screen.
inline void SCR_DrawBanner(float y, std::string_view text, const text_style_t& style, const vec4_t& band_color)
{
    Draw_Fill({0, y}, {ScreenWidth(), style.size.y}, band_color);
    Draw_String({(ScreenWidth() - Draw_StringWidth(text, style)) / 2, y}, text, style);
}
