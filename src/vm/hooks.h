// The calls that the script machines make upward.
#pragma once

#include "vm/prog.h"

struct vm_hooks_t {
    // After every run of the server machine.
    void (*flush_broadcasts)() = [] {};
    // Saves the current machine's state, for prvm_errordump.
    void (*write_crash_dump)(zstring_t filename) = [](zstring_t) {};
    // Seconds into the music track; -1 when none plays.
    float (*music_position)() = [] { return -1.0f; };
    // As a machine is reset: closes the cinematics and browsers that its program opened.
    void (*close_media)(prvm_machine_t machine) = [](prvm_machine_t) {};
};
extern vm_hooks_t vm_hooks;
