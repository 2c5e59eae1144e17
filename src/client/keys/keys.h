// Where key events go, and which keys are down.
#pragma once

#include "core/text/string.h"
#include "platform/keys.h"

enum class keydest_t {
    key_game,    // keys run their bindings
    key_message, // the chat line
    key_menu,
    key_menu_grabbed, // a menu that takes every key, even the console's
    key_console,
    key_void, // events are swallowed
};
using enum keydest_t;

extern keydest_t key_dest;

// While any is set, the console takes the keys whatever key_dest says.
inline constexpr int CON_OPEN_USER = 1;
inline constexpr int CON_OPEN_FORCED = 4; // there is no game to show
extern int con_open_flags;

// Neither a menu, the console nor the chat line has the keys.
inline bool Key_GameHasKeys()
{
    return key_dest == key_game && con_open_flags == 0;
}

// Registers everything of this folder, and reads the input history.
void Key_Init();

// `character` is a code point, or 0.
void Key_Event(int key, int character, bool down);
bool Key_IsDown(int key);
// Forgets that keys are down, without sending their releases.
void Key_DropAllDown();

void Con_ToggleConsole_f();

// What typing `character` puts on the console or the chat line: nothing for a control character, nor for one that
// without UTF-8 is written as the low byte of its code when that is a control byte. A zero would cut the line off
// there, a line feed or a carriage return split it: into two commands, or into two lines of chat for everyone.
fixed_string_t<5> Key_TypedText(int character);

// Where the character before `position` starts, `first` at the least. The count from the start of the text stops at
// bytes that begin no character for longer than a character is looked for, though what follows them is drawn; this
// steps over such bytes and goes on, so that one key never takes more than the one character that it shows going,
// with any such bytes right before the cursor.
size_t Key_PrevCharStart(std::string_view text, size_t position, size_t first = 0);
