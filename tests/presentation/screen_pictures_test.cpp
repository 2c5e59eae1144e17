#include "client/client.h"
#include "client/keys/keys.h"
#include "core/message.h"
#include "core/scope.h"
#include "gl_support/renderer.h"
#include "presentation/screen/center_print.h"
#include "presentation/screen/overlays.h"
#include "presentation/screen/server_pictures.h"
#include "render/backend/mesh.h"
#include "render/draw/draw.h"
#include "render/draw/picture.h"
#include "render/draw/text.h"
#include "support/console.h"

using namespace test;

namespace {

constexpr color_t MARKER{220, 30, 30};

// A virtual screen of 64 by 64, one to a window pixel, and a picture of 16 by 16 for the server to show.
class ServerPictures : public renderer_test_t {
protected:
    ServerPictures()
    {
        write_image("gfx/marker.tga", SolidImage(16, 16, MARKER));
        start();
        Cvar_SetValueQuick(vid_conwidth, 64);
        Cvar_SetValueQuick(vid_conheight, 64);
        R_Mesh_Start();
        if (!cl_static.level_pool)
            cl_static.level_pool = Mem_AllocPool("client (per-level memory)");
    }

    ~ServerPictures() override
    {
        SHOWLMP_clear();
        test::Console("showturtle 0");
    }

    static void Show(std::string_view label, int x, int y, std::string_view picture = "gfx/marker")
    {
        fixed_buffer_t<64> message;
        MSG_WriteString(message, label);
        MSG_WriteString(message, picture);
        MSG_WriteShort(message, x);
        MSG_WriteShort(message, y);
        msg_reader_t in = MSG_BeginReading(message.bytes());
        SHOWLMP_decodeshow(in);
    }

    static void Hide(std::string_view label)
    {
        fixed_buffer_t<64> message;
        MSG_WriteString(message, label);
        msg_reader_t in = MSG_BeginReading(message.bytes());
        SHOWLMP_decodehide(in);
    }

    // The shown pictures, on black.
    image_t draw()
    {
        Draw_Fill({0, 0}, {64, 64}, {0, 0, 0, 1});
        SHOWLMP_drawall();
        Draw_Finish();
        return screen();
    }
};

TEST_F(ServerPictures, ALabelMovesItsPictureAndGoesWithTheLevel)
{
    Show("a", 0, 0);
    Show("a", 40, 40);
    image_t picture = draw();
    EXPECT_TRUE(IsNear(picture.at(48, 48), MARKER));
    EXPECT_TRUE(IsNear(picture.at(8, 8), {0, 0, 0})) << "shown again under its label, it moved";

    Hide("a");
    Show("b", 0, 40);
    picture = draw();
    EXPECT_TRUE(IsNear(picture.at(8, 48), MARKER));
    EXPECT_TRUE(IsNear(picture.at(48, 48), {0, 0, 0}));

    CL_ClearState();
    picture = draw();
    EXPECT_TRUE(IsNear(picture.at(8, 48), {0, 0, 0})) << "a new level shows none of the last one's pictures";
}

// Each picture name that a show uses stays in the picture cache for the run. A server's shows of ever new names fill
// only a share of it: the player's own pictures keep their places, and the names the shows used before still show.
TEST_F(ServerPictures, ShowsOfEverNewNamesLeaveThePictureCacheRoom)
{
    write_image("gfx/late.tga", SolidImage(16, 16, MARKER));
    Show("a", 0, 0);
    for (int i = 0; i < MAX_CACHED_PICS + 100; i++) {
        Show("n" + std::to_string(i), 32, 0, "gfx/none" + std::to_string(i));
        draw();
    }
    Show("late", 0, 40, "gfx/late");
    const image_t picture = draw();
    EXPECT_TRUE(IsNear(picture.at(8, 8), MARKER)) << "a name shown before the flood still shows";
    EXPECT_TRUE(IsNear(picture.at(8, 48), {0, 0, 0})) << "a name beyond the allowance is left out";
    EXPECT_EQ(Draw_CachePic("gfx/own", 0)->name, "gfx/own");
}

// A frame is counted as slow once, however often it is drawn: twice in stereo, and again for a screenshot. The turtle
// stands from the third slow frame in a row on.
TEST_F(ServerPictures, TheTurtleComesOnTheThirdSlowFrameHoweverOftenEachIsDrawn)
{
    write_image("gfx/turtle.tga", SolidImage(16, 16, MARKER));
    if (!Cvar_FindVar("showturtle"))
        SCR_Overlays_Init();
    test::Console("showturtle 1");
    const scoped_value_t slow(cl.real_frametime, 0.5);
    // How many of the two drawings of the frame at that time show it.
    const auto frame = [&](double now) {
        int shown = 0;
        for (int pass = 0; pass < 2; pass++) {
            Draw_Fill({0, 0}, {64, 64}, {0, 0, 0, 1});
            SCR_DrawTurtle(now);
            Draw_Finish();
            shown += IsNear(screen().at(8, 8), MARKER);
        }
        return shown;
    };
    EXPECT_EQ(frame(1), 0);
    EXPECT_EQ(frame(2), 0);
    EXPECT_EQ(frame(3), 2);
    cl.real_frametime = 0.05;
    EXPECT_EQ(frame(4), 0) << "a quick frame starts the count again";
}

// A window as tall as its virtual screen of 64 by 720.
class CenterPrint : public renderer_test_t {
protected:
    CenterPrint()
    {
        start({.width = 64, .height = 720});
        Cvar_SetValueQuick(vid_conwidth, 64);
        Cvar_SetValueQuick(vid_conheight, 720);
        R_Mesh_Start();
        key_dest = key_game;
        cl.intermission = INTERMISSION_NONE;
    }

    ~CenterPrint() override { SCR_ClearCenterPrint(); }

    // The text, on black.
    image_t draw(void (*text)())
    {
        Draw_Fill({0, 0}, {static_cast<float>(vid_conwidth.integer), 720}, {0, 0, 0, 1});
        text();
        Draw_Finish();
        return screen();
    }

    // How many pixels of the two windows are not alike.
    static int Differing(const image_t& a, const image_t& b)
    {
        int count = 0;
        for (int y = 0; y < 720; y++)
            for (int x = 0; x < 64; x++)
                count += !IsNear(a.at(x, y), {b.at(x, y).r, b.at(x, y).g, b.at(x, y).b});
        return count;
    }

    // The first row of the window with a lit pixel.
    int top(void (*text)())
    {
        const image_t picture = draw(text);
        for (int y = 0; y < 720; y++) {
            for (int x = 0; x < 64; x++) {
                if (picture.at(x, y).r + picture.at(x, y).g + picture.at(x, y).b > 200)
                    return y;
            }
        }
        return -1;
    }
};

// 720 x 0.35 is 251.99999999999997, which is cut to 251.
TEST_F(CenterPrint, AShortPrintStartsAtThirtyFivePercentCutToAPixel)
{
    SCR_CenterPrint("W");
    EXPECT_EQ(top(SCR_DrawCenterString), top([] { Draw_String({28, 251}, "W", {.font = FONT_CENTERPRINT}); }));
}

// Five lines or more start near the top, where fewer start at 35 percent.
TEST_F(CenterPrint, ALongPrintStartsNearTheTop)
{
    SCR_CenterPrint("W\nW\nW\nW");
    EXPECT_EQ(top(SCR_DrawCenterString), 251);
    SCR_CenterPrint("W\nW\nW\nW\nW");
    EXPECT_EQ(top(SCR_DrawCenterString), 48);
}

// A print shows for scr_centertime seconds of the game, and not while the console or a menu has the keys.
TEST_F(CenterPrint, APrintShowsForItsTimeInTheGameOnly)
{
    const scoped_value_t state(cl_static.state, ca_connected);
    const scoped_value_t signon(cl_static.signon, SIGNONS);
    SCR_CenterPrint("W");
    SCR_AgeCenterPrint(1.9);
    EXPECT_EQ(top(SCR_DrawCenterString), 251);
    key_dest = key_console;
    EXPECT_EQ(top(SCR_DrawCenterString), -1);
    key_dest = key_game;
    SCR_AgeCenterPrint(0.2);
    EXPECT_EQ(top(SCR_DrawCenterString), -1);
}

// Three words of five characters are 136 pixels wide: on a screen of 64 they are three rows of 40, each centred.
TEST_F(CenterPrint, ALineWiderThanTheScreenIsBrokenBetweenWordsAndStaysOnIt)
{
    SCR_CenterPrint("WWWWW WWWWW WWWWW");
    const image_t wrapped = draw(SCR_DrawCenterString);
    const image_t by_hand = draw([] {
        for (const float y : {251, 259, 267})
            Draw_String({12, y}, "WWWWW", {.font = FONT_CENTERPRINT});
    });
    EXPECT_EQ(Differing(wrapped, by_hand), 0);
}

// Ten characters a second, counted across the lines: 0.7 s in, the second line has three of its six, where the whole
// line would stand. The finale shows its text however short the centre-print time.
TEST_F(CenterPrint, TheFinalePrintsSlowlyWithEachLineWhereItWillEnd)
{
    const scoped_value_t finale(cl.intermission, INTERMISSION_FINALE);
    const scoped_value_t time(cl.time, 100.0);
    if (!Cvar_FindVar("scr_printspeed"))
        SCR_CenterPrint_Init();
    test::Console("scr_centertime 0; scr_printspeed 10");
    SCR_CenterPrint("WWWW\nWWWWWW");
    cl.time += 0.7;
    const image_t slow = draw(SCR_DrawCenterString);
    const image_t by_hand = draw([] {
        Draw_String({16, 251}, "WWWW", {.font = FONT_CENTERPRINT});
        Draw_String({8, 259}, "WWW", {.font = FONT_CENTERPRINT});
    });
    EXPECT_EQ(Differing(slow, by_hand), 0);

    // With UTF-8 the count is of characters, and none is shown in part.
    test::Console("utf8_enable 1");
    SCR_CenterPrint("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\n\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9");
    cl.time += 0.7;
    const image_t accented = draw(SCR_DrawCenterString);
    const image_t accented_by_hand = draw([] {
        Draw_String({16, 251}, "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", {.font = FONT_CENTERPRINT});
        Draw_String({8, 259}, "\xC3\xA9\xC3\xA9\xC3\xA9", {.font = FONT_CENTERPRINT});
    });
    test::Console("utf8_enable 0; scr_centertime 2; scr_printspeed 0");
    EXPECT_EQ(Differing(accented, accented_by_hand), 0);
}

// The rows of a message are kept from one frame to the next: they must follow a new message, a new size of the
// virtual screen and a font loaded anew, and show in every frame what they showed in the first.
TEST_F(CenterPrint, KeptRowsFollowTheMessageTheScreenAndTheFont)
{
    static constexpr const char* WORDS = "WWWWW WWWWW WWWWW";
    const auto by_hand = [] {
        for (const float y : {251, 259, 267})
            Draw_String({12, y}, "WWWWW", {.font = FONT_CENTERPRINT});
    };
    SCR_CenterPrint(WORDS);
    const image_t first = draw(SCR_DrawCenterString);
    EXPECT_EQ(Differing(first, draw(by_hand)), 0);
    EXPECT_EQ(Differing(draw(SCR_DrawCenterString), first), 0) << "a frame drawn from the kept rows";

    SCR_CenterPrint("W");
    EXPECT_EQ(top(SCR_DrawCenterString), 251);
    EXPECT_EQ(Differing(draw(SCR_DrawCenterString), draw([] {
                            Draw_String({28, 251}, "W", {.font = FONT_CENTERPRINT});
                        })),
              0)
        << "a new message";

    // Ten times as wide, the three words fit on one line: 136 of 640 units, centred at 252.
    SCR_CenterPrint(WORDS);
    draw(SCR_DrawCenterString);
    Cvar_SetValueQuick(vid_conwidth, 640);
    const image_t wide = draw(SCR_DrawCenterString);
    const image_t wide_by_hand = draw([] { Draw_String({252, 251}, WORDS, {.font = FONT_CENTERPRINT}); });
    Cvar_SetValueQuick(vid_conwidth, 64);
    EXPECT_EQ(Differing(wide, wide_by_hand), 0) << "a wider screen";

    // Characters of half the width: the three words are 68 units, still too wide, but two of them now make a row of 44.
    draw(SCR_DrawCenterString);
    std::string halves;
    for (int character = 0; character < 256; character++)
        halves += "0.5 ";
    game.write("gfx/conchars.width", halves);
    test::Console("loadfont centerprint");
    const image_t narrow = draw(SCR_DrawCenterString);
    const image_t narrow_by_hand = draw([] {
        Draw_String({10, 251}, "WWWWW WWWWW", {.font = FONT_CENTERPRINT});
        Draw_String({22, 259}, "WWWWW", {.font = FONT_CENTERPRINT});
    });
    game.write("gfx/conchars.width", "");
    test::Console("loadfont centerprint");
    EXPECT_EQ(Differing(narrow, narrow_by_hand), 0) << "a font loaded anew";
}

// With UTF-8, bytes that begin no character are skipped as the console skips them, however long their run: a word in
// another encoding hides none of the line after it.
TEST_F(CenterPrint, BytesThatBeginNoCharacterHideNothingAfterThem)
{
    test::Console("utf8_enable 1");
    // "Hello" in a single-byte Cyrillic encoding, and a word of it beside it on a line of its own.
    SCR_CenterPrint("W\xCF\xF0\xE8\xE2\xE5\xF2\xF1\xF2\xE2W\n\xCF\xF0\xE8\xE2\xE5\xF2\xF1\xF2\xE2 W");
    const image_t printed = draw(SCR_DrawCenterString);
    SCR_CenterPrint("WW\n W");
    const image_t plain = draw(SCR_DrawCenterString);
    test::Console("utf8_enable 0");
    EXPECT_GT(Differing(plain, draw([] {})), 0);
    EXPECT_EQ(Differing(printed, plain), 0);
}

// With UTF-8, slow printing counts a byte that begins no character as a character, as without it: a run of them, a
// word in a single-byte encoding, neither shows the rest of its line at once nor brings the next line forward.
TEST_F(CenterPrint, SlowPrintingKeepsItsPaceAcrossBytesThatBeginNoCharacter)
{
    const scoped_value_t finale(cl.intermission, INTERMISSION_FINALE);
    const scoped_value_t time(cl.time, 100.0);
    if (!Cvar_FindVar("scr_printspeed"))
        SCR_CenterPrint_Init();
    test::Console("utf8_enable 1; scr_centertime 0; scr_printspeed 10");
    const std::string stray = "\xCF\xF0\xE8\xE2\xE5\xF2\xF1\xF2\xE2";
    // 12 characters of 24 units centred at 20; then 18 and 12 more on two rows of a line too wide for the screen.
    SCR_CenterPrint("W" + stray + "WW\nWWWWW " + stray + "\xC3\xA9WW");
    static const struct {
        int characters;
        const char *first, *second, *third;
    } cases[] = {
        {3, "W", "", ""},
        {10, "W", "", ""},
        {11, "WW", "", ""},
        {14, "WWW", "WW", ""},
        {19, "WWW", "WWWWW", ""},
        {27, "WWW", "WWWWW", ""},
        {28, "WWW", "WWWWW", "\xC3\xA9"},
        {30, "WWW", "WWWWW", "\xC3\xA9WW"},
    };
    for (const auto& c : cases) {
        cl.time = 100 + c.characters / 10.0 + 0.05;
        const image_t slow = draw(SCR_DrawCenterString);
        static const auto* expected = &c;
        expected = &c;
        const image_t by_hand = draw([] {
            Draw_String({20, 251}, expected->first, {.font = FONT_CENTERPRINT});
            Draw_String({12, 259}, expected->second, {.font = FONT_CENTERPRINT});
            Draw_String({20, 267}, expected->third, {.font = FONT_CENTERPRINT});
        });
        EXPECT_EQ(Differing(slow, by_hand), 0) << c.characters;
    }
    test::Console("utf8_enable 0; scr_centertime 2; scr_printspeed 0");
}

// Ninety lines from y 48 on run off a screen of 716 units: the row at 712 is cut by its bottom, and still shows.
TEST_F(CenterPrint, RowsRunningOffTheBottomShowWhatIsOnTheScreen)
{
    Cvar_SetValueQuick(vid_conheight, 716);
    std::string lines;
    for (int line = 0; line < 90; line++)
        lines += "W\n";
    SCR_CenterPrint(lines);
    const image_t printed = draw(SCR_DrawCenterString);
    const image_t by_hand = draw([] {
        for (int line = 0; line < 90; line++)
            Draw_String({28, 48 + 8.0f * line}, "W", {.font = FONT_CENTERPRINT});
    });
    Cvar_SetValueQuick(vid_conheight, 720);
    EXPECT_EQ(Differing(printed, by_hand), 0);
}

} // namespace
