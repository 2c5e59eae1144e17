/*
 * Runs the built-in menu: keeps track of the current screen, passes drawing and key presses to
 * that screen's callbacks, and supplies the drawing and text helpers that screens share. M_Init
 * lets the screens register and adds the console commands; an opening function such as
 * M_Menu_Main_f then calls M_EnterScreen, which sets key_dest and m_state. From there M_Draw and
 * M_KeyEvent look m_state up in one table. A screen calls M_Background before the other helpers,
 * because it sets the area whose origin they add to their coordinates.
 */
#include "audio/sound.h"
#include "client/keys/keys.h"
#include "core/cmd.h"
#include "core/game_mode.h"
#include "core/host_state.h"
#include "core/numeric.h"
#include "core/text/utf8.h"
#include "presentation/console/wrapped_text.h"
#include "presentation/screen/layout.h"
#include "progs/menu/builtin/screens.h"
#include "render/cvars/screen.h"
#include "render/draw/text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

m_state_t m_state = m_none;
// A request for the enter sound. M_Draw plays it once and clears it, so a command that opens a
// screen need not play anything itself.
bool m_entersound = false;

namespace {

struct menu_area_t {
    float x = 0, y = 0, height = 0;
};
menu_area_t area;

// Indexed by m_state_t. A state that nobody registered has empty callbacks, which M_Draw and
// M_KeyEvent test for before calling.
std::array<menu_screen_t, M_STATE_COUNT> screens{};

struct menu_command_t {
    const char* name;
    void (*open)();
    const char* description;
};

constexpr menu_command_t menu_commands[] = {
    {"menu_main", M_Menu_Main_f, "open the main menu"},
    {"menu_singleplayer", M_Menu_SinglePlayer_f, "open the singleplayer menu"},
    {"menu_load", M_Menu_Load_f, "open the loadgame menu"},
    {"menu_save", M_Menu_Save_f, "open the savegame menu"},
    {"menu_multiplayer", M_Menu_MultiPlayer_f, "open the multiplayer menu"},
    {"menu_setup", M_Menu_Setup_f, "open the player setup menu"},
    {"menu_options", M_Menu_Options_f, "open the options menu"},
    {"menu_options_effects", M_Menu_Options_Effects_f, "open the effects options menu"},
    {"menu_options_graphics", M_Menu_Options_Graphics_f, "open the graphics options menu"},
    {"menu_options_colorcontrol", M_Menu_Options_ColorControl_f, "open the color control menu"},
    {"menu_keys", M_Menu_Keys_f, "open the key binding menu"},
    {"menu_video", M_Menu_Video_f, "open the video options menu"},
    {"menu_reset", M_Menu_Reset_f, "open the reset to defaults menu"},
    {"menu_mods", M_Menu_ModList_f, "open the mods browser menu"},
    {"help", M_Menu_Help_f, "open the help menu"},
    {"menu_quit", M_Menu_Quit_f, "open the quit menu"},
    {"menu_brackmire_episode", M_Menu_BrackmireEpisode_f, "open the brackmire episode select menu"},
    {"menu_brackmire_skill", M_Menu_BrackmireSkill_f, "open the brackmire skill select menu"},
    {"menu_credits", M_Menu_Credits_f, "open the credits menu"},
};

// The key screen uses key_menu_grabbed, so both destinations count as an open menu.
bool MenuHasKeys()
{
    return key_dest == key_menu || key_dest == key_menu_grabbed;
}

text_style_t MenuText(const vec4_t& color)
{
    return {.size = {8, 8}, .font = FONT_MENU, .color = color, .ignore_color_codes = true};
}

} // namespace

// The state indexes the table directly, so it must be below M_STATE_COUNT. Registering a state
// again replaces its callbacks, which lets M_Init run more than once.
void M_RegisterScreen(m_state_t state, menu_screen_t screen)
{
    screens[state] = screen;
}

void M_Init()
{
    m_state = m_none;
    m_entersound = false;
    M_InitGameScreens();
    M_InitOptionScreens();
    M_InitVideoScreen();
    M_InitKeyScreen();
    M_InitNetworkScreens();
    M_InitSetupScreen();
    M_InitServerListScreen();
    M_InitBrackmireScreens();
    M_InitOtherScreens();
    // The commands outlive a restart of the menu.
    for (const menu_command_t& command : menu_commands)
        if (!Cmd_Exists(command.name))
            Cmd_AddCommand(command.name, command.open, command.description);
}

void M_EnterScreen(m_state_t state)
{
    key_dest = key_menu;
    m_state = state;
    m_entersound = true;
}

void M_CloseMenu()
{
    key_dest = key_game;
    m_state = m_none;
}

// Closes the menu from the main screen unless the mode is MENU_OPEN. From any other screen, or
// from the game, it goes to the main screen unless the mode is MENU_CLOSE.
void M_ToggleMenu(menu_toggle_t mode)
{
    m_entersound = true;
    if (MenuHasKeys() && m_state == m_main) {
        if (mode != MENU_OPEN)
            M_CloseMenu();
    } else if (mode != MENU_CLOSE) {
        M_Menu_Main_f();
    }
}

// m_state is left alone here; the next M_Draw finds that the menu has no keys and resets it.
void M_Shutdown()
{
    key_dest = key_game;
}

void M_Draw()
{
    if (!MenuHasKeys()) {
        // Whatever took the keys away, such as the console or a command, need not tell the menu.
        // Resetting the state here also stops M_KeyEvent from reaching a screen that is no longer
        // drawn.
        m_state = m_none;
        return;
    }
    if (m_state == m_none || !screens[m_state].draw)
        return;
    screens[m_state].draw();
    if (gamemode == GAME_BRACKMIRE && !M_ContentMissing() && m_state != m_credits)
        M_DrawBrackmireOverlay();
    // Cleared as it is read, so the sound is heard on the first frame of a screen and not on those
    // after it.
    if (std::exchange(m_entersound, false))
        M_PlayEnterSound();
    S_ExtraUpdate();
}

void M_KeyEvent(int key, int character, bool down)
{
    // Releases are dropped here, so a screen's key callback sees presses alone.
    if (!down || m_state == m_none || !screens[m_state].key)
        return;
    screens[m_state].key(key, character);
}

void M_PlayMoveSound()
{
    S_LocalSound("sound/misc/menu1.wav");
}

void M_PlayEnterSound()
{
    S_LocalSound("sound/misc/menu2.wav");
}

void M_PlayChangeSound()
{
    S_LocalSound("sound/misc/menu3.wav");
}

int M_WrapCursor(int cursor, int direction, int rows)
{
    if (rows <= 0)
        return 0;
    // The remainder of a negative number is negative in C++, hence the second step. Going up from
    // row 0 of 5: -1 % 5 is -1, plus 5 is 4, and 4 % 5 is 4, the last row.
    return ((cursor + direction) % rows + rows) % rows;
}

// Centres an area of the given size, no larger than the screen, and darkens the whole screen
// rather than the area alone. On a 640 by 480 screen, 320 by 200 gives the origin (160, 140). The
// area stays in force until the next call.
void M_Background(float width, float height)
{
    const float screen_width = ScreenWidth(), screen_height = ScreenHeight();
    width = std::min(width > 0 ? width : 1, screen_width);
    height = std::min(height > 0 ? height : 1, screen_height);
    area = {(screen_width - width) / 2, (screen_height - height) / 2, height};
    Draw_Fill({0, 0}, {screen_width, screen_height}, {0, 0, 0, 0.5f});
}

void M_BackgroundNarrow(float height)
{
    M_Background(320, height);
}

void M_BackgroundWide(float height)
{
    M_Background(640, height);
}

float M_ListScreenHeight()
{
    return static_cast<float>(vid_conheight.integer) - (gamemode == GAME_BRACKMIRE ? 80 : 0);
}

float M_AreaHeight()
{
    return area.height;
}

vec2_t M_AreaOrigin()
{
    return {area.x, area.y};
}

int M_PicWidth(std::string_view name)
{
    return Draw_CachePicDefault(name)->width;
}

int M_DrawPic(float x, float y, std::string_view name)
{
    cachepic_t* pic = Draw_CachePicDefault(name);
    Draw_Pic(pic, {area.x + x, area.y + y});
    return pic->width;
}

// Returns the x it chose, relative to the area, so that a caller can line other things up with the
// picture.
int M_DrawPicCentered(float y, std::string_view name, float width)
{
    const int x = (static_cast<int>(width) - M_PicWidth(name)) / 2;
    M_DrawPic(static_cast<float>(x), y, name);
    return x;
}

void M_Print(float x, float y, std::string_view text, const vec4_t& color)
{
    Draw_String({area.x + x, area.y + y}, text, MenuText(color));
}

void M_PrintColorCoded(float x, float y, std::string_view text)
{
    text_style_t style = MenuText(M_WHITE);
    style.ignore_color_codes = false;
    Draw_String({area.x + x, area.y + y}, text, style);
}

void M_DrawCharacter(float x, float y, int number, const vec4_t& color)
{
    M_Print(x, y, Con_FontCharacter(number).view(), color);
}

void M_Fill(float x, float y, float width, float height, const vec4_t& color)
{
    Draw_Fill({area.x + x, area.y + y}, {width, height}, color);
}

// The width counts 8-unit characters but is laid in pieces 16 wide, so an odd width is rounded up:
// 23 takes 12 pieces, or 192 units, and the right edge starts at x + 200.
void M_DrawTextBox(float x, float y, int width, int lines)
{
    // Draws one vertical strip: the top at y, one middle piece for each line, and the bottom 8
    // below the last of them. Four lines put the middles at y + 8 to y + 32 and the bottom at y +
    // 40.
    const auto column = [&](float cx, const char* top, const char* middle, const char* bottom) {
        float cy = y;
        M_DrawPic(cx, cy, top);
        for (int line = 0; line < lines; line++)
            M_DrawPic(cx, cy += 8, middle);
        M_DrawPic(cx, cy + 8, bottom);
    };
    column(x, "gfx/box_tl", "gfx/box_ml", "gfx/box_bl");
    float cx = x + 8;
    for (int pair = 0; pair < width; pair += 2, cx += 16) {
        float cy = y;
        M_DrawPic(cx, cy, "gfx/box_tm");
        for (int line = 0; line < lines; line++)
            M_DrawPic(cx, cy += 8, line == 0 ? "gfx/box_mm" : "gfx/box_mm2");
        M_DrawPic(cx, cy + 8, "gfx/box_bm");
    }
    column(cx, "gfx/box_tr", "gfx/box_mr", "gfx/box_br");
}

void M_DrawSlider(float x, float y, float value, float min, float max)
{
    // A value typed in the console may be anything, NaN and beyond any integer among it.
    const float position = Clamp((value - min) / (max - min), 0, 1);
    M_DrawCharacter(x - 8, y, 128);
    for (int i = 0; i < 10; i++)
        M_DrawCharacter(x + i * 8, y, 129);
    M_DrawCharacter(x + 80, y, 130);
    // The knob travels 72 units, from the first of the ten track cells to the last. A value of 5
    // between 0 and 10 puts it at x + 36.
    M_DrawCharacter(x + 72 * position, y, 131);
    M_PrintWhite(x + 96, y, M_SliderFigures(value));
}

fixed_string_t<64> M_SliderFigures(float value)
{
    const int truncated = SaturateToInt(value);
    // Within 0.01 of its truncated value a number is shown without decimals: 4.005 gives 4, while
    // 0.75 gives 0.750. NaN fails the comparison and takes the decimal form.
    const bool whole = std::fabs(static_cast<float>(truncated) - value) < 0.01f;
    fixed_string_t<64> figures;
    if (whole)
        figures.appendf("%i", truncated);
    else
        figures.appendf("%.3f", value);
    return figures;
}

void M_DrawBlinkingCursor(float x, float y)
{
    // Alternates between glyphs 12 and 13 four times a second.
    M_DrawCharacter(x, y, 12 + (static_cast<int>(host_realtime * 4) & 1));
}

void M_DrawTextCursor(float x, float y)
{
    M_DrawCharacter(x, y, 10 + (static_cast<int>(host_realtime * 4) & 1));
}

// Returns the line as it stands after one key press; a key that is neither backspace nor an
// acceptable character leaves it unchanged. The limit counts characters, not bytes.
std::string M_EditLine(std::string_view line, int key, int character, size_t limit)
{
    std::string edited(line);
    if (key == K_BACKSPACE) {
        // Cuts back to the start of the last character, so one that takes several bytes goes as a
        // whole.
        edited.resize(Key_PrevCharStart(edited, edited.size()));
    } else if (character > 31 && character != K_BACKSPACE && (utf8_enable || character < 256) &&
               UTF8_Strlen(edited) < limit) {
        edited += UTF8_EncodeChar(static_cast<char32_t>(character)).view();
    }
    return edited;
}

void M_DrawAnimatedCursor(int row)
{
    // Ten frames a second through pictures 1 to 6: at 1.3 seconds, 13 % 6 + 1 gives menudot2.
    const int frame = static_cast<int>(host_realtime * 10) % 6 + 1;
    M_DrawPic(54, static_cast<float>(32 + 20 * row), COM_FormatTemp("gfx/menudot%i", frame));
}

vec4_t M_SelectionPulse()
{
    // The red swings between 0.3 and 0.7 and repeats every two seconds.
    return {0.5f + 0.2f * static_cast<float>(std::sin(std::numbers::pi * host_realtime)), 0, 0, 0.5f};
}

// Reads the area's height, so M_Background must have run first. The starting y is moved up by the
// rows scrolled past, which puts the first shown row at 32: with 5 rows skipped, the list starts
// at -8.
option_lines_t option_lines_t::begin(int selected, int rows)
{
    const int visible = static_cast<int>((M_AreaHeight() - 32) / 8);
    return {selected, static_cast<float>(32 - 8 * first_shown(selected, rows, visible)), 0};
}

int option_lines_t::first_shown(int selected, int rows, int visible)
{
    // Keeps the selection in the middle except near the ends. With 40 rows and 20 visible,
    // selecting row 15 starts at 5, and row 35 stops at 20. A list that fits starts at 0.
    return std::clamp(selected - visible / 2, 0, std::max(rows - visible, 0));
}

// Right-aligns a label in 22 columns, counted in bytes: one of 5 gets 17 spaces in front. A longer
// label gets none.
fixed_string_t<64> M_PadLabel(std::string_view label)
{
    fixed_string_t<64> padded;
    for (size_t i = label.size(); i < 22; i++)
        padded += ' ';
    padded += label;
    return padded;
}
