// The way to whichever menu is in use: the menu program or the built-in one. Nothing happens before Menu_Init.
#pragma once

#include "core/cvar.h"

#include <array>

enum menu_toggle_t : int { MENU_TOGGLE = -1, MENU_CLOSE = 0, MENU_OPEN = 1 };

// What a menu is to the engine.
struct menu_router_t {
    void (*key_event)(int key, int character, bool down) = [](int, int, bool) {};
    void (*draw)() = [] {};
    void (*toggle)(menu_toggle_t mode) = [](menu_toggle_t) {};
    void (*shutdown)() = [] {};
};

extern cvar_t forcezmenu;

// With the client's other commands and cvars.
void Menu_Init_Commands();
// After the start-up scripts, whose settings choose the menu. A menu program that fails here abandons no frame.
void Menu_Init();
void Menu_Shutdown();
// The built-in menu is set up once, at its first routing, and keeps its rows through `menu_restart`. After this, the
// next routing to it sets it up again, for the game mode and files of that time.
void Menu_ForgetBuiltinMenu();
// To the menu program, if there is one and neither the player nor the caller objects; otherwise to the built-in menu.
void Menu_SetRouting(bool force_builtin);

void Menu_KeyEvent(int key, int character, bool down);
void Menu_Draw();
void Menu_Toggle(menu_toggle_t mode);

// Whether the menu uses the mouse as a pointer, rather than taking its relative motion.
extern bool menu_wants_pointer;

// How the latest attempt to connect is going, for the built-in menu to show. An empty text clears it.
void M_Update_Return_Reason(zstring_t text);
zstring_t M_ReturnReason();

// Whether the built-in menu is showing its server list.
bool M_BrowserScreenOpen();
// Takes the built-in menu off the screen, as a new connection does. The caller sets key_dest.
void M_ForgetScreen();

// The lowest keys of the first bind map that run exactly this command, then -1s.
using bound_keys_t = std::array<int, 5>;
bound_keys_t M_FindKeysForCommand(std::string_view command);
