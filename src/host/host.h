// The conductor: starts everything in order, runs the frames, and shuts down.
#pragma once

// Needs the command line.
[[noreturn]] void Host_Main();

void Host_Init();
// One pass of the loop: a frame when one is due, else a sleep. An abandoned frame ends the pass.
void Host_Frame();
void Host_Shutdown();

// Fills every folder's hooks.
void Host_WireHooks();
