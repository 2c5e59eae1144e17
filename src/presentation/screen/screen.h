// The picture of each frame: the 3D view, then every 2D layer in a fixed order.
#pragma once

#include "core/cvar.h"

extern cvar_t scr_fov;      // "fov"
extern cvar_t scr_viewsize; // "viewsize"
extern cvar_t vid_pixelheight;
extern cvar_t r_letterbox;

// vid_pixelheight as the picture is shaped by it: 1 for a value that is no height (0 or below, not a number, infinite,
// or so small that its reciprocal would be).
float SCR_PixelHeight();

// Virtual pixels that the status bar may take: 48, 24 or 0.
extern int sb_lines;

// Registers the variables and commands of the screen, its overlays, the loading screen and the screenshots.
void SCR_Init();

// Draws a frame and presents it. Draws nothing without a visible window.
void SCR_UpdateScreen();

// The drawing alone, for whoever wants to read the picture: what was presented cannot be read back.
void SCR_DrawFrame();

// Makes r_refresh.view the whole window, for 2D drawing.
void SCR_SetWindowView();
