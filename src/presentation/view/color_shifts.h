// What the camera needs of the tints over the view; their public calls are in view.h.
#pragma once

void V_ColorShifts_Init();

// `armor` and `blood` are what the armour and the body took of a hit.
void V_FlashDamage(int armor, int blood, float strength);
