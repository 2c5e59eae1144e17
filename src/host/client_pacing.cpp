#include "host/client_pacing.h"

#include "core/numeric.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

constexpr int MAX_COURTESY_SLEEP_MICROSECONDS = 100'000;

// 0 for no cap; a cap that is not a number is none, rather than a frame time that is not one.
float ActiveCap(const client_pacing_t& pacing)
{
    const float cap = pacing.window_active ? pacing.maxfps : pacing.maxidlefps;
    return cap >= 1 ? cap : 0;
}

client_frame_times_t RealFrameTimes(const client_pacing_t& pacing)
{
    const double owed = pacing.owed;
    if (pacing.capturing && pacing.capture_frame_rate > 0) {
        // Unless it follows real time, each frame of a recording moves the game by exactly one period.
        const double period = 1 / pacing.capture_frame_rate;
        const double real = std::max(period, owed);
        return {real, pacing.capture_realtime ? real : period};
    }
    if (pacing.timedemo || ActiveCap(pacing) < 1)
        return {owed, owed};

    const double real = std::max(1.0 / ActiveCap(pacing), owed);
    client_frame_times_t times{real, real};
    // Gives other programs a share of the processor even when this one keeps up easily.
    if (pacing.window_active && pacing.alwayssleep_ms * 1000 > 0)
        times.sleep_microseconds =
            std::min(SaturateToInt(pacing.alwayssleep_ms * 1000), MAX_COURTESY_SLEEP_MICROSECONDS);
    return times;
}

} // namespace

bool Host_ClientFrameDue(const client_pacing_t& pacing)
{
    return pacing.owed > 0 || pacing.timedemo || ActiveCap(pacing) < 1;
}

client_frame_times_t Host_ClientFrameTimes(const client_pacing_t& pacing)
{
    client_frame_times_t times = RealFrameTimes(pacing);
    // As on the server, a setting that is not a finite number counts as its default.
    const float slowmo = std::isfinite(pacing.slowmo) ? pacing.slowmo : 1;
    const float framerate = std::isfinite(pacing.framerate) ? pacing.framerate : 0;
    times.client *= std::isfinite(pacing.timescale) ? pacing.timescale : 1;
    if (pacing.demo_playing)
        times.client *= pacing.demo_paused ? 0 : slowmo;
    if (framerate != 0)
        times.client = framerate;
    if (pacing.paused)
        times.client = 0;
    // A timed demo measures how fast frames can be drawn, and plays as fast as they come.
    if (pacing.timedemo)
        times.real = times.client = pacing.owed;
    return times;
}

speed_report_t Host_MeasureSpeeds(double previous_sounded, const speed_stamps_t& stamps)
{
    const auto microseconds = [](double seconds) { return SaturateToInt(seconds * 1'000'000); };
    const int server = microseconds(stamps.input - previous_sounded);
    const int graphics = microseconds(stamps.drawn - stamps.input);
    const int sound = microseconds(stamps.sounded - stamps.drawn);
    const int64_t total = int64_t{server} + graphics + sound;
    return {static_cast<int>(Clamp(total, INT_MIN, INT_MAX)), server, graphics, sound};
}
