// The sixteen font slots. Each shows a picture of 16 by 16 characters, whose widths come from a file beside it.
#pragma once

#include "core/memory.h"
#include "core/text/file_name.h"

#include <array>

struct cachepic_t;
struct freetype_font_t;

// Rows and columns of characters in a font's picture; character c is in column c % 16 and row c / 16.
inline constexpr int FONT_CHARS_ACROSS = 16;

inline constexpr int MAX_FONT_SIZES = 8;
inline constexpr int MAX_FONT_FALLBACKS = 3;

// How the glyphs of a scalable font are rendered. Distances are in pixels.
struct font_settings_t {
    int antialias = 1, hinting = 3;
    float outline = 0, blur = 0, shadowx = 0, shadowy = 0, shadowz = 0;

    bool operator==(const font_settings_t&) const = default;
};

struct draw_font_t {
    const char* title = "";
    game_path_t texpath;
    cachepic_t* pic = nullptr;         // of texpath or a fallback; null while the renderer is stopped
    std::array<float, 256> width_of{}; // in cells
    float scale = 1;                   // of everything drawn in this font
    float maxcharwidth = 1;            // in cells, with the scale

    std::array<game_path_t, MAX_FONT_FALLBACKS> fallbacks; // up to the first empty one

    // What is asked of a scalable font, and the font once Font_LoadScalable has attached it.
    int req_face = 0;
    std::array<int, MAX_FONT_FALLBACKS> fallback_faces{};
    std::array<float, MAX_FONT_SIZES> req_sizes{0, -1, -1, -1, -1, -1, -1, -1}; // up to the first negative one
    font_settings_t settings;
    freetype_font_t* ft2 = nullptr;

    unsigned revision = 0; // advanced whenever the slot is loaded or stopped, so that measures taken of it go stale
};

enum font_slot_t {
    FONT_DEFAULT,
    FONT_CONSOLE,
    FONT_SBAR,
    FONT_NOTIFY,
    FONT_CHAT,
    FONT_CENTERPRINT,
    FONT_INFOBAR,
    FONT_MENU,
    FONT_USER, // the first of eight
    MAX_FONTS = 16,
};

extern std::array<draw_font_t, MAX_FONTS> draw_fonts;

// Without `override`, a slot that has a path keeps it. Unless r_font_disable_freetype is set, the slot also gets the
// scalable font of its path, when there is one. Loading the console's slot sets con_linewidth to -1.
void Draw_LoadFont(bool override, std::string_view name, draw_font_t& font);

// For the module.
void Draw_InitFonts();
void Draw_StartFonts();
void Draw_StopFonts();
