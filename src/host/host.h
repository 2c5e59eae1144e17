// The conductor: starts everything in order, runs the frames, and shuts down.
#pragma once

// Needs the command line.
[[noreturn]] void Host_Main();

void Host_Init();
// One pass of the loop: a frame when one is due, else a sleep. An abandoned frame ends the pass.
void Host_Frame();
void Host_Shutdown();
// After the commands of a frame: queues the configs and the command line once a start-up script that was still waiting
// when the frames began has ended without running them itself, or the command line alone where a runaway pass cut the
// start-up text; once the command line has run, starts the level, demo or menu that start-up starts when nothing plays.
void Host_RunStartupFallback();

// Fills every folder's hooks.
void Host_WireHooks();
// Plays the chat sounds of lines printed by other threads since the last call. Main thread only.
void Host_PlayOwedChatSounds();
