// The mod browser, and the quit, help, credits and reset screens.
#include "client/client.h"
#include "client/connection.h"
#include "client/hooks.h"
#include "client/keys/keys.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/game_mode.h"
#include "core/text/string_list.h"
#include "fs/file.h"
#include "fs/gamedir.h"
#include "progs/menu/builtin/screens.h"
#include "server/server.h"

#include <algorithm>
#include <cstdlib>

namespace {

// The mod browser: the game directories under the base directory, and those chosen, in the order they were chosen.
constexpr size_t MAX_MOD_ENTRIES = 256;

// One row of the browser. `enabled` repeats whether `name` is in enabled_mods, so the two must
// change together, as they do in ToggleMod.
struct mod_entry_t {
    std::string name;
    bool enabled = false;
};

std::vector<mod_entry_t> mod_entries;
std::vector<std::string> enabled_mods; // at most MAX_GAMEDIRS
// The active directories as the list was built or last applied. The console stays usable over the menu, and a game
// directory chosen there meanwhile is kept unless the player changes the list.
std::vector<std::string> listed_gamedirs;
// An index into mod_entries. It rests at 0 when the list is empty, where it is no valid index, so
// test for an empty list before using it.
int mod_cursor = 0;

bool IsGameModeDirectory(std::string_view name)
{
    // gamedirname2 is null when there is no second directory, and comparing with a null pointer
    // would read through it, hence the test before it.
    return name == gamedirname1 || (gamedirname2 && name == gamedirname2);
}

// The active directories come first, in their order, whether or not the listing holds them.
void RebuildModList()
{
    stringlist_t names;
    StringList_ListDirectory(names, fs_basedir.empty() ? "./" : fs_basedir, "");
    StringList_Sort(names);
    mod_entries.clear();
    // The choice and the baseline start out equal, so ApplyMods changes nothing until a row is
    // toggled. Toggles that were not applied are lost here.
    enabled_mods = listed_gamedirs = fs_gamedirs;
    for (const std::string& name : names) {
        // Counts the accepted directories, not the names read. The names are sorted, so those that
        // sort last are left out.
        if (mod_entries.size() >= MAX_MOD_ENTRIES)
            break;
        if (IsGameModeDirectory(name) || FS_CheckNastyPath(name, true) != PATH_ACCEPTABLE ||
            FS_CheckGameDir(name).status != fs_gamedir_check_t::present)
            continue;
        const bool active = std::find(enabled_mods.begin(), enabled_mods.end(), name) != enabled_mods.end();
        mod_entries.push_back({name, active});
    }
}

// Order matters: a directory turned on goes to the end. With a, b, c enabled, turning a off and on
// again gives b, c, a, which ApplyMods takes for a change because it compares the order too.
void ToggleMod(mod_entry_t& entry)
{
    if (!entry.enabled) {
        // With the list full the row simply stays off, and neither the entry nor enabled_mods is
        // touched.
        if (enabled_mods.size() >= MAX_GAMEDIRS)
            return;
        entry.enabled = true;
        enabled_mods.push_back(entry.name);
        return;
    }
    entry.enabled = false;
    std::erase(enabled_mods, entry.name);
}

void ApplyMods()
{
    // The first test finds nothing to do, the second finds that the player changed nothing. If the
    // list was built with a active and the console has since switched to b, enabled_mods still
    // equals the baseline and b stays.
    if (enabled_mods == fs_gamedirs || enabled_mods == listed_gamedirs)
        return;
    // Playing a demo also counts as connected, so it is let through here and ended below. A
    // refusal keeps enabled_mods, so Enter can try again while the browser is open.
    if ((cl_static.state == ca_connected && !cl_static.demo_playing) || sv.active) {
        Con_Printf("Can not change gamedir while client is connected or server is running!\n");
        return;
    }
    // As the gamedir command does: a recording that plays would keep the sounds of the game before.
    if (cl_static.demo_playing)
        CL_Disconnect();
    // The baseline moves only on success. After a failure the choice still differs from it, and a
    // later ApplyMods is not mistaken for an unchanged list.
    if (FS_ChangeGameDirs(enabled_mods, true, true))
        listed_gamedirs = enabled_mods;
}

int ModCount()
{
    return static_cast<int>(mod_entries.size());
}

void DrawModList()
{
    // Must come first, since it sets the area whose height is read further down.
    M_BackgroundWide(M_ListScreenHeight());
    M_Print(80, 32, "Available Mods");
    M_Print(432, 32, "Enabled Mods");
    M_Fill(432, 48, 172, 8.0f * enabled_mods.size(), {0, 0, 0, 0.5f});
    float y = 48;
    for (const std::string& name : enabled_mods) {
        M_Print(432, y, name);
        y += 8;
    }
    if (!M_ReturnReason().empty())
        M_PrintWhite(16, M_AreaHeight() - 8, M_ReturnReason());
    M_DrawPicCentered(4, "gfx/p_option", 640);
    if (mod_entries.empty()) {
        M_Print(80, 48, "No Mods found");
        return;
    }
    // One line an entry, from y 48 down to the line that the return reason may take.
    const int visible = static_cast<int>((M_AreaHeight() - 64) / 8);
    // Keeps the cursor in the middle except near the ends. With 50 mods and 20 lines, cursor 30
    // starts at row 20, while cursor 45 is held to row 30 so that the last page is full. With 5
    // mods the limit is -15, which becomes 0, and the loop stops at the end of the list.
    const int first = std::max(std::min(mod_cursor - visible / 2, ModCount() - visible), 0);
    y = 48;
    for (int index = first; index < first + visible && index < ModCount(); index++, y += 8) {
        const mod_entry_t& entry = mod_entries[index];
        M_Fill(40, y, 360, 8, index == mod_cursor ? M_SelectionPulse() : vec4_t{0, 0, 0, 0.5f});
        M_PrintWhite(80, y, entry.name);
        M_PrintWhite(48, y, entry.enabled ? "on" : "off");
    }
}

void ModListKey(int key, int)
{
    switch (key) {
    case K_ESCAPE:
        // Escape applies the choice just as Enter does. It is Space that drops pending toggles, by
        // rebuilding from the active directories.
        ApplyMods();
        M_Menu_Options_f();
        break;
    case K_UPARROW:
    case K_DOWNARROW:
        M_PlayMoveSound();
        mod_cursor = M_WrapCursor(mod_cursor, key == K_DOWNARROW ? 1 : -1, ModCount());
        break;
    case K_LEFTARROW:
    case K_RIGHTARROW:
        M_PlayChangeSound();
        // Left and right do the same thing: each flips the row.
        if (!mod_entries.empty())
            ToggleMod(mod_entries[mod_cursor]);
        break;
    case K_SPACE:
        M_PlayEnterSound();
        RebuildModList();
        // The new listing may be shorter: cursor 9 with 4 rows left becomes 3. The inner max gives
        // 0, not -1, when nothing is left.
        mod_cursor = std::min(mod_cursor, std::max(ModCount() - 1, 0));
        break;
    case K_ENTER:
        M_PlayEnterSound();
        ApplyMods();
        break;
    }
}

// The quit screen.
struct quit_message_t {
    // Lines not given are null, and an empty string is a blank line. Extent trims both at the
    // ends, but between two texts they still take up a row.
    const char* lines[8];
};

constexpr quit_message_t missing_content_message = {{"Are you sure you want to quit?", "Press Y to quit, N to stay"}};

constexpr quit_message_t quit_messages[] = {
    {{"Leave the Hollow?", "", "Press Y to quit,", "N to stay"}},
    {{"The torches gutter.", "Will you go", "before they die?", "(Y or N)"}},
    {{"Something below", "is still awake.", "Quit anyway?", "(Y or N)"}},
    {{"The keep remembers", "those who flee.", "Really quit?", "(Y or N)"}},
    {{"Your lantern is", "half full. Go home?", "", "(Y or N)"}},
    {{"The gate will close", "behind you.", "Quit now?", "(Y or N)"}},
};

// The state to go back to on "no". It is used only when quit_menu_was_open is set.
m_state_t quit_previous = m_none;
bool quit_menu_was_open = false;
const quit_message_t* quit_message = &quit_messages[0];

struct message_extent_t {
    // With `last` at -1, a message without text comes to -1 - 0 + 1 = 0 lines.
    int first = 0, last = -1;
    int width = 0;
};

// Finds the first and last lines with text and the longest length in characters. The message
// "Leave the Hollow?" gives first 0, last 3 and width 17; its four unset lines do not count.
message_extent_t Extent(const quit_message_t& message)
{
    message_extent_t extent;
    bool any = false;
    for (int i = 0; i < 8; i++) {
        const char* line = message.lines[i];
        if (!line || !*line)
            continue;
        if (!any)
            extent.first = i;
        any = true;
        extent.last = i;
        extent.width = std::max(extent.width, static_cast<int>(std::strlen(line)));
    }
    return extent;
}

void DrawQuit()
{
    const message_extent_t extent = Extent(*quit_message);
    const int lines = extent.last - extent.first + 1;
    // One character cell is added on each side for the border, so 17 by 4 characters make an area
    // of 152 by 48.
    M_Background(8.0f * (extent.width + 2), 8.0f * (lines + 2));
    if (!M_ContentMissing())
        M_DrawTextBox(0, 0, extent.width, lines);
    float y = 8;
    for (int i = extent.first; i <= extent.last; i++, y += 8) {
        const char* line = quit_message->lines[i] ? quit_message->lines[i] : "";
        // Half a character, 4 units, for each spare column centres the line. In a box 17 wide, the
        // 9 letters of "N to stay" begin at 4 * (19 - 9) = 40 and leave 40 on the right.
        M_PrintWhite(4.0f * (extent.width + 2 - static_cast<int>(std::strlen(line))), y, line);
    }
}

void QuitKey(int key, int character)
{
    // Either the typed character or the key is enough to answer; capitals are recognised by the
    // character alone.
    if (character == 'y' || character == 'Y' || key == 'y') {
        client_hooks.quit();
    } else if (character == 'n' || character == 'N' || key == 'n' || key == K_ESCAPE) {
        // The state is put back directly, not through the screen's opener, which could reset its
        // cursor or reload its contents. If the question was what opened the menu, the menu
        // closes.
        if (quit_menu_was_open) {
            m_state = quit_previous;
            m_entersound = true;
        } else {
            M_CloseMenu();
        }
    }
}

void ChooseQuitMessage()
{
    if (M_ContentMissing()) {
        quit_message = &missing_content_message;
        return;
    }
    // The index of the last message, so the remainder below runs from 0 to 5.
    const int numbered = static_cast<int>(std::size(quit_messages)) - 1;
    quit_message = &quit_messages[std::rand() % (numbered + 1)];
}

// Help: pages of pictures.
constexpr int HELP_PAGES = 6;
// From 0 to HELP_PAGES - 1, and part of the picture's name: gfx/help0 to gfx/help5.
int help_page = 0;

void DrawHelp()
{
    M_BackgroundNarrow(200);
    M_DrawPic(0, 0, COM_FormatTemp("gfx/help%i", help_page));
}

void HelpKey(int key, int)
{
    switch (key) {
    case K_ESCAPE: M_Menu_Main_f(); break;
    case K_UPARROW:
    case K_RIGHTARROW:
    case K_DOWNARROW:
    case K_LEFTARROW:
        m_entersound = true;
        help_page = M_WrapCursor(help_page, key == K_UPARROW || key == K_RIGHTARROW ? 1 : -1, HELP_PAGES);
        break;
    }
}

void DrawCredits()
{
    M_BackgroundWide(480);
    M_DrawPic(0, 0, "gfx/creditsmiddle");
    M_PrintWhite(264, 236, "Coming soon...");
    M_DrawPic(0, 0, "gfx/creditstop");
    M_DrawPic(0, 433, "gfx/creditsbottom");
}

void CreditsKey(int, int)
{
    M_Menu_Main_f();
}

void DrawReset()
{
    M_Background(176, 32);
    M_DrawTextBox(0, 0, 20, 2);
    M_PrintWhite(12, 8, "Really wanna reset?");
    M_PrintWhite(44, 16, "Press y / n");
}

void ResetKey(int key, int character)
{
    const bool yes = character == 'y' || character == 'Y' || key == 'y';
    const bool no = character == 'n' || character == 'N' || key == 'n' || key == K_ESCAPE;
    // The text is only queued, so the options screen opens before the reset takes place.
    // default.cfg runs second, so that its settings go over the defaults.
    if (yes)
        Cbuf_AddText("cvar_resettodefaults_all;exec default.cfg\n");
    if (yes || no)
        M_Menu_Options_f();
}

} // namespace

void M_Menu_ModList_f()
{
    M_EnterScreen(m_modlist);
    mod_cursor = 0;
    // Clears an old reason, which DrawModList would otherwise print on the bottom line.
    M_Update_Return_Reason("");
    RebuildModList();
}

void M_Menu_Quit_f()
{
    // Asking again while the question is open must not record m_quit as the previous state, or
    // "no" would lead back to the question itself.
    if (m_state == m_quit && (key_dest == key_menu || key_dest == key_menu_grabbed))
        return;
    // Both values are taken before M_EnterScreen, which overwrites key_dest and m_state.
    quit_menu_was_open = key_dest == key_menu || key_dest == key_menu_grabbed;
    quit_previous = m_state;
    M_EnterScreen(m_quit);
    ChooseQuitMessage();
}

void M_Menu_Help_f()
{
    M_EnterScreen(m_help);
    help_page = 0;
}

void M_Menu_Credits_f()
{
    M_EnterScreen(m_credits);
}

void M_Menu_Reset_f()
{
    M_EnterScreen(m_reset);
}

void M_InitOtherScreens()
{
    M_RegisterScreen(m_modlist, {DrawModList, ModListKey});
    M_RegisterScreen(m_quit, {DrawQuit, QuitKey});
    M_RegisterScreen(m_help, {DrawHelp, HelpKey});
    M_RegisterScreen(m_credits, {DrawCredits, CreditsKey});
    M_RegisterScreen(m_reset, {DrawReset, ResetKey});
}
