#include "progs/menu/program.h"

#include "client/keys/keys.h"
#include "core/console.h"
#include "core/error.h"
#include "core/host_state.h"
#include "core/scope.h"
#include "progs/menu/builtins.h"
#include "render/draw/draw.h"
#include "render/refresh.h"
#include "render/scene.h"
#include "vm/builtins/shared.h"
#include "vm/execute.h"

namespace {

constexpr const char* REQUIRED_FUNCTIONS[] = {"m_init", "m_keydown", "m_draw", "m_toggle", "m_shutdown"};

// The checksum of the system definitions that every menu program is compiled with.
constexpr uint16_t MENU_PROGHEADER_CRC = 10020;
constexpr int MENU_EDICT_LIMIT = 32768;

bool in_error = false;

// Makes the menu machine current, with the time of this frame, until the scope ends.
class [[nodiscard]] menu_entry_t {
public:
    menu_entry_t() : scope(PRVM_MENUPROG) { prog->globals.set(prog->global.time, host_realtime); }

private:
    prvm_scope_t scope;
};

// While m_draw runs: the menu's scene, drawn at full quality.
class [[nodiscard]] menu_scene_t {
public:
    menu_scene_t() : quality(r_refresh.view.quality, 1.0f)
    {
        R_SelectScene(RST_MENU);
        r_refresh.scene.temp_entity_count = 0;
        r_refresh.scene.time = host_realtime;
    }
    ~menu_scene_t() { R_SelectScene(RST_CLIENT); }

private:
    scoped_value_t<float> quality;
};

} // namespace

void MP_Init()
{
    const prvm_settings_t settings = {
        .name = "menu",
        .pool_name = MENU_PROGRAM_FILE,
        .builtins = vm_m_builtins,
        .extensions = vm_menu_extensions,
        .headercrc = MENU_PROGHEADER_CRC,
        .required_functions = REQUIRED_FUNCTIONS,
        .initial_edicts = 1,
        .edict_limit = MENU_EDICT_LIMIT,
        .init_cmd_hook = VM_M_Cmd_Init,
        .reset_cmd_hook = VM_M_Cmd_Reset,
        .error_hook = MP_Error,
    };
    prvm_scope_t scope;
    PRVM_InitProg(PRVM_MENUPROG, settings);
    PRVM_LoadProgs(MENU_PROGRAM_FILE);
    menu_wants_pointer = true;
    const menu_entry_t entry;
    PRVM_Call(prog->func.m_init, "m_init() required");
}

void MP_KeyEvent(int key, int character, bool down)
{
    const menu_entry_t entry;
    if (down)
        PRVM_Call(prog->func.m_keydown, "m_keydown(float key, float ascii) required", key, character);
    else if (prog->func.m_keyup)
        PRVM_Call(prog->func.m_keyup, "m_keyup(float key, float ascii) required", key, character);
}

void MP_Draw()
{
    const menu_entry_t entry;
    const menu_scene_t scene;
    PRVM_Call(prog->func.m_draw, "m_draw() required");
    // The program's clip area is for its own drawing: the console and the rest drawn after the menu are whole.
    if (r_refresh.draw2d_active)
        Draw_ResetClipArea();
}

void MP_ToggleMenu(menu_toggle_t mode)
{
    const menu_entry_t entry;
    PRVM_Call(prog->func.m_toggle, "m_toggle() required", static_cast<int>(mode));
}

void MP_Shutdown()
{
    {
        const menu_entry_t entry;
        PRVM_Call(prog->func.m_shutdown, "m_shutdown() required");
    }
    key_dest = key_game;
    const prvm_scope_t scope;
    prog = &prvm_prog_list[PRVM_MENUPROG];
    PRVM_Prog_Reset();
}

void MP_Error(const char* message)
{
    Con_Printf("Menu_Error: %s\n", message);
    if (in_error) {
        Con_Printf("Menu_Error: Recursive call to MP_Error (from PRVM_Crash)!\n");
    } else {
        const scoped_value_t guard(in_error, true);
        PRVM_Crash();
    }
    // It stays loaded for a look at its state until menu_restart, but menu_cmd must not wake it: it would run in
    // whatever state the error left, and could take the keyboard away from the built-in menu.
    prvm_prog_list[PRVM_MENUPROG].stopped = true;
    Con_Printf("Falling back to normal menu\n");
    key_dest = key_game;
    Menu_SetRouting(true);
    R_SelectScene(RST_CLIENT);
    Host_AbortCurrentFrame();
}
