// The platform layer's calls to higher tiers.
#pragma once

#include <string>

struct platform_hooks_t {
    // `key` is a number of platform/keys.h, or 0 for typed text alone; `character` is a code point, or 0.
    void (*key_event)(int key, int character, bool down) = [](int, int, bool) {};

    // While the first says yes, sound is blocked whenever the window is hidden or out of focus.
    bool (*mute_when_idle)() = [] { return false; };
    void (*block_sound)() = [] {};
    void (*unblock_sound)() = [] {};

    // The script machines' extension lists, shown to developers with the driver's.
    std::string (*game_extensions)() = [] { return std::string(); };
    std::string (*menu_extensions)() = [] { return std::string(); };
};

extern platform_hooks_t platform_hooks;
