#include "presentation/screen/center_print.h"

#include "client/client.h"
#include "client/keys/keys.h"
#include "core/text/word_wrap.h"
#include "presentation/hud/sbar.h"
#include "presentation/screen/layout.h"

#include <algorithm>

namespace {

cvar_t scr_centertime{0, "scr_centertime", "2", "how long centerprint messages show"};
cvar_t scr_printspeed{0, "scr_printspeed", "0",
                      "speed of intermission printing (episode end texts), a value of 0 disables the slow printing"};

line_string_t message;
double start_time;
double time_left;

// How many characters are due.
size_t VisibleLength()
{
    if (key_dest != key_game || cl.intermission == INTERMISSION_SCORES)
        return 0;
    if (cl.intermission == INTERMISSION_NONE)
        return time_left > 0 && scr_centertime.value > 0 ? message.size() : 0;
    if (cl.intermission == INTERMISSION_FINALE && sbar_showscores)
        return 0;
    if (scr_printspeed.value > 0 && scr_printspeed.value < 1e6f)
        return SaturateToInt<size_t>((cl.time - start_time) * scr_printspeed.value);
    return message.size();
}

// Draws the first `shown` bytes of one line of the message, centred, and returns the y below it. A line wider than
// the screen is broken between words, each row centred on its own, so that none of it is off the screen.
float DrawLine(std::string_view line, size_t shown, float y, const text_style_t& style, int& color_index)
{
    const float width = Draw_StringWidth(line, style);
    if (width <= ScreenWidth()) {
        Draw_ColoredString({CenteredX(width), y}, line.substr(0, shown), style, &color_index);
        return y + style.size.y;
    }
    const auto measure = [&](std::string_view word, float available) {
        // A negative limit lets the first character through, so that the narrowest screen still makes progress.
        const text_extent_t extent = Draw_StringWidthUntil(word, style, available < 0 ? 1e9f : -available);
        return wrapped_word_t{extent.length, extent.width};
    };
    COM_Wordwrap(line, 0, ScreenWidth(), measure, [&](const wrapped_line_t& row) {
        // A row keeps the spaces at which it was broken; they would push it off the middle.
        const std::string_view text = row.text.substr(0, row.text.find_last_not_of(' ') + 1);
        const size_t start = text.empty() ? line.size() : static_cast<size_t>(text.data() - line.data());
        if (start < shown)
            Draw_ColoredString({CenteredX(Draw_StringWidth(text, style)), y}, text.substr(0, shown - start), style,
                               &color_index);
        y += style.size.y;
        return 1;
    });
    return y;
}

} // namespace

void SCR_CenterPrint_Init()
{
    Cvar_RegisterVariables({&scr_centertime, &scr_printspeed});
}

void SCR_CenterPrint(zstring_t text)
{
    message = text;
    start_time = cl.time;
    time_left = scr_centertime.value;
}

void SCR_ClearCenterPrint()
{
    time_left = 0;
}

void SCR_AgeCenterPrint(double seconds)
{
    if (CL_InGame())
        time_left -= seconds;
}

void SCR_DrawCenterString()
{
    size_t remaining = VisibleLength();
    if (remaining == 0)
        return;

    constexpr text_style_t style{.font = FONT_CENTERPRINT};
    const bool is_long = std::count(message.begin(), message.end(), '\n') >= 4;
    float y = is_long ? 48 : static_cast<float>(std::trunc(vid_conheight.integer * 0.35));
    int color_index = -1;
    for (std::string_view text = message.view(); !text.empty() && remaining > 0;) {
        const std::string_view line = text.substr(0, text.find('\n'));
        y = DrawLine(line, std::min(remaining, line.size()), y, style, color_index);
        remaining -= std::min(remaining, line.size());
        text.remove_prefix(std::min(line.size() + 1, text.size()));
    }
}
