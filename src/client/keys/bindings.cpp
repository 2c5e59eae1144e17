/*
 * Translates between key names and key numbers, and keeps the command bound to each key in each
 * bindmap. The console handlers check their argument count, parse the key and bindmap, and change
 * the table through Key_SetBinding, the one place that writes it. Two tables with the same indices
 * go with it: whose line bound the command, and what the player had before a server changed it.
 * Lookups try the foreground map and then the fallback, while the saved configuration prefers the
 * player's former commands.
 */
#include "client/keys/bindings.h"

#include "core/cmd.h"
#include "core/console.h"
#include "core/memory.h"
#include "core/numeric.h"

#include <optional>
#include <string>

namespace {

// Rows may share a key: KP_SLASH and KP_DIVIDE are both read, but KP_SLASH is written, as it
// stands first.
struct keyname_t {
    const char* name;
    int key;
};

// The first name of a key is the one that is written.
// clang-format off
constexpr keyname_t keynames[] = {
    {"TAB", K_TAB}, {"ENTER", K_ENTER}, {"ESCAPE", K_ESCAPE}, {"SPACE", K_SPACE}, {"BACKSPACE", K_BACKSPACE},
    {"UPARROW", K_UPARROW}, {"DOWNARROW", K_DOWNARROW}, {"LEFTARROW", K_LEFTARROW}, {"RIGHTARROW", K_RIGHTARROW},
    {"ALT", K_ALT}, {"CTRL", K_CTRL}, {"SHIFT", K_SHIFT},
    {"INS", K_INS}, {"DEL", K_DEL}, {"PGDN", K_PGDN}, {"PGUP", K_PGUP}, {"HOME", K_HOME}, {"END", K_END},
    {"PAUSE", K_PAUSE}, {"NUMLOCK", K_NUMLOCK}, {"CAPSLOCK", K_CAPSLOCK}, {"SCROLLOCK", K_SCROLLOCK},
    {"KP_INS", K_KP_INS}, {"KP_END", K_KP_END}, {"KP_DOWNARROW", K_KP_DOWNARROW}, {"KP_PGDN", K_KP_PGDN},
    {"KP_LEFTARROW", K_KP_LEFTARROW}, {"KP_RIGHTARROW", K_KP_RIGHTARROW}, {"KP_HOME", K_KP_HOME},
    {"KP_UPARROW", K_KP_UPARROW}, {"KP_PGUP", K_KP_PGUP}, {"KP_DEL", K_KP_DEL}, {"KP_PERIOD", K_KP_DEL},
    {"KP_SLASH", K_KP_SLASH}, {"KP_DIVIDE", K_KP_SLASH}, {"KP_MULTIPLY", K_KP_MULTIPLY}, {"KP_MINUS", K_KP_MINUS},
    {"KP_PLUS", K_KP_PLUS}, {"KP_ENTER", K_KP_ENTER}, {"KP_EQUALS", K_KP_EQUALS}, {"PRINTSCREEN", K_PRINTSCREEN},
    {"MWHEELUP", K_MWHEELUP}, {"MWHEELDOWN", K_MWHEELDOWN},
    {"SEMICOLON", ';'}, {"TILDE", '~'}, {"BACKQUOTE", '`'}, {"QUOTE", '"'}, {"APOSTROPHE", '\''}, {"BACKSLASH", '\\'},
};
// clang-format on

// Keys named by a word and a number, such as JOY7.
struct keyrun_t {
    const char* word;
    // The number that goes with first_key; the keys after it count up by one, to last_key
    // inclusive.
    int first_number;
    int first_key, last_key;
};

// A row needs consecutive key numbers, so MOUSE takes two. KP_0 is understood as K_KP_INS but
// written KP_INS, because keynames is searched first.
constexpr keyrun_t keyruns[] = {
    {"F", 1, K_F1, K_F12},
    {"KP_", 0, K_KP_INS, K_KP_PGUP},
    {"MOUSE", 1, K_MOUSE1, K_MOUSE3},
    {"MOUSE", 4, K_MOUSE4, K_MOUSE16},
    {"JOY", 1, K_JOY1, K_JOY16},
    {"AUX", 1, K_AUX1, K_AUX32},
    {"MIDINOTE", 0, K_MIDINOTE0, K_MIDINOTE127},
};

// Null means unbound; an empty command is never stored. The table owns its strings, which come
// from zonemempool and are freed when replaced.
char* keybindings[MAX_BINDMAPS][MAX_KEYS];
// Whose line bound it, whose its command then is.
cmd_owner_t bound_by[MAX_BINDMAPS][MAX_KEYS];
// What the player had on a key before the server's lines changed it. The configuration keeps this, so that what a
// server binds lasts only for the run and never comes back as the player's own.
std::optional<std::string> players_own[MAX_BINDMAPS][MAX_KEYS];
bindmaps_t bindmaps;

// The key must lie within the run. For JOY, the key six after K_JOY1 gives 1 + 6, so JOY7.
fixed_string_t<20> NameInRun(const keyrun_t& run, int key)
{
    fixed_string_t<20> name;
    name.appendf("%s%d", run.word, run.first_number + key - run.first_key);
    return name;
}

// Reports a bad key itself, so callers just stop on an empty result.
std::optional<int> KeyArgument(int index)
{
    const int key = Key_StringToKeynum(Cmd_Argv(index));
    if (key >= 0)
        return key;
    Con_Printf("\"%s\" isn't a valid key\n", Cmd_Argv(index).c_str());
    return {};
}

std::optional<int> BindmapArgument(int index)
{
    const zstring_t word = Cmd_Argv(index);
    // Digits only, so an empty word, "-1" and "2x" are refused before conversion; "7" passes and
    // "8" is too high.
    if (!word.empty() && word.find_first_not_of("0123456789") == zstring_t::npos && COM_ToInt(word) < MAX_BINDMAPS)
        return COM_ToInt(word);
    Con_Printf("%s isn't a valid bindmap\n", word.c_str());
    return {};
}

// The key is argument `index`, and the command, if any, follows it.
void Bind(int bindmap, int index)
{
    const auto key = KeyArgument(index);
    if (!key)
        return;
    // The argument count decides, not the text: bind x "" has a third argument and unbinds x,
    // while bind x only shows its command.
    if (Cmd_Argc() > index + 1)
        Key_SetBinding(*key, bindmap, Cmd_Argv(index + 1));
    else if (keybindings[bindmap][*key])
        Con_Print(COM_Format("\"%s\" = \"%s\"\n", Cmd_Argv(index).c_str(), keybindings[bindmap][*key]));
    else
        Con_Printf("\"%s\" is not bound\n", Cmd_Argv(index).c_str());
}

void Unbind(int bindmap, int index)
{
    // Goes the same way as a bind, so that a server's unbind also keeps what the player had.
    if (const auto key = KeyArgument(index))
        Key_SetBinding(*key, bindmap, "");
}

enum class whose_t { in_use, players };

zstring_t BindingOf(int bindmap, int key, whose_t whose)
{
    // A stored but empty string counts too: the player had nothing on this key, so the server's
    // command must not show through.
    if (const auto& own = players_own[bindmap][key]; own && whose == whose_t::players)
        return *own;
    return Key_GetBindingInMap(key, bindmap);
}

// A line for each bound key, from `prefix`, the key's name and its quoted command.
std::string FormatBindings(int bindmap, const char* format, zstring_t prefix, whose_t whose = whose_t::in_use)
{
    std::string lines;
    for (int key = 0; key < MAX_KEYS; key++) {
        // Unbound keys give no line. The command is quoted because a quotation mark inside it
        // would otherwise end the argument early when the line is read back.
        if (const zstring_t command = BindingOf(bindmap, key, whose); !command.empty())
            lines += COM_Format(format, prefix.c_str(), Key_KeynumToString(key).c_str(),
                                Cmd_QuoteString(command, "\"\\").c_str());
    }
    return lines;
}

void ListBindings(int bindmap)
{
    Con_Print(
        FormatBindings(bindmap, "%s^2%s ^7= \"%s\"\n", bindmap == 0 ? "" : COM_FormatTemp("^3bindmap %d: ", bindmap)));
}

void Key_Bind_f()
{
    // The count includes the command's own name. A command with spaces must be quoted: bind x say
    // hi has four arguments and only prints the usage.
    if (Cmd_Argc() != 2 && Cmd_Argc() != 3)
        Con_Print("bind <key> [command] : attach a command to a key\n");
    else
        Bind(0, 1);
}

void Key_In_Bind_f()
{
    if (Cmd_Argc() != 3 && Cmd_Argc() != 4)
        Con_Print("in_bind <bindmap> <key> [command] : attach a command to a key\n");
    else if (const auto bindmap = BindmapArgument(1))
        Bind(*bindmap, 2);
}

void Key_Unbind_f()
{
    if (Cmd_Argc() != 2)
        Con_Print("unbind <key> : remove commands from a key\n");
    else
        Unbind(0, 1);
}

void Key_In_Unbind_f()
{
    if (Cmd_Argc() != 3)
        Con_Print("in_unbind <bindmap> <key> : remove commands from a key\n");
    else if (const auto bindmap = BindmapArgument(1))
        Unbind(*bindmap, 2);
}

void Key_Unbindall_f()
{
    // Clears key by key instead of wiping the table, so that strings are freed and the player's
    // commands are kept when a server runs this.
    for (int bindmap = 0; bindmap < MAX_BINDMAPS; bindmap++) {
        for (int key = 0; key < MAX_KEYS; key++)
            Key_SetBinding(key, bindmap, "");
    }
}

void Key_Bindlist_f()
{
    ListBindings(0);
}

void Key_In_Bindlist_f()
{
    if (Cmd_Argc() < 2) {
        for (int bindmap = 0; bindmap < MAX_BINDMAPS; bindmap++)
            ListBindings(bindmap);
    } else if (const auto bindmap = BindmapArgument(1)) {
        ListBindings(*bindmap);
    }
}

void Key_In_Bindmap_f()
{
    if (Cmd_Argc() != 3) {
        Con_Print("in_bindmap <bindmap> <fallback>: set current bindmap and fallback\n");
        return;
    }
    const auto foreground = BindmapArgument(1);
    // The fallback is parsed only after a valid foreground, and the pair is assigned only when
    // both are good, so a mistake changes nothing.
    if (const auto fallback = foreground ? BindmapArgument(2) : std::nullopt)
        bindmaps = {*foreground, *fallback};
}

} // namespace

int Key_StringToKeynum(std::string_view word)
{
    // A single character is its own key number, in lower case: "A" gives 97. The unsigned cast
    // keeps bytes above 127 from turning negative and looking like the -1 of failure.
    if (word.size() == 1)
        return static_cast<uint8_t>(ToLower(word[0]));
    for (const keyname_t& row : keynames) {
        if (EqualsNoCase(word, row.name))
            return row.key;
    }
    for (const keyrun_t& run : keyruns) {
        // Compares with each name as it would be written, so JOY7 matches but JOY07 does not.
        for (int key = run.first_key; key <= run.last_key && StartsWithNoCase(word, run.word); key++) {
            if (EqualsNoCase(word, NameInRun(run, key)))
                return key;
        }
    }
    return -1;
}

fixed_string_t<20> Key_KeynumToString(int key)
{
    using name_t = fixed_string_t<20>;
    // Names come before plain characters, so a semicolon is written SEMICOLON and cannot end the
    // command on a configuration line.
    for (const keyname_t& row : keynames) {
        if (row.key == key)
            return name_t(row.name);
    }
    for (const keyrun_t& run : keyruns) {
        if (key >= run.first_key && key <= run.last_key)
            return NameInRun(run, key);
    }
    if (key > ' ' && key < 256)
        return name_t() += static_cast<char>(key);
    return name_t(key < 0 ? "<KEY NOT FOUND>" : "<UNKNOWN KEYNUM>");
}

void Key_SetBinding(int key, int bindmap, std::string_view command)
{
    if (!IsValidIndex(bindmap, keybindings) || !IsValidIndex(key, keybindings[0]))
        return;
    auto& own = players_own[bindmap][key];
    // A server that runs the player's own configuration binds his keys again as he had them: they stay his.
    const bool players = own ? *own == command
                             : bound_by[bindmap][key] == cmd_owner_t::player &&
                                   std::string_view(Key_GetBindingInMap(key, bindmap)) == command;
    const cmd_owner_t owner = players ? cmd_owner_t::player : Cmd_LineOwner();
    const bool from_server = owner != cmd_owner_t::player;
    // Only the first change by a server stores the old command; a later one would store the
    // server's. Say the player has "a": a server binding "b" stores "a", then binding "c" leaves
    // "a" stored, and binding "a" again makes the key his and drops the stored copy. This must
    // come before the exchange below, which replaces the text it reads.
    if (!from_server)
        own.reset();
    else if (!own)
        own = std::string(Key_GetBindingInMap(key, bindmap));
    // Copied before the old text is freed, since `command` may point into that very text.
    char* copy = command.empty() ? nullptr : Mem_StrDup(zonemempool, command);
    if (const char* old = std::exchange(keybindings[bindmap][key], copy))
        Mem_Free(old);
    // An unbound key has no command to run and counts as the player's, though players_own may
    // still hold his former one.
    bound_by[bindmap][key] = copy ? owner : cmd_owner_t::player;
}

zstring_t Key_GetBindingInMap(int key, int bindmap)
{
    // Unbound keys and numbers out of range both give an empty string, so callers cannot tell them
    // apart.
    const bool bound =
        IsValidIndex(bindmap, keybindings) && IsValidIndex(key, keybindings[0]) && keybindings[bindmap][key];
    return bound ? keybindings[bindmap][key] : "";
}

zstring_t Key_GetBinding(int key)
{
    const zstring_t command = Key_GetBindingInMap(key, bindmaps.foreground);
    return command.empty() ? Key_GetBindingInMap(key, bindmaps.fallback) : command;
}

cmd_owner_t Key_BindingOwner(int key)
{
    if (!IsValidIndex(key, keybindings[0]))
        return cmd_owner_t::player;
    // Must choose the map just as Key_GetBinding does, or a command would run under the wrong
    // owner.
    const int bindmap = Key_GetBindingInMap(key, bindmaps.foreground).empty() ? bindmaps.fallback : bindmaps.foreground;
    return IsValidIndex(bindmap, bound_by) ? bound_by[bindmap][key] : cmd_owner_t::player;
}

bindmaps_t Key_GetBindMap()
{
    return bindmaps;
}

bool Key_SetBindMap(int foreground, int fallback)
{
    if (foreground >= MAX_BINDMAPS || fallback >= MAX_BINDMAPS)
        return false;
    // With maps 1 and 0 in force, a call with -1 and 2 gives 1 and 2.
    bindmaps = {foreground >= 0 ? foreground : bindmaps.foreground, fallback >= 0 ? fallback : bindmaps.fallback};
    return true;
}

// They run after default.cfg, whose bindings they replace whole: a key the player unbound stays unbound.
std::string Key_WriteBindings()
{
    std::string lines = "unbindall\n";
    // Map 0 is written with bind, and map 2, say, with in_bind 2.
    for (int bindmap = 0; bindmap < MAX_BINDMAPS; bindmap++)
        lines += FormatBindings(bindmap, "%s %s \"%s\"\n",
                                bindmap == 0 ? "bind" : COM_FormatTemp("in_bind %d", bindmap), whose_t::players);
    return lines;
}

void Key_InitBindings()
{
    Cmd_AddCommand("in_bind", Key_In_Bind_f, "binds a command to the specified key in the selected bindmap");
    Cmd_AddCommand("in_unbind", Key_In_Unbind_f, "removes command on the specified key in the selected bindmap");
    Cmd_AddCommand("in_bindlist", Key_In_Bindlist_f,
                   "bindlist: displays bound keys for all bindmaps, or the given bindmap");
    Cmd_AddCommand("in_bindmap", Key_In_Bindmap_f,
                   "selects active foreground and background (used only if a key is not bound in the foreground) "
                   "bindmaps for typing");
    Cmd_AddCommand("bind", Key_Bind_f, "binds a command to the specified key in bindmap 0");
    Cmd_AddCommand("unbind", Key_Unbind_f, "removes a command on the specified key in bindmap 0");
    Cmd_AddCommand("bindlist", Key_Bindlist_f, "bindlist: displays bound keys for bindmap 0 bindmaps");
    Cmd_AddCommand("unbindall", Key_Unbindall_f,
                   "removes all commands from all keys in all bindmaps (leaving only shift-escape and escape)");
}
