// Playing cinematics, full screen and on textures. One that nobody has asked for in two seconds gives up its memory
// until it is asked for again.
#pragma once

#include "core/text/string.h"

struct clvideo_t;

// Script programs know these numbers.
enum class cinematic_state_t {
    unused,
    play, // once, and then back to the first frame
    loop,
    paused,
    first_frame,
    reset_on_wakeup, // loops, and starts over after a suspension
};

enum class video_owner_t { engine, programs };

extern bool fullscreen_video_playing;

// Registers playvideo, stopvideo and the module "CL_Video".
void CL_Video_Init();
void CL_Video_Shutdown();
// Once a host frame: decodes what is due.
void CL_Video_Frame();

// Full screen. The file must be under video/.
void CL_VideoStart(zstring_t file_name);
void CL_DrawVideo();
// While one fills the screen, it gets the keys.
void CL_Video_KeyEvent(int key, int character, bool down);

// Shows its first frame under `texture_name`, which must begin with "_dynamic/video/". Null, with a message, on
// failure.
clvideo_t* CL_OpenVideo(zstring_t file_name, zstring_t texture_name, video_owner_t owner);
// Counts as a use. Null when there is none.
clvideo_t* CL_GetVideoByName(std::string_view texture_name);
// A picture of that name is being drawn: a use, as by CL_GetVideoByName, before the picture's texture is looked up.
void CL_Video_NoteDrawn(std::string_view texture_name);

// All of these accept null.
cinematic_state_t CL_GetVideoState(const clvideo_t* video);
void CL_SetVideoState(clvideo_t* video, cinematic_state_t state);
void CL_RestartVideo(clvideo_t* video);
void CL_CloseVideo(clvideo_t* video);

void CL_Video_PurgeOwner(video_owner_t owner);
