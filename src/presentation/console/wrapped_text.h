// What the console and the notify areas share: a line of the history, broken to a width.
#pragma once

#include "render/draw/text.h"

struct text_column_t {
    text_style_t style;
    float x = 0, width = 0;
    float alignment = 0;                // 0 is left, 1 right
    std::string_view continuation = {}; // goes in front of each row but the first

    int count_rows(std::string_view line) const;
    // With its first row at `y`. Only the rows that lie wholly between `top` and `bottom` are drawn. Returns how many
    // it has.
    int draw(std::string_view line, float y, float top, float bottom) const;
};

// One of the font's own 256 characters, in the encoding that is in force.
fixed_string_t<5> Con_FontCharacter(int number);

// The phase of the blinking cursors.
bool Con_CursorBlink();
