/*
 * Connects the engine to the operating system: time and sleep, quit signals, standard input and
 * output, and random bytes. Sys_DoubleTime adds up the steps between clock readings in
 * engine_clock, which the simulated clock advances too. A quit signal is only recorded by its
 * handler; the program has to ask for it with Sys_QuitSignal and announce its shutdown with
 * Sys_BeginQuit. Sys_FillStandardStreams has to run before other files are opened, or one of them
 * may take the number of a closed standard stream.
 */
#include "core/system.h"

#include "core/console.h"
#include "core/error.h"
#include "core/host_state.h"
#include "core/numeric.h"

#include <SDL.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/random.h>
#include <unistd.h>

cvar_t sys_usenoclockbutbenchmark{
    CVAR_SAVE, "sys_usenoclockbutbenchmark", "0",
    "don't use ANY real timing, and simulate a clock (for benchmarking); the game then runs as fast as possible. Run a "
    "ZC mod with bots that does some stuff, then does a quit at the end, to benchmark a server. NEVER do this on a "
    "public server."};

bool sys_nostdout;
// -1 until Sys_OpenSelfFile succeeds.
int com_selffd = -1;

namespace {

cvar_t sys_debugsleep{0, "sys_debugsleep", "0",
                      "write requested and attained sleep times to standard output, to be used with gnuplot"};
cvar_t sys_usesdlgetticks{CVAR_SAVE, "sys_usesdlgetticks", "0",
                          "use SDL_GetTicks() timer (less accurate, for debugging)"};
cvar_t sys_usesdldelay{CVAR_SAVE, "sys_usesdldelay", "0", "use SDL_Delay() (less accurate, for debugging)"};
cvar_t sys_useclockgettime{
    CVAR_SAVE, "sys_useclockgettime", "0",
    "use POSIX clock_gettime function (which has issues if the system clock speed is far off, as it can't get fixed by "
    "NTP) for timing rather than gettimeofday (which has issues if the system time is stepped by ntpdate, or "
    "apparently "
    "on some Xen installations)"};

constexpr double MICROSECOND = 1e-6;
// In seconds, like the limit below. Smaller steps back are ignored without a message.
constexpr double SILENT_BACKWARD_STEP = 0.01;
constexpr double LARGEST_FORWARD_STEP = 1800;

// The real and the simulated clock advance the same time, so that switching between them is seamless.
struct {
    mutex_t mutex;
    // Empty before the first real reading and after each simulated step; the next reading then
    // counts as no time passed.
    std::optional<double> last_reading;
    double now = 0;
} engine_clock;

// The sources count from different starting points, so only the difference between two readings
// means anything.
double ReadSystemClock()
{
    if (sys_usesdlgetticks && !sys_useclockgettime)
        return static_cast<double>(SDL_GetTicks64()) / 1000;
    timespec time;
    clock_gettime(sys_useclockgettime ? CLOCK_MONOTONIC : CLOCK_REALTIME, &time);
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) * 1e-9;
}

double AdvanceSimulatedClock(int microseconds)
{
    lock_guard_t lock(engine_clock.mutex);
    // Without this, the real time that passed during the simulation would be added in one step on
    // return to the real clock.
    engine_clock.last_reading.reset();
    return engine_clock.now += microseconds * MICROSECOND;
}

// A timeout of 0 returns at once and -1 waits without limit. A closed or broken descriptor counts
// as ready as well, so that the read or write after it meets the condition. An interrupted poll
// counts as not ready.
bool IsReady(int descriptor, short event, int timeout_ms)
{
    pollfd request{descriptor, event, 0};
    return poll(&request, 1, timeout_ms) > 0;
}

// Standard input is polled rather than made non-blocking, because the shell shares it.
class terminal_input_t {
public:
    // Gives one line a call, without its newline, and reads only when no whole line is waiting.
    // Three lines pasted together come out over three calls.
    std::optional<std::string> next_line()
    {
        if (!Contains(pending, "\n"))
            read_more();
        const size_t end = pending.find('\n');
        if (end == std::string::npos)
            return {};
        std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        return line;
    }

private:
    void read_more()
    {
        if (ended || !IsReady(STDIN_FILENO, POLLIN, 0))
            return;
        char buffer[MAX_INPUTLINE];
        const ssize_t count = read(STDIN_FILENO, buffer, sizeof buffer);
        // The end of input and lasting errors set `ended` for good. An interrupted or empty-handed
        // read leaves it false, to be tried again at the next call.
        if (count > 0)
            pending.append(buffer, count);
        else
            ended = count == 0 || (errno != EINTR && errno != EAGAIN);
        // Must come before the length check below, which would otherwise take the remains of a
        // long line for a new one.
        if (dropping_rest)
            drop_rest_of_long_line();

        // Such a line goes out whole, to be refused; what follows it up to its end must not run as a line of its own.
        const bool overlong = pending.size() >= MAX_INPUTLINE && !Contains(pending, "\n");
        // Input that ends without a newline gets one here, so that next_line still returns its
        // last line.
        if (overlong || (ended && !pending.empty()))
            pending += '\n';
        dropping_rest = dropping_rest || overlong;
    }

    // Without a newline, all pending text belongs to the long line and goes, and dropping
    // continues with the next read. Otherwise the text goes up to and including the newline, and
    // what follows is kept.
    void drop_rest_of_long_line()
    {
        const size_t end = pending.find('\n');
        dropping_rest = end == std::string::npos;
        pending.erase(0, dropping_rest ? pending.size() : end + 1);
    }

    std::string pending;
    bool ended = false;
    bool dropping_rest = false; // of a line too long to run
};

// Touched by the signal handler, which may run on any thread and may use nothing else.
std::atomic<int> quit_signal;
std::atomic<bool> quit_begun;
// A signal handler may touch only lock-free atomics: a lock could be held by the very thread it
// interrupted.
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

// The first signal is stored and the program goes on. A second one of any of the caught kinds, or
// the first once the quit has begun, ends the process, so a hanging shutdown can still be stopped.
void OnQuitSignal(int number)
{
    if (quit_begun.load() || quit_signal.exchange(number) != 0) {
        // Delivered again as soon as the handler returns, now with its default effect.
        std::signal(number, SIG_DFL);
        std::raise(number);
    }
}

} // namespace

void Sys_Init_Commands()
{
    Cvar_RegisterVariables(
        {&sys_debugsleep, &sys_usenoclockbutbenchmark, &sys_usesdlgetticks, &sys_usesdldelay, &sys_useclockgettime});
}

void Sys_FillStandardStreams()
{
    // The ascending order matters: open gives the lowest free number, so filling 0 before 1 and 1
    // before 2 puts each in its place.
    for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (fcntl(stream, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free number, which is this one while the lower streams are open.
        const int null = open("/dev/null", stream == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        // Reached when a lower number was still free, for instance because an earlier open failed.
        if (null >= 0 && null != stream) {
            dup2(null, stream);
            close(null);
        }
    }
}

// The file that runs, whatever the name it was started by: a search of PATH for that name may find another.
void Sys_OpenSelfFile()
{
    // A failed open leaves -1, so a later call tries again. Programs started from here do not
    // inherit the descriptor.
    if (com_selffd == -1)
        com_selffd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
}

void Sys_CatchQuitSignals()
{
    for (const int number : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction action {};
        // A signal that was ignored at startup stays ignored, as nohup arranges for SIGHUP.
        if (sigaction(number, nullptr, &action) != 0 || action.sa_handler == SIG_IGN)
            continue;
        action = {};
        action.sa_handler = OnQuitSignal;
        sigemptyset(&action.sa_mask);
        // Reads and writes go on where they were; only the sleeps end early.
        action.sa_flags = SA_RESTART;
        sigaction(number, &action, nullptr);
    }
}

// 0 until a signal has arrived.
int Sys_QuitSignal()
{
    return quit_signal.load();
}

void Sys_BeginQuit()
{
    quit_begun = true;
}

void Sys_Shutdown()
{
    std::fflush(stdout);
    SDL_Quit();
}

double Sys_DoubleTime()
{
    // Every call moves the simulated clock by one microsecond, so a loop that waits for a moment
    // to come does reach it.
    if (sys_usenoclockbutbenchmark)
        return AdvanceSimulatedClock(1);

    double from, to, now;
    {
        // The lock ends before the messages below are printed, so printing may itself ask for the
        // time without waiting on this thread.
        lock_guard_t lock(engine_clock.mutex);
        to = ReadSystemClock();
        from = engine_clock.last_reading.value_or(to);
        engine_clock.last_reading = to;
        // The sum never goes back. After readings of 100.0, 100.5, 90.0 and 90.1 it has grown by
        // 0.5, nothing and 0.1, because last_reading follows the clock even when the step is
        // refused.
        if (to > from && to - from <= LARGEST_FORWARD_STEP)
            engine_clock.now += to - from;
        now = engine_clock.now;
    }

    if (to - from < -SILENT_BACKWARD_STEP)
        Con_Printf("Sys_DoubleTime: time stepped backwards (went from %f to %f, difference %f)\n", from, to, to - from);
    else if (to - from > LARGEST_FORWARD_STEP)
        Con_Printf("Sys_DoubleTime: time stepped forward (went from %f to %f, difference %f)\n", from, to, to - from);
    return now;
}

void Sys_Sleep(int microseconds)
{
    if (microseconds <= 0)
        return;
    if (sys_usenoclockbutbenchmark) {
        AdvanceSimulatedClock(microseconds);
        return;
    }

    // Read once, so that a change of the setting during the sleep cannot leave the report without
    // its start time.
    const bool report = sys_debugsleep.integer;
    const double start = report ? Sys_DoubleTime() : 0;
    // SDL_Delay counts whole milliseconds: 1500 microseconds become 1, and less than 1000 become
    // 0.
    if (sys_usesdldelay)
        SDL_Delay(microseconds / 1000);
    else
        usleep(microseconds);
    if (report) {
        const int attained = SaturateToInt((Sys_DoubleTime() - start) / MICROSECOND);
        Sys_PrintToTerminal(COM_FormatTemp("%d %d # debugsleep\n", microseconds, attained));
    }
}

fixed_string_t<128> Sys_TimeString(zstring_t format)
{
    const time_t now = std::time(nullptr);
    tm local;
    localtime_r(&now, &local);
    char text[128];
    // strftime returns 0 when the text does not fit and leaves the array undefined; the length of
    // 0 then makes an empty string.
    return fixed_string_t<128>({text, std::strftime(text, sizeof text, format.c_str(), &local)});
}

void Sys_RandomBytes(std::span<unsigned char> bytes)
{
    while (!bytes.empty()) {
        // May fill only part of the span, or be interrupted by a signal; the loop asks again for
        // the rest.
        const ssize_t count = getrandom(bytes.data(), bytes.size(), 0);
        if (count > 0)
            bytes = bytes.subspan(count);
        else if (errno != EINTR)
            Sys_Error("Sys_RandomBytes: the system has no random source");
    }
}

// Writes past the buffer of stdio, in as many pieces as the system takes. A full non-blocking
// output is waited for without limit; after any other error the rest of the text is dropped,
// without a message.
void Sys_PrintToTerminal(std::string_view text)
{
    while (!text.empty()) {
        const ssize_t count = write(STDOUT_FILENO, text.data(), text.size());
        if (count > 0)
            text.remove_prefix(count);
        else if (count == 0 || !(errno == EINTR || (errno == EAGAIN && IsReady(STDOUT_FILENO, POLLOUT, -1))))
            return;
    }
}

std::optional<std::string> Sys_ConsoleInput()
{
    // Static, because an unfinished line and the state of the input must last from one call to the
    // next. Nothing here locks it.
    static terminal_input_t input;
    return host_dedicated ? input.next_line() : std::nullopt;
}

std::optional<std::string> Sys_GetClipboardData()
{
    return {};
}

// Gives null whatever names are passed, so Sys_UnloadLibrary has nothing to release.
void* Sys_LoadLibrary(std::span<const char* const>)
{
    return nullptr;
}

void Sys_UnloadLibrary(void*) {}

void Sys_AllowProfiling(bool) {}
