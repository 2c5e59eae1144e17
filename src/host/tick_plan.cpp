#include "host/tick_plan.h"

#include <algorithm>

namespace {

constexpr int MAX_CATCH_UP_TICKS = 10;

} // namespace

tick_plan_t Host_PlanTicks(const tick_pacing_t& pacing)
{
    // A rate that is not a number is taken as 0, as the server's own thread takes it, not as a tick of no length.
    if (!(pacing.ticrate > 0))
        return {pacing.server_owed};
    if (pacing.follows_client)
        return {pacing.client_owed < HOST_MIN_TICK ? HOST_MIN_TICK
                                                   : std::min<double>(pacing.ticrate, pacing.client_owed),
                MAX_CATCH_UP_TICKS};
    return {pacing.ticrate, pacing.catching_up ? MAX_CATCH_UP_TICKS : 1};
}
