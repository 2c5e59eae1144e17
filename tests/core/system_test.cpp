#include "core/cvar.h"
#include "core/host_state.h"
#include "core/scope.h"
#include "core/system.h"
#include "core/text/string.h"
#include "support/console.h"

#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>
#include <vector>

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

// Lines typed at a dedicated server's terminal come whole, however the reads cut them; one too long to run goes out cut
// at the longest line, to be refused, and what is left of it up to its end never runs as a line of its own. The last
// line runs though the terminal ended it with no line end. A client leaves the terminal's text alone.
TEST(Terminal, ADedicatedServerReadsWholeLinesAndDropsTheRestOfOneTooLong)
{
    test::StartCore();
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const int saved = dup(STDIN_FILENO);
    ASSERT_GE(dup2(ends[0], STDIN_FILENO), 0);
    close(ends[0]);
    const auto type = [&](const std::string& text) {
        EXPECT_EQ(write(ends[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    };
    const auto lines = [] {
        std::vector<std::string> read;
        while (const auto line = Sys_ConsoleInput())
            read.push_back(*line);
        return read;
    };

    type("status\n");
    EXPECT_TRUE(lines().empty());
    const scoped_value_t dedicated(host_dedicated, true);
    EXPECT_EQ(lines(), std::vector<std::string>{"status"});

    type(std::string(MAX_INPUTLINE + 100, 'x') + "\nafter\n");
    EXPECT_EQ(lines(), (std::vector<std::string>{std::string(MAX_INPUTLINE, 'x'), "after"}));

    type("first\n" + std::string(MAX_INPUTLINE, 'y') + "\nlast");
    close(ends[1]);
    EXPECT_EQ(lines(), (std::vector<std::string>{"first", std::string(MAX_INPUTLINE, 'y'), "last"}));
    EXPECT_FALSE(Sys_ConsoleInput());

    dup2(saved, STDIN_FILENO);
    close(saved);
}
