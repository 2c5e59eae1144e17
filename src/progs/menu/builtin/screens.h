// What the screens of the built-in menu share: opening them, their sounds, and the drawing in the menu's area, whose
// coordinates are virtual units from its upper left corner.
#pragma once

#include "core/math/vector.h"
#include "progs/menu/builtin/menu.h"

#include <span>
#include <string>
#include <string_view>

// Played by the next M_Draw.
extern bool m_entersound;

// Sets key_dest and m_state, and asks for the enter sound. The caller prepares the screen.
void M_EnterScreen(m_state_t state);
void M_CloseMenu();

void M_PlayMoveSound();   // the cursor moved
void M_PlayEnterSound();  // at once
void M_PlayChangeSound(); // a value changed

// Moves a cursor by one row with wrap. Nothing for an empty list.
int M_WrapCursor(int cursor, int direction, int rows);

// Each of them sets the area and darkens the whole screen.
void M_Background(float width, float height);
void M_BackgroundNarrow(float height);
void M_BackgroundWide(float height);
float M_AreaHeight();
// The height of the screens that list servers or mods: the console's, less the border of GAME_BRACKMIRE's overlay.
float M_ListScreenHeight();
// Where the area begins on the screen.
vec2_t M_AreaOrigin();

inline constexpr vec4_t M_RED{1, 0, 0, 1};
inline constexpr vec4_t M_WHITE{1, 1, 1, 1};
inline constexpr vec4_t M_GREY{0.4f, 0.4f, 0.4f, 1};

// Pictures are drawn at their own size. Returns the picture's width.
int M_DrawPic(float x, float y, std::string_view name);
// Centred in an area `width` wide.
int M_DrawPicCentered(float y, std::string_view name, float width = 320);
int M_PicWidth(std::string_view name);
void M_Print(float x, float y, std::string_view text, const vec4_t& color = M_RED);
inline void M_PrintWhite(float x, float y, std::string_view text)
{
    M_Print(x, y, text, M_WHITE);
}
// With the text's colour codes, over white.
void M_PrintColorCoded(float x, float y, std::string_view text);
inline void M_ItemPrint(float x, float y, std::string_view text, bool enabled)
{
    M_Print(x, y, text, enabled ? M_WHITE : M_GREY);
}
void M_DrawCharacter(float x, float y, int number, const vec4_t& color = M_WHITE);
void M_Fill(float x, float y, float width, float height, const vec4_t& color);
void M_DrawTextBox(float x, float y, int width, int lines);
void M_DrawSlider(float x, float y, float value, float min, float max);
// The figures after a slider: a whole number when the value is within 0.01 of one, else three decimals.
fixed_string_t<64> M_SliderFigures(float value);

// The blinking cursor of the lists, and that of a text being typed.
void M_DrawBlinkingCursor(float x, float y);
void M_DrawTextCursor(float x, float y);
// A line being typed, in characters: Backspace takes off the last whole one, and a typed character is added while
// the line is shorter than `limit`. The text is UTF-8 when utf8_enable is on, else one byte a character.
std::string M_EditLine(std::string_view line, int key, int character, size_t limit);
// The picture cursor of the screens with big rows.
void M_DrawAnimatedCursor(int row);
// The red bar behind the selected row of a list.
vec4_t M_SelectionPulse();

// The scrolling lists of option rows: the first shown row keeps the selected one in view.
struct option_lines_t {
    int selected = 0;
    float y = 32;
    int row = 0;

    // With the area set.
    static option_lines_t begin(int selected, int rows);
    // The first row in view of `rows` when `visible` of them fit: the selected one in the middle where it can be.
    static int first_shown(int selected, int rows, int visible);
    // Draws the next row at `y` if it is in view, over a bar when it is the selected one.
    template <typename Draw>
    void add(Draw draw)
    {
        if (y > 31) {
            if (row == selected)
                M_Fill(48, y, 320, 8, M_SelectionPulse());
            draw(y);
        }
        y += 8;
        row++;
    }
};

// A label in the column of 22 characters, padded on the left.
fixed_string_t<64> M_PadLabel(std::string_view label);

// Screen handlers, by state.
struct menu_screen_t {
    void (*draw)();
    void (*key)(int key, int character);
};
void M_RegisterScreen(m_state_t state, menu_screen_t screen);

// The openers, which are also the commands.
void M_Menu_Main_f();
void M_Menu_SinglePlayer_f();
void M_Menu_Load_f();
void M_Menu_Save_f();
void M_Menu_MultiPlayer_f();
void M_Menu_Setup_f();
void M_Menu_Options_f();
void M_Menu_Options_Effects_f();
void M_Menu_Options_Graphics_f();
void M_Menu_Options_ColorControl_f();
void M_Menu_Keys_f();
void M_Menu_Video_f();
void M_Menu_Reset_f();
void M_Menu_ModList_f();
void M_Menu_Help_f();
void M_Menu_Quit_f();
void M_Menu_Credits_f();
void M_Menu_BrackmireEpisode_f();
void M_Menu_BrackmireSkill_f();
void M_Menu_LanConfig_f();
void M_Menu_GameOptions_f();
// Of the ZorvaWorld masters, or of the engine's own.
void M_Menu_ServerList_f(bool zw_masters);
// What the server list says while it shows no server.
std::string_view M_EmptyServerListText();

// Each screen file registers its screens.
void M_InitGameScreens();
void M_InitOptionScreens();
void M_InitVideoScreen();
void M_InitKeyScreen();
void M_InitNetworkScreens();
void M_InitSetupScreen();
void M_InitServerListScreen();
void M_InitBrackmireScreens();

// Of `skill` 1 to 5 in GAME_BRACKMIRE.
const char* M_BrackmireSkillName(int skill);
// GAME_BRACKMIRE's blood, hanging from the top of the whole screen and dripping down it.
void M_DrawBrackmireOverlay();
// How far down a screen `height` high a drop of that overlay is at `time` (host_realtime): it falls `speed` units a
// second from its own start, and begins again at the top. Smooth however long the program has run.
float M_BloodDropFall(double time, float speed, int picture, float height);
void M_InitOtherScreens();

// Whether the main picture is missing: the menu then offers only the console and quitting.
bool M_ContentMissing();
// What the load and save screens show of a slot, as their last scan found it.
zstring_t M_SaveSlotLabel(int slot);
