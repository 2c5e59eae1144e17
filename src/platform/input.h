// The event pump, the mouse and the joysticks. Keys and buttons leave through platform_hooks.key_event.
#pragma once

#include "core/cvar.h"

extern float in_mouse_dx, in_mouse_dy;   // motion of this frame; the host zeroes it
extern float in_pointer_x, in_pointer_y; // in window pixels
extern int in_mouse_skip;                // input frames whose motion is to be dropped; the client counts it down
extern int vid_centre_x, vid_centre_y;   // half the window's size: where a stuck mouse is put back

extern cvar_t joy_enable;

// The joystick's axes after dead zone and sensitivity: factors for the client's movement and turning speeds.
struct joystick_move_t {
    float forward = 0;
    float side = 0;
    float up = 0;
    float pitch = 0;
    float yaw = 0;
};

// Handles every pending window and input event. Once a host frame.
void VID_ProcessEvents();
// `relative` grabs the mouse and reports its motion in place of its position.
void VID_SetMouse(bool relative, bool hide_cursor);
// Updates the mouse variables above and reads the joystick. Once an input frame.
joystick_move_t IN_Move();
// The key number of an SDL key code, or 0.
int VID_TranslateKey(int sdl_keycode);
