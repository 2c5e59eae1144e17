// What the console needs of the notify and chat areas; Con_DrawNotify is in console.h.
#pragma once

void Con_Notify_Init();
