// The names of keys, and the commands bound to them in eight maps.
#pragma once

#include "core/cmd.h"
#include "core/text/string.h"
#include "platform/keys.h"

inline constexpr int MAX_BINDMAPS = 8;

// A key that the foreground map leaves unbound takes its command from the fallback map.
struct bindmaps_t {
    int foreground = 0;
    int fallback = 0;
};

void Key_InitBindings();

// -1 for a word that names no key.
int Key_StringToKeynum(std::string_view word);
fixed_string_t<20> Key_KeynumToString(int key);

// An empty command unbinds. Both accept any numbers; the text lasts until the key is bound again.
void Key_SetBinding(int key, int bindmap, std::string_view command);
zstring_t Key_GetBindingInMap(int key, int bindmap);
// By the maps in force; empty when there is none.
zstring_t Key_GetBinding(int key);
// Whose line bound that command (see Cbuf_AddServerText): it runs as theirs, a server's binding as that server's also
// once the player has left it.
cmd_owner_t Key_BindingOwner(int key);

bindmaps_t Key_GetBindMap();
// A negative number leaves that map as it is. False, with nothing changed, when one is too high.
bool Key_SetBindMap(int foreground, int fallback);

// The lines of config.cfg that restore the bindings, all others unbound. Where the server changed a key, the
// binding that the player had before is written.
std::string Key_WriteBindings();
