// The client's cinematics and browser pages, kept apart from the window's own description, whose type shares a name
// with the cinematics' state.
#pragma once

#include "vm/prog.h"

void Host_ClientMediaFrame();
// Before the configuration is saved at shutdown: the menu, the browser pages and the cinematics.
void Host_ShutdownClientMedia();
// What a machine's program opened, as the machine is reset.
void Host_CloseProgramMedia(prvm_machine_t machine);
