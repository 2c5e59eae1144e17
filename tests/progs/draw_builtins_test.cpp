#include "client/keys/bindings.h"
#include "client/keys/keys.h"
#include "core/cmd.h"
#include "core/console.h"
#include "gl_support/renderer.h"
#include "menu_fixture.h"
#include "platform/input.h"
#include "progs/menu/router.h"
#include "render/backend/mesh.h"
#include "render/cvars/screen.h"
#include "render/draw/draw.h"
#include "support/paths.h"
#include "vm/prog.h"

using namespace testing;

namespace {

// Menu programs that draw, on real OpenGL at 640 by 480, one unit to a pixel, over black.
class DrawBuiltins : public test::renderer_test_t {
protected:
    DrawBuiltins()
    {
        // The screen code owns the size of the 2D screen, which programs read as cvars.
        [[maybe_unused]] static const bool registered =
            (PRVM_Init(), Menu_Init_Commands(), Cvar_RegisterVariables({&vid_conwidth, &vid_conheight}), true);
        start({.width = 640, .height = 480});
        Cvar_SetValueQuick(vid_conwidth, 640);
        Cvar_SetValueQuick(vid_conheight, 480);
        R_Mesh_Start();
    }
    ~DrawBuiltins() override { test::ShutDownMenu(); }

    // Runs a program whose m_draw has these statements; returns what the frame printed.
    std::string draw(const std::string& statements, const std::string& declarations = "")
    {
        game.write_bytes("menu.dat", test::CompileMenuProgram(declarations + R"(
            fn m_init() {} fn m_keydown(k: float, c: float) {} fn m_toggle(mode: float) {} fn m_shutdown() {}
            fn m_draw() {)" + statements + "}"));
        return test::Printed([] {
            test::HostErrorOf([] { Menu_SetRouting(false); });
            Draw_Fill({0, 0}, {640, 480}, {0, 0, 0, 1});
            test::HostErrorOf([] { Menu_Draw(); });
        });
    }

    bool lit(int x, int y) const { return pixel(x, y).g > 128; }
};

} // namespace

TEST_F(DrawBuiltins, RefuseBadFlagsScalesAndCharacters)
{
    const std::string printed = draw(R"(
        var r = ftos(drawstring([0, 0, 0], "text", [8, 8, 0], [1, 1, 1], 1, 5));
        r = strcat(r, " ", ftos(drawstring([0, 0, 0], "text", [0, 0, 0], [1, 1, 1], 1, 0)));
        r = strcat(r, " ", ftos(drawcolorcodedstring([0, 0, 0], "text", [8, 0, 0], 1, 0)));
        r = strcat(r, " ", ftos(drawcharacter([0, 0, 0], 256, [8, 8, 0], [1, 1, 1], 1, 0)));
        r = strcat(r, " ", ftos(drawpic([0, 0, 0], "gfx/none", [8, 8, 0], [1, 1, 1], 1, -1)));
        r = strcat(r, " ", ftos(drawfill([0, 0, 0], [8, 8, 0], [1, 1, 1], 1, 7)));
        print("results ", r, "\n");
    )");
    EXPECT_THAT(printed, HasSubstr("results -2 -3 -3 -1 -2 -2\n"));
    for (const char* warning :
         {"VM_drawstring: menu: wrong DRAWFLAG 5 !", "VM_drawstring: scale x and y is null !",
          "VM_drawcolorcodedstring: scale y is null !", "VM_drawcharacter: menu passed null character !"})
        EXPECT_THAT(printed, HasSubstr(warning));
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++)
            ASSERT_FALSE(lit(x, y)) << x << " " << y;
}

TEST_F(DrawBuiltins, DiscardDepthAndSayWhy)
{
    const std::string printed = draw(R"(
        drawfill([10, 20, 5], [30, 10, 0], [0, 1, 0], 1, DRAW_NORMAL);
        drawfill([100, 20, 5], [30, 10, 1], [0, 1, 0], 1, DRAW_NORMAL);
        drawcharacter([200, 20, 0], 65, [8, 8, 2], [1, 1, 1], 1, DRAW_NORMAL);
    )");
    // Each builtin keeps the wording its programs' authors know, the double blank included.
    EXPECT_THAT(printed, HasSubstr("VM_drawfill: z value  from pos discarded"));
    EXPECT_THAT(printed, HasSubstr("VM_drawcharacter: z value from scale discarded"));
    EXPECT_THAT(printed, HasSubstr("VM_drawfill: z values from pos and size discarded"));
    EXPECT_TRUE(lit(10, 20));
    EXPECT_TRUE(lit(39, 29));
    EXPECT_FALSE(lit(40, 20));
    EXPECT_TRUE(lit(100, 20));
}

TEST_F(DrawBuiltins, KeepTheClipAreaOnTheScreen)
{
    draw(R"(
        drawsetcliparea(-10, 100, 100, 20);
        drawfill([0, 0, 0], [640, 480, 0], [0, 1, 0], 1, DRAW_NORMAL);
        drawsetcliparea(600, 200, 100, 20);
        drawfill([0, 0, 0], [640, 480, 0], [0, 1, 0], 1, DRAW_NORMAL);
        drawresetcliparea();
    )");
    const struct {
        int x, y;
        bool lit;
    } cases[] = {{0, 100, true},  {89, 119, true},  {90, 100, false}, {0, 99, false},
                 {0, 120, false}, {600, 200, true}, {639, 219, true}, {599, 200, false}};
    for (const auto& c : cases)
        EXPECT_EQ(lit(c.x, c.y), c.lit) << c.x << " " << c.y;
}

TEST_F(DrawBuiltins, MeasureTextAtTheFontsSize)
{
    const std::string printed = draw(R"(
        print(ftos(textwidth("menu", 0, [8, 8, 0])), " ", ftos(textwidth("^1menu", 1, [8, 8, 0])), " ");
        print(ftos(textwidth("menu", 0) * 4), " ", ftos(textwidth("menu", 0, [4, 4, 0])), "\n");
    )");
    EXPECT_THAT(printed, HasSubstr("32 32 16 16\n"));
}

// Each character of a text is measured, and drawn though it lies off the screen: a loop over a program's constant of a
// megabyte took milliseconds a call, and went on for hours within the limit of jumps. A screen's lines are not stopped.
TEST_F(DrawBuiltins, TextCountsItsCharactersAgainstTheLimitOfStatements)
{
    const std::string megabyte = "var s = \"" + std::string(1 << 20, 'a') + "\";";
    for (const char* call : {"drawstring([0, 0, 0], s, [8, 8, 0], [1, 1, 1], 1, 0)",
                             "drawcolorcodedstring([0, 0, 0], s, [8, 8, 0], 1, 0)", "textwidth(s, 0)"}) {
        EXPECT_THAT(draw(megabyte + "for var i = 0; i < 100; i++ { " + call + "; } print(\"done\\n\");"),
                    HasSubstr("runaway loop counter hit limit of 500000000 statements"))
            << call;
        EXPECT_THAT(draw("var s = \"" + std::string(80, 'a') + "\"; for var i = 0; i < 1000; i++ { " + call +
                         "; } print(\"done\\n\");"),
                    HasSubstr("done\n"))
            << call;
    }
}

TEST_F(DrawBuiltins, ReadTheBindMaps)
{
    const std::string printed = draw(R"(
        print(ftos(setbindmap([1, 0, 1])), " ", ftos(setbindmap([1, 0, 0])), " ");
        var maps = getbindmap(); print(ftos(maps.x), ftos(maps.y), " ");
        print(ftos(setkeybind(32, "quit")), " ", keynumtostring(32), " ", ftos(keystringtonum("SPACE")), "\n");
        setbindmap([0, 0, 0]);
    )");
    EXPECT_THAT(printed, HasSubstr("0 1 10 1 SPACE 32\n"));
    EXPECT_EQ(Key_GetBindingInMap(K_SPACE, 1), "");
}

TEST_F(DrawBuiltins, ShowTheSampleMenuProgram)
{
    game.write("menu.dat", test::ReadWholeFile(test::BuildPath("sample/scripted/menu.dat")));
    const std::string printed = test::Printed([] { test::HostErrorOf([] { Menu_SetRouting(false); }); });
    EXPECT_THAT(printed, HasSubstr("scripted: menu program started"));
    Menu_Toggle(MENU_OPEN);
    EXPECT_EQ(key_dest, key_menu);
    Draw_Fill({0, 0}, {640, 480}, {0, 0, 0, 1});
    EXPECT_THAT(test::Printed([] { Menu_Draw(); }), Not(HasSubstr("Menu_Error")));
    save_picture("menu_program");
    const image_t picture = screen();
    const auto bright = std::count_if(picture.pixels.begin(), picture.pixels.end(),
                                      [](bgra_t p) { return p.r > 90 && p.r > p.g + 30 && p.g > p.b + 20; });
    EXPECT_GT(bright, 200) << "the title and the selected row are drawn in orange";

    // The second row starts a game with bots.
    test::StandInCommands({"map"});
    Menu_KeyEvent(K_DOWNARROW, 0, true);
    Menu_KeyEvent(K_ENTER, K_ENTER, true);
    EXPECT_EQ(key_dest, key_game);
    EXPECT_THAT(test::Printed([] { Cbuf_Execute(); }), HasSubstr("map [arena]\n"));
}

// The rows of the sample's menu are 300 wide and 26 high, from 45% of the screen's height down, in the middle.
TEST_F(DrawBuiltins, TheSampleMenuClicksOnlyTheRowUnderThePointer)
{
    game.write("menu.dat", test::ReadWholeFile(test::BuildPath("sample/scripted/menu.dat")));
    test::Printed([] { test::HostErrorOf([] { Menu_SetRouting(false); }); });
    test::StandInCommands({"map"});
    // Each frame reads the pointer; the menu follows it once it has moved.
    const auto point_at = [](float x, float y) {
        in_pointer_x = x;
        in_pointer_y = y;
        Menu_Draw();
    };
    const struct {
        float x, y;
        const char* runs;
    } cases[] = {
        {320, 230, "map [start]\n"}, // Descend
        {200, 260, "map [arena]\n"}, // Fight three bots, whose bar begins at x 170
        {320, 215, ""},              // above the rows
        {160, 230, ""},              // beside Descend
        {480, 260, ""},              // beside Fight three bots
        {320, 321, ""},              // below Quit
    };
    for (const auto& c : cases) {
        Menu_Toggle(MENU_OPEN);
        point_at(320, 230);
        point_at(c.x, c.y);
        const std::string printed = test::Printed([] {
            Menu_KeyEvent(K_MOUSE1, 0, true);
            Cbuf_Execute();
        });
        if (*c.runs)
            EXPECT_THAT(printed, HasSubstr(c.runs)) << c.x << " " << c.y;
        else
            EXPECT_THAT(printed, Not(HasSubstr("map ["))) << c.x << " " << c.y;
        EXPECT_EQ(key_dest, *c.runs ? key_game : key_menu) << c.x << " " << c.y;
        Menu_Toggle(MENU_CLOSE);
    }
}
