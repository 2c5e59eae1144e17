// The host of the menu program, menu.dat: the third script machine, which the router may put in the built-in menu's
// place. Main thread only.
#pragma once

#include "progs/menu/router.h"

// The menu program's file, looked up as the player's own.
inline constexpr const char* MENU_PROGRAM_FILE = "menu.dat";

// Loads the program and runs m_init. A failure falls back to the built-in menu and abandons the frame.
void MP_Init();
void MP_KeyEvent(int key, int character, bool down);
void MP_Draw();
void MP_ToggleMenu(menu_toggle_t mode);
// Runs m_shutdown and unloads the machine.
void MP_Shutdown();

// The menu machine's error hook.
[[noreturn]] void MP_Error(const char* message);
