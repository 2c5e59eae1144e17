/*
 * Turns pictures, text, numbers and player colours into draw calls, and looks up held items in the
 * client's stats. Both kinds of number go through DrawDigits, which hands each digit to pic, so
 * that origin, opacity and the test for null are applied there. Small digits pass through glyph to
 * text in the same way.
 */
#include "presentation/hud/panel.h"

#include "client/client.h"
#include "fs/images/palette.h"
#include "presentation/hud/sbar.h"

hud_panel_t sbar_panel;

namespace {

// Multiplies, so a tint keeps its own transparency: 0.5 at an sbar_alpha_fg of 0.8 gives 0.4.
vec4_t Foreground(vec4_t color)
{
    color.w *= sbar_alpha_fg.value;
    return color;
}

vec3_t ToColor(rgb_t rgb)
{
    return vec3_t{static_cast<float>(rgb.r), static_cast<float>(rgb.g), static_cast<float>(rgb.b)} / 255;
}

void DrawDigits(const hud_panel_t& panel, vec2_t at, int value, const digit_pictures_t& pictures,
                const number_style_t& style, vec2_t picture_size)
{
    fixed_string_t<32> text;
    text.appendf(style.zero_padded ? "%0*i" : "%*i", style.digits, value);
    // The padding makes the text at least style.digits long, so the difference can't be negative.
    // With 3 digits, 7 becomes two spaces and a 7, and 1234 becomes 234.
    for (char c : text.view().tail(text.size() - style.digits)) {
        if (c != ' ')
            panel.pic(at, pictures[c == '-' ? DIGIT_MINUS : c - '0'], picture_size, Vec4(style.color, 1));
        // Spaces advance too, and so does a minus whose picture is null; the other digits stay in
        // place.
        at.x += style.size;
    }
}

} // namespace

void hud_panel_t::pic(vec2_t at, cachepic_t* picture, vec2_t size, const vec4_t& tint) const
{
    if (picture)
        Draw_Pic(picture, origin + at, size, Foreground(tint));
}

void hud_panel_t::backdrop(vec2_t at, cachepic_t* picture) const
{
    if (picture)
        Draw_Pic(picture, origin + at, {}, White(sbar_alpha_bg.value));
}

void hud_panel_t::text(vec2_t at, std::string_view text) const
{
    Draw_String(origin + at, text, {.font = FONT_SBAR, .color = Foreground(DRAW_WHITE)});
}

void hud_panel_t::glyph(vec2_t at, char character) const
{
    text(at, {&character, 1});
}

void hud_panel_t::small_digit(vec2_t at, char digit) const
{
    constexpr char SMALL_ZERO = 18;
    // The small digits follow one another in the font, so '7' becomes character 25.
    if (digit != ' ')
        glyph(at, static_cast<char>(digit - '0' + SMALL_ZERO));
}

void hud_panel_t::number(vec2_t at, int value, const digit_pictures_t& pictures, int digits, vec3_t tint) const
{
    // The empty size leaves the pictures as they are, while the step between digits is still the
    // style's default of DIGIT_WIDTH.
    DrawDigits(*this, at, value, pictures, {.digits = digits, .color = tint}, {});
}

void hud_panel_t::scaled_number(vec2_t at, int value, const number_style_t& style) const
{
    DrawDigits(*this, at, value, hud_pics.digits, style, {style.size, style.size});
}

void hud_panel_t::player_colors(vec2_t at, int colors, float width, float shirt_height, float pants_height) const
{
    const vec3_t shirt = ToColor(palette_rgb_shirt_scoreboard[ShirtOf(colors)]),
                 pants = Sbar_PantsColor(PantsOf(colors));
    Draw_Fill(origin + at, {width, shirt_height}, Vec4(shirt, sbar_alpha_fg.value));
    Draw_Fill(origin + at + vec2_t{0, shirt_height}, {width, pants_height}, Vec4(pants, sbar_alpha_fg.value));
}

vec3_t Sbar_PantsColor(int pants)
{
    return ToColor(palette_rgb_pants_scoreboard[pants]);
}

bool Sbar_HasItem(int bit)
{
    // The bit must be from 0 to 31. The shift binds tighter than the &, so this leaves just the
    // one bit.
    return static_cast<uint32_t>(cl.stats[STAT_ITEMS]) >> bit & 1;
}

cachepic_t* Sbar_FirstHeld(std::span<cachepic_t* const> pictures, int first_bit)
{
    for (cachepic_t* picture : pictures) {
        if (Sbar_HasItem(first_bit++))
            return picture;
    }
    return nullptr;
}

cachepic_t* Sbar_LastHeld(std::span<cachepic_t* const> pictures, int first_bit)
{
    cachepic_t* held = nullptr;
    // Goes on after a hit, so a later picture replaces an earlier one: with the first and third
    // held, the third is returned.
    for (cachepic_t* picture : pictures) {
        if (Sbar_HasItem(first_bit++))
            held = picture;
    }
    return held;
}
