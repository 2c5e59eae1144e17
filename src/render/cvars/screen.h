// The size of the screen in the units of 2D drawing. The screen code registers these, and keeps them in bounds.
#pragma once

#include "core/cvar.h"

extern cvar_t vid_conwidth;
extern cvar_t vid_conheight;
