/*
 * Runs a table of pacing inputs through Host_PlanTicks and checks both outputs, the length of a
 * tick and the most ticks allowed.
 */
#include "host/tick_plan.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(TickPlan, TheRateDecidesHowTheOwedTimeIsCut)
{
    const struct {
        const char* name;
        tick_pacing_t pacing;
        // Expected values for fixed ticks are written 0.05f, since ticrate is a float: widened to
        // double it differs from 0.05 by more than EXPECT_DOUBLE_EQ tolerates.
        double advance;
        // At rate 0 this is 1 even when catching up, and server_owed (0.07) wins over client_owed
        // (0.02).
        int max_ticks;
    } cases[] = {
        {"fixed ticks, one at a time with nobody connected", {.ticrate = 0.05f, .server_owed = 0.2}, 0.05f, 1},
        {"fixed ticks, caught up for a player", {.ticrate = 0.05f, .catching_up = true}, 0.05f, 10},
        {"a local game follows its client", {.ticrate = 0.05f, .follows_client = true, .client_owed = 0.02}, 0.02, 10},
        {"but not below the shortest tick", {.ticrate = 0.05f, .follows_client = true, .client_owed = 0.001}, 0.01, 10},
        {"rate 0: all that is owed in one tick", {.ticrate = 0, .catching_up = true, .server_owed = 0.07}, 0.07, 1},
        {"a rate that is not a number is taken as 0",
         {.ticrate = NAN, .follows_client = true, .catching_up = true, .client_owed = 0.02, .server_owed = 0.07},
         0.07,
         1},
    };
    for (const auto& c : cases) {
        const tick_plan_t plan = Host_PlanTicks(c.pacing);
        EXPECT_DOUBLE_EQ(plan.advance, c.advance) << c.name;
        EXPECT_EQ(plan.max_ticks, c.max_ticks) << c.name;
    }
}

} // namespace
