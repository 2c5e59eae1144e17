// Drawing a view: describe it in r_refresh, call R_UpdateVariables once for the frame, then R_RenderView.
#pragma once

// Turns cvars and the scene into the frame's clip distances, light switches, fog tables and gamma texture.
void R_UpdateVariables();

// The whole of one view: water planes, the scene and its post-processing. Leaves the scissor test off.
void R_RenderView();

// The scene's passes alone, for the view in r_refresh after R_View_Update. Leaves the 2D state.
void R_RenderScene();

// Lets the sound mixer catch up, if the scene allows it.
void R_ExtraUpdate();
