// The calls that core makes upward.
#pragma once

#include "core/text/string.h"

#include <optional>

struct cvar_t;

struct core_hooks_t {
    // Sys_Quit and Sys_Error, before the exit.
    void (*shutdown)() = [] {};
    // Host_Error, after the message and before the stack unwinds.
    void (*frame_error)() = [] {};

    // After any cvar has taken a new value: announcements, user information, script globals.
    void (*cvar_changed)(cvar_t& var) = [](cvar_t&) {};
    // Off the main thread, as a change is handed over to it: the script machine that made it takes the value at once.
    void (*cvar_handed_over)(const cvar_t& var, std::string_view value) = [](const cvar_t&, std::string_view) {};

    // Whether the client-side program took a line whose command it has claimed.
    bool (*client_program_command)(zstring_t line) = [](zstring_t) { return false; };
    bool (*client_connected)() = [] { return false; };
    // Whether the client plays on this process's own server, whose lines are then not a remote server's.
    bool (*in_own_servers_game)() = [] { return false; };
    void (*forward_to_server)(zstring_t line) = [](zstring_t) {};
    // Of the player whose command is being executed: its name, and whether a line that it causes may go to the
    // console now.
    zstring_t (*player_name)() = [] { return zstring_t(); };
    bool (*player_may_print)() = [] { return true; };

    // Reads through the search path, no more than the first `longest` bytes of the file; writes into the user's game
    // directory.
    std::optional<std::string> (*read_file)(zstring_t name, size_t longest) = [](zstring_t, size_t) {
        return std::optional<std::string>();
    };
    // Whether the file is one of the player's records (his input history, logs, saved games), which a server's lines
    // may not run as a script.
    bool (*is_players_record)(zstring_t name) = [](zstring_t) { return false; };
    bool (*write_file)(zstring_t name, std::string_view text) = [](zstring_t, std::string_view) { return false; };
    // A descriptor open for appending, which the caller closes; -1 on failure.
    int (*open_for_append)(zstring_t name) = [](zstring_t) { return -1; };

    // To each of the addresses in `destinations`.
    void (*send_log_packet)(zstring_t destinations, std::string_view packet) = [](zstring_t, std::string_view) {};
    void (*chat_sound)(bool team) = [](bool) {};
    double (*client_time)() = [] { return 0.0; };
    // The renderer's share of memstats.
    void (*print_render_memory)() = [] {};
};
extern core_hooks_t core_hooks;

// Behind the calls of core/progress.h.
struct progress_hooks_t {
    void (*start_video)() = [] {};
    void (*begin_loading_plaque)() = [] {};
    void (*push_loading_screen)(bool redraw, zstring_t message, float share) = [](bool, zstring_t, float) {};
    void (*pop_loading_screen)(bool redraw) = [](bool) {};
    void (*update_loading_screen)(bool clear) = [](bool) {};
    void (*keep_alive)(bool read_messages) = [](bool) {};
    void (*center_print)(zstring_t text) = [](zstring_t) {};
    void (*clear_center_print)() = [] {};
    void (*time_report)(const char* stage) = [](const char*) {};
};
extern progress_hooks_t progress_hooks;
