// Loaded into the real program ahead of the C library, so that the engine's clock reads as though the program had
// been running for a long time: each reading of CLOCK_REALTIME moves on by up to STEP seconds more than
// the one before, until it is CLOCK_AHEAD seconds ahead. The engine clock takes forward steps of up to half an hour,
// so it comes to stand that far past its start. Then "clock ahead by N s" goes to standard error, once.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dlfcn.h>
#include <mutex>
#include <unistd.h>
#include <utility>

namespace {

constexpr time_t STEP = 1790;

using clock_gettime_t = int (*)(clockid_t, timespec*);

struct ahead_t {
    time_t target = 0, offset = 0;
    bool first = true, told = false;

    ahead_t()
    {
        if (const char* text = std::getenv("CLOCK_AHEAD"))
            target = std::strtoll(text, nullptr, 10);
    }

    time_t next()
    {
        if (std::exchange(first, false))
            return 0;
        offset += std::min(STEP, target - offset);
        if (offset == target && !told) {
            told = true;
            char line[64];
            const int length =
                std::snprintf(line, sizeof line, "clock ahead by %lld s\n", static_cast<long long>(offset));
            if (write(STDERR_FILENO, line, size_t(length)) < 0)
                told = false;
        }
        return offset;
    }
};

} // namespace

extern "C" int clock_gettime(clockid_t id, timespec* time)
{
    static const auto real = reinterpret_cast<clock_gettime_t>(dlsym(RTLD_NEXT, "clock_gettime"));
    static ahead_t ahead;
    static std::mutex mutex;
    const int result = real(id, time);
    if (result == 0 && id == CLOCK_REALTIME) {
        const std::lock_guard lock(mutex);
        time->tv_sec += ahead.next();
    }
    return result;
}
