// The feedback that shortens draw distances while frames take longer than cl_minfps allows.
#pragma once

void SCR_Quality_Init();

// After each frame. With `hold`, the next one is drawn as if it were just on time.
void SCR_AdaptQuality(double render_seconds, bool hold);
float SCR_ViewQuality();
