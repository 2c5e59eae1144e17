/*
 * Recognises colour codes at the front of a text and, with that one parser, measures text as it
 * will show and strips its colours; a separate search from the back finds a code cut off at the
 * end. The walks step over a whole code at a time, or over one byte where none starts, so the
 * second caret of a pair is not mistaken for the start of a code.
 */
#include "core/text/color_codes.h"

#include <algorithm>

using kind_t = color_code_t::kind_t;

color_code_t COM_ParseColorCode(std::string_view text)
{
    if (CharAt(text, 0) != COLOR_TAG)
        return {};

    const char second = CharAt(text, 1);
    if (second == COLOR_TAG)
        return {kind_t::caret, 2};
    if (IsDigit(second))
        return {kind_t::indexed, 2, second - '0'};
    if (second != 'x')
        return {};

    color_code_t code{kind_t::rgb, 5};
    for (size_t i = 0; i < code.rgb.size(); i++) {
        // CharAt gives zero past the end, which is no hexadecimal digit, so a code cut short is
        // refused here too. ^xf80 gives 15, 8 and 0.
        const int digit = HexDigitValue(CharAt(text, 2 + i));
        if (digit < 0)
            return {};
        code.rgb[i] = static_cast<uint8_t>(digit);
    }
    return code;
}

size_t COM_UnfinishedColorCodeLength(std::string_view text)
{
    constexpr size_t LONGEST_UNFINISHED = 4; // ^x and two digits
    for (size_t length = 1; length <= std::min(text.size(), LONGEST_UNFINISHED); length++) {
        const std::string_view tail = text.substr(text.size() - length);
        if (tail.front() != COLOR_TAG)
            continue;
        const bool unfinished =
            tail.size() == 1 ||
            (tail[1] == 'x' && std::all_of(tail.begin() + 2, tail.end(), [](char c) { return HexDigitValue(c) >= 0; }));
        // Carets pair from the first of a run.
        const std::string_view before = text.substr(0, text.size() - length);
        // When only carets come before, npos + 1 wraps to 0 and all of them count. In a^^^ two
        // precede the last, which is thus unpaired, and the result is 1; in a^^ one does, and the
        // result is 0.
        const size_t carets_before = before.size() - std::min(before.find_last_not_of(COLOR_TAG) + 1, before.size());
        return unfinished && carets_before % 2 == 0 ? length : 0;
    }
    return 0;
}

visible_length_t COM_StringLengthNoColors(std::string_view text)
{
    visible_length_t result{0, true};
    while (!text.empty()) {
        const color_code_t code = COM_ParseColorCode(text);
        result.length += code.kind == kind_t::none || code.kind == kind_t::caret;
        // Set anew at each step, so the last step decides.
        result.valid = text != "^";
        text.remove_prefix(code.kind == kind_t::none ? 1 : code.length);
    }
    return result;
}

// Escaped, ^^1 stays ^^1 and ^xg becomes ^^xg; unescaped, ^^1 becomes ^1, which a second parse
// would take for a colour.
std::string COM_StringDecolorize(std::string_view text, bool escape_carets)
{
    std::string plain;
    while (!text.empty()) {
        const color_code_t code = COM_ParseColorCode(text);
        // A caret that starts no code needs escaping only where what follows could complete one.
        if (code.kind == kind_t::caret || text == "^" || (code.kind == kind_t::none && text.starts_with("^x")))
            plain.append(escape_carets ? 2 : 1, COLOR_TAG);
        else if (code.kind == kind_t::none)
            plain += text.front();
        text.remove_prefix(code.kind == kind_t::none ? 1 : code.length);
    }
    return plain;
}
