#include "presentation/screen/center_print.h"

#include "client/client.h"
#include "client/keys/keys.h"
#include "core/text/utf8.h"
#include "core/text/word_wrap.h"
#include "presentation/hud/sbar.h"
#include "presentation/screen/layout.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace {

cvar_t scr_centertime{0, "scr_centertime", "2", "how long centerprint messages show"};
cvar_t scr_printspeed{0, "scr_printspeed", "0",
                      "speed of intermission printing (episode end texts), a value of 0 disables the slow printing"};

line_string_t scr_centerstring;
double scr_centertime_start; // cl.time when it was set
double scr_centertime_off;   // seconds left

// How many characters are due.
size_t VisibleLength()
{
    if (key_dest != key_game || cl.intermission == INTERMISSION_SCORES)
        return 0;
    if (cl.intermission == INTERMISSION_NONE)
        return scr_centertime_off > 0 && scr_centertime.value > 0 ? scr_centerstring.size() : 0;
    if (cl.intermission == INTERMISSION_FINALE && sbar_showscores)
        return 0;
    if (scr_printspeed.value > 0 && scr_printspeed.value < 1e6f)
        return SaturateToInt<size_t>((cl.time - scr_centertime_start) * scr_printspeed.value);
    return scr_centerstring.size();
}

// One row of the message as it is drawn, and how many of the message's characters (its newlines not counted) come
// before it, which decides how much of it slow printing shows. Slow printing counts a byte that begins no character
// as a character, so that a run of them neither ends the count nor shows the rest of the line at once.
struct center_row_t {
    vec2_t position;
    std::string_view text; // inside `scr_centerstring`
    size_t characters_before;
};

// What the rows were laid out for. A scalable font measures by the window's pixels as well, so text in one is laid out
// anew each frame.
struct layout_key_t {
    unsigned message_revision = 0;
    int screen_width = 0;
    int screen_height = 0;
    unsigned font_revision = 0;
    bool utf8 = false; // the characters are counted as UTF-8
    bool operator==(const layout_key_t&) const = default;
};

constexpr text_style_t STYLE{.font = FONT_CENTERPRINT};
unsigned message_revision = 1;
std::optional<layout_key_t> laid_out_for;
std::vector<center_row_t> rows; // kept from frame to frame, as measuring a long message costs more than drawing it

// The rows of one line of the message, centred, and the y below them. A line wider than the screen is broken between
// words, each row centred on its own, so that none of it is off the screen.
float LayOutLine(std::string_view line, size_t characters_before, float y)
{
    const float width = Draw_StringWidth(line, STYLE);
    if (width <= ScreenWidth()) {
        rows.push_back({{CenteredX(width), y}, line, characters_before});
        return y + STYLE.size.y;
    }
    const auto measure = [&](std::string_view word, float available) {
        // A negative limit lets the first character through, so that the narrowest screen still makes progress.
        const text_extent_t extent = Draw_StringWidthUntil(word, STYLE, available < 0 ? 1e9f : -available);
        return wrapped_word_t{extent.length, extent.width};
    };
    COM_Wordwrap(line, 0, ScreenWidth(), measure, [&](const wrapped_line_t& row) {
        // A row keeps the spaces at which it was broken; they would push it off the middle.
        const std::string_view text = row.text.substr(0, row.text.find_last_not_of(' ') + 1);
        if (!text.empty()) {
            const auto start = static_cast<size_t>(text.data() - line.data());
            rows.push_back({{CenteredX(Draw_StringWidth(text, STYLE)), y},
                            text,
                            characters_before + UTF8_StrlenWithStrayBytes(line.substr(0, start))});
        }
        y += STYLE.size.y;
        return 1;
    });
    return y;
}

void LayOut()
{
    rows.clear();
    const bool is_long = std::count(scr_centerstring.begin(), scr_centerstring.end(), '\n') >= 4;
    float y = is_long ? 48 : static_cast<float>(std::trunc(vid_conheight.integer * 0.35));
    size_t characters_before = 0;
    for (std::string_view text = scr_centerstring.view(); !text.empty();) {
        const std::string_view line = text.substr(0, text.find('\n'));
        y = LayOutLine(line, characters_before, y);
        characters_before += UTF8_StrlenWithStrayBytes(line);
        text.remove_prefix(std::min(line.size() + 1, text.size()));
    }
}

void UpdateLayout()
{
    const draw_font_t& font = draw_fonts[STYLE.font];
    const layout_key_t key{message_revision, vid_conwidth.integer, vid_conheight.integer, font.revision,
                           utf8_enable.integer != 0};
    if (laid_out_for == key && !font.ft2)
        return;
    LayOut();
    laid_out_for = key;
}

} // namespace

void SCR_CenterPrint_Init()
{
    Cvar_RegisterVariables({&scr_centertime, &scr_printspeed});
}

void SCR_CenterPrint(zstring_t text)
{
    scr_centerstring = text;
    message_revision++;
    scr_centertime_start = cl.time;
    scr_centertime_off = scr_centertime.value;
}

void SCR_ClearCenterPrint()
{
    scr_centertime_off = 0;
}

void SCR_AgeCenterPrint(double seconds)
{
    if (CL_InGame())
        scr_centertime_off -= seconds;
}

void SCR_DrawCenterString()
{
    const size_t shown = VisibleLength();
    if (shown == 0)
        return;

    UpdateLayout();
    // The rows go down the screen, and none below its bottom lights a pixel.
    const float reach = Draw_TextReach(STYLE);
    int color_index = -1;
    for (const center_row_t& row : rows) {
        if (row.characters_before >= shown || row.position.y - reach >= ScreenHeight())
            break;
        const size_t due = shown - row.characters_before;
        // No row has more characters than bytes, so that one due in bytes needs no counting.
        const std::string_view text =
            due >= row.text.size() ? row.text : row.text.substr(0, UTF8_ByteLengthWithStrayBytes(row.text, due));
        Draw_ColoredString(row.position, text, STYLE, &color_index);
    }
}
