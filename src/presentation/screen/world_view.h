// Where in the window the 3D view goes, and with what field of vision.
#pragma once

// In window pixels from the upper left.
struct view_rect_t {
    int x, y, width, height;
};

void SCR_WorldView_Init();

void SCR_SetViewRect(const view_rect_t& rect);
// `stereo_side`, 0 or 1, counts only while the eyes' views are side by side.
void SCR_SetMainView(int stereo_side);
// The zoom window, centred at the top of the window.
void SCR_SetZoomView();

// The main view and the zoom window.
void SCR_DrawWorld(int stereo_side);
