// The screens that start and resume games: main, single player, load and save.
#include "client/client.h"
#include "client/connection.h"
#include "client/keys/keys.h"
#include "core/cmd.h"
#include "core/text/tokenizer.h"
#include "fs/file.h"
#include "lighting/draw/picture.h"
#include "progs/menu/builtin/screens.h"
#include "server/server.h"

#include <array>

namespace {

constexpr int MAIN_ROWS = 5;
constexpr int MISSING_CONTENT_ROWS = 2;
constexpr int SINGLEPLAYER_ROWS = 3;
constexpr int SAVE_SLOTS = 12;
constexpr size_t SAVE_HEAD_BYTES = 294;

int main_cursor = 0;
int main_rows = MAIN_ROWS;
bool content_missing = false;
int singleplayer_cursor = 0;
int load_cursor = 0;

struct save_slot_t {
    fixed_string_t<40> label;
    bool loadable = false;
};
std::array<save_slot_t, SAVE_SLOTS> save_slots;

enum main_row_t { MAIN_SINGLEPLAYER, MAIN_MULTIPLAYER, MAIN_OPTIONS, MAIN_HELP, MAIN_QUIT };

void DrawMain()
{
    if (content_missing) {
        M_BackgroundWide(480);
        M_Print(44, 144, "You have reached this menu due to missing or unlocatable content/data");
        M_PrintWhite(228, 160, "You may consider adding");
        M_PrintWhite(232, 168, "-basedir /path/to/game");
        M_PrintWhite(216, 176, "to your launch commandline");
        M_PrintWhite(272, 240, "Open Console");
        M_PrintWhite(272, 248, "Quit");
        M_DrawBlinkingCursor(264, static_cast<float>(8 * (main_cursor + 30)));
        return;
    }
    M_BackgroundNarrow(200);
    M_DrawPic(16, 4, "gfx/zplaque");
    M_DrawPicCentered(4, "gfx/ttl_main");
    M_DrawPic(72, 32, "gfx/mainmenu");
    M_DrawAnimatedCursor(main_cursor);
}

void ChooseMainRow()
{
    m_entersound = true;
    if (content_missing) {
        if (main_cursor == 0) {
            if (cl_static.state == ca_connected)
                M_CloseMenu();
            Con_ToggleConsole_f();
        } else {
            M_Menu_Quit_f();
        }
        return;
    }
    switch (main_cursor) {
    case MAIN_SINGLEPLAYER: M_Menu_SinglePlayer_f(); break;
    case MAIN_MULTIPLAYER: M_Menu_MultiPlayer_f(); break;
    case MAIN_OPTIONS: M_Menu_Options_f(); break;
    case MAIN_HELP: M_Menu_Help_f(); break;
    case MAIN_QUIT: M_Menu_Quit_f(); break;
    }
}

void MainKey(int key, int)
{
    switch (key) {
    case K_ESCAPE: M_CloseMenu(); break;
    case K_UPARROW:
    case K_DOWNARROW:
        M_PlayMoveSound();
        main_cursor = M_WrapCursor(main_cursor, key == K_DOWNARROW ? 1 : -1, main_rows);
        break;
    case K_ENTER: ChooseMainRow(); break;
    }
}

void DrawSinglePlayer()
{
    M_BackgroundNarrow(200);
    M_DrawPic(16, 4, "gfx/zplaque");
    M_DrawPicCentered(4, "gfx/ttl_sgl");
    M_DrawPic(72, 32, "gfx/sp_menu");
    M_DrawAnimatedCursor(singleplayer_cursor);
}

void StartNewGame()
{
    key_dest = key_game;
    if (sv.active)
        Cbuf_AddText("disconnect\n");
    Cbuf_AddText("maxplayers 1\n");
    Cbuf_AddText("deathmatch 0\n");
    Cbuf_AddText("coop 0\n");
    Cbuf_AddText("startmap_sp\n");
}

void SinglePlayerKey(int key, int)
{
    switch (key) {
    case K_ESCAPE: M_Menu_Main_f(); break;
    case K_UPARROW:
    case K_DOWNARROW:
        M_PlayMoveSound();
        singleplayer_cursor = M_WrapCursor(singleplayer_cursor, key == K_DOWNARROW ? 1 : -1, SINGLEPLAYER_ROWS);
        break;
    case K_ENTER:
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
    save_slot_t result{.label = fixed_string_t<40>("--- UNUSED SLOT ---")};
    fs_file_t file = FS_OpenRealFile(COM_FormatTemp("s%i.sav", slot), "rb", true);
    if (!file)
        return result;
    std::array<uint8_t, SAVE_HEAD_BYTES> head{};
    const size_t length = FS_Read(file, head);
    std::string_view text(reinterpret_cast<const char*>(head.data()), length);
    COM_ParseToken_Simple(text);
    const std::optional<token_t> comment = COM_ParseToken_Simple(text);
    result.label = comment ? std::string_view(*comment) : std::string_view();
    for (char& c : result.label)
        if (c == '_')
            c = ' ';
    result.loadable = true;
    return result;
}

void ScanSaves()
{
    for (int slot = 0; slot < SAVE_SLOTS; slot++)
        save_slots[slot] = ReadSlot(slot);
}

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
    case K_ESCAPE: M_Menu_SinglePlayer_f(); return false;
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
    if (!save_slots[load_cursor].loadable)
        return;
    M_CloseMenu();
    Cbuf_AddText(COM_FormatTemp("load s%i\n", load_cursor));
}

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

void M_Menu_Main_f()
{
    main_rows = MAIN_ROWS;
    content_missing = false;
    if (!forcezmenu.integer && Draw_IsPicMissing(Draw_CachePicDefault("gfx/mainmenu"))) {
        main_rows = MISSING_CONTENT_ROWS;
        content_missing = true;
    }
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
    if (!sv.active || (NetConn_IsLocalGame() && cl.intermission))
        return;
    M_EnterScreen(m_save);
    ScanSaves();
}

void M_InitGameScreens()
{
    M_RegisterScreen(m_main, {DrawMain, MainKey});
    M_RegisterScreen(m_singleplayer, {DrawSinglePlayer, SinglePlayerKey});
    M_RegisterScreen(m_load, {DrawLoad, LoadKey});
    M_RegisterScreen(m_save, {DrawSave, SaveKey});
}
