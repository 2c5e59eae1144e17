/*
 * Draws the pull-down console: background, version, scrolled history and the line being typed.
 * Wrapping is costly to repeat, so each history line keeps its height in rows, with -1 for not yet
 * measured. Con_CheckResize forgets those heights when the width in characters or the encoding
 * changes, and should run before Con_DrawConsole so that scrolling and drawing use current ones.
 * The history, its heights and the scroll position are handled under con_mutex.
 */
#include "presentation/console/console.h"

#include "client/client.h"
#include "client/keys/console_line.h"
#include "client/keys/keys.h"
#include "core/console.h"
#include "core/console/history.h"
#include "core/host_state.h"
#include "core/text/utf8.h"
#include "presentation/console/notify.h"
#include "presentation/console/wrapped_text.h"
#include "presentation/screen/layout.h"

#include <algorithm>

cvar_t con_textsize{CVAR_SAVE, "con_textsize", "8", "console text size in virtual 2D pixels"};
cvar_t scr_conalpha{CVAR_SAVE, "scr_conalpha", "1", "opacity of console background"};
cvar_t scr_conbrightness{CVAR_SAVE, "scr_conbrightness", "1",
                         "brightness of console background (0 = black, 1 = image)"};

int con_vislines;

namespace {

constexpr int GLYPH_OVERWRITE_CURSOR = 11, GLYPH_INSERT_CURSOR = 141;

text_style_t ConsoleStyle()
{
    return {.size = {con_textsize.value, con_textsize.value}, .font = FONT_CONSOLE};
}

text_column_t ConsoleColumn()
{
    return {.style = ConsoleStyle(), .width = ScreenWidth()};
}

// In rows; none while the line is hidden.
int Con_LineHeight(con_lineinfo_t& line)
{
    // Returns before the stored height is touched, so that switching developer hides or shows the
    // line without measuring it again.
    if ((line.mask & CON_MASK_DEVELOPER) && !developer)
        return 0;
    if (line.height < 0)
        line.height = ConsoleColumn().count_rows(line.text);
    return line.height;
}

void DrawBackground(float bottom)
{
    // Until the client is fully signed on the background is opaque, whatever scr_conalpha says.
    const float alpha = cl_static.signon == SIGNONS ? scr_conalpha.value : 1, brightness = scr_conbrightness.value;
    // The picture keeps the full screen size and slides down with the console: on a screen 480
    // high with bottom at 200, its top is at -280.
    const vec2_t corner{0, bottom - ScreenHeight()}, size{ScreenWidth(), ScreenHeight()};
    if (cachepic_t* picture = brightness >= 0.01f ? Draw_CachePicDefault("gfx/conback") : nullptr;
        picture && !Draw_IsPicMissing(picture))
        Draw_Pic(picture, corner, size, Vec4(vec3_t::all(brightness), alpha));
    else
        Draw_Fill(corner, size, Black(alpha));
}

void DrawVersion(float bottom)
{
    text_style_t style = ConsoleStyle();
    style.color = DRAW_RED;
    style.ignore_color_codes = true;
    const zstring_t text = engineversion;
    Draw_String({ScreenWidth() - Draw_StringWidth(text, style), bottom - style.size.y}, text, style);
}

// What the heights of the lines were measured with. Under con_mutex.
bool heights_in_utf8;

void ForgetLineHeights()
{
    for (int i = 0; i < con.count; i++)
        con[i].height = -1;
}

// At least one row stays in view.
void BoundScroll()
{
    // Counts from the newest line only until the rows pass the scroll position. With three one-row
    // lines and a scroll of 10, rows ends at 3 and the scroll becomes 2; an empty history gives
    // -1, which the outer max turns into 0.
    int rows = 0;
    for (int i = con.count - 1; i >= 0 && rows <= con_scroll_up; i--)
        rows += Con_LineHeight(con[i]);
    con_scroll_up = std::max(std::min(con_scroll_up, rows - 1), 0);
}

void DrawHistory(float bottom)
{
    lock_guard_t lock(con_mutex);
    BoundScroll();

    const text_column_t column = ConsoleColumn();
    const auto top_of = [&](int rows_above_bottom) {
        return bottom - column.style.size.y * static_cast<float>(rows_above_bottom);
    };
    // Starts below zero by the rows scrolled past. With a scroll of 2 and a newest line of 3 rows,
    // rows becomes 1: the line starts one row above the bottom, and draw() leaves out its last two
    // rows.
    int rows = -con_scroll_up;
    for (int i = con.count - 1; i >= 0 && top_of(rows) > 0; i--) {
        const int height = Con_LineHeight(con[i]);
        rows += height;
        if (height > 0 && rows > 0)
            column.draw(con[i].text, top_of(rows), 0, bottom);
    }
}

// It slides to the left to keep the cursor on the screen.
void Con_DrawInput(float y)
{
    const std::string_view line = con_line;
    // substr clamps a cursor beyond the end, and `after` starts at before.size(), so the second
    // substr cannot throw.
    const std::string_view before = line.substr(0, con_cursor);
    std::string_view after = line.substr(before.size());

    fixed_string_t<MAX_INPUTLINE + 8> text(before);
    if (Con_CursorBlink()) {
        text += Con_FontCharacter(con_insert_mode ? GLYPH_INSERT_CURSOR : GLYPH_OVERWRITE_CURSOR).view();
        // Bytes that begin no character show nothing: the one under the cursor is the character after them.
        after.remove_prefix(UTF8_ByteLengthOfDrawnChars(after, 1));
    }
    text += after;

    const text_style_t style = ConsoleStyle();
    // Only the text before the cursor is measured: at a screen width of 640 the limit is 608, so
    // 700 units of it start the line at -92.
    Draw_String({std::min(ScreenWidth() * 0.95f - Draw_StringWidth(before, style), 0.0f), y}, text.view(), style);
}

} // namespace

void Con_Display_Init()
{
    Cvar_RegisterVariables({&con_textsize, &scr_conalpha, &scr_conbrightness});
    Con_Notify_Init();
}

void Con_CheckResize()
{
    // Has to come before the division by con_textsize below, which must not be zero.
    Cvar_Bound(con_textsize, 1, 128);

    lock_guard_t lock(con_mutex);
    // Without UTF-8 each byte is a character of its own, so the lines' rows change with it.
    const bool utf8 = utf8_enable.integer != 0;
    if (std::exchange(heights_in_utf8, utf8) != utf8)
        ForgetLineHeights();

    // In characters: 640 units at size 8 make 80. The limits keep it at least 1 and at most a
    // quarter of the text buffer.
    const int width =
        Clamp(SaturateToInt(ScreenWidth() / con_textsize.value), 1, static_cast<int>(con.text.size() / 4));
    if (std::exchange(con_linewidth, width) == width)
        return;
    ForgetLineHeights();
    Con_ClearNotify();
    con_scroll_up = 0;
}

void Con_DrawBackground()
{
    DrawBackground(ScreenHeight());
}

void Con_DrawConsole(int height)
{
    if (height <= 0)
        return;
    con_vislines = height;

    const auto bottom = static_cast<float>(height);
    // Two rows are kept at the foot: the typed line takes the upper one and the version the lower
    // one.
    const float input_top = bottom - 2 * con_textsize.value;
    DrawBackground(bottom);
    DrawVersion(bottom);
    DrawHistory(input_top);
    if (con_open_flags)
        Con_DrawInput(input_top);
}
