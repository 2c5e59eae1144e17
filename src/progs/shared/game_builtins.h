// Builtins of the client-side and menu machines that speak for this process's client: its screen, its sounds and its
// connection.
#pragma once

void VM_centerprint();
void VM_localsound();
void VM_precache_sound();
void VM_clientstate();
