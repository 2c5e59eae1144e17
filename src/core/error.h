// The two errors that stop more than the operation at hand. Everything else is a result and a console line.
#pragma once

// The engine's one exception: the current frame is given up. It is caught at the abort points (start-up, frame loop,
// server thread, shutdown), or on the way there to clean up and throw on. It must never cross a C library's frames.
struct frame_abort_t {
    char message[256] = "";
};

// Prints the message and abandons the frame.
[[noreturn, gnu::format(printf, 1, 2)]] void Host_Error(const char* format, ...);
[[noreturn]] void Host_AbortCurrentFrame();

// For what the program cannot survive: prints the message, shuts down and exits with status 1. Never for something
// that a file or a peer can bring about.
[[noreturn, gnu::format(printf, 1, 2)]] void Sys_Error(const char* format, ...);

// Shuts down and exits.
[[noreturn]] void Sys_Quit(int status);
