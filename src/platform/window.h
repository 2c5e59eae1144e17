// The one SDL window with its GL context, and what the other files of this folder do when it opens and closes.
#pragma once

#include "platform/gamma.h"
#include "platform/input.h"
#include "platform/vid.h"

struct SDL_Window;

// Null while closed.
extern SDL_Window* vid_window;

// A full-screen mode gets the size that the window really has. On failure everything is closed again.
bool VID_OpenWindow(video_mode_t& mode);
void VID_LoadWindowIcon();

bool VID_PutGammaRamps(const gamma_ramps_t& ramps);
bool VID_TakeGammaRamps(gamma_ramps_t& ramps);

// Null when there is no such function, though some drivers answer to any name.
void* VID_GetProcAddress(const char* name);
void GL_InitVariables();
// Whether vid_gl20 or vid_gl13 has changed since the render path was chosen, which only a new context undoes.
bool GL_PathSwitchesChanged();
// For a new context, which is current: reports on the driver, fills the function pointers and `vid`, clears the screen.
void GL_Init();
void GL_ForgetContext();

void IN_InitJoysticks();
void IN_OpenJoysticks();
void IN_CloseJoysticks();
// Also adds the trackballs' motion to the mouse's. Nothing while the window is without the focus.
joystick_move_t IN_ReadJoystick();
// From the window's focus events; a window that opens counts as having the focus until it hears otherwise.
void IN_SetJoystickFocus(bool focused);

void IN_InitMouse();
// For a window that closes: the next event pump releases the keys and buttons held on it.
void IN_ReleaseHeldKeysLater();
// Has the client drop the jump in mouse motion that comes with a change of mode.
void IN_SkipMouseFrames();
