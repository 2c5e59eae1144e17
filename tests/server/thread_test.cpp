// The server's own thread: it runs the level by itself, keeps off the state while the main thread holds the lock, and
// stops when asked, even then.
#include "core/cvar.h"
#include "core/system.h"
#include "server/server.h"
#include "server/thread.h"
#include "server_support/level.h"

#include <gtest/gtest.h>

namespace {

// The functions of the program beyond those that every level has.
constexpr const char* PROGRAM = R"(
    fn PlayerPreThink() {}
    fn PlayerPostThink() {}
)";

constexpr double PATIENCE_SECONDS = 10;

class ServerThread : public test::level_test_t {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(start(PROGRAM, 1)); }

    void TearDown() override
    {
        SV_StopThread();
        Cvar_SetValue("sv_threaded", 0);
        level_test_t::TearDown();
    }

    static double LevelTime()
    {
        const lock_guard_t lock(server_mutex);
        return sv.time;
    }

    // Waits, within the patience, until the level's clock has run on by `seconds`.
    static bool RunsOn(double seconds)
    {
        const double from = LevelTime();
        for (const double start = Sys_DoubleTime(); Sys_DoubleTime() < start + PATIENCE_SECONDS;) {
            if (LevelTime() >= from + seconds)
                return true;
            Sys_Sleep(10'000);
        }
        return false;
    }
};

TEST_F(ServerThread, RunsTheLevelByItselfAndStopsEvenWhileTheLockIsHeld)
{
    SV_StartThread();
    EXPECT_FALSE(SV_ThreadRunning()) << "sv_threaded is not set";

    Cvar_SetValue("sv_threaded", 1);
    SV_StartThread();
    ASSERT_TRUE(SV_ThreadRunning());
    EXPECT_TRUE(RunsOn(0.3)) << "the level runs with no frame of the main thread";

    {
        const lock_guard_t lock(server_mutex);
        const double held_at = sv.time;
        Sys_Sleep(200'000);
        EXPECT_EQ(sv.time, held_at) << "the thread keeps off the level while the main thread holds the lock";

        // As "quit" does: the wait for the thread ends although the thread cannot have the lock.
        SV_StopThread();
    }
    EXPECT_FALSE(SV_ThreadRunning());
    const double stopped_at = LevelTime();
    Sys_Sleep(200'000);
    EXPECT_EQ(LevelTime(), stopped_at);
}

} // namespace
