#include "core/cvar.h"
#include "core/system.h"
#include "support/console.h"

#include <chrono>
#include <gtest/gtest.h>

TEST(Clock, TheBenchmarkClockAdvancesByWhatIsAskedAndNeverWaits)
{
    test::StartCore();
    Cvar_SetQuick(sys_usenoclockbutbenchmark, "1");
    const auto real_start = std::chrono::steady_clock::now();

    const double first = Sys_DoubleTime();
    const double second = Sys_DoubleTime();
    // Five seconds of simulated sleep, and a microsecond for the reading after it.
    Sys_Sleep(5'000'000);
    const double third = Sys_DoubleTime();
    const auto real_elapsed = std::chrono::steady_clock::now() - real_start;

    Cvar_SetQuick(sys_usenoclockbutbenchmark, "0");
    EXPECT_NEAR(second - first, 0.000001, 1e-9);
    EXPECT_NEAR(third - second, 5.000001, 1e-9);
    EXPECT_LT(real_elapsed, std::chrono::seconds(2));

    // The real clock goes on from there, without a jump either way.
    const double after = Sys_DoubleTime();
    EXPECT_GE(after, third);
    EXPECT_LT(after - third, 1);
}
