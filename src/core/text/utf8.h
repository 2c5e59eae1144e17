// Text as UTF-8 or as single bytes, whichever utf8_enable says. Undecodable bytes are skipped.
#pragma once

#include "core/text/color_codes.h"

#include <optional>

struct cvar_t;
extern cvar_t utf8_enable;

// The console font's 256 characters are the private-use code points from here on.
inline constexpr char32_t UTF8_FONT_BASE = 0xE000;

struct utf8_char_t {
    char32_t code;
    size_t start; // after the bytes that were skipped
    size_t length;

    size_t end() const { return start + length; }
};

void UTF8_Init();

// The first character. These two decode whatever utf8_enable says.
std::optional<utf8_char_t> UTF8_GetChar(std::string_view text);
std::optional<utf8_char_t> UTF8_GetCharN(std::string_view text, size_t byte_limit);

size_t UTF8_Strlen(std::string_view text);
size_t UTF8_CharCountInBytes(std::string_view text, size_t bytes);
size_t UTF8_ByteLengthOfChars(std::string_view text, size_t chars);
std::optional<utf8_char_t> UTF8_ByteOffsetOfChar(std::string_view text, size_t index);
size_t UTF8_PrevCharOffset(std::string_view text, size_t position);

struct utf8_position_t {
    size_t index;  // of the character
    size_t offset; // of the byte within it
};
std::optional<utf8_position_t> UTF8_CharIndexOfByte(std::string_view text, size_t position);

// Empty for 0 and for what is no code point.
fixed_string_t<5> UTF8_EncodeChar(char32_t code);

std::u32string UTF8_ToCodePoints(std::string_view text);
std::string UTF8_FromCodePoints(std::u32string_view codes);

visible_length_t UTF8_StringLengthNoColors(std::string_view text);

// Like "%*.*s", with the widths counted in characters.
std::string UTF8_PadString(std::string_view text, bool left_align, size_t min_width, size_t max_width);

// The bytes that the first `chars` characters take as text is drawn: bytes that begin no character take no room and
// are passed over, however long their run, where UTF8_ByteLengthOfChars ends at a run that it cannot decode.
size_t UTF8_ByteLengthOfDrawnChars(std::string_view text, size_t chars);

// As UTF8_Strlen and UTF8_ByteLengthOfChars, but each byte that begins no character counts as a character of its own,
// as it does without UTF-8: text that comes up a character at a time keeps its pace across a run of them, where those
// two pass over a short run and end at one longer than the decoder looks ahead.
size_t UTF8_StrlenWithStrayBytes(std::string_view text);
size_t UTF8_ByteLengthWithStrayBytes(std::string_view text, size_t chars);

// How many of the first `bytes` bytes hold whole characters, so that a cut there splits none.
size_t UTF8_WholeCharsLength(std::string_view text, size_t bytes);

// The bytes at the end of `text` that begin a character without finishing it; 0 without UTF-8.
size_t UTF8_UnfinishedCharLength(std::string_view text);

// Left-aligned in a column `width` characters wide, as the text is seen: colour codes take no room, and the cut
// falls between whole characters and codes.
std::string UTF8_PadVisible(std::string_view text, size_t width);
