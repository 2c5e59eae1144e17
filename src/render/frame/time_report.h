// The text of r_speeds: the frame's counters, and from 2 up the time that each stage took. The screen code draws it.
#pragma once

#include "core/text/string.h"

#include <optional>

extern bool r_timereport_active;

// Ends a stage. Folders below the renderer reach this through Progress_TimeReport.
void R_TimeReport(const char* stage);

// Clears the counters and the stages. Timing starts only `in_level`.
void R_TimeReport_BeginFrame(bool in_level);

// What the report shows of the client.
struct speeds_client_info_t {
    std::optional<zstring_t> location = {};  // the one nearest to the player
    int particle_count = 0, decal_count = 0; // in use, drawn or not; the renderer adds the model decals
};

// Of the frame since R_TimeReport_BeginFrame, without a final newline. Lasts until the next call.
zstring_t R_TimeReport_Text(const speeds_client_info_t& client);
