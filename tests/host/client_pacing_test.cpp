/*
 * Checks the arithmetic of client frames on plain values, with no clock and no window: whether a
 * frame is due, how much real and game time it takes, how long to sleep, and how its parts are
 * reported. Most tests walk a table and print the row's name on failure. Fields that a row leaves
 * out keep the defaults of client_pacing_t, so a change of those defaults can change what a row
 * tests.
 */
#include "host/client_pacing.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <vector>

namespace {

// A positive debt makes a frame due, and a negative one holds it back only while a cap applies.
// Which cap applies depends on window_active: the idle rows set the other cap to the opposite, so
// that using the wrong one fails. A cap of 0 or NAN is no cap.
TEST(ClientPacing, CapsDecideWhenAFrameIsDue)
{
    const struct {
        const char* name;
        client_pacing_t pacing;
        bool due;
    } cases[] = {
        {"uncapped window runs every pass", {.owed = -0.5, .maxfps = 0}, true},
        {"capped window waits for its debt", {.owed = -0.001, .maxfps = 60}, false},
        {"capped window with a debt", {.owed = 0.001, .maxfps = 60}, true},
        {"idle window has its own cap", {.owed = -0.001, .window_active = false, .maxfps = 0, .maxidlefps = 20}, false},
        {"idle window without a cap", {.owed = -0.001, .window_active = false, .maxfps = 60, .maxidlefps = 0}, true},
        {"a timed demo never waits", {.owed = -0.001, .maxfps = 60, .timedemo = true}, true},
        {"a cap that is not a number is none", {.owed = -0.5, .maxfps = NAN}, true},
        {"nor an idle one", {.owed = -0.5, .window_active = false, .maxidlefps = NAN}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Host_ClientFrameDue(c.pacing), c.due) << c.name;
}

// Real time is the larger of the debt and the period of the cap: at 60 fps a debt of 0.004 is
// raised to 1/60, while 0.05 stays. Recording at 25 frames a second has a period of 1/25 = 0.04,
// which the client gets even when the debt is 0.1, unless the recording follows real time.
TEST(ClientPacing, FrameTimesFollowTheCapsAndTheRecording)
{
    // The setting is in milliseconds and the result in microseconds, so 1 gives 1000, and the
    // bound of 100000 is a tenth of a second. The setting 1e7 would come to 1e10 microseconds,
    // more than an int holds, so the bound must apply before the conversion.
    const struct {
        const char* name;
        client_pacing_t pacing;
        double real, client;
        int sleep;
    } cases[] = {
        // A frame at 60 fps costs at least a sixtieth, and gives up the courtesy millisecond.
        {"capped", {.owed = 0.004, .maxfps = 60, .alwayssleep_ms = 1}, 1.0 / 60, 1.0 / 60, 1000},
        {"capped and late", {.owed = 0.05, .maxfps = 60, .alwayssleep_ms = 1}, 0.05, 0.05, 1000},
        {"courtesy sleep is bounded", {.owed = 0.004, .maxfps = 60, .alwayssleep_ms = 500}, 1.0 / 60, 1.0 / 60, 100000},
        {"however large the setting",
         {.owed = 0.004, .maxfps = 60, .alwayssleep_ms = 1e7f},
         1.0 / 60,
         1.0 / 60,
         100000},
        {"idle cap gives no courtesy sleep",
         {.owed = 0.01, .window_active = false, .maxidlefps = 20, .alwayssleep_ms = 1},
         0.05,
         0.05,
         0},
        {"uncapped", {.owed = 0.004, .maxfps = 0}, 0.004, 0.004, 0},
        {"a cap that is not a number", {.owed = 0.004, .maxfps = NAN, .alwayssleep_ms = 1}, 0.004, 0.004, 0},
        // A recording that does not follow real time moves the game by exactly one period a frame.
        {"recording", {.owed = 0.01, .maxfps = 60, .capturing = true, .capture_frame_rate = 25}, 0.04, 0.04, 0},
        {"late recording", {.owed = 0.1, .capturing = true, .capture_frame_rate = 25}, 0.1, 0.04, 0},
        {"real-time recording",
         {.owed = 0.1, .capturing = true, .capture_realtime = true, .capture_frame_rate = 25},
         0.1,
         0.1,
         0},
        {"timed demo ignores the cap", {.owed = 0.002, .maxfps = 60, .timedemo = true}, 0.002, 0.002, 0},
    };
    for (const auto& c : cases) {
        const client_frame_times_t times = Host_ClientFrameTimes(c.pacing);
        EXPECT_DOUBLE_EQ(times.real, c.real) << c.name;
        EXPECT_DOUBLE_EQ(times.client, c.client) << c.name;
        EXPECT_EQ(times.sleep_microseconds, c.sleep) << c.name;
    }
}

// Only the client's time is scaled: 0.02 owed at a time scale of 0.5 gives 0.01, and a demo at
// slow motion 2 gives 0.04. A fixed frame time replaces the debt, and a pause wins even over that.
TEST(ClientPacing, GameClockScalesAndStops)
{
    // The fixed frame time is expected as 0.05f, since the float widened to double is further from
    // 0.05 than EXPECT_DOUBLE_EQ lets pass.
    const struct {
        const char* name;
        client_pacing_t pacing;
        double client;
    } cases[] = {
        {"time scale", {.owed = 0.02, .timescale = 0.5}, 0.01},
        {"slow motion applies to demos", {.owed = 0.02, .demo_playing = true, .slowmo = 2}, 0.04},
        {"slow motion leaves a game alone", {.owed = 0.02, .slowmo = 2}, 0.02},
        {"paused demo", {.owed = 0.02, .demo_playing = true, .demo_paused = true}, 0},
        {"fixed frame time", {.owed = 0.02, .framerate = 0.05f}, 0.05f},
        {"paused game, or a local one in the menu", {.owed = 0.02, .framerate = 0.05f, .paused = true}, 0},
        // Settings that are not finite numbers count as their defaults, and leave the clock finite.
        {"infinite fixed frame time", {.owed = 0.02, .framerate = INFINITY}, 0.02},
        {"fixed frame time not a number", {.owed = 0.02, .framerate = NAN}, 0.02},
        {"infinite slow motion", {.owed = 0.02, .demo_playing = true, .slowmo = INFINITY}, 0.02},
        {"infinite time scale from the server", {.owed = 0.02, .timescale = INFINITY}, 0.02},
        {"time scale not a number", {.owed = 0.02, .timescale = NAN}, 0.02},
    };
    for (const auto& c : cases) {
        const client_frame_times_t times = Host_ClientFrameTimes(c.pacing);
        EXPECT_DOUBLE_EQ(times.client, c.client) << c.name;
        EXPECT_DOUBLE_EQ(times.real, 0.02) << c.name << ": what is owed is paid in real time";
    }
}

TEST(ClientPacing, TimedDemoRunsOnWhatIsOwedWhateverScalesIt)
{
    client_pacing_t pacing{.owed = 0.003};
    pacing.timedemo = true;
    pacing.demo_playing = true;
    pacing.slowmo = 0.5;
    pacing.timescale = 2;
    const client_frame_times_t times = Host_ClientFrameTimes(pacing);
    EXPECT_DOUBLE_EQ(times.real, 0.003);
    EXPECT_DOUBLE_EQ(times.client, 0.003);
}

// Each part runs from the stamp before it: server 8 to 8.5, graphics to 8.75, sound to 8.875, and
// the total from 8 to 8.875. These fractions are exact in binary, so the microseconds can be
// compared as whole numbers.
TEST(ClientPacing, SpeedsAreReportedInMicrosecondsWithoutOverflow)
{
    const auto report = [](double previous_sounded, const speed_stamps_t& stamps) {
        const speed_report_t r = Host_MeasureSpeeds(previous_sounded, stamps);
        return std::vector<int>{r.total, r.server, r.graphics, r.sound};
    };
    EXPECT_EQ(report(8, {8.5, 8.75, 8.875}), (std::vector<int>{875000, 500000, 250000, 125000}));
    // The first report after host_speeds was set, 40 minutes into a game whose stamps were never taken.
    EXPECT_EQ(report(0, {2400, 2400.5, 2400.75}), (std::vector<int>{INT_MAX, INT_MAX, 500000, 250000}));
}

} // namespace
