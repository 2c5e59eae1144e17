// Measuring, cutting, searching and changing strings.
#include "core/text/utf8.h"
#include "vm/builtins/builtin.h"
#include "vm/builtins/shared.h"

#include <algorithm>
#include <strings.h>

namespace {

constexpr size_t MAX_RESULT = MAX_INPUTLINE - 1;

// Goes through the text once from the left and never looks again at what it has put in: replacing
// "aa" by "b" turns "aaa" into "ba", and a replacement that contains the search text cannot make
// it loop. `same` decides when two bytes are equal.
template <typename Same>
void ReturnReplaced(Same same)
{
    const std::string_view search = VM_ArgString(0), replacement = VM_ArgString(1);
    std::string_view rest = VM_ArgString(2);
    line_string_t result;
    while (!rest.empty()) {
        // An empty search text must never count as found: it would take nothing off `rest`, and
        // the loop would not end. With one, the text is copied unchanged.
        const bool found =
            !search.empty() && rest.size() >= search.size() && VM_MatchedLength(rest, search, same) == search.size();
        result += found ? replacement : rest.substr(0, 1);
        rest.remove_prefix(found ? search.size() : 1);
    }
    VM_ReturnString(result);
}

// Of the optional third argument; a negative one compares everything. Each byte that may be compared counts as a
// statement.
size_t ChargedComparedLength(std::string_view a, std::string_view b)
{
    const size_t length = VM_ArgCount() == 3 && VM_ArgInt(2) >= 0 ? VM_ArgInt(2) : SIZE_MAX;
    VM_ChargeStatements(std::min({length, a.size(), b.size()}));
    return length;
}

// The font has four rows of digits, and has its letters and signs again in another colour, with the high bit set.
constexpr uint8_t DIGIT_ROWS[] = {48, 176, 18, 146};
constexpr int DIGITS = 10;
constexpr uint8_t HIGH_BIT = 0x80;
constexpr uint8_t FIRST_COLORED_SIGN = 16;

enum { CASE_LOWER = 1, CASE_UPPER = 2 };
enum { COLOR_PLAIN = 1, COLOR_HIGH = 2, COLOR_EVEN_HIGH = 5, COLOR_ODD_HIGH = 6 };

struct glyph_modes_t {
    int letter_case, color;
    int digit_row; // from 1
};

// Digits follow digit_row alone, letters follow case and color, other signs only color. With
// digit_row 3, '5' (48 + 5) becomes 18 + 5 = 23; a row outside 1 to 4 leaves digits as they are.
uint8_t ConvertGlyph(uint8_t glyph, size_t position, const glyph_modes_t& modes)
{
    // Digits must be caught first: the rows at 18 and 146 would otherwise pass for coloured signs
    // below.
    for (const uint8_t row : DIGIT_ROWS) {
        if (glyph >= row && glyph < row + DIGITS)
            return IsValidIndex(int64_t{modes.digit_row} - 1, DIGIT_ROWS)
                       ? DIGIT_ROWS[modes.digit_row - 1] + (glyph - row)
                       : glyph;
    }

    auto plain = static_cast<char>(glyph & ~HIGH_BIT);
    if (plain < FIRST_COLORED_SIGN)
        return glyph;
    const bool is_letter = ToLower(plain) != ToUpper(plain);
    // A color that is neither plain nor high keeps the glyph's own bit; for signs this includes
    // the alternating modes.
    bool high = modes.color == COLOR_HIGH || (modes.color != COLOR_PLAIN && (glyph & HIGH_BIT));
    // Letters alternate by their byte position in the whole text, with signs and digits counted:
    // at position 3 COLOR_ODD_HIGH sets the bit and COLOR_EVEN_HIGH clears it.
    if (is_letter && (modes.color == COLOR_EVEN_HIGH || modes.color == COLOR_ODD_HIGH))
        high = (position % 2 == 1) == (modes.color == COLOR_ODD_HIGH);
    plain = modes.letter_case == CASE_LOWER ? ToLower(plain) : modes.letter_case == CASE_UPPER ? ToUpper(plain) : plain;
    return plain | (high ? HIGH_BIT : 0);
}

// The default argument is evaluated at the call, so the argument check gets the name of the
// calling builtin, not of this helper.
void ReturnDecolorized(const char* builtin = __builtin_FUNCTION())
{
    VM_ExpectArgs(1, builtin);
    VM_ReturnString(COM_StringDecolorize(VM_ArgWalkedString(0), true));
}

} // namespace

void VM_strlen()
{
    VM_ExpectArgs(1);
    VM_ReturnFloat(UTF8_Strlen(VM_ArgWalkedString(0)));
}

void VM_strlennocol()
{
    VM_ExpectArgs(1);
    VM_ReturnFloat(UTF8_StringLengthNoColors(VM_ArgWalkedString(0)).length);
}

void VM_strdecolorize()
{
    ReturnDecolorized();
}

void VM_uncolorstring()
{
    ReturnDecolorized();
}

void VM_strtolower()
{
    VM_ExpectArgs(1);
    VM_ReturnString(COM_ToLowerString(VM_ArgWalkedString(0)));
}

void VM_strtoupper()
{
    VM_ExpectArgs(1);
    VM_ReturnString(COM_ToUpperString(VM_ArgWalkedString(0)));
}

void VM_strconv()
{
    VM_ExpectArgs(3, 8);
    const glyph_modes_t modes{VM_ArgInt(0), VM_ArgInt(1), VM_ArgInt(2)};
    auto text = VM_VarString(3);
    for (size_t i = 0; i < text.size(); i++)
        text[i] = static_cast<char>(ConvertGlyph(text[i], i, modes));
    VM_ReturnString(text);
}

void VM_strcat()
{
    VM_ExpectArgs(1, 8);
    VM_ReturnString(VM_VarString(0));
}

// A positive width pads on the right, a negative one on the left.
void VM_strpad()
{
    VM_ExpectArgs(1, 8);
    constexpr int widest = 2 * MAX_INPUTLINE; // beyond this, what is kept of the result no longer changes
    line_string_t padded;
    // printf pads on the left for a positive width, hence the changed sign. Clamping has to come
    // before the negation, which would overflow for the lowest int.
    padded.appendf("%*s", -std::clamp(VM_ArgInt(0), -widest, widest), VM_VarString(1).c_str());
    VM_ReturnString(padded);
}

// In characters. A negative start counts from the end, and a length of -1 reaches it.
void VM_substring()
{
    VM_ExpectArgs(3);
    const zstring_t text = VM_ArgWalkedString(0);
    int64_t start = VM_ArgInt(1), length = VM_ArgInt(2);
    // The characters are counted only when something is measured from the end. For "hello" with
    // start -3 and length -1, start becomes 5 - 3 = 2 and length -1 + 5 - 2 + 1 = 3, which gives
    // "llo".
    if (start < 0 || length < 0) {
        const auto characters = static_cast<int64_t>(UTF8_Strlen(text));
        if (start < 0)
            start = std::max<int64_t>(start + characters, 0);
        if (length < 0)
            length += characters - start + 1;
    }
    const auto first = UTF8_ByteOffsetOfChar(text, start);
    const std::string_view rest = first ? text.tail(first->start) : "";
    VM_ReturnString(length < 0 ? rest : rest.substr(0, UTF8_ByteLengthOfChars(rest, length)));
}

void VM_strreplace()
{
    VM_ExpectArgs(3);
    ReturnReplaced(VM_SameByte);
}

void VM_strreplace_nocase()
{
    VM_ExpectArgs(3);
    ReturnReplaced([](char a, char b) { return ToLower(a) == ToLower(b); });
}

void VM_strstrofs()
{
    VM_ExpectArgs(2, 3);
    const zstring_t haystack = VM_ArgWalkedString(0), needle = VM_ArgString(1);
    const int first = VM_ArgCount() == 3 ? VM_ArgInt(2) : 0;
    size_t found = std::string_view::npos;
    // The search runs over bytes, so the start is converted from characters first. SIZE_MAX makes
    // a negative start find nothing. The first test must precede the subtraction, which would wrap
    // around for a position beyond the end.
    for (size_t at = first < 0 ? SIZE_MAX : UTF8_ByteLengthOfChars(haystack, first);
         at <= haystack.size() && haystack.size() - at >= needle.size(); at++) {
        if (VM_MatchedLength(haystack.tail(at), needle, VM_SameByte) == needle.size()) {
            found = at;
            break;
        }
    }
    // The cast keeps both branches signed; next to a size_t, -1 would turn into a huge number.
    VM_ReturnFloat(found != std::string_view::npos ? static_cast<int64_t>(UTF8_CharCountInBytes(haystack, found)) : -1);
}

void VM_strncmp()
{
    VM_ExpectArgs(2, 3);
    const zstring_t a = VM_ArgString(0), b = VM_ArgString(1);
    VM_ReturnFloat(std::strncmp(a.c_str(), b.c_str(), ChargedComparedLength(a, b)));
}

void VM_strncasecmp()
{
    VM_ExpectArgs(2, 3);
    const zstring_t a = VM_ArgString(0), b = VM_ArgString(1);
    VM_ReturnFloat(strncasecmp(a.c_str(), b.c_str(), ChargedComparedLength(a, b)));
}

void VM_strzone()
{
    VM_ExpectArgs(1);
    VM_Return(PRVM_NewZoneString(VM_ArgString(0).substr(0, MAX_RESULT)));
}

void VM_strunzone()
{
    VM_ExpectArgs(1);
    PRVM_FreeString(VM_Arg<prvm_string_t>(0));
}
