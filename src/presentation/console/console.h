// The console on the screen: the pull-down window, the notify and chat areas, and the lines being typed.
#pragma once

#include "core/cvar.h"

extern cvar_t con_textsize;
extern cvar_t scr_conalpha, scr_conbrightness;

// The height of the console as it was last drawn, in virtual pixels.
extern int con_vislines;

void Con_Display_Init();

// Once a frame: follows vid_conwidth and con_textsize.
void Con_CheckResize();

// Over the top `height` virtual pixels.
void Con_DrawConsole(int height);
// The console's picture over the whole screen, with nothing on it.
void Con_DrawBackground();
// The recent lines, the chat area and the chat line.
void Con_DrawNotify();
