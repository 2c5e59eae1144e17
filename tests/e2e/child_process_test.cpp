// What a test sees of a program it runs: a failing test shows the program's output, and must show all of it, also what
// came after the test last waited for that program.
#include "support/process.h"

#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>

#include <chrono>
#include <thread>

namespace {

TEST(ChildProcess, OutputHoldsWhatWasPrintedAfterTheLastWait)
{
    test::process_t child({"sh", "-c", "echo first; read go; echo second; exec sleep 30"});
    ASSERT_TRUE(child.wait_for("first\n"));
    child.write("go\n");

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (child.output().find("second\n") == std::string::npos && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(child.output(), "first\nsecond\n");
    // Looking takes nothing from the waits: they go on from where the last one ended.
    EXPECT_EQ(child.wait_for("second\n", 1), "second\n");
}

// A program built with a sanitizer that reports a race or a leak still ends well; the test that ran it fails all the
// same.
TEST(ChildProcess, ASanitizerReportFailsTheTestThoughTheProgramEndsWell)
{
    const struct {
        const char *printed, *failure;
    } cases[] = {
        {"WARNING: ThreadSanitizer: data race (pid=1)",
         "the program reported a race:\nWARNING: ThreadSanitizer: data race"},
        {"==1==ERROR: LeakSanitizer: detected memory leaks",
         "the program reported a leak:\nERROR: LeakSanitizer: detected memory leaks"},
    };
    for (const auto& c : cases) {
        const std::string script = std::string("echo ready; echo '") + c.printed + "' >&2";
        EXPECT_NONFATAL_FAILURE(
            {
                test::process_t child({"sh", "-c", script});
                ASSERT_TRUE(child.wait_for("ready\n"));
                EXPECT_EQ(child.wait_for_exit(), 0);
            },
            c.failure);
    }
}

} // namespace
