// Recording the window and the sound into a file under video/, for as long as cl_capturevideo is set.
#pragma once

#include "audio/hooks.h"

extern cvar_t cl_capturevideo;

// Registers the variables, those of the Ogg writer included.
void SCR_CaptureVideo_Init();
// With each finished frame, before it is presented.
void SCR_CaptureVideo_Frame();
// Ends the recording, if there is one.
void SCR_CaptureVideo_Finish();
// The same, as the client shuts down.
void SCR_CaptureVideo_Shutdown();

struct capture_clock_t {
    bool active = false;
    bool realtime = false; // otherwise each frame must advance the game by exactly one period
    double frame_rate = 0; // of the frames that are drawn
};
capture_clock_t SCR_CaptureVideo_Clock();

// For the mixer.
sound_capture_t SCR_CaptureVideo_SoundState();
void SCR_CaptureVideo_SoundFrame(std::span<const capture_frame_t> frames);
