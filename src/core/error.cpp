#include "core/error.h"

#include "core/console.h"
#include "core/console/log.h"
#include "core/hooks.h"
#include "core/host_state.h"
#include "core/system.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>

#if defined(__SANITIZE_ADDRESS__)
#define LEAK_CHECK_AT_EXIT
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LEAK_CHECK_AT_EXIT
#endif
#endif
#ifdef LEAK_CHECK_AT_EXIT
#include <sanitizer/lsan_interface.h>

// Under the leak checker no library is unloaded: what one still held when it was let go of, as the GL driver is with
// SDL's video, would be reported as lost, from code that is no longer there to be named in a suppression.
extern "C" int dlclose(void*)
{
    return 0;
}
#endif

namespace {

// Set by a thread other than the main one that met a fatal error, and read by the main thread.
std::atomic<bool> fatal_error_elsewhere;

// Static destructors are skipped: they would release GL objects and pool blocks that the shutdown has taken away. That
// skips the leak checker's own run at exit too, so a build with it runs the check here, once all is shut down; a leak
// is reported and the exit status stays the program's own.
[[noreturn]] void ShutDownAndExit(int status)
{
    if (fatal_error_elsewhere)
        status = 1;
    // What the code that ends the program holds, it never lets go of, and the shutdown waits for the server's thread,
    // which may be waiting for it. The server's own lock is kept: that thread's wait for it is called off, and a tick
    // must not run on what a failing command left half changed.
    if (Thread_IsMain())
        Thread_ReleaseHeldLocks(&server_mutex);
    Sys_BeginQuit();
    core_hooks.shutdown();
    std::fflush(nullptr);
#ifdef LEAK_CHECK_AT_EXIT
    __lsan_do_recoverable_leak_check();
#endif
    std::quick_exit(status);
}

} // namespace

void Host_Error(const char* format, ...)
{
    char message[MAX_INPUTLINE];
    va_list args;
    va_start(args, format);
    COM_Vsnprintf(message, format, args);
    va_end(args);

    Con_Rcon_Redirect_Abort();
    Con_Printf("Host_Error: %s%s", message, std::string_view(message).ends_with('\n') ? "" : "\n");
    core_hooks.frame_error();

    frame_abort_t abort;
    COM_Snprintf(abort.message, "%s", message);
    throw abort;
}

void Host_AbortCurrentFrame()
{
    Con_Rcon_Redirect_Abort();
    throw frame_abort_t{};
}

void Sys_Error(const char* format, ...)
{
    char message[MAX_INPUTLINE];
    va_list args;
    va_start(args, format);
    COM_Vsnprintf(message, format, args);
    va_end(args);

    Con_Printf("Zorva Error: %s\n", message);
    if (Thread_IsCreated()) {
        fatal_error_elsewhere = true;
        // Should the unwinding meet a function that may not throw, this thread shuts down after all.
        std::set_terminate([] { ShutDownAndExit(1); });
        throw thread_fatal_t{};
    }
    ShutDownAndExit(1);
}

void Sys_EndAfterFatalErrorElsewhere()
{
    if (fatal_error_elsewhere)
        ShutDownAndExit(1);
}

void Sys_Quit(int status)
{
    host_quitting = true;
    ShutDownAndExit(status);
}
