#include "progs/menu/router.h"

#include "client/client.h"
#include "client/keys/bindings.h"
#include "core/cmd.h"
#include "core/command_line.h"
#include "core/console.h"
#include "core/error.h"
#include "core/progress.h"
#include "core/text/string.h"
#include "core/text/utf8.h"
#include "fs/search.h"
#include "presentation/screen/screen.h"
#include "progs/menu/builtin/menu.h"
#include "progs/menu/program.h"
#include "progs/menu/resolutions.h"

#include <utility>

cvar_t forcezmenu{0, "forcezmenu", "0", "enables the zorva menu instead of the zorvac menu.dat (if present)"};

bool menu_wants_pointer = true;

namespace {

menu_router_t menu_router;
bool router_filled = false;
bool builtin_menu_initialized = false;
bool menu_program_started = false;

fixed_string_t<128> return_reason;

const menu_router_t builtin_router = {M_KeyEvent, M_Draw, M_ToggleMenu, M_Shutdown};
const menu_router_t program_router = {MP_KeyEvent, MP_Draw, MP_ToggleMenu, MP_Shutdown};

void Menu_Restart_f()
{
    Menu_Shutdown();
    Menu_SetRouting(false);
}

void Menu_ToggleMenu_f()
{
    // The line may be the server's, and its number any length: it saturates, as an overlong one is no mode either.
    const menu_toggle_t mode = Cmd_Argc() > 1 ? static_cast<menu_toggle_t>(COM_ToInt(Cmd_Argv(1))) : MENU_TOGGLE;
    Progress_StartVideo();
    Menu_Toggle(mode);
}

// The menu offers no more of the display's modes than this.
constexpr size_t MAX_LISTED_MODES = 1024;

void ListDisplayModes()
{
    std::vector<display_mode_t> modes = VID_ListModes();
    if (modes.size() > MAX_LISTED_MODES)
        modes.resize(MAX_LISTED_MODES);
    VID_SortModes(modes, false, false, true);
    M_Video_SetDetectedModes(modes, cl_static.longterm_pool);
}

} // namespace

void Menu_Init_Commands()
{
    Cvar_RegisterVariables({&forcezmenu, &menu_options_colorcontrol_correctionvalue});
    Cmd_AddCommand("menu_restart", Menu_Restart_f, "restart menu system (reloads menu.dat)");
    Cmd_AddCommand("togglemenu", Menu_ToggleMenu_f, "opens or closes menu");
}

void Menu_Init()
{
    ListDisplayModes();
    video_choice.fullscreen = vid_fullscreen.integer != 0;
    M_Video_FindResolution(vid.width, vid.height, vid_pixelheight.value);
    // As the default too, so that a reset to defaults keeps it.
    if (COM_CheckParm("-forcezmenu")) {
        Cvar_SetDefault(forcezmenu, "1");
        Cvar_SetValueQuick(forcezmenu, 1);
    }
    try {
        Menu_SetRouting(COM_CheckParm("-usezmenu") != 0);
    } catch (const frame_abort_t&) {
        // The program's error has put the built-in menu in its place; start-up goes on.
    }
}

void Menu_SetRouting(bool force_builtin)
{
    if (force_builtin || forcezmenu.integer || !FS_FileExists(MENU_PROGRAM_FILE)) {
        menu_router = builtin_router;
        router_filled = true;
        // What a menu program asked of the mouse goes with it: the built-in menu takes no motion.
        menu_wants_pointer = true;
        if (!std::exchange(builtin_menu_initialized, true))
            M_Init();
        return;
    }
    menu_router = program_router;
    router_filled = true;
    MP_Init();
    menu_program_started = true;
}

void Menu_Shutdown()
{
    if (router_filled)
        menu_router.shutdown();
}

void Menu_ForgetBuiltinMenu()
{
    builtin_menu_initialized = false;
}

void Menu_KeyEvent(int key, int character, bool down)
{
    menu_router.key_event(key, character, down);
}

void Menu_Draw()
{
    menu_router.draw();
}

void Menu_Toggle(menu_toggle_t mode)
{
    menu_router.toggle(mode);
}

void M_Update_Return_Reason(zstring_t text)
{
    return_reason = text.substr(0, UTF8_WholeCharsLength(text, return_reason.capacity()));
    if (!text.empty())
        Con_DevPrintf("%s\n", text.c_str());
}

zstring_t M_ReturnReason()
{
    return return_reason;
}

bound_keys_t M_FindKeysForCommand(std::string_view command)
{
    bound_keys_t keys;
    keys.fill(-1);
    size_t found = 0;
    for (int key = 0; key < MAX_KEYS && found < keys.size(); key++)
        if (Key_GetBindingInMap(key, 0) == command)
            keys[found++] = key;
    return keys;
}
