/*
 * Sets the default space of 2D drawing to 640 by 480 virtual units, whatever the number of real
 * pixels.
 */
#include "render/cvars/screen.h"

cvar_t vid_conwidth{CVAR_SAVE, "vid_conwidth", "640", "virtual width of 2D graphics system"};
cvar_t vid_conheight{CVAR_SAVE, "vid_conheight", "480", "virtual height of 2D graphics system"};
