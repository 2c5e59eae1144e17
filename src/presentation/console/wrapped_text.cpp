/*
 * Breaks a history line into rows of a column's width, and counts or draws them. count_rows and
 * draw share Wrap, so a line breaks at the same places in both and a height measured earlier fits
 * what is drawn later.
 */
#include "presentation/console/wrapped_text.h"

#include "core/host_state.h"
#include "core/text/utf8.h"
#include "core/text/word_wrap.h"

namespace {

int Wrap(const text_column_t& column, std::string_view line, function_ref_t<int(const wrapped_line_t&)> emit)
{
    const auto measure = [&](std::string_view word, float available) {
        // A negative limit lets the first character through, so that the narrowest column still makes progress.
        const text_extent_t extent = Draw_StringWidthUntil(word, column.style, available < 0 ? 1e9f : -available);
        return wrapped_word_t{extent.length, extent.width};
    };
    return COM_Wordwrap(line, Draw_StringWidth(column.continuation, column.style), column.width, measure, emit);
}

} // namespace

int text_column_t::count_rows(std::string_view line) const
{
    return Wrap(*this, line, [](const wrapped_line_t&) { return 1; });
}

int text_column_t::draw(std::string_view line, float y, float top, float bottom) const
{
    // y grows by repeated float additions, so a row that exactly meets an edge could otherwise be
    // dropped by rounding.
    constexpr float TOLERANCE = 0.001f;
    // Shared by all rows of the line, so that a colour code in one carries on into the next.
    int color_index = -1;
    return Wrap(*this, line, [&](const wrapped_line_t& row) {
        if (y >= top - TOLERANCE && y + style.size.y <= bottom + TOLERANCE) {
            float left = x + (width - row.width) * alignment;
            // The text starts where the continuation ends.
            if (row.is_continuation)
                left = Draw_String({left, y}, continuation, style);
            Draw_ColoredString({left, y}, row.text, style, &color_index);
        } else {
            // A row out of sight still sets the colour that the rows below it begin in.
            Draw_TextWidth(row.text, style, 1e9f, &color_index);
        }
        y += style.size.y;
        return 1;
    });
}

fixed_string_t<5> Con_FontCharacter(int number)
{
    if (utf8_enable)
        return UTF8_EncodeChar(UTF8_FONT_BASE + number);
    fixed_string_t<5> text;
    text += static_cast<char>(number);
    return text;
}

bool Con_CursorBlink()
{
    // The phase changes four times a second: 1.3 s gives 5, which is odd and on; 1.5 s gives 6,
    // off.
    return SaturateToInt<int64_t>(host_realtime * 4) & 1;
}
