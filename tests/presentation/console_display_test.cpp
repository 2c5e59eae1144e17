#include "client/client.h"
#include "client/keys/chat_line.h"
#include "client/keys/console_line.h"
#include "client/keys/keys.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/host_state.h"
#include "core/scope.h"
#include "gl_support/renderer.h"
#include "presentation/console/console.h"
#include "render/backend/mesh.h"
#include "render/cvars/screen.h"
#include "render/draw/draw.h"

using namespace test;

namespace {

constexpr int WIDTH = 320, HEIGHT = 240, ROW = 8;
constexpr color_t BACKDROP{0, 0, 160};

// The console and the notify areas on a screen of 320 by 240 virtual pixels, one to a window pixel, in rows of 8.
class ConsoleDisplay : public renderer_test_t {
protected:
    ConsoleDisplay()
    {
        if (!Cvar_FindVar("con_notify"))
            Con_Display_Init();
        start({.width = WIDTH, .height = HEIGHT});
        Cvar_SetValueQuick(vid_conwidth, WIDTH);
        Cvar_SetValueQuick(vid_conheight, HEIGHT);
        R_Mesh_Start();
        Con_CheckResize(); // a new width would hide the notify lines
        Console("clear");
        cl.time = 0;
        con_open_flags = 0;
        con_scroll_up = 0;
        Key_ResetConsoleLine();
    }

    ~ConsoleDisplay() override
    {
        con_open_flags = 0;
        engineversion.clear();
    }

    template <typename Draw>
    image_t draw(Draw what)
    {
        Con_CheckResize();
        Draw_Fill({0, 0}, {WIDTH, HEIGHT}, Vec4(vec3_t{0, 0, BACKDROP.b / 255.0f}, 1));
        what();
        Draw_Finish();
        return screen();
    }

    // Text is white or yellow; the backdrop, the console's own black and the red version text are not.
    static bool RowHasText(const image_t& picture, int top, int left = 0, int right = WIDTH)
    {
        for (int y = top; y < top + ROW; y++) {
            for (int x = left; x < right; x++) {
                if (picture.at(x, y).g > 120)
                    return true;
            }
        }
        return false;
    }

    // Which of the rows from `top` on, `count` of them, hold text: "x" for one that does, "." for one that does not.
    static std::string Rows(const image_t& picture, int top, int count)
    {
        std::string rows;
        for (int i = 0; i < count; i++)
            rows += RowHasText(picture, top + i * ROW) ? 'x' : '.';
        return rows;
    }
};

TEST_F(ConsoleDisplay, SlidesDownWithTheNewestLinesAboveTheInputLine)
{
    Console("developer 0");
    Con_Print("first\n");
    Con_DevPrint("only for developers\n"); // in the history, but not shown
    Con_Print("second\n");
    con_open_flags = CON_OPEN_USER;
    engineversion = "Grimhollow-Zorva test";
    const image_t picture = draw([] { Con_DrawConsole(120); });

    // Rows 11 to 14 from the top: the two lines, the input line, and the version text, which is red.
    EXPECT_EQ(Rows(picture, 9 * ROW, 6), "..xxx.");
    EXPECT_TRUE(IsNear(picture.at(WIDTH / 2, 40), {0, 0, 0}));
    EXPECT_TRUE(IsNear(picture.at(WIDTH / 2, 180), BACKDROP));
    bool red_version = false;
    for (int y = 14 * ROW; y < 15 * ROW; y++) {
        for (int x = WIDTH / 2; x < WIDTH; x++) {
            const bgra_t p = picture.at(x, y);
            red_version |= p.r > 100 && p.g < 60 && p.b < 60;
        }
    }
    EXPECT_TRUE(red_version);

    // A developer sees his lines.
    Console("developer 1; clear");
    Con_Print("first\n");
    Con_DevPrint("for developers\n");
    Con_Print("second\n");
    EXPECT_EQ(Rows(draw([] { Con_DrawConsole(120); }), 9 * ROW, 6), ".xxxx.");
    Console("developer 0");

    // Closed, it has no input line; scrolled back a row, its newest line is below the bottom, and it stays so.
    con_open_flags = 0;
    con_scroll_up = 1;
    EXPECT_EQ(Rows(draw([] { Con_DrawConsole(120); }), 9 * ROW, 5), "...x.");
    EXPECT_EQ(con_scroll_up, 1);
    // Scrolled back past the oldest line, it shows that at the bottom.
    con_scroll_up = 1000;
    EXPECT_EQ(Rows(draw([] { Con_DrawConsole(120); }), 9 * ROW, 5), "...x.");
    EXPECT_EQ(con_scroll_up, 1);
}

// A line being typed that is wider than the screen slides left, so that the cursor stays in sight near the right: at
// the end of the line, or in the middle of it with the text before it.
TEST_F(ConsoleDisplay, TheInputLineSlidesToKeepTheCursorInSight)
{
    con_open_flags = CON_OPEN_USER;
    con_line = "]" + std::string(60, 'w') + std::string(20, ' ');
    con_cursor = con_line.size();
    const image_t at_end = draw([] { Con_DrawConsole(120); });
    EXPECT_TRUE(RowHasText(at_end, 13 * ROW, 0, WIDTH / 2 - 3 * ROW));
    EXPECT_FALSE(RowHasText(at_end, 13 * ROW, 18 * ROW, WIDTH - 2 * ROW)) << "the cursor at 95% of the width";

    con_line = "]" + std::string(60, 'w') + std::string(60, ' ');
    con_cursor = 61;
    const image_t inside = draw([] { Con_DrawConsole(120); });
    Key_ResetConsoleLine();
    EXPECT_TRUE(RowHasText(inside, 13 * ROW, WIDTH / 2, WIDTH - 3 * ROW));
}

// In the quarter seconds that show it, the cursor stands in place of the character under it, which it hides.
TEST_F(ConsoleDisplay, TheBlinkingCursorTakesThePlaceOfTheCharacterUnderIt)
{
    con_open_flags = CON_OPEN_USER;
    const scoped_value_t shown(host_realtime, 0.25);
    // With UTF-8, bytes that begin no character show nothing: the character under the cursor is the one after them.
    for (const char* utf8_enable : {"0", "1"}) {
        Console(std::string("utf8_enable ") + utf8_enable);
        con_line = *utf8_enable == '1' ? "]\xE9\xE9\xE9\xE9\xE9\xE9\xE9\xE9"
                                         "ab"
                                       : "]ab";
        con_cursor = 1;
        const image_t picture = draw([] { Con_DrawConsole(120); });
        Key_ResetConsoleLine();
        EXPECT_TRUE(RowHasText(picture, 13 * ROW, 2 * ROW, 3 * ROW)) << utf8_enable;
        EXPECT_FALSE(RowHasText(picture, 13 * ROW, 3 * ROW, 6 * ROW)) << utf8_enable;
    }
    Console("utf8_enable 0");
}

// Out of a game there is nothing to see through the console.
TEST_F(ConsoleDisplay, TheConsoleIsSeenThroughOnlyInAGame)
{
    Console("scr_conalpha 0.5");
    con_open_flags = CON_OPEN_USER;
    const image_t out_of_game = draw([] { Con_DrawConsole(120); });
    const scoped_value_t signon(cl_static.signon, SIGNONS);
    const image_t in_game = draw([] { Con_DrawConsole(120); });
    Console("scr_conalpha 1");
    EXPECT_TRUE(IsNear(out_of_game.at(WIDTH / 2, 40), {0, 0, 0}));
    EXPECT_TRUE(IsNear(in_game.at(WIDTH / 2, 40), {0, 0, 80}));
}

TEST_F(ConsoleDisplay, NotifyLinesAreTheNewestFewAndGoAway)
{
    Con_Print("one\ntwo\nthree\n");
    Console("con_notify 2");
    EXPECT_EQ(Rows(draw(Con_DrawNotify), 0, 3), "xx.");

    cl.time = 2.5;
    EXPECT_EQ(Rows(draw(Con_DrawNotify), 0, 3), "xx.");
    cl.time = 3; // con_notifytime to the second
    EXPECT_EQ(Rows(draw(Con_DrawNotify), 0, 3), "xx.");
    cl.time = 3.5; // past con_notifytime
    EXPECT_EQ(Rows(draw(Con_DrawNotify), 0, 3), "...");

    cl.time = 0;
    Con_ToggleConsole_f();
    con_open_flags = 0;
    EXPECT_EQ(Rows(draw(Con_DrawNotify), 0, 3), "...");
    Con_Print("four\n");
    EXPECT_EQ(Rows(draw(Con_DrawNotify), 0, 3), "x..");

    Console("con_notify -1");
    EXPECT_EQ(Rows(draw(Con_DrawNotify), 0, 3), "...");
    EXPECT_EQ(Cvar_VariableString("con_notify"), "0");

    // Nor is a chat area of fewer than no lines: the notify lines stay on the screen.
    Console("con_notify 2; con_chat -3");
    EXPECT_EQ(Rows(draw(Con_DrawNotify), 0, 3), "x..");
    EXPECT_EQ(Cvar_VariableString("con_chat"), "0");
    Console("con_notify 4");

    // Developer lines stay out of it, even for a developer; a new width of the console hides what it showed.
    Console("developer 1");
    Con_Print("five\n");
    Con_DevPrint("for developers\n");
    EXPECT_EQ(Rows(draw(Con_DrawNotify), 0, 4), "xx..");
    con_scroll_up = 5;
    Console("con_textsize 16");
    const image_t wider = draw(Con_DrawNotify);
    Console("con_textsize 8; developer 0");
    EXPECT_EQ(Rows(wider, 0, 4), "....");
    EXPECT_EQ(con_scroll_up, 0) << "and the console goes back to its newest line";

    // The console's text size is kept from 1 to 128.
    for (const auto& [size, kept] : {std::pair{"0", "1"}, {"500", "128"}}) {
        Console(std::string("con_textsize ") + size);
        draw(Con_DrawNotify);
        EXPECT_EQ(Cvar_VariableString("con_textsize"), kept);
    }
    Console("con_textsize 8");
}

TEST_F(ConsoleDisplay, ChatHasItsOwnAreaWhereLongLinesWrapAndLoseTheirTop)
{
    Console("con_chat 2; con_chatpos -3; con_chatwidth 0.5");
    Con_Print("plain\n");
    Con_Print("\1bob:abcdefghijklmnopqrstuvwxyz\n");

    // The area's top is (2 + 3) rows above the bottom; the wrapped line fills it, the newest row at the bottom.
    const image_t picture = draw(Con_DrawNotify);
    EXPECT_EQ(Rows(picture, 0, 2), "x.");
    EXPECT_EQ(Rows(picture, HEIGHT - 6 * ROW, 6), ".xx...");
    EXPECT_FALSE(RowHasText(picture, HEIGHT - 5 * ROW, WIDTH / 2));

    Console("con_chat 1");
    EXPECT_EQ(Rows(draw(Con_DrawNotify), HEIGHT - 6 * ROW, 6), "..x...");
}

// con_chatpos 0 puts the chat area at the top and the notify lines a row below it; a positive place puts it that many
// rows, less one, below the notify lines.
TEST_F(ConsoleDisplay, TheChatAreaGoesWhereConChatposPutsIt)
{
    const struct {
        const char* place;
        const char* rows; // c for the chat line, p for the plain one
    } cases[] = {
        {"0", "c.p.."},
        {"2", "p.c.."},
    };
    Console("con_chat 1; con_notify 1");
    Con_Print("plain\n");
    Con_Print("\1bob:a chat line wider than the plain\n");
    for (const auto& c : cases) {
        Console(std::string("con_chatpos ") + c.place);
        const image_t picture = draw(Con_DrawNotify);
        std::string rows;
        for (int i = 0; i < 5; i++)
            rows += RowHasText(picture, i * ROW, 10 * ROW) ? 'c' : RowHasText(picture, i * ROW) ? 'p' : '.';
        EXPECT_EQ(rows, c.rows) << c.place;
    }
    Console("con_chat 0; con_chatpos 0; con_notify 4");
}

// Of a notify line too long for the rows, its newest rows show: here the short end of it.
TEST_F(ConsoleDisplay, ANotifyLineTooLongShowsItsLastRows)
{
    Console("con_notify 1");
    Con_Print(std::string(WIDTH / ROW, 'w') + " end\n");
    const image_t picture = draw(Con_DrawNotify);
    EXPECT_TRUE(RowHasText(picture, 0, 0, 3 * ROW));
    EXPECT_FALSE(RowHasText(picture, 0, 4 * ROW));
    Console("con_notify 4");
}

// The chat line being typed starts at the left; one wider than the screen shows its end, where the cursor is.
TEST_F(ConsoleDisplay, TheChatLineBeingTypedShowsItsEnd)
{
    const scoped_value_t typing(key_dest, key_message);
    chat_kind = chat_kind_t::everyone;
    chat_text = "hi";
    const image_t short_line = draw(Con_DrawNotify);
    EXPECT_TRUE(RowHasText(short_line, 0, 0, 2 * ROW));
    EXPECT_FALSE(RowHasText(short_line, 0, 7 * ROW)) << "say:hi and the cursor";
    chat_kind = chat_kind_t::team;
    const image_t team_line = draw(Con_DrawNotify);
    EXPECT_TRUE(RowHasText(team_line, 0, 9 * ROW, 11 * ROW));
    EXPECT_FALSE(RowHasText(team_line, 0, 12 * ROW)) << "say_team:hi and the cursor";
    chat_kind = chat_kind_t::everyone;

    chat_text = std::string(60, 'w') + std::string(20, ' ');
    const image_t long_line = draw(Con_DrawNotify);
    chat_text.clear();
    EXPECT_TRUE(RowHasText(long_line, 0, 0, WIDTH / 2));
    EXPECT_FALSE(RowHasText(long_line, 0, WIDTH / 2, WIDTH - ROW));
}

TEST_F(ConsoleDisplay, ALongChatLineKeepsItsColourWhenItsFirstRowsAreCutOff)
{
    // Its last rows alone must not look like the white lines of the server.
    Console("con_notify 2");
    std::string line = "\1bob:";
    for (int i = 0; i < 50; i++)
        line += " wxy";
    Con_Print(line + "\n");
    const image_t picture = draw(Con_DrawNotify);
    int yellow = 0, white = 0;
    for (int y = 0; y < 2 * ROW; y++) {
        for (int x = 0; x < WIDTH; x++) {
            const bgra_t p = picture.at(x, y);
            yellow += p.r > 120 && p.g > 120 && p.b < 60;
            white += p.r > 120 && p.g > 120 && p.b > 120;
        }
    }
    EXPECT_GT(yellow, 100);
    EXPECT_EQ(white, 0);
}

TEST_F(ConsoleDisplay, BytesThatBeginNoCharacterTakeNoRows)
{
    // However long the run, the speaker and the message stay on one row.
    Console("utf8_enable 1; con_notify 4");
    Con_Print("first\n");
    Con_Print("\1bob" + std::string(40, '\xff') + ": hi" + std::string(5, '\xff') + "\n");
    const image_t picture = draw(Con_DrawNotify);
    EXPECT_EQ(Rows(picture, 0, 4), "xx..");
    EXPECT_TRUE(RowHasText(picture, ROW, 5 * ROW, 7 * ROW)); // "hi" after "bob: "
    Console("utf8_enable 0");
}

TEST_F(ConsoleDisplay, LinesAreMeasuredAgainWhenUtf8IsSwitched)
{
    // Four characters of two bytes and 34 letters: one row of 38 characters in UTF-8, else two rows of 42 bytes.
    Con_Print("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9" + std::string(34, 'a') + "\nend\n");
    Console("utf8_enable 0");
    EXPECT_EQ(Rows(draw([] { Con_DrawConsole(120); }), 9 * ROW, 4), ".xxx");
    Console("utf8_enable 1");
    EXPECT_EQ(Rows(draw([] { Con_DrawConsole(120); }), 9 * ROW, 4), "..xx") << "no gap above the newest line";
    Console("utf8_enable 0");
}

} // namespace
