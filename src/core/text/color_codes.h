// Colour codes in printed and drawn text: ^ and a digit, or ^x and three hexadecimal digits. ^^ is one caret.
#pragma once

#include "core/text/string.h"

#include <array>
#include <cstdint>

inline constexpr char COLOR_TAG = '^';
inline constexpr int COLOR_DEFAULT = 7;

struct color_code_t {
    enum class kind_t { none, caret, indexed, rgb };

    kind_t kind = kind_t::none;
    size_t length = 0;            // bytes of text that the code takes
    int index = 0;                // 0..9, when indexed
    std::array<uint8_t, 3> rgb{}; // 0..15 each
};

// The code with which `text` begins, if any.
color_code_t COM_ParseColorCode(std::string_view text);

struct visible_length_t {
    size_t length;
    bool valid; // false when the text ends in a lone caret, which would combine with what is appended
};

// The bytes at the end of `text` that begin a colour code without finishing it: a caret that no caret before it
// pairs, perhaps with its x and fewer than three hexadecimal digits.
size_t COM_UnfinishedColorCodeLength(std::string_view text);

visible_length_t COM_StringLengthNoColors(std::string_view text);

// With `escape_carets` the result is safe to print again: what is left of carets stays doubled.
std::string COM_StringDecolorize(std::string_view text, bool escape_carets = false);
