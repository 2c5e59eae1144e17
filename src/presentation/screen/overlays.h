// The status icons, the brand picture and the r_speeds report. Each decides for itself whether it is wanted.
#pragma once

void SCR_Overlays_Init();

// The server has fallen silent by `now`, the host clock of the frame; frames are slow, each counted once by its clock
// however often it is drawn; the game is paused.
void SCR_DrawNet(double now);
void SCR_DrawTurtle(double now);
void SCR_DrawPause();

void SCR_DrawBrand();
// Draws the statistics of the frame and its timing lines over the foot of the view.
void R_TimeReport_EndFrame();
