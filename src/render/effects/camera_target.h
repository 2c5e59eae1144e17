// The frame buffer that a monitor's camera view is drawn into, straight into the camera's texture. The view is as
// large as that texture, which is sized from the window; drawn in the window, from the corner of a smaller or inset
// view, it would reach past the window's edge and over the views drawn before it in the frame.
#pragma once

struct render_texture_t;

// Binds the frame buffer with `picture` to draw into, and makes it the view's, or returns false when the driver has
// none for it: the view is then drawn in the window and copied.
bool R_CameraTarget_Begin(render_texture_t* picture);
// Back to the window.
void R_CameraTarget_End();
void R_CameraTarget_Free();
