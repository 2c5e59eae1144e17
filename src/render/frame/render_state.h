// The known GL states from which drawing starts, and clearing.
#pragma once

// The stencil value of a pixel that no shadow volume covers: the screen and each light start from it, and the volumes
// count up and down from it.
inline constexpr int STENCIL_UNSHADOWED = 128;

// Over the view's rectangle, which runs from 0 to 1 each way; no depth test, blending or scissor.
void R_ResetRenderState2D();
// The view's projection and scissor, with depth test and writes, in world space.
void R_ResetRenderState3D();

// Makes the view's projection current. `allow_clip_plane` lets a water plane replace the near plane.
void R_View_SetupViewport(bool allow_clip_plane);

// Colour, depth and stencil, within the scissor: to black, or to the fog's colour.
void R_ClearScreen(bool fog);
