// What the music player and its console command share.
#pragma once

#include "audio/music.h"
#include "audio/sound.h"
#include "core/cvar.h"

#include <array>

inline constexpr int MAX_PLAYLISTS = 10;
inline constexpr int MAX_TRACKS = 256;

struct music_state_t {
    bool enabled = false;     // music may play
    bool initialized = false; // between CDAudio_Init and CDAudio_Shutdown
    bool cd_valid = false;    // a disc with audio tracks is in the drive
    int max_track = 0;
    bool playing = false, was_playing = false, looping = false;
    // Paused by a pause (the game's or the cd command's) that has not been resumed: a music volume that rises from 0
    // meanwhile leaves the track paused.
    bool held = false;
    int play_track = 0;        // 0 for a track played by name
    sound_handle_t fake_track; // the replacement file's channel
    float music_volume = 0;    // the bgmvolume last applied
    float saved_cd_volume = 1;
    std::array<fixed_string_t<128>, MAX_TRACKS> remap; // by track number; empty for none
    int active_playlist = -1;
    int playlist_state = 0; // 1 a playlist track plays, 0 none, -1 the last start failed
    int last_playlist_index = -1;
};
extern music_state_t music;

extern cvar_t cdaudio, music_playlist_index;

// A real track from the disc; `complain` prints why not.
bool CDAudio_PlayReal(int track, bool looping, bool complain);
// Asks the drive afresh; false without a disc.
bool CDAudio_QueryDisc();
void CDAudio_SetVolume(float value);
void CDAudio_StartPlaylist(bool resume);
void CDAudio_RegisterCommand();
// Into the active playlist's resume position, when it keeps one.
void SaveSamplePositionOfPlaylist();
