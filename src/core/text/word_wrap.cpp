/*
 * Breaks text at spaces and newlines into lines no wider than a limit, leaving widths to `measure`
 * and output to `emit`. One loop moves `cursor` over newlines, spaces and words, adding up the
 * width used since `line_start`, and a line goes out when the next word would not fit. Spaces
 * never cause a break themselves, so they stay at the end of the line before it.
 */
#include "core/text/word_wrap.h"

#include "core/text/string.h"

#include <algorithm>

int COM_Wordwrap(std::string_view text, float continuation_width, float max_width,
                 function_ref_t<wrapped_word_t(std::string_view word, float available)> measure,
                 function_ref_t<int(const wrapped_line_t&)> emit)
{
    text = UpToZero(text);
    const float space_width = measure(" ", -1).width;

    int result = 0;
    size_t cursor = 0, line_start = 0;
    size_t word_end = 0; // found once for each word, however many lines it takes
    float used = 0;
    bool is_continuation = false;
    const auto end_line = [&] {
        result += emit({text.substr(line_start, cursor - line_start), used, is_continuation});
    };

    while (cursor < text.size()) {
        if (text[cursor] == '\n') {
            end_line();
            line_start = ++cursor;
            used = 0;
            is_continuation = false;
        } else if (text[cursor] == ' ') {
            cursor++;
            used += space_width;
        } else {
            if (word_end <= cursor)
                word_end = std::min(text.find_first_of(" \n", cursor), text.size());
            // A word too long for a line comes back in part, and the next rounds measure its rest.
            wrapped_word_t word = measure(text.substr(cursor, word_end - cursor), max_width - continuation_width);
            // Where not even one character fits, one byte is taken regardless, or the loop would
            // never advance. The excess width gives it a line of its own.
            if (word.length == 0)
                word = {1, max_width + 1};
            if (used + word.width > max_width && cursor != line_start) {
                end_line();
                line_start = cursor;
                used = continuation_width;
                is_continuation = true;
            }
            used += word.width;
            cursor += word.length;
        }
    }
    // Runs for empty text too, and after a final newline, giving an empty line.
    end_line();
    return result;
}
