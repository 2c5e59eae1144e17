// Background music: tracks asked for by number or name, played from sound files or a CD, and the playlists.
#pragma once

#include "core/text/string.h"

// At start-up; when the video starts; at shutdown, before S_Terminate. -nocdaudio leaves music off.
void CDAudio_Init_Commands();
void CDAudio_Init();
void CDAudio_Shutdown();
// Once a frame.
void CDAudio_Update();

// The server's request; ignored while a playlist is selected.
void CDAudio_Play(int track, bool looping);
// With `try_real`, a name of digits is a track number.
void CDAudio_Play_byName(std::string_view name, bool looping, bool try_real, float start_seconds);
void CDAudio_Stop();
void CDAudio_Pause();
void CDAudio_Resume();
// Seconds into the file that plays, or -1. The server thread may ask too.
float CDAudio_GetPosition();
