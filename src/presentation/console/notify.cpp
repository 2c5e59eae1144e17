/*
 * Draws the recent console lines, an optional separate chat area and the chat line being typed.
 * Con_DrawNotify corrects the row counts, takes con_mutex for the whole drawing and works out
 * where each part goes. Both areas are notify_area_t descriptions that go through
 * Con_DrawNotifyRect, which picks history lines by mask and age and draws them wrapped. The areas
 * differ in their filters, their text style and the edge that they fill from.
 */
#include "presentation/console/notify.h"

#include "client/client.h"
#include "client/keys/chat_line.h"
#include "client/keys/keys.h"
#include "core/console.h"
#include "core/console/history.h"
#include "core/game_mode.h"
#include "presentation/console/console.h"
#include "presentation/console/wrapped_text.h"
#include "presentation/screen/layout.h"

#include <algorithm>

namespace {

cvar_t con_notify{CVAR_SAVE, "con_notify", "4", "how many notify lines to show"};
cvar_t con_notifytime{CVAR_SAVE, "con_notifytime", "3", "how long notify lines last, in seconds"};
cvar_t con_notifysize{CVAR_SAVE, "con_notifysize", "8", "notify text size in virtual 2D pixels"};
cvar_t con_notifyalign{CVAR_SAVE, "con_notifyalign", "",
                       "how to align notify lines: 0 = left, 0.5 = center, 1 = right, empty string = game default)"};
cvar_t con_chat{CVAR_SAVE, "con_chat", "0", "how many chat lines to show in a dedicated chat area"};
cvar_t con_chatpos{
    CVAR_SAVE, "con_chatpos", "0",
    "where to put chat (negative: lines from bottom of screen, positive: lines below notify, 0: at top)"};
cvar_t con_chatsize{CVAR_SAVE, "con_chatsize", "8", "chat text size in virtual 2D pixels (if con_chat is enabled)"};
cvar_t con_chattime{CVAR_SAVE, "con_chattime", "30", "how long chat lines last, in seconds"};
cvar_t con_chatwidth{CVAR_SAVE, "con_chatwidth", "1.0", "relative chat window width"};

constexpr int GLYPH_CURSOR_OFF = 10, GLYPH_CURSOR_ON = 11, GLYPH_INDENT = 12;

// A rectangle `rows` text rows high, with the filter for the lines that go in it. A line needs
// every bit of `must` and none of `must_not`, so a `must` of 0 asks for nothing.
struct notify_area_t {
    text_column_t column;
    float y;
    int rows;
    bool at_bottom; // of its rectangle, while it is not full
    int must, must_not;
    float max_age; // 0 for any

    bool shows(const con_lineinfo_t& line) const
    {
        // Because 0 turns the age test off, a con_notifytime or con_chattime of 0 keeps lines up
        // for as long as they are in the history.
        return (line.mask & must) == must && !(line.mask & must_not) &&
               (max_age == 0 || line.time >= cl.time - max_age);
    }
};

// The newest lines that fit; the oldest of them may lose its first rows. Returns the height that they take.
float Con_DrawNotifyRect(const notify_area_t& area)
{
    // Walks back from the newest line until the area is full. With no rows, or no line that
    // matches, `first` stays where nothing matches after it and nothing is drawn.
    int first = con.count, rows = 0;
    for (int i = con.count - 1; i >= 0 && rows < area.rows; i--) {
        if (area.shows(con[i])) {
            rows += area.column.count_rows(con[i].text);
            first = i;
        }
    }

    const float size = area.column.style.size.y, bottom = area.y + size * static_cast<float>(area.rows);
    // An overfull area is lined up by its bottom. With 4 rows of size 8 at y 0 and lines that take
    // 5 rows, y starts at 32 - 40 = -8, and draw() skips the row above the area.
    float y = area.at_bottom || rows > area.rows ? bottom - size * static_cast<float>(rows) : area.y;
    for (int i = first; i < con.count; i++) {
        // Lines that were passed over can lie between the chosen ones, so the filter is applied
        // again.
        if (area.shows(con[i]))
            y += size * static_cast<float>(area.column.draw(con[i].text, y, area.y, bottom));
    }
    return size * static_cast<float>(std::min(rows, area.rows));
}

float DrawNotifyArea(float y)
{
    // Any text in con_notifyalign, even "0", overrides the centering that GAME_VAELIX has by
    // default.
    const bool centered = con_notifyalign.string.empty() && gamemode == GAME_VAELIX;
    // While con_chat is on, chat lines are masked out here because DrawChatArea shows them.
    return Con_DrawNotifyRect({
        .column = {.style = {.size = {con_notifysize.value, con_notifysize.value}, .font = FONT_NOTIFY},
                   .width = ScreenWidth(),
                   .alignment = centered ? 0.5f : con_notifyalign.value},
        .y = y,
        .rows = con_notify.integer,
        .at_bottom = false,
        .must = 0,
        .must_not = CON_MASK_HIDENOTIFY | CON_MASK_INPUT | CON_MASK_DEVELOPER | (con_chat ? CON_MASK_CHAT : 0),
        .max_age = con_notifytime.value,
    });
}

void DrawChatArea(float y)
{
    const auto indent = Con_FontCharacter(GLYPH_INDENT);
    // The column holds only a view of this text, so it has to outlive the call below.
    fixed_string_t<16> continuation;
    continuation.appendf("^3%s%s%s ", indent.c_str(), indent.c_str(), indent.c_str());
    Con_DrawNotifyRect({
        .column = {.style = {.size = {con_chatsize.value, con_chatsize.value}, .font = FONT_CHAT},
                   .width = ScreenWidth() * con_chatwidth.value,
                   .continuation = continuation.view()},
        .y = y,
        .rows = con_chat.integer,
        .at_bottom = true,
        .must = CON_MASK_CHAT,
        .must_not = CON_MASK_INPUT,
        .max_age = con_chattime.value,
    });
}

void DrawChatLine(float y, float size)
{
    if (key_dest != key_message)
        return;

    fixed_string_t<MAX_INPUTLINE + 16> text;
    text += chat_kind == chat_kind_t::everyone ? "say:" : chat_kind == chat_kind_t::team ? "say_team:" : "]";
    text += chat_text.view();
    text += Con_FontCharacter(Con_CursorBlink() ? GLYPH_CURSOR_ON : GLYPH_CURSOR_OFF).view();

    const text_style_t style{.size = {size, size}, .font = FONT_CHAT};
    // Text wider than the screen moves left so that its end and the cursor stay in sight: 700
    // units on a screen of 640 start at -60.
    Draw_String({std::min(ScreenWidth() - Draw_StringWidth(text.view(), style), 0.0f), y}, text.view(), style);
}

} // namespace

void Con_Notify_Init()
{
    Cvar_RegisterVariables({&con_notify, &con_notifytime, &con_notifysize, &con_notifyalign, &con_chat, &con_chatpos,
                            &con_chatsize, &con_chattime, &con_chatwidth});
}

void Con_DrawNotify()
{
    if (con_notify.integer < 0)
        Cvar_Correct(con_notify, "0");
    if (con_chat.integer < 0)
        Cvar_Correct(con_chat, "0");

    lock_guard_t lock(con_mutex);
    // Comes before the areas are drawn, because their filters compare the line times with cl.time.
    ConBuffer_FixTimes(con);

    const float top = gamemode == GAME_BRACKMIRE ? 8 : 0;
    // Without a chat area the typed line follows the notify lines directly, at the height that
    // they really took.
    if (!con_chat)
        return DrawChatLine(top + DrawNotifyArea(top), con_notifysize.value);

    const auto place = static_cast<float>(con_chatpos.integer);
    const float chat_height = con_chatsize.value * static_cast<float>(con_chat.integer);
    // With con_notify 4 and both sizes 8, a con_chatpos of 1 puts the chat 32 below top, right
    // under the notify area. With 5 chat rows on a screen 480 high, -1 gives 480 - 40 - 8 = 432,
    // which leaves one row below for the typed line.
    const float chat_top = place == 0 ? top
                           : place > 0
                               ? top + (place - 1 + static_cast<float>(con_notify.integer)) * con_notifysize.value
                               : ScreenHeight() - chat_height + place * con_chatsize.value;
    // With the chat at the top, the notify lines start below it and below the row of the typed
    // line.
    DrawNotifyArea(place == 0 ? top + chat_height + con_chatsize.value : top);
    DrawChatArea(chat_top);
    DrawChatLine(chat_top + chat_height, con_chatsize.value);
}
