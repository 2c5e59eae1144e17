#include "client/keys/keys.h"
#include "core/game_mode.h"
#include "core/scope.h"
#include "fs/images/palette.h"
#include "gl_support/flat_drawing.h"
#include "gl_support/renderer.h"
#include "menu_fixture.h"
#include "platform/vid.h"
#include "progs/menu/builtin/screens.h"
#include "render/backend/mesh.h"
#include "render/cvars/screen.h"
#include "render/draw/draw.h"
#include "render/draw/picture.h"
#include "server/server.h"
#include "support/paths.h"
#include "vm/prog.h"

#include <filesystem>

using namespace testing;

namespace {

// The built-in menu on real OpenGL, at 640 by 480 with one virtual unit to a pixel.
class MenuScreens : public test::renderer_test_t {
protected:
    ~MenuScreens() override { test::ShutDownMenu(); }

    void open(bool with_sample_pictures = true)
    {
        if (with_sample_pictures)
            copy_sample_pictures();
        start({.width = 640, .height = 480});
        Cvar_SetValueQuick(vid_conwidth, 640);
        Cvar_SetValueQuick(vid_conheight, 480);
        R_Mesh_Start();
        Menu_SetRouting(true);
    }

    void copy_sample_pictures()
    {
        const std::filesystem::path pictures = test::BuildPath("sample/ky1/gfx");
        for (const auto& file : std::filesystem::recursive_directory_iterator(pictures))
            if (file.is_regular_file())
                game.write("gfx/" + std::filesystem::relative(file.path(), pictures).string(),
                           test::ReadWholeFile(file.path()));
    }

    // Draws the menu over grey, as it would be over a game.
    image_t draw(const std::string& name)
    {
        Draw_Fill({0, 0}, {640, 480}, {0.5f, 0.5f, 0.5f, 1});
        Menu_Draw();
        save_picture("menu_" + name);
        return screen();
    }

    // Pixels far from both the darkened grey and black: pictures and text.
    static int drawn_pixels(const image_t& image)
    {
        return static_cast<int>(std::count_if(image.pixels.begin(), image.pixels.end(), [](bgra_t p) {
            return std::max({p.r, p.g, p.b}) > 90;
        }));
    }
};

} // namespace

TEST_F(MenuScreens, FindEveryPictureInTheSampleGame)
{
    open();
    std::vector<std::string> names = {"gfx/mainmenu",
                                      "gfx/zplaque",
                                      "gfx/ttl_main",
                                      "gfx/ttl_sgl",
                                      "gfx/ttl_cstm",
                                      "gfx/sp_menu",
                                      "gfx/mp_menu",
                                      "gfx/p_load",
                                      "gfx/p_save",
                                      "gfx/p_multi",
                                      "gfx/p_option",
                                      "gfx/vidmodes",
                                      "gfx/bigbox",
                                      "gfx/creditstop",
                                      "gfx/creditsmiddle",
                                      "gfx/creditsbottom",
                                      "gfx/colorcontrol/ditherpattern"};
    for (int i = 1; i <= 6; i++)
        names.push_back(COM_Format("gfx/menudot%i", i));
    for (int i = 0; i <= 5; i++)
        names.push_back(COM_Format("gfx/help%i", i));
    for (const char* piece : {"tl", "ml", "bl", "tm", "mm", "mm2", "bm", "tr", "mr", "br"})
        names.push_back(COM_Format("gfx/box_%s", piece));
    for (const std::string& name : names)
        EXPECT_FALSE(Draw_IsPicMissing(Draw_CachePicDefault(name))) << name;
}

TEST_F(MenuScreens, DrawEveryScreen)
{
    open();
    const struct {
        const char* name;
        const char* command;
        std::vector<int> keys;
    } screens[] = {
        {"main", "menu_main", {}},
        {"singleplayer", "menu_singleplayer", {K_DOWNARROW}},
        {"load", "menu_load", {}},
        {"multiplayer", "menu_multiplayer", {}},
        {"join", "menu_multiplayer", {K_ENTER}},
        {"newgame", "menu_multiplayer", {K_DOWNARROW, K_ENTER}},
        {"gameoptions", "menu_multiplayer", {K_ENTER, K_ENTER}},
        {"setup", "menu_setup", {}},
        {"options", "menu_options", {K_DOWNARROW, K_DOWNARROW, K_DOWNARROW, K_DOWNARROW}},
        {"effects", "menu_options_effects", {}},
        {"graphics", "menu_options_graphics", {}},
        {"colorcontrol", "menu_options_colorcontrol", {}},
        {"keys", "menu_keys", {}},
        {"video", "menu_video", {}},
        {"reset", "menu_reset", {}},
        {"mods", "menu_mods", {}},
        {"help", "help", {K_UPARROW}},
        {"quit", "menu_quit", {}},
        {"credits", "menu_credits", {}},
        {"episodes", "menu_brackmire_episode", {}},
        {"skills", "menu_brackmire_skill", {}},
    };
    for (const auto& s : screens) {
        M_CloseMenu();
        test::Console(s.command);
        for (const int key : s.keys)
            Menu_KeyEvent(key, key, true);
        const image_t picture = draw(s.name);
        EXPECT_NE(m_state, m_none) << s.name;
        EXPECT_GT(drawn_pixels(picture), 400) << s.name;
        // The game behind is darkened, also where the menu draws nothing.
        const bgra_t corner = picture.at(0, 0);
        EXPECT_LE(std::max({corner.r, corner.g, corner.b}), 66) << s.name;
    }
}

// A slider of a value typed in the console, however wild, is drawn whole: the knob at an end, the value in figures.
TEST_F(MenuScreens, SlidersShowAnyValueTypedInTheConsole)
{
    open();
    const auto draw_with = [&](const char* screen, const char* settings) {
        test::Console(settings);
        test::Console(screen);
        return draw(screen);
    };
    const struct {
        const char* screen;
        const char* wild;
        const char* at_end; // of the bar where the wild value is drawn
    } cases[] = {
        {"menu_options_colorcontrol", "v_contrast nan", "v_contrast 1"},
        {"menu_options_colorcontrol", "v_color_white_g -1e30", "v_color_white_g 1"},
        {"menu_options_colorcontrol",
         "v_brightness 1e30; v_color_black_r 1e30; v_color_black_g 1e30; v_color_black_b 1e30",
         "v_brightness 0.8; v_color_black_r 0.8; v_color_black_g 0.8; v_color_black_b 0.8"},
        {"menu_options_graphics", "r_hdr_scenebrightness -1e30; r_bloom_resolution nan",
         "r_hdr_scenebrightness 0.25; r_bloom_resolution 64"},
    };
    for (const auto& c : cases) {
        const image_t wild = draw_with(c.screen, c.wild);
        const image_t tame = draw_with(c.screen, c.at_end);
        // The knob is where it is for that end of the range; only the figures after the bar differ.
        int left = wild.width, right = -1;
        for (int y = 0; y < wild.height; y++) {
            for (int x = 0; x < wild.width; x++) {
                const bgra_t a = wild.at(x, y), b = tame.at(x, y);
                if (a.r != b.r || a.g != b.g || a.b != b.b) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            }
        }
        // The bars start 8 x (22 + 7) into the menu's area, which starts at x 160; the figures 96 further on.
        EXPECT_GE(left, 160 + 8 * (22 + 7) + 96) << c.wild;
        EXPECT_GE(right, left) << c.wild;
    }
}

TEST_F(MenuScreens, SayWhenTheGameIsMissing)
{
    open(false);
    test::Console("menu_main");
    EXPECT_TRUE(M_ContentMissing());
    const int without_game = drawn_pixels(draw("missing_content"));
    EXPECT_GT(without_game, 100);
    Menu_KeyEvent(K_DOWNARROW, 0, true);
    Menu_KeyEvent(K_ENTER, 0, true);
    EXPECT_EQ(m_state, m_quit);
    draw("missing_content_quit");

    // Once the picture is there, the menu is whole again.
    copy_sample_pictures();
    open();
    test::Console("menu_main");
    EXPECT_FALSE(M_ContentMissing());
    // The cursor stays on the row of Quit in the short menu, which is the second row of the whole one.
    Menu_KeyEvent(K_UPARROW, 0, true);
    Menu_KeyEvent(K_UPARROW, 0, true);
    Menu_KeyEvent(K_ENTER, 0, true);
    EXPECT_EQ(m_state, m_quit);
}

// A driver without anisotropic filtering has one setting for it; its slider shows that setting as another slider
// shows its lowest, with the knob at the left end.
TEST_F(MenuScreens, ASliderOfOneSettingShowsItAtTheLeft)
{
    open();
    test::Console("vid_samples 1; gl_texture_anisotropy 1");
    const unsigned driver_anisotropy = std::exchange(vid.max_anisotropy, 1u);
    test::Console("menu_video");
    const image_t screen = draw("video_one_anisotropy");
    vid.max_anisotropy = driver_anisotropy;
    // The area starts at (160, 140); both sliders begin at x 220, with their values of "1" behind them, and lie on
    // the rows of Antialiasing (1 to 32) and Anisotropic Filter (1 to 1).
    int different = 0;
    for (int y = 0; y < 8; y++)
        for (int x = 220 - 8; x < 220 + 104; x++)
            different += screen.at(160 + x, 140 + 96 + y) != screen.at(160 + x, 140 + 136 + y);
    EXPECT_EQ(different, 0);
}

// The mods are one line each, from y 48 down to y 464: 52 lines on this screen, and no more.
TEST_F(MenuScreens, TheModListFillsItsPanelAndScrollsToTheSelection)
{
    for (int i = 0; i < 60; i++)
        game.base.write(COM_Format("mod%02d/modinfo.txt", i), "x");
    open();
    const auto lines_with = [](const image_t& screen, int x0, int x1, auto is_drawn) {
        std::vector<int> lines;
        for (int line = 0; line < 60; line++) {
            bool drawn = false;
            for (int y = 48 + 8 * line; y < 56 + 8 * line && y < 480; y++)
                for (int x = x0; x < x1; x++)
                    drawn = drawn || is_drawn(screen.at(x, y));
            if (drawn)
                lines.push_back(line);
        }
        return lines;
    };
    const auto white = [](bgra_t p) { return std::min({p.r, p.g, p.b}) > 90; }; // the names, in light grey
    // The selection's bar, where no name reaches.
    const auto red = [](bgra_t p) { return p.r > 2 * std::max(p.g, p.b) + 20; };

    test::Console("menu_mods");
    const image_t first = draw("mods_first");
    EXPECT_EQ(lines_with(first, 80, 120, white).size(), 52u);
    EXPECT_EQ(lines_with(first, 300, 390, red), std::vector<int>{0});

    // The last of sixty, on the last line.
    Menu_KeyEvent(K_UPARROW, 0, true);
    const image_t last = draw("mods_last");
    EXPECT_EQ(lines_with(last, 80, 120, white).size(), 52u);
    EXPECT_EQ(lines_with(last, 300, 390, red), std::vector<int>{51});
}

// A menu program's clip area is its own drawing's: what the engine draws after it, the console among it, is whole.
TEST_F(MenuScreens, AMenuProgramsClipAreaEndsWithItsDrawing)
{
    open(false);
    game.write_bytes("menu.dat", test::CompileMenuProgram(R"(
        fn m_init() {} fn m_keydown(k: float, c: float) {} fn m_toggle(mode: float) {} fn m_shutdown() {}
        fn m_draw() { drawsetcliparea(0, 0, 8, 8); }
    )"));
    Menu_SetRouting(false);
    ASSERT_TRUE(PRVM_ProgLoaded(PRVM_MENUPROG));
    Menu_Draw();
    Draw_Fill({0, 0}, {640, 480}, {1, 1, 1, 1});
    EXPECT_TRUE(test::IsNear(center(), {255, 255, 255}));
}

// GAME_BRACKMIRE's save row goes with the game behind the menu, also while the main screen is shown, as when the
// console over it ends the game: the screen is then drawn as when opened without the game.
TEST_F(MenuScreens, BrackmiresMainScreenDropsTheSaveRowWithTheGame)
{
    open(false);
    // Each picture has its number in its blue, so that a row shows which one it has.
    for (int row = 1; row <= 9; row++) {
        const uint8_t blue = static_cast<uint8_t>(20 * row);
        write_image(COM_Format("gfx/menu/mainmenu%i.tga", row), test::SolidImage(64, 16, {255, 255, blue}));
        write_image(COM_Format("gfx/menu/mainmenu%iselected.tga", row), test::SolidImage(64, 16, {255, 0, blue}));
    }
    // The picture of a row not selected, or 0.
    const auto picture_on_row = [](const image_t& screen, int row) {
        const bgra_t p = screen.at(320, 120 + 32 * row + 8);
        return p.r > 250 && p.g > 250 ? (p.b + 10) / 20 : 0;
    };
    gamemode = GAME_BRACKMIRE;
    const scope_exit_t restore([slots = sv_static.maxclients] {
        gamemode = GAME_NORMAL;
        sv.active = false;
        sv_static.maxclients = slots;
        Cvar_SetValueQuick(forcezmenu, 0);
    });
    Cvar_SetValueQuick(forcezmenu, 1);
    sv.active = true;
    sv_static.maxclients = 1;
    test::Console("menu_main");
    sv.active = false;
    const image_t left = draw("brackmire_game_left");
    M_CloseMenu();
    test::Console("menu_main");
    const image_t without = draw("brackmire_without_game");
    // Seven rows of 32 units from y 120, each with a picture at its top.
    EXPECT_EQ(picture_on_row(left, 6), 8);
    EXPECT_TRUE(test::IsNear(left.at(320, 120 + 32 * 7), {64, 64, 64}));
    // Load keeps its picture and the rows after it keep theirs: the fifth, of Save, is the one left out.
    const int pictures[] = {2, 3, 4, 6, 7, 8};
    for (int row = 1; row < 7; row++)
        EXPECT_EQ(picture_on_row(without, row), pictures[row - 1]) << row;
}

// The menu's 320 by 200 area starts at (160, 140) on this screen.
namespace {

class PlayerPicture : public MenuScreens {
protected:
    void write_picture(int width, int height, std::vector<uint8_t> indices)
    {
        std::vector<uint8_t> file(8);
        COM_PutLittleLong(&file[0], width);
        COM_PutLittleLong(&file[4], height);
        file.insert(file.end(), indices.begin(), indices.end());
        game.write_bytes("gfx/menuplyr.lmp", file);
    }

    image_t setup_screen(int color)
    {
        Cvar_Get("_cl_color", std::to_string(color), 0);
        test::Console("menu_setup");
        return draw("setup");
    }

    // Inside the big box, where the player stands.
    static bgra_t boxed(const image_t& screen) { return screen.at(160 + 200, 140 + 100); }
};

} // namespace

TEST_F(PlayerPicture, WearsTheChosenColours)
{
    open();
    write_picture(3, 1, {16, 96, 5});
    setup_screen(8 * 16 + 14);
    const image_t picture = test::TextureImage(Draw_GetPicTexture(Draw_CachePicDefault("gfx/menuplyr")));
    ASSERT_EQ(picture.width, 3);
    EXPECT_EQ(picture.at(0, 0), palette_bgra_transparent[16 * 8 + 15]); // the upper ramps run the other way
    EXPECT_EQ(picture.at(1, 0), palette_bgra_transparent[96 + 128]);
    EXPECT_EQ(picture.at(2, 0), palette_bgra_transparent[5]);

    Menu_KeyEvent(K_UPARROW, 0, true);
    Menu_KeyEvent(K_UPARROW, 0, true);
    Menu_KeyEvent(K_UPARROW, 0, true);
    const struct {
        int key, shirt;
    } changes[] = {{K_RIGHTARROW, 9}, {K_LEFTARROW, 8}, {K_LEFTARROW, 7}};
    for (const auto& c : changes) {
        Menu_KeyEvent(c.key, 0, true);
        draw("setup");
        const image_t changed = test::TextureImage(Draw_GetPicTexture(Draw_CachePicDefault("gfx/menuplyr")));
        EXPECT_EQ(changed.at(0, 0), palette_bgra_transparent[c.shirt < 8 ? 16 * c.shirt : 16 * c.shirt + 15])
            << c.shirt;
    }
}

TEST_F(PlayerPicture, IsLeftOutWhenItsSizeIsWrong)
{
    open();
    // 2 x -2147483647 is 2 in 32 bits, as many as the file holds.
    write_picture(2, -2147483647, {16, 96});
    const image_t screen = setup_screen(0);
    EXPECT_TRUE(test::IsNear(boxed(screen), {64, 64, 64}, 3));
    EXPECT_GT(drawn_pixels(screen), 400);
}

TEST_F(PlayerPicture, KeepsItsColoursWhenTheRendererRestarts)
{
    open();
    write_picture(3, 1, {16, 96, 5});
    setup_screen(8 * 16 + 14);
    test::Console("r_restart");
    draw("setup");
    const image_t picture = test::TextureImage(Draw_GetPicTexture(Draw_CachePicDefault("gfx/menuplyr")));
    ASSERT_EQ(picture.width, 3);
    EXPECT_EQ(picture.at(0, 0), palette_bgra_transparent[16 * 8 + 15]);
}
