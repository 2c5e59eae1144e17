// The message in the middle of the screen.
#pragma once

#include "core/text/string.h"

void SCR_CenterPrint_Init();

void SCR_CenterPrint(zstring_t text);
// Lets the message's time run out.
void SCR_ClearCenterPrint();

void SCR_AgeCenterPrint(double seconds);
void SCR_DrawCenterString();
