// Playing cinematics, full screen and on textures.
#pragma once

extern bool fullscreen_video_playing;

// While one fills the screen, it gets the keys.
void CL_Video_KeyEvent(int key, int character, bool down);
