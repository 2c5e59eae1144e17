/*
 * Turns a console line into text that a terminal can show and writes it out. Con_PrintToTerminal
 * makes up to two passes, each governed by its own cvar: PlainCharacters swaps font glyphs for
 * ASCII look-alikes, then TranslateColors turns colour codes into ANSI sequences or drops them.
 * The buffers between the passes persist from call to call, so two calls must not overlap.
 * Con_PlainText makes the first pass alone, whatever the cvars say.
 */
#include "core/console/terminal.h"

#include "core/cvar.h"
#include "core/math/vector.h"
#include "core/system.h"
#include "core/text/color_codes.h"
#include "core/text/utf8.h"

#include <algorithm>

namespace {

// The player's own: with them, a server could send its bytes to the terminal raw, escape sequences and all.
cvar_t sys_colortranslation{CVAR_PLAYERS_OWN, "sys_colortranslation", "1",
                            "terminal console color translation (supported values: 0 = strip color codes, 1 = "
                            "translate to ANSI codes, 2 = no translation)"};
cvar_t sys_specialcharactertranslation{CVAR_PLAYERS_OWN, "sys_specialcharactertranslation", "1",
                                       "terminal console conchars to ASCII translation (set to 0 if your conchars.tga "
                                       "is for an 8bit character set or if you want raw output)"};

// In the order of the values that sys_colortranslation documents, 0 to 2.
enum { COLORS_STRIPPED, COLORS_ANSI, COLORS_UNTOUCHED };

constexpr std::string_view ANSI_RESET = "\033[m";
constexpr std::string_view ansi_colors[10] = {ANSI_RESET,   "\033[1;31m", "\033[1;32m", "\033[1;33m", "\033[1;34m",
                                              "\033[1;36m", "\033[1;35m", ANSI_RESET,   "\033[0;1m",  "\033[0;1m"};

int NearestIndexedColor(const std::array<uint8_t, 3>& rgb)
{
    const float red = rgb[0], green = rgb[1], blue = rgb[2];
    const float largest = std::max({red, green, blue}), range = largest - std::min({red, green, blue});
    // Black has range 0 and must leave here before the division by largest. Greyish colours
    // follow: 255, 210, 210 gives 45 / 255, about 0.18.
    if (range == 0 || range / largest < 0.2f)
        return COLOR_DEFAULT;

    // In degrees. Adding 360 keeps reds that lean to blue from going negative: 255, 0, 128 gives
    // -30 + 360 = 330, just under the last bound, so colour 6.
    const float hue = largest == red     ? 60 * (green - blue) / range + (green < blue ? 360 : 0)
                      : largest == green ? 60 * (blue - red) / range + 120
                                         : 60 * (red - green) / range + 240;
    constexpr struct {
        float below;
        int color;
    } sectors[] = {{36, 1}, {80, 3}, {150, 2}, {200, 5}, {270, 4}, {330, 6}};
    for (const auto& sector : sectors) {
        if (hue < sector.below)
            return sector.color;
    }
    // Hues from 330 up are red again, as those below 36 are.
    return 1;
}

template <typename Output>
void TranslateColors(Output& out, std::string_view text, bool ansi)
{
    using kind_t = color_code_t::kind_t;

    // Starting from the reset state, a line without colours gets no sequences at all.
    std::string_view active = ANSI_RESET;
    const auto select = [&](std::string_view sequence) {
        if (ansi && sequence != active)
            out += active = sequence;
    };

    while (!text.empty()) {
        const color_code_t code = COM_ParseColorCode(text);
        if (code.kind == kind_t::indexed) {
            select(ansi_colors[code.index]);
        } else if (code.kind == kind_t::rgb) {
            select(ansi_colors[NearestIndexedColor(code.rgb)]);
        } else {
            // Colour ends with its line and is not resumed on the next.
            if (text.front() == '\n')
                select(ANSI_RESET);
            out += text.front();
        }
        // A length of 0 must still advance by one byte, or the loop would never end.
        text.remove_prefix(std::max<size_t>(code.length, 1));
    }
    select(ANSI_RESET);
}

// With UTF-8 the font's glyphs are its private-use characters; other characters of several bytes are the terminal's
// to show, and only a byte that begins none is taken for a glyph. The controls U+0080 to U+009F are none of the
// terminal's to act on, as U+009B would begin an escape sequence: each shows as the glyph of its byte.
template <typename Output>
void PlainCharacters(Output& plain, std::string_view text)
{
    plain.clear();
    while (!text.empty()) {
        const auto character =
            utf8_enable && static_cast<uint8_t>(text.front()) >= 0x80 ? UTF8_GetCharN(text, text.size()) : std::nullopt;
        if (!character || character->start != 0) {
            plain += Con_PlainCharacter(text.front());
            text.remove_prefix(1);
            continue;
        }
        const bool control = character->code < 0xA0;
        // Unsigned, so a code below the base wraps to a huge number and fails the test for 256 as
        // well.
        const char32_t glyph = control ? character->code : character->code - UTF8_FONT_BASE;
        if (control || glyph < 256)
            plain += Con_PlainCharacter(static_cast<char>(glyph));
        else
            plain += text.substr(0, character->length);
        text.remove_prefix(character->length);
    }
}

} // namespace

void Con_Terminal_Init()
{
    Cvar_RegisterVariables({&sys_colortranslation, &sys_specialcharactertranslation});
}

char Con_PlainCharacter(char glyph)
{
    // Tab, newline and carriage return stand at their own places, 9, 10 and 13, and so survive. In
    // the upper half they do not: 0x8A becomes a space.
    constexpr char low_symbols[] = "\0####.###\t\n# \r..[]0123456789.<=>";
    constexpr char high_symbols[] = "<=>##.#### # >..[]0123456789.<=>";

    const int index = glyph & 0x7F;
    if (index < 32)
        return (glyph & 0x80 ? high_symbols : low_symbols)[index];
    return index == 127 ? '<' : static_cast<char>(index);
}

std::string Con_PlainText(std::string_view text)
{
    std::string plain;
    PlainCharacters(plain, text);
    return plain;
}

void Con_PrintToTerminal(std::string_view line)
{
    static line_string_t plain;
    static fixed_string_t<4 * MAX_INPUTLINE> translated;

    // This pass must come first: after the colours, it would turn each escape byte, 27, into '9'.
    if (sys_specialcharactertranslation)
        PlainCharacters(plain, line);
    else
        plain = line;
    if (sys_colortranslation.integer == COLORS_UNTOUCHED)
        return Sys_PrintToTerminal(plain);

    // TranslateColors only appends, so the previous line has to go.
    translated.clear();
    TranslateColors(translated, plain, sys_colortranslation.integer == COLORS_ANSI);
    Sys_PrintToTerminal(translated);
}
