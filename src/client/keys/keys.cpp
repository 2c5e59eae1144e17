#include "client/keys/keys.h"

#include "client/cinematic/player.h"
#include "client/keys/bindings.h"
#include "client/keys/chat_line.h"
#include "client/keys/completion.h"
#include "client/keys/console_line.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/console/history.h"
#include "core/game_mode.h"
#include "core/host_state.h"
#include "core/numeric.h"
#include "core/text/utf8.h"
#include "progs/client/program.h"
#include "progs/menu/router.h"

#include <array>

keydest_t key_dest = key_game;
int con_open_flags;

namespace {

cvar_t con_closeontoggleconsole{CVAR_SAVE, "con_closeontoggleconsole", "1",
                                "allows toggleconsole binds to close the console as well"};

enum class stroke_t { release, press, repeat };

struct key_event_t {
    int key;
    int character;
    stroke_t stroke;

    bool down() const { return stroke != stroke_t::release; }
};

// Per key: the last stroke, and where its press went with what it typed. Repeats and the release go where the press
// went, and carry its character.
std::array<stroke_t, MAX_KEYS> keydown{};
std::array<int, MAX_KEYS> key_press_char{}; // a code point
// Whether the client-side program took the press, so that the engine's binding did not see it.
std::array<bool, MAX_KEYS> key_press_taken{};
std::array<keydest_t, MAX_KEYS> key_press_dest = [] {
    std::array<keydest_t, MAX_KEYS> destinations;
    destinations.fill(key_void);
    return destinations;
}();

void RunBinding(const key_event_t& event)
{
    const zstring_t binding = Key_GetBinding(event.key);
    if (binding.empty() || event.stroke == stroke_t::repeat)
        return;
    const cmd_owner_t owner = Key_BindingOwner(event.key);
    if (binding.starts_with('+'))
        Cbuf_AddTextAs(COM_Format("%c%s %i\n", event.down() ? '+' : '-', binding.tail(1).c_str(), event.key), owner);
    else if (event.down())
        Cbuf_AddTextAs(COM_Format("%s\n", binding.c_str()), owner);
}

// On some keyboards that key types the caret, which colour codes need.
bool IsConsoleKey(const key_event_t& event)
{
    return event.down() && con_closeontoggleconsole && Key_GetBinding(event.key).starts_with("toggleconsole") &&
           event.character != '^';
}

// The rest of the stroke is swallowed, so that it does not act on what the console uncovers.
void ToggleConsoleBy(int key)
{
    Con_ToggleConsole_f();
    key_press_dest[key] = key_void;
}

void EscapeConsole()
{
    if (!(con_open_flags & CON_OPEN_FORCED))
        return Con_ToggleConsole_f();
    con_open_flags &= ~CON_OPEN_USER;
    Menu_Toggle(MENU_OPEN);
}

void HandleEscape(const key_event_t& event, keydest_t destination)
{
    if (event.stroke == stroke_t::repeat)
        return;
    if (Key_IsDown(K_SHIFT)) {
        if (event.down())
            ToggleConsoleBy(K_ESCAPE);
    } else if (destination == key_console) {
        if (event.down())
            EscapeConsole();
    } else if (fullscreen_video_playing) {
        CL_Video_KeyEvent(event.key, event.character, event.down());
    } else if (destination == key_game) {
        if (!CL_VM_InputEvent(event.down(), event.key, event.character) && event.down())
            Menu_Toggle(MENU_OPEN);
    } else if (destination != key_message) {
        Menu_KeyEvent(event.key, event.character, event.down());
    } else if (event.down()) {
        Key_ChatInput(event.key, event.character);
    }
}

void Route(const key_event_t& event, keydest_t destination)
{
    const bool function_key = event.key >= K_F1 && event.key <= K_F12 && !Game_Has(GAMETRAIT_PLAIN_FUNCTION_KEYS);
    if (function_key && destination != key_menu_grabbed) {
        RunBinding(event);
    } else if (destination == key_console) {
        // Over a console that stays down while disconnected the key only flips the user's flag: it never types itself.
        if (IsConsoleKey(event))
            ToggleConsoleBy(event.key);
        else if (event.down())
            Key_ConsoleInput(event.key, event.character);
    } else if (destination == key_menu && IsConsoleKey(event)) {
        ToggleConsoleBy(event.key);
    } else if (fullscreen_video_playing) {
        CL_Video_KeyEvent(event.key, event.character, event.down());
    } else if (destination == key_menu || destination == key_menu_grabbed) {
        Menu_KeyEvent(event.key, event.character, event.down());
    } else if (destination == key_game) {
        const bool taken = CL_VM_InputEvent(event.down(), event.key, event.character);
        if (event.stroke == stroke_t::press)
            key_press_taken[event.key] = taken;
        // A press that began a "+" command has its release end it, though the program take the release: the command
        // would hold on for good, as a player left running forward.
        if (!taken || (event.stroke == stroke_t::release && !key_press_taken[event.key]))
            RunBinding(event);
    } else if (destination != key_message) {
        Con_Print("Key_Event: Bad key_dest\n");
    } else if (event.down()) {
        Key_ChatInput(event.key, event.character);
    }
}

} // namespace

void Key_Event(int key, int character, bool down)
{
    if (!IsValidIndex(key, keydown))
        return;
    if (developer_insane)
        Con_DevPrintf("Key_Event(%i, '%c', %s) keydown %i bind \"%s\"\n", key, character ? character : '?',
                      down ? "down" : "up", static_cast<int>(keydown[key]), Key_GetBinding(key).c_str());

    const keydest_t destination = con_open_flags ? key_console : key_dest;
    if (down && !Key_IsDown(key) && destination == key_void) {
        // Swallowed, as while a level or a restart loads; the key is still up to what comes after, so that its next
        // repeat, if it is held on, is a press where the keys go then. Its release goes nowhere.
        key_press_dest[key] = key_void;
        return;
    }
    if (down && !Key_IsDown(key)) {
        keydown[key] = stroke_t::press;
        key_press_dest[key] = destination;
        key_press_char[key] = character;
    } else {
        keydown[key] = down ? stroke_t::repeat : stroke_t::release;
    }
    // Every key without a number of its own is 0, told apart only by what it types: a second one pressed while the
    // first is held is no repeat of it.
    if (key == 0 && down && character != 0)
        key_press_char[key] = character;
    if (key_press_dest[key] == key_void)
        return;

    const key_event_t event{key, key_press_char[key], keydown[key]};
    if (key == K_ESCAPE)
        HandleEscape(event, key_press_dest[key]);
    else
        Route(event, key_press_dest[key]);
}

bool Key_IsDown(int key)
{
    return IsValidIndex(key, keydown) && keydown[key] != stroke_t::release;
}

void Key_DropAllDown()
{
    keydown.fill(stroke_t::release);
}

void Con_ToggleConsole_f()
{
    con_open_flags ^= CON_OPEN_USER;
    Con_ClearNotify();
}

fixed_string_t<5> Key_TypedText(int character)
{
    const auto bytes = character >= ' ' ? UTF8_EncodeChar(character) : fixed_string_t<5>();
    return !bytes.empty() && static_cast<uint8_t>(bytes[0]) >= ' ' ? bytes : fixed_string_t<5>();
}

size_t Key_PrevCharStart(std::string_view text, size_t position, size_t first)
{
    size_t previous = first;
    for (size_t at = first; at < position;) {
        const auto character = UTF8_ByteOffsetOfChar(text.substr(at), 0);
        if (!character) {
            at++;
            continue;
        }
        if (at + character->start >= position)
            break;
        previous = at + character->start;
        at = previous + character->length;
    }
    return previous;
}

void Key_Init()
{
    Key_ReadHistory();
    Key_InitBindings();
    Key_InitChatLine();
    Con_Completion_Init();
    Cmd_AddCommand("toggleconsole", Con_ToggleConsole_f, "opens or closes the console");
    Cvar_RegisterVariable(con_closeontoggleconsole);
}
