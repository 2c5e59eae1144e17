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
// that a file or a peer can bring about. On a thread of Thread_CreateThread, such as the server's, the shutdown is left
// to the main thread, which alone may close the window, the sound and the client: that thread unwinds to its start
// with a thread_fatal_t, letting go of its locks on the way, and ends. On the main thread the locks that it was raised
// under are let go of before the shutdown, all but server_mutex.
[[noreturn, gnu::format(printf, 1, 2)]] void Sys_Error(const char* format, ...);

// Not a frame abort, and caught by none of their abort points: only where the thread began.
struct thread_fatal_t {};

// For the main thread between frames: shuts down and exits with status 1 once another thread has met a fatal error.
void Sys_EndAfterFatalErrorElsewhere();

// Shuts down and exits, letting go of the locks as Sys_Error does.
[[noreturn]] void Sys_Quit(int status);
