// The way to whichever menu is in use: the menu program or the built-in one.
#pragma once

enum menu_toggle_t { MENU_TOGGLE = -1, MENU_CLOSE = 0, MENU_OPEN = 1 };

void Menu_Toggle(menu_toggle_t mode);
void Menu_KeyEvent(int key, int character, bool down);
