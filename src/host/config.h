// Saving and reloading config.cfg.
#pragma once

#include "core/text/string.h"

void Host_Config_Init();

// Does nothing during the first frames, on a dedicated server, or in a benchmark or capture run.
void Host_SaveConfig(zstring_t file = "config.cfg");
void Host_LoadConfig_f();
