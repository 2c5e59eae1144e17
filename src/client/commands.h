// The console commands that look into the client's state, and the two that set the fog.
#pragma once

// Registers them, with `disconnect`.
void CL_Commands_Init();
