// The screens that start and resume games: main, single player, load and save, and the films of GAME_MORVENA.
#include "client/client.h"
#include "client/connection.h"
#include "client/keys/keys.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/game_mode.h"
#include "core/text/tokenizer.h"
#include "core/text/utf8.h"
#include "fs/file.h"
#include "fs/search.h"
#include "progs/menu/builtin/screens.h"
#include "render/draw/picture.h"
#include "server/server.h"

#include <algorithm>
#include <array>

namespace {

// Open Console and Quit, the two choices that DrawMissingContent prints.
constexpr int MISSING_CONTENT_ROWS = 2;
constexpr int SINGLEPLAYER_ROWS = 3;
constexpr int SAVE_SLOTS = 12;
// ReadSlot takes no more than this from the start of a save, so the label has to lie within it.
constexpr size_t SAVE_HEAD_BYTES = 294;

// Set by M_InitGameScreens.
int main_cursor, main_rows;
bool content_missing;
int singleplayer_cursor, load_cursor, demo_cursor;

// What the load and save screens know of one file. A slot that is not loadable still has a label
// to show.
struct save_slot_t {
    fixed_string_t<40> label;
    bool loadable = false;
};
// Filled by ScanSaves when a screen opens, so that drawing a frame reads no files.
std::array<save_slot_t, SAVE_SLOTS> save_slots;

// The commands are queued and run in order, so a running server is disconnected before the demo
// starts.
void PlayClosingDemo()
{
    M_CloseMenu();
    if (sv.active)
        Cbuf_AddText("disconnect\n");
    Cbuf_AddText("playdemo endcred\n");
}

// Declared ahead because the row tables below take its address.
void M_Menu_Demos_f();

// The main menu as it stands now. The rows view one of the constant tables below, and main_cursor
// indexes them.
struct main_layout_t {
    const char* picture;
    std::span<void (*const)()> rows;
};

// The whole menu is one picture with the cursor drawn beside it, so the order here must match the
// order in the picture. The same holds for the GAME_MORVENA tables.
constexpr void (*base_rows[])() = {M_Menu_SinglePlayer_f, M_Menu_MultiPlayer_f, M_Menu_Options_f, M_Menu_Help_f,
                                   M_Menu_Quit_f};
// GAME_MORVENA, by which of its data is there: its films, its game, or both.
constexpr void (*morvena_movie_rows[])() = {M_Menu_Demos_f, M_Menu_Options_f, PlayClosingDemo, M_Menu_Quit_f};
constexpr void (*morvena_game_rows[])() = {M_Menu_SinglePlayer_f, M_Menu_MultiPlayer_f, M_Menu_Options_f,
                                           PlayClosingDemo, M_Menu_Quit_f};
constexpr void (*morvena_full_rows[])() = {M_Menu_SinglePlayer_f, M_Menu_MultiPlayer_f, M_Menu_Options_f,
                                           M_Menu_Demos_f,        PlayClosingDemo,      M_Menu_Quit_f};

// GAME_BRACKMIRE, with a save row while a game of one player runs outside an intermission.
constexpr void (*brackmire_rows[])() = {
    M_Menu_BrackmireEpisode_f, M_Menu_MultiPlayer_f, M_Menu_Options_f, M_Menu_Load_f, M_Menu_Help_f,
    M_Menu_Credits_f,          M_Menu_Quit_f};
// The save row comes straight after the load row; BrackmireRowPicture relies on that place.
constexpr void (*brackmire_rows_with_save[])() = {
    M_Menu_BrackmireEpisode_f, M_Menu_MultiPlayer_f, M_Menu_Options_f, M_Menu_Load_f, M_Menu_Save_f, M_Menu_Help_f,
    M_Menu_Credits_f,          M_Menu_Quit_f};
// The index of M_Menu_Load_f in both tables above. Rows after it shift by one when the save row is
// present.
constexpr int BRACKMIRE_LOAD_ROW = 3;

// Asked anew on each use, so the answer can change while the menu is open.
bool BrackmireCanSave()
{
    return sv.active && sv_static.maxclients == 1 && !cl.intermission;
}

// The number in the names of a row's pictures: the save row keeps its number when it is left out.
int BrackmireRowPicture(int row)
{
    // Without the save row, load at row 3 uses picture 4 and help at row 4 uses picture 6. With
    // it, save at row 4 uses picture 5 and help at row 5 still uses 6.
    return row + 1 + (!BrackmireCanSave() && row > BRACKMIRE_LOAD_ROW ? 1 : 0);
}

enum morvena_content_t { MORVENA_MOVIE = 1, MORVENA_GAME, MORVENA_BOTH };
morvena_content_t morvena_content = MORVENA_GAME;

// Works out the picture and rows from the present state instead of storing them. Callers must not
// assume that two calls at different times give the same number of rows.
main_layout_t MainLayout()
{
    if (gamemode == GAME_BRACKMIRE) {
        if (BrackmireCanSave())
            return {"gfx/menu/tb-brackmire", brackmire_rows_with_save};
        return {"gfx/menu/tb-brackmire", brackmire_rows};
    }
    if (gamemode != GAME_MORVENA)
        return {"gfx/mainmenu", base_rows};
    switch (morvena_content) {
    case MORVENA_MOVIE: return {"gfx/demomenu", morvena_movie_rows};
    case MORVENA_GAME: return {"gfx/gamemenu", morvena_game_rows};
    case MORVENA_BOTH: break;
    }
    return {"gfx/mainmenu", morvena_full_rows};
}

void DetectMorvena()
{
    const bool game = FS_FileExists("maps/mor1m4.bsp");
    const bool movie = FS_FileExists("hearing.dem");
    if (game && movie)
        Con_Printf("Morvena movie and game detected.\n");
    else if (game)
        Con_Printf("Morvena game detected.\n");
    else if (movie)
        Con_Printf("Morvena movie detected.\n");
    else
        Con_Printf("Morvena not found.\n");
    // Finding neither file counts as the game alone, the same as the initial value.
    morvena_content = movie ? (game ? MORVENA_BOTH : MORVENA_MOVIE) : MORVENA_GAME;
}

void DrawMissingContent()
{
    M_BackgroundWide(480);
    M_Print(44, 144, "You have reached this menu due to missing or unlocatable content/data");
    M_PrintWhite(228, 160, "You may consider adding");
    M_PrintWhite(232, 168, "-basedir /path/to/game");
    M_PrintWhite(216, 176, "to your launch commandline");
    M_PrintWhite(272, 240, "Open Console");
    M_PrintWhite(272, 248, "Quit");
    // Row 0 gives 240 and row 1 gives 248, the lines of the two choices above.
    M_DrawBlinkingCursor(264, static_cast<float>(8 * (main_cursor + 30)));
}

void DrawBrackmireMain()
{
    M_BackgroundWide(480);
    M_DrawPicCentered(8, "gfx/menu/tb-brackmire", 640);
    // The save row comes and goes with the game behind the menu, and the next key keeps the cursor on the rows left.
    const int rows = static_cast<int>(MainLayout().rows.size());
    // Limits a local copy, so drawing leaves main_cursor alone. If the save row goes while the
    // cursor is on row 7, the last of 8, row 6 is drawn as selected.
    const int selected = std::min(main_cursor, rows - 1);
    for (int row = 0; row < rows; row++) {
        const int number = BrackmireRowPicture(row);
        M_DrawPicCentered(static_cast<float>(120 + 32 * row),
                          row == selected ? COM_FormatTemp("gfx/menu/mainmenu%iselected", number)
                                          : COM_FormatTemp("gfx/menu/mainmenu%i", number),
                          640);
    }
}

void DrawMain()
{
    // Comes before the game's own drawing, because this flag means that the menu's picture could
    // not be found.
    if (content_missing) {
        DrawMissingContent();
        return;
    }
    if (gamemode == GAME_BRACKMIRE) {
        DrawBrackmireMain();
        return;
    }
    M_BackgroundNarrow(200);
    M_DrawPic(16, 4, "gfx/zplaque");
    M_DrawPicCentered(4, "gfx/ttl_main");
    M_DrawPic(72, 32, MainLayout().picture);
    M_DrawAnimatedCursor(main_cursor);
}

void ChooseMissingContentRow()
{
    if (main_cursor == 0) {
        // When connected, the menu closes before the console is toggled, so the game has the keys
        // again. Otherwise the menu's state is left as it is.
        if (cl_static.state == ca_connected)
            M_CloseMenu();
        Con_ToggleConsole_f();
    } else {
        M_Menu_Quit_f();
    }
}

void MainKey(int key, int)
{
    // The save row of GAME_BRACKMIRE comes and goes with the game behind the menu.
    if (!content_missing)
        main_rows = static_cast<int>(MainLayout().rows.size());
    // Must come before the switch: Enter uses the cursor as an index into the rows, which may have
    // become fewer since the last key.
    main_cursor = std::min(main_cursor, main_rows - 1);
    switch (key) {
    case K_ESCAPE: M_CloseMenu(); break;
    case K_UPARROW:
    case K_DOWNARROW:
        M_PlayMoveSound();
        main_cursor = M_WrapCursor(main_cursor, key == K_DOWNARROW ? 1 : -1, main_rows);
        break;
    case K_ENTER:
        // Set before the row's function runs, so the next screen to be drawn plays the sound.
        m_entersound = true;
        if (content_missing)
            ChooseMissingContentRow();
        else
            MainLayout().rows[main_cursor]();
        break;
    }
}

// GAME_MORVENA's films.
struct demo_t {
    // The name given to playdemo; the title is what the list shows.
    const char* name;
    const char* title;
};

constexpr demo_t morvena_demos[] = {
    {"hearing", "The Hearing"},      {"mor1m1", "A Knock at Dusk"},
    {"mor1m2", "The Empty Chair"},   {"mor1m3", "Salt on the Sill"},
    {"mor1m4", "The Long Stair"},    {"mor1m5", "Lamps Out"},
    {"mor2m1", "The Ferryman"},      {"mor2m2", "Reeds"},
    {"mor2m3", "A Bell Underwater"}, {"mor2m4", "The Drowned Choir"},
    {"mor2m5", "Low Tide"},          {"mor3m1", "Ash Road"},
    {"mor3m2", "The Tinker"},        {"mor3m3", "Embers in Snow"},
    {"mor3m4", "The Kiln"},          {"mor3m5", "What the Smoke Said"},
    {"mor4m1", "The Orchard"},       {"mor4m2", "Moth Wings"},
    {"mor4m3", "The Gardener"},      {"mor4m4", "Rotten Fruit"},
    {"mor4m5", "First Frost"},       {"mor5m1", "The Archive"},
    {"mor5m2", "Ink and Wax"},       {"mor5m3", "The Missing Page"},
    {"mor5m4", "A Name Struck Out"}, {"mor5m5", "The Reader"},
    {"mor6m1", "The Gate"},          {"mor6m2", "Under the Hill"},
    {"mor6m3", "The Warden"},        {"mor6m4", "Nine Candles"},
    {"mor6m5", "The Verdict"},       {"morlose", "Left in the Dark"},
    {"morwin", "Morning"},           {"endcred", "Those Who Made It"},
};
constexpr int DEMO_ROWS = static_cast<int>(std::size(morvena_demos));

void DrawDemos()
{
    // The 34 films make an area 296 high: two blank lines, the titles from 16 to 280, and one
    // blank line below.
    M_BackgroundNarrow(8.0f * (DEMO_ROWS + 3));
    for (int row = 0; row < DEMO_ROWS; row++)
        M_PrintWhite(16, static_cast<float>(8 * (row + 2)), morvena_demos[row].title);
    M_DrawBlinkingCursor(8, static_cast<float>(8 * (demo_cursor + 2)));
}

void DemosKey(int key, int)
{
    switch (key) {
    case K_ESCAPE: M_Menu_Main_f(); break;
    case K_UPARROW:
    case K_DOWNARROW:
        M_PlayMoveSound();
        demo_cursor = M_WrapCursor(demo_cursor, key == K_DOWNARROW ? 1 : -1, DEMO_ROWS);
        break;
    case K_ENTER:
        // Played at once rather than through m_entersound, because M_Draw returns before reading
        // that flag once the menu is closed.
        M_PlayEnterSound();
        M_CloseMenu();
        Cbuf_AddText(COM_FormatTemp("playdemo %s\n", morvena_demos[demo_cursor].name));
        break;
    }
}

// Has no console command in the framework's table; the rows of GAME_MORVENA's main menu lead here.
void M_Menu_Demos_f()
{
    M_EnterScreen(m_demo);
}

void DrawSinglePlayer()
{
    M_BackgroundNarrow(200);
    M_DrawPic(16, 4, "gfx/zplaque");
    M_DrawPicCentered(4, "gfx/ttl_sgl");
    if (Game_Has(GAMETRAIT_MULTIPLAYER_ONLY)) {
        M_DrawTextBox(60, 64, 23, 4);
        M_PrintWhite(76, 80, "This game is made for");
        M_PrintWhite(76, 88, "multiplayer play only");
        // Leaves before the menu picture and cursor, since SinglePlayerKey offers no rows in this
        // case either.
        return;
    }
    M_DrawPic(72, 32, "gfx/sp_menu");
    M_DrawAnimatedCursor(singleplayer_cursor);
}

// The queue runs in order, so the old game is left and the three settings are made before
// startmap_sp. GAME_BRACKMIRE goes to its episode screen instead of starting a map here.
void StartNewGame()
{
    key_dest = key_game;
    if (sv.active)
        Cbuf_AddText("disconnect\n");
    Cbuf_AddText("maxplayers 1\n");
    Cbuf_AddText("deathmatch 0\n");
    Cbuf_AddText("coop 0\n");
    if (gamemode == GAME_BRACKMIRE)
        M_Menu_BrackmireEpisode_f();
    else
        Cbuf_AddText("startmap_sp\n");
}

void SinglePlayerKey(int key, int)
{
    // A game without single play has nothing here to choose.
    if (Game_Has(GAMETRAIT_MULTIPLAYER_ONLY)) {
        if (key == K_ESCAPE || key == K_ENTER)
            M_Menu_Main_f();
        return;
    }
    switch (key) {
    case K_ESCAPE: M_Menu_Main_f(); break;
    case K_UPARROW:
    case K_DOWNARROW:
        M_PlayMoveSound();
        singleplayer_cursor = M_WrapCursor(singleplayer_cursor, key == K_DOWNARROW ? 1 : -1, SINGLEPLAYER_ROWS);
        break;
    case K_ENTER:
        // M_Menu_Save_f may refuse, for instance with no server running; this screen then stays.
        m_entersound = true;
        if (singleplayer_cursor == 0)
            StartNewGame();
        else if (singleplayer_cursor == 1)
            M_Menu_Load_f();
        else
            M_Menu_Save_f();
        break;
    }
}

// The label of a slot is the comment of its saved game, with spaces for underscores.
save_slot_t ReadSlot(int slot)
{
    // Returned as it is when the file does not open: the placeholder label, and not loadable.
    save_slot_t result{.label = fixed_string_t<40>("--- UNUSED SLOT ---")};
    fs_file_t file = FS_OpenRealFile(COM_FormatTemp("s%i.sav", slot), "rb", true);
    if (!file)
        return result;
    std::array<uint8_t, SAVE_HEAD_BYTES> head{};
    const size_t length = FS_Read(file, head);
    // Covers the bytes really read, so a short file does not bring the zeros behind them into the
    // text.
    std::string_view text(reinterpret_cast<const char*>(head.data()), length);
    // The first token is skipped; the label is the second.
    COM_ParseToken_Simple(text);
    const std::optional<token_t> comment = COM_ParseToken_Simple(text);
    // A file with no second token gives an empty label. The slot still counts as loadable, since
    // that depends on the file having opened.
    const std::string_view label = comment ? std::string_view(*comment) : std::string_view();
    // Cut between whole characters, so that the label ends in no broken glyph.
    result.label = label.substr(0, UTF8_WholeCharsLength(label, result.label.capacity()));
    for (char& c : result.label)
        if (c == '_')
            c = ' ';
    result.loadable = true;
    return result;
}

// Opens every slot's file, so it runs on entering a screen and not on each frame. A save written
// later shows up at the next scan.
void ScanSaves()
{
    for (int slot = 0; slot < SAVE_SLOTS; slot++)
        save_slots[slot] = ReadSlot(slot);
}

// Both screens share load_cursor, so a slot picked in one is still selected in the other.
void DrawSlots(const char* title)
{
    M_BackgroundNarrow(200);
    M_DrawPicCentered(4, title);
    for (int slot = 0; slot < SAVE_SLOTS; slot++)
        M_PrintWhite(16, static_cast<float>(32 + 8 * slot), save_slots[slot].label);
    M_DrawBlinkingCursor(8, static_cast<float>(32 + 8 * load_cursor));
}

void DrawLoad()
{
    DrawSlots("gfx/p_load");
}

void DrawSave()
{
    DrawSlots("gfx/p_save");
}

// What the two screens share. True for Enter.
bool SlotKey(int key)
{
    switch (key) {
    case K_ESCAPE:
        // GAME_BRACKMIRE has its load and save rows in the main menu, so Escape goes back there.
        // The other games reach these screens from the single player menu.
        if (gamemode == GAME_BRACKMIRE)
            M_Menu_Main_f();
        else
            M_Menu_SinglePlayer_f();
        return false;
    case K_UPARROW:
    case K_LEFTARROW:
    case K_DOWNARROW:
    case K_RIGHTARROW:
        M_PlayMoveSound();
        load_cursor = M_WrapCursor(load_cursor, key == K_DOWNARROW || key == K_RIGHTARROW ? 1 : -1, SAVE_SLOTS);
        return false;
    default: return key == K_ENTER;
    }
}

void LoadKey(int key, int)
{
    if (!SlotKey(key))
        return;
    M_PlayEnterSound();
    // An unused slot answers with the sound alone and the screen stays open. The check keeps a
    // load command from being queued for a file that did not open.
    if (!save_slots[load_cursor].loadable)
        return;
    M_CloseMenu();
    Cbuf_AddText(COM_FormatTemp("load s%i\n", load_cursor));
}

// Unlike LoadKey, takes any slot, and an occupied one is accepted without a question.
void SaveKey(int key, int)
{
    if (!SlotKey(key))
        return;
    M_CloseMenu();
    Cbuf_AddText(COM_FormatTemp("save s%i\n", load_cursor));
}

} // namespace

bool M_ContentMissing()
{
    return content_missing;
}

// Reads the labels of the last scan, so they are empty until the load or save screen has opened
// once. A slot out of range gives an empty string.
zstring_t M_SaveSlotLabel(int slot)
{
    return IsValidIndex(slot, save_slots) ? save_slots[slot].label.view() : zstring_t();
}

void M_Menu_Main_f()
{
    main_rows = static_cast<int>(MainLayout().rows.size());
    content_missing = false;
    // The picture tested is the one that the present layout would draw. A nonzero forcezmenu skips
    // the test and shows the normal menu even without it.
    if (!forcezmenu.integer && Draw_IsPicMissing(Draw_CachePicDefault(MainLayout().picture))) {
        main_rows = MISSING_CONTENT_ROWS;
        content_missing = true;
    }
    // The cursor is kept between visits but must fit the new row count: row 4 of the usual five
    // becomes row 1 when content is missing.
    main_cursor = std::min(main_cursor, main_rows - 1);
    M_EnterScreen(m_main);
}

void M_Menu_SinglePlayer_f()
{
    M_EnterScreen(m_singleplayer);
}

void M_Menu_Load_f()
{
    M_EnterScreen(m_load);
    ScanSaves();
}

void M_Menu_Save_f()
{
    // Returning here leaves the current screen and the keys as they were. Saving needs a running
    // server, and a local game must not be in an intermission.
    if (!sv.active || (NetConn_IsLocalGame() && cl.intermission))
        return;
    M_EnterScreen(m_save);
    ScanSaves();
}

void M_InitGameScreens()
{
    // The row count stays 0 until M_Menu_Main_f works it out; M_EnterScreen(m_main) alone would
    // not.
    main_cursor = main_rows = 0;
    content_missing = false;
    singleplayer_cursor = load_cursor = demo_cursor = 0;
    // Must follow the choice of gamemode. The files are looked for here and not again when the
    // menu opens.
    if (gamemode == GAME_MORVENA)
        DetectMorvena();
    M_RegisterScreen(m_demo, {DrawDemos, DemosKey});
    M_RegisterScreen(m_main, {DrawMain, MainKey});
    M_RegisterScreen(m_singleplayer, {DrawSinglePlayer, SinglePlayerKey});
    M_RegisterScreen(m_load, {DrawLoad, LoadKey});
    M_RegisterScreen(m_save, {DrawSave, SaveKey});
}
