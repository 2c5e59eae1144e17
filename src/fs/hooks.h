// The file system's calls to higher tiers.
#pragma once

#include <string_view>

struct fs_hooks_t {
    // The `gamedir` command is refused while a server runs or the client is connected to one; otherwise it first
    // disconnects, which ends a demo.
    bool (*game_in_progress)() = [] { return false; };
    void (*disconnect)() = [] {};

    // Around a change of game directories: save the configuration; then load it, unload sounds, restart the renderer.
    void (*gamedir_changing)() = [] {};
    void (*gamedir_changed)() = [] {};

    // Whether the program of this name is run only once it has been checked against what the server asked for, so
    // that a server's pack may bring it.
    bool (*checked_before_running)(std::string_view name) = [](std::string_view) { return false; };
};

extern fs_hooks_t fs_hooks;
