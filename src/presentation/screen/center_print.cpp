#include "presentation/screen/center_print.h"

#include "client/client.h"
#include "client/keys/keys.h"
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
    for (std::string_view text = message.view(); !text.empty() && remaining > 0; y += style.size.y) {
        const std::string_view line = text.substr(0, text.find('\n'));
        const std::string_view shown = line.substr(0, remaining);
        Draw_ColoredString({CenteredX(Draw_StringWidth(line, style)), y}, shown, style, &color_index);
        remaining -= shown.size();
        text.remove_prefix(std::min(line.size() + 1, text.size()));
    }
}
