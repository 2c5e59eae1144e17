// The event pump: SDL's events become key events and changes of the window's state.
#include "core/error.h"
#include "core/numeric.h"
#include "platform/hooks.h"
#include "platform/keys.h"
#include "platform/window.h"

#include <SDL.h>
#include <bit>
#include <bitset>
#include <optional>
#include <utility>

namespace {

struct key_mapping_t {
    SDL_Keycode code;
    keynum_t key;
};

// clang-format off
constexpr key_mapping_t SPECIAL_KEYS[] = {
    {SDLK_BACKSPACE, K_BACKSPACE}, {SDLK_TAB, K_TAB}, {SDLK_RETURN, K_ENTER}, {SDLK_ESCAPE, K_ESCAPE},
    {SDLK_INSERT, K_INS}, {SDLK_DELETE, K_DEL}, {SDLK_HOME, K_HOME}, {SDLK_END, K_END},
    {SDLK_PAGEUP, K_PGUP}, {SDLK_PAGEDOWN, K_PGDN}, {SDLK_PAUSE, K_PAUSE},
    {SDLK_UP, K_UPARROW}, {SDLK_DOWN, K_DOWNARROW}, {SDLK_LEFT, K_LEFTARROW}, {SDLK_RIGHT, K_RIGHTARROW},
    {SDLK_CAPSLOCK, K_CAPSLOCK}, {SDLK_SCROLLLOCK, K_SCROLLOCK}, {SDLK_NUMLOCKCLEAR, K_NUMLOCK},
    {SDLK_KP_DIVIDE, K_KP_SLASH}, {SDLK_KP_MULTIPLY, K_KP_MULTIPLY}, {SDLK_KP_MINUS, K_KP_MINUS},
    {SDLK_KP_PLUS, K_KP_PLUS}, {SDLK_KP_ENTER, K_KP_ENTER}, {SDLK_KP_EQUALS, K_KP_EQUALS},
    {SDLK_KP_0, K_KP_INS}, {SDLK_KP_PERIOD, K_KP_DEL},
    {SDLK_LCTRL, K_CTRL}, {SDLK_RCTRL, K_CTRL}, {SDLK_LSHIFT, K_SHIFT}, {SDLK_RSHIFT, K_SHIFT},
    {SDLK_LALT, K_ALT}, {SDLK_RALT, K_ALT}, {SDLK_MODE, K_ALT},
};
// clang-format on

// A character key, held back so that its press can carry the text that SDL reports in the next event.
std::optional<int> pending_key;
bool vid_sound_on = true;

// The keys and buttons held, by key number. Their releases never reach a window that lost the focus before they were
// let go over another one, or that closed; so they are sent when that happens, lest the player run on unseen. A key
// released that way may still be let go over the window later (a button pressed, the focus taken by another window,
// the button let go back over this one); that second release is dropped, so a "-" command runs once per press.
std::bitset<MAX_KEYS> keys_down;
std::bitset<MAX_KEYS> keys_released_early;
bool keys_window_closed;

void SendKey(int key, int character, bool down)
{
    if (IsValidIndex(key, keys_down)) {
        const bool released_already = keys_released_early[key];
        keys_released_early[key] = false;
        if (!down && released_already)
            return;
        keys_down[key] = down;
    }
    platform_hooks.key_event(key, character, down);
}

void FlushPendingKey(int character = 0)
{
    if (const std::optional<int> key = std::exchange(pending_key, std::nullopt))
        SendKey(*key, character, true);
}

void Tap(int key, int character)
{
    SendKey(key, character, true);
    SendKey(key, character, false);
}

void OnKey(SDL_Keycode code, bool down)
{
    FlushPendingKey();
    const bool types_text = !(code & SDLK_SCANCODE_MASK) && code >= SDLK_SPACE && code != SDLK_DELETE;
    if (down && types_text)
        pending_key = VID_TranslateKey(code);
    else
        SendKey(VID_TranslateKey(code), 0, down);
}

// Takes one UTF-8 character off the text. What is malformed shows as '?', and decoding goes on at the byte at fault.
// A whole sequence that names no character (past U+10FFFF, half of a UTF-16 pair, or one longer than its character
// needs) is one '?'.
int TakeCharacter(std::string_view& text)
{
    static constexpr int least_of_length[] = {0, 0, 0x80, 0x800, 0x10000};
    const uint8_t lead = text.front();
    text.remove_prefix(1);
    const int length = std::countl_one(lead);
    if (length == 0)
        return lead;
    if (length == 1 || length > 4)
        return '?';

    int character = lead & (0x7F >> length);
    for (int i = 1; i < length; i++, text.remove_prefix(1)) {
        if (text.empty() || (text.front() & 0xC0) != 0x80)
            return '?';
        character = character << 6 | (text.front() & 0x3F);
    }
    const bool surrogate = character >= 0xD800 && character <= 0xDFFF;
    const bool overlong = character < least_of_length[length];
    return character > 0x10FFFF || surrogate || overlong ? '?' : character;
}

void OnText(std::string_view text)
{
    while (!text.empty()) {
        const int character = TakeCharacter(text);
        if (pending_key)
            FlushPendingKey(character);
        else
            Tap(0, character);
    }
}

void OnMouseButton(int button, bool down)
{
    static constexpr keynum_t first_three[] = {K_MOUSE1, K_MOUSE3, K_MOUSE2}; // left, middle, right
    const int key = IsValidIndex(button - 1, first_three) ? first_three[button - 1]
                    : button >= 4 && button <= 16         ? K_MOUSE4 + button - 4
                                                          : 0;
    if (key == 0)
        return;
    SendKey(key, 0, down);
}

void ReleaseHeldKeys()
{
    FlushPendingKey();
    for (int key = 0; key < MAX_KEYS; key++) {
        if (keys_down[key]) {
            SendKey(key, 0, false);
            keys_released_early[key] = true;
        }
    }
}

// A release always passes, so that no button stays down when the joystick is switched off.
void OnJoystickButton(int button, bool down)
{
    if (K_JOY1 + button <= K_AUX32 && (joy_enable || !down))
        SendKey(K_JOY1 + button, 0, down);
}

void OnWindowEvent(const SDL_WindowEvent& event)
{
    switch (event.event) {
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_MAXIMIZED: vid_window_hidden = false; break;
    case SDL_WINDOWEVENT_HIDDEN:
    case SDL_WINDOWEVENT_MINIMIZED:
        // No frame is finished while the window is hidden, so nothing else would notice.
        vid_window_hidden = true;
        vid_window_focused = false;
        VID_GiveBackGamma();
        break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
        ReleaseHeldKeys();
        IN_SetJoystickFocus(false);
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED: IN_SetJoystickFocus(true); break;
    case SDL_WINDOWEVENT_SIZE_CHANGED:
        if (vid_resizable && vid_resizable.integer <= 1 && event.data1 > 0 && event.data2 > 0) {
            vid.width = event.data1;
            vid.height = event.data2;
            vid_centre_x = vid.width >> 1;
            vid_centre_y = vid.height >> 1;
        }
        break;
    }
}

void Dispatch(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_QUIT: FlushPendingKey(); Sys_Quit(0);
    case SDL_KEYDOWN:
    case SDL_KEYUP: OnKey(event.key.keysym.sym, event.type == SDL_KEYDOWN); break;
    case SDL_TEXTINPUT: OnText(event.text.text); break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: OnMouseButton(event.button.button, event.type == SDL_MOUSEBUTTONDOWN); break;
    case SDL_MOUSEWHEEL:
        if (event.wheel.y != 0)
            Tap(event.wheel.y > 0 ? K_MWHEELUP : K_MWHEELDOWN, 0);
        break;
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP: OnJoystickButton(event.jbutton.button, event.type == SDL_JOYBUTTONDOWN); break;
    case SDL_WINDOWEVENT:
        // The queue outlives a window, and what it says of an earlier one does not hold for this.
        if (vid_window && event.window.windowID == SDL_GetWindowID(vid_window))
            OnWindowEvent(event.window);
        break;
    case SDL_DROPFILE:
    case SDL_DROPTEXT:
        // Nothing is done with what was dragged onto the window, but its text is ours to free.
        SDL_free(event.drop.file);
        break;
    }
}

void UpdateSoundBlock()
{
    const bool audible = (!vid_window_hidden && vid_window_focused) || !platform_hooks.mute_when_idle();
    if (std::exchange(vid_sound_on, audible) != audible)
        audible ? platform_hooks.unblock_sound() : platform_hooks.block_sound();
}

} // namespace

int VID_TranslateKey(int code)
{
    if (code >= ' ' && code <= '~')
        return code;
    if (code >= SDLK_F1 && code <= SDLK_F12)
        return K_F1 + (code - SDLK_F1);
    if (code >= SDLK_KP_1 && code <= SDLK_KP_9)
        return K_KP_END + (code - SDLK_KP_1);
    for (const key_mapping_t& mapping : SPECIAL_KEYS) {
        if (mapping.code == code)
            return mapping.key;
    }
    return 0;
}

void IN_ReleaseHeldKeysLater()
{
    keys_window_closed = true;
}

void VID_ProcessEvents()
{
    if (std::exchange(keys_window_closed, false))
        ReleaseHeldKeys();
    for (SDL_Event event; SDL_PollEvent(&event);)
        Dispatch(event);
    FlushPendingKey();
    UpdateSoundBlock();
}
