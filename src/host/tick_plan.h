// How the host cuts the real time that it owes the server into ticks.
#pragma once

#include "server/frame.h"

// No tick of a local game that follows its client is shorter, in seconds.
inline constexpr double HOST_MIN_TICK = 0.01;

struct tick_pacing_t {
    float ticrate = 0;           // seconds a tick; 0 or below: one tick of all that is owed
    bool follows_client = false; // a local game whose ticks are not held at the rate
    bool catching_up = false;    // a client is connected, so that missed ticks are made up for
    double client_owed = 0, server_owed = 0;
};

tick_plan_t Host_PlanTicks(const tick_pacing_t& pacing);
