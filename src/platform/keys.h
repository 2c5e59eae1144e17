// Key numbers, which scripts and saved bindings rely on. A printable character is its own code, letters in lower case.
#pragma once

inline constexpr int MAX_KEYS = 1024;

enum keynum_t : int {
    K_TAB = 9,
    K_ENTER = 13,
    K_ESCAPE = 27,
    K_SPACE = 32,

    K_BACKSPACE = 127,
    K_UPARROW,
    K_DOWNARROW,
    K_LEFTARROW,
    K_RIGHTARROW,
    K_ALT,
    K_CTRL,
    K_SHIFT,

    K_F1 = 135,
    K_F2,
    K_F3,
    K_F4,
    K_F5,
    K_F6,
    K_F7,
    K_F8,
    K_F9,
    K_F10,
    K_F11,
    K_F12,

    K_INS = 147,
    K_DEL,
    K_PGDN,
    K_PGUP,
    K_HOME,
    K_END,
    K_PAUSE,
    K_NUMLOCK,
    K_CAPSLOCK,
    K_SCROLLOCK,

    // The keypad's 0 to 9, then its other keys.
    K_KP_INS = 157,
    K_KP_END,
    K_KP_DOWNARROW,
    K_KP_PGDN,
    K_KP_LEFTARROW,
    K_KP_5,
    K_KP_RIGHTARROW,
    K_KP_HOME,
    K_KP_UPARROW,
    K_KP_PGUP,
    K_KP_DEL,
    K_KP_SLASH,
    K_KP_MULTIPLY,
    K_KP_MINUS,
    K_KP_PLUS,
    K_KP_ENTER,
    K_KP_EQUALS,

    K_PRINTSCREEN = 174,

    K_MOUSE1 = 512,
    K_MOUSE2,
    K_MOUSE3,
    K_MWHEELUP,
    K_MWHEELDOWN,

    // Numbered runs, of which only the ends have names.
    K_MOUSE4 = 517,
    K_MOUSE16 = 529,
    K_JOY1 = 768,
    K_JOY16 = 783,
    K_AUX1 = 784,
    K_AUX32 = 815,
    K_MIDINOTE0 = 896,
    K_MIDINOTE127 = 1023,
};
