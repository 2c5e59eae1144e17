// The player setup screen: name, colours and network speed, with the player's picture in those colours.
#include "core/byte_reader.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "core/numeric.h"
#include "core/text/utf8.h"
#include "fs/file.h"
#include "fs/images/palette.h"
#include "platform/keys.h"
#include "progs/menu/builtin/screens.h"
#include "render/draw/picture.h"
#include "render/modules.h"

#include <algorithm>
#include <vector>

namespace {

constexpr int SETUP_ROWS = 5;
constexpr int ACCEPT_ROW = 4;
constexpr size_t NAME_LIMIT = 15;
// By row: name, shirt, pants, rate, accept. These must match the heights in DrawSetup; the rate's
// cursor stands at its value on 124, not at its label on 116.
constexpr float setup_cursor_y[SETUP_ROWS] = {40, 64, 88, 124, 140};

struct rate_row_t {
    int rate;
    const char* name;
};

// Must stay in ascending order, because RateRow takes the last row that is not above the rate.
constexpr rate_row_t rates[] = {
    {1000, "28.8 bad"},  {1500, "28.8 mediocre"}, {2000, "28.8 good"},    {2500, "33.6 mediocre"},
    {3000, "33.6 good"}, {3500, "56k bad"},       {4000, "56k mediocre"}, {4500, "56k adequate"},
    {5000, "56k good"},  {7000, "64k ISDN"},      {15000, "128k ISDN"},   {25000, "broadband"},
};
constexpr int RATE_ROWS = static_cast<int>(std::size(rates));

int setup_cursor; // set by M_InitSetupScreen
fixed_string_t<128> setup_name;
// The old values are those found when the screen opened; AcceptSetup sends the colours only if
// they differ.
int shirt = 0, pants = 0, old_shirt = 0, old_pants = 0;
int setup_rate = 0;

// The last row whose rate is not above the given one.
int RateRow(int rate)
{
    // Rates below the table fall to row 0, so 800 counts as row 0. A rate of 6000 gives row 8,
    // which is 5000, and 30000 gives the last row.
    int row = 0;
    for (int i = 0; i < RATE_ROWS; i++)
        if (rates[i].rate <= rate)
            row = i;
    return row;
}

// The picture of gfx/menuplyr.lmp: palette indices, whose shirt and pants ranges take the chosen colours.
struct player_picture_t {
    // Set at first, so the file is read when the screen is first drawn.
    bool reload = true;
    int width = 0, height = 0;
    std::vector<uint8_t> indices;
    std::vector<bgra_t> pixels;
    // No colour is -1, so a newly loaded picture is translated at the next update.
    int shirt = -1, pants = -1; // of the last translation
};
player_picture_t player_picture;

// A restarted renderer has forgotten the picture made of the file, and a new game directory may hold another file.
void ForgetPlayerPicture()
{
    player_picture = {};
}

void LoadPlayerPicture()
{
    // Clears the old picture and the reload flag before anything can fail. A missing or malformed
    // file thus leaves `indices` empty, meaning no picture, and is not read again every frame.
    player_picture = {.reload = false};
    const fs_blob_t file = FS_LoadFile("gfx/menuplyr.lmp", true);
    if (file.size() <= 8)
        return;
    byte_reader_t in(file.bytes());
    // Held in 64 bits so that the product of two 32-bit sizes can't overflow before it is compared
    // with the bytes that remain.
    const int64_t width = in.i32(), height = in.i32();
    if (width <= 0 || height <= 0 || width * height > static_cast<int64_t>(in.remaining()))
        return;
    const bytes_t indices = in.bytes(static_cast<size_t>(width * height));
    player_picture.width = static_cast<int>(width);
    player_picture.height = static_cast<int>(height);
    player_picture.indices.assign(indices.begin(), indices.end());
}

// A range of 16 palette entries shown in a player colour. The ramps from 8 on run from bright to dark in the
// palette, so they are taken backwards; colour 14 has a ramp of its own.
uint8_t TranslateIndex(uint8_t index, int first, int color, int colour14_shift)
{
    const int offset = index - first;
    // The shifts take both ranges to the same ramp: 16 + 208 and 96 + 128 are both 224.
    if (color == 14)
        return static_cast<uint8_t>(index + colour14_shift);
    // Shirt index 18 has offset 2: colour 4 gives 64 + 2 = 66, and colour 10 gives 160 + 15 - 2 =
    // 173.
    return static_cast<uint8_t>(color < 8 ? 16 * color + offset : 16 * color + 15 - offset);
}

uint8_t TranslatePixel(uint8_t index)
{
    if (index >= 16 && index < 32)
        return TranslateIndex(index, 16, shirt, 208);
    if (index >= 96 && index < 112)
        return TranslateIndex(index, 96, pants, 128);
    return index;
}

void UpdatePlayerPicture()
{
    if (std::exchange(player_picture.reload, false))
        LoadPlayerPicture();
    // The picture is made anew only when a colour has changed since the last translation, not on
    // each draw.
    if (player_picture.indices.empty() || (player_picture.shirt == shirt && player_picture.pants == pants))
        return;
    player_picture.shirt = shirt;
    player_picture.pants = pants;
    player_picture.pixels.resize(player_picture.indices.size());
    std::transform(player_picture.indices.begin(), player_picture.indices.end(), player_picture.pixels.begin(),
                   [](uint8_t index) { return palette_bgra_transparent[TranslatePixel(index)]; });
    Draw_NewPic("gfx/menuplyr", {player_picture.width, player_picture.height, player_picture.pixels}, true);
}

void DrawSetup()
{
    M_BackgroundNarrow(200);
    M_DrawPic(16, 4, "gfx/zplaque");
    M_DrawPicCentered(4, "gfx/p_multi");
    M_Print(64, 40, "Your name");
    M_DrawTextBox(160, 32, 16, 1);
    M_PrintWhite(168, 40, setup_name);
    M_Print(64, 64, "Shirt color");
    M_Print(64, 88, "Pants color");
    M_Print(64, 116, "Network speed limit");
    // Shows the exact rate with the name of the row at or below it, as in "6000 (56k good)".
    M_Print(168, 124, COM_FormatTemp("%i (%s)", setup_rate, rates[RateRow(setup_rate)].name));
    M_DrawTextBox(64, 132, 14, 1);
    M_Print(72, 140, "Accept Changes");
    // Has to run before the test and the drawing below: it loads the indices and makes
    // gfx/menuplyr in the current colours.
    UpdatePlayerPicture();
    if (!player_picture.indices.empty()) {
        M_DrawPic(160, 48, "gfx/bigbox");
        M_DrawPic(172, 56, "gfx/menuplyr");
    }
    if (setup_cursor == 0)
        M_DrawTextCursor(8.0f * static_cast<float>(UTF8_Strlen(setup_name) + 21), 40);
    else
        M_DrawBlinkingCursor(56, setup_cursor_y[setup_cursor]);
}

// Colours wrap within 0 to 15. A rate between two rows steps from the lower one: 6000 goes right
// to 7000 and left to 4500. The name and accept rows change nothing.
void ChangeSetupValue(int direction)
{
    if (setup_cursor == 1)
        shirt = M_WrapCursor(shirt, direction, 16);
    else if (setup_cursor == 2)
        pants = M_WrapCursor(pants, direction, 16);
    else if (setup_cursor == 3)
        setup_rate = rates[M_WrapCursor(RateRow(setup_rate), direction, RATE_ROWS)].rate;
}

void AcceptSetup()
{
    // Compared with the variable as it is now, not as it was on opening. The quoting keeps a name
    // with quotation marks or spaces as one argument.
    if (setup_name != Cvar_VariableString("_cl_name"))
        Cbuf_AddText(COM_Format("name \"%s\"\n", Cmd_QuoteString(setup_name).c_str()));
    if (shirt != old_shirt || pants != old_pants)
        Cbuf_AddText(COM_FormatTemp("color %i %i\n", shirt, pants));
    // The rate is sent even when unchanged, except for zero, which is left out.
    if (setup_rate)
        Cbuf_AddText(COM_FormatTemp("rate %i\n", setup_rate));
    M_Menu_MultiPlayer_f();
}

void SetupKey(int key, int character)
{
    switch (key) {
    // Leaves without sending anything. The edits are lost, since the opener reads the variables
    // again.
    case K_ESCAPE: M_Menu_MultiPlayer_f(); break;
    case K_UPARROW:
    case K_DOWNARROW:
        M_PlayMoveSound();
        setup_cursor = M_WrapCursor(setup_cursor, key == K_DOWNARROW ? 1 : -1, SETUP_ROWS);
        break;
    case K_LEFTARROW:
    case K_RIGHTARROW:
        // Only the shirt, pants and rate rows have a value to step, so the others make no sound
        // either.
        if (setup_cursor < 1 || setup_cursor > 3)
            break;
        M_PlayChangeSound();
        ChangeSetupValue(key == K_RIGHTARROW ? 1 : -1);
        break;
    case K_ENTER:
        if (setup_cursor == ACCEPT_ROW)
            AcceptSetup();
        else if (setup_cursor != 0) {
            M_PlayChangeSound();
            ChangeSetupValue(1);
        }
        break;
    default:
        // Other keys edit the name, and only while its row is selected.
        if (setup_cursor == 0)
            setup_name = M_EditLine(setup_name, key, character, NAME_LIMIT);
        break;
    }
}

} // namespace

void M_Menu_Setup_f()
{
    // setup_cursor is not reset, so the screen opens again on the row where it was left.
    M_EnterScreen(m_setup);
    setup_name = Cvar_VariableString("_cl_name");
    // Typed in the console, these may be anything.
    const int color = SaturateToInt(Cvar_VariableValue("_cl_color"));
    // One number holds both colours, the shirt in the upper four bits: 77 is 4 * 16 + 13, so shirt
    // 4 and pants 13. The masks keep any input within 0 to 15.
    shirt = old_shirt = (color >> 4) & 15;
    pants = old_pants = color & 15;
    setup_rate = SaturateToInt(Cvar_VariableValue("_cl_rate"));
}

void M_InitSetupScreen()
{
    setup_cursor = ACCEPT_ROW;
    ForgetPlayerPicture();
    // A static is initialised once, so calling this function again does not register the module
    // twice. The comma expression only supplies a value for it.
    [[maybe_unused]] static const bool registered = (R_RegisterModule("M_Setup", ForgetPlayerPicture, nullptr), true);
    M_RegisterScreen(m_setup, {DrawSetup, SetupKey});
}
