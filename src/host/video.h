// The window's life as the host leads it: opened once when first needed, and reopened by vid_restart along with
// everything that draws and sounds.
#pragma once

// Registers vid_restart.
void Host_Video_Init();

// Once in the life of a process with a client; later calls do nothing.
void Host_StartVideo();

// Opens the first mode that works, then starts the renderer's modules and the sound output. Fatal when none works.
void VID_Start();
// A command that came first (+map on the command line, or a map that a script starts) opens the window while the
// start-up's settings are still being made; those that came after it and change the window or the render path take
// effect by a restart, so that they count wherever they stand, as they do in config.cfg.
void Host_ApplyLateVideoSettings();
// The handler of vid_restart. Nothing happens before the window has first opened.
void VID_Restart();
// Notes the virtual screen size and pixel shape of a frame drawn in the open mode, for a failed restart to give back;
// nothing while the variables ask for another mode.
void Host_KeepScreenSettings();
