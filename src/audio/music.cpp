#include "audio/cd_drive.h"
#include "audio/music_state.h"
#include "core/console.h"
#include "core/math/random.h"
#include "core/progress.h"
#include "core/thread.h"
#include "fs/search.h"

#include <algorithm>
#include <utility>

music_state_t music;

namespace {

// Held while music.fake_track changes, which this thread alone does, and while the server thread reads it for a
// script's clock. Nothing else is taken under it.
constinit mutex_t fake_track_mutex;

void SetFakeTrack(sound_handle_t handle)
{
    const lock_guard_t lock(fake_track_mutex);
    music.fake_track = handle;
}

constexpr const char* TRACK_FILES[] = {
    "sound/cdtracks/track%03u.wav", "sound/cdtracks/track%03u.ogg", "music/track%03u.ogg",
    "music/cdtracks/track%03u.ogg", "sound/cdtracks/track%02u.wav", "sound/cdtracks/track%02u.ogg",
    "music/track%02u.ogg",          "music/cdtracks/track%02u.ogg",
};
constexpr const char* NAMED_FILES[] = {
    "%s",
    "%s.wav",
    "%s.ogg",
    "sound/%s",
    "sound/%s.wav",
    "sound/%s.ogg",
    "sound/cdtracks/%s",
    "sound/cdtracks/%s.wav",
    "sound/cdtracks/%s.ogg",
    "music/%s.ogg",
    "music/cdtracks/%s.ogg",
};

bool IsDigits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), IsDigit);
}

int TrackNumber(std::string_view digits)
{
    unsigned value = 0;
    for (char c : digits)
        value = (value * 10 + unsigned(c - '0')) % MAX_TRACKS;
    return int(value);
}

template <size_t N, typename... Args>
std::optional<std::string> FirstExisting(const char* const (&patterns)[N], Args... args)
{
    for (const char* pattern : patterns) {
        fixed_string_t<128> name;
        name.appendf(pattern, args...);
        // A folder of that name is no track: "music" names the folder that holds music/music.ogg.
        if (FS_FileType(name.view()) == fs_filetype_t::file)
            return std::string(name.view());
    }
    return std::nullopt;
}

bool FakeTrackPlays()
{
    return S_IsChannelPlaying(music.fake_track);
}

void PlayRandomReal()
{
    if (!music.cd_valid || music.max_track == 0) {
        Con_DevPrint("No CD in player.\n");
        return;
    }
    const int track = 1 + Random_Int() % music.max_track;
    if (CDAudio_SysPlay(track, music.looping) == -1)
        return;
    if (cdaudio.integer != 3)
        Con_DevPrintf("CD track %u playing...\n", unsigned(track));
}

// The remap of a track asked for by number: its digits, or the name of a replacement where cdaudio lets names in.
void ApplyRemap(std::string& name)
{
    const int n = TrackNumber(name);
    const std::string_view remap = music.remap[n].view();
    if (n == 0 || remap.empty())
        return;
    if (IsDigits(remap)) {
        name = remap;
        return;
    }
    // cdaudio 2 keeps the disc's own track when the disc has it.
    const int mode = cdaudio.integer;
    if (mode == 0 || mode == 1 || (mode == 2 && (!CDAudio_QueryDisc() || music.max_track < n)))
        name = remap;
}

// The real CD paths of cdaudio 2 to 4. Returns whether the request is settled (played or given up).
std::optional<bool> TryRealTrack(int track)
{
    switch (cdaudio.integer) {
    case 3: return CDAudio_PlayReal(track, music.looping, true);
    case 2:
        if ((music.cd_valid || CDAudio_QueryDisc()) && music.max_track >= track &&
            CDAudio_SysPlay(track, music.looping) != -1) {
            Con_DevPrintf("CD track %u playing...\n", unsigned(track));
            return true;
        }
        return std::nullopt;
    case 4:
        if (!music.cd_valid && !CDAudio_QueryDisc()) {
            Con_DevPrint("No CD in player.\n");
            return false;
        }
        if (music.max_track >= track && CDAudio_SysPlay(track, music.looping) != -1) {
            Con_DevPrintf("CD track %u playing...\n", unsigned(track));
            return true;
        }
        PlayRandomReal();
        return false; // this platform's drive never plays
    }
    return std::nullopt;
}

bool StartFakeTrack(const std::string& file, int track, std::string_view name, float start_seconds, bool looping)
{
    sfx_t* sfx = S_PrecacheSound(file, false, true);
    if (!sfx)
        return false;
    SetFakeTrack(S_StartSoundAtPosition(-1, 0, sfx, vec3_t{}, music.music_volume, 0, start_seconds));
    if (!music.fake_track)
        return false;
    if (looping)
        S_SetChannelFlag(music.fake_track, CHANFLAG_FORCE_LOOP, true);
    S_SetChannelFlag(music.fake_track, CHANFLAG_FULL_VOLUME, true);
    S_SetChannelFlag(music.fake_track, CHANFLAG_LOCAL, true);
    if (track != 0 && cdaudio.integer != 0)
        Con_DevPrintf("Fake CD track %u playing...\n", unsigned(track));
    else if (track == 0)
        Con_DevPrintf("BGM track %.*s playing...\n", int(name.size()), name.data());
    return true;
}

void PauseNow()
{
    if (music.fake_track)
        S_SetChannelFlag(music.fake_track, CHANFLAG_PAUSED, true);
    else if (CDAudio_SysPause() == -1)
        return;
    music.was_playing = music.playing;
    music.playing = false;
}

void MarkPlaying(bool looping, int track)
{
    music.looping = looping;
    music.play_track = track;
    music.playing = true;
    if (music.music_volume == 0 || bgmvolume.value == 0)
        PauseNow();
}

// The track that a name of digits stands for, after remapping, or 0 for a file's name. Nothing for track 0.
std::optional<int> RequestedTrack(std::string& name, bool try_real)
{
    if (!try_real || !IsDigits(name))
        return 0;
    ApplyRemap(name);
    if (!IsDigits(name))
        return 0;
    const int track = TrackNumber(name);
    if (track == 0) {
        Con_DevPrintf("CDAudio: Bad track number %u.\n", 0u);
        return std::nullopt;
    }
    return track;
}

// The drive's track where it should play, else the track's or the name's file, else the drive's track after all.
void StartTrack(int track, const std::string& name, bool looping, float start_seconds)
{
    if (track != 0) {
        if (const auto settled = TryRealTrack(track)) {
            if (*settled)
                MarkPlaying(looping, track);
            return;
        }
    } else if (cdaudio.integer == 4) {
        PlayRandomReal();
        return;
    }
    const auto file = track ? FirstExisting(TRACK_FILES, unsigned(track)) : FirstExisting(NAMED_FILES, name.c_str());
    if (file && StartFakeTrack(*file, track, name, start_seconds, looping)) {
        MarkPlaying(looping, track);
        return;
    }
    if (cdaudio.integer == 0 || track == 0) {
        Con_Print("Could not load BGM track.\n");
        return;
    }
    if (CDAudio_PlayReal(track, looping, true))
        MarkPlaying(looping, track);
}

} // namespace

bool CDAudio_QueryDisc()
{
    music.cd_valid = false;
    if (cdaudio.integer == 0)
        return false;
    const int tracks = CDAudio_SysGetAudioDiskInfo();
    if (tracks <= 0)
        return false;
    music.cd_valid = true;
    music.max_track = tracks;
    return true;
}

bool CDAudio_PlayReal(int track, bool looping, bool complain)
{
    if (track <= 0) {
        if (complain)
            Con_Print("Could not load BGM track.\n");
        return false;
    }
    if (!music.cd_valid && !CDAudio_QueryDisc()) {
        if (complain)
            Con_DevPrint("No CD in player.\n");
        return false;
    }
    if (track > music.max_track) {
        if (complain)
            Con_DevPrintf("CDAudio: Bad track number %u.\n", unsigned(track));
        return false;
    }
    if (CDAudio_SysPlay(track, looping) == -1)
        return false;
    if (cdaudio.integer != 3)
        Con_DevPrintf("CD track %u playing...\n", unsigned(track));
    return true;
}

void CDAudio_Play_byName(std::string_view requested, bool looping, bool try_real, float start_seconds)
{
    Progress_StartVideo();
    if (!music.enabled)
        return;
    std::string name(requested);
    const std::optional<int> track = RequestedTrack(name, try_real);
    if (!track)
        return;
    if (music.playing && music.play_track == *track && *track != 0 && !music.fake_track)
        return; // the real track goes on
    CDAudio_Stop();
    music.looping = looping;
    StartTrack(*track, name, looping, start_seconds);
}

void CDAudio_Play(int track, bool looping)
{
    if (music_playlist_index.integer >= 0)
        return;
    CDAudio_Play_byName(COM_Format("%i", track), looping, true, 0);
}

void CDAudio_Stop()
{
    if (!music.enabled)
        return;
    SaveSamplePositionOfPlaylist();
    music.active_playlist = -1;
    music.playlist_state = 0;
    if (music.fake_track) {
        S_StopChannel(music.fake_track);
        SetFakeTrack({});
    } else {
        if (music.playing && CDAudio_SysStop() == -1)
            return;
        if (music.was_playing && !music.playing) {
            music.was_playing = music.playing = music.held = false;
            return; // nothing to resume or stop on this platform's drive
        }
    }
    music.was_playing = music.playing = music.held = false;
}

// Also a track that the music volume holds at 0 is held by the pause, so that raising the volume leaves it paused.
void CDAudio_Pause()
{
    if (!music.enabled || (!music.playing && !music.was_playing))
        return;
    if (music.playing)
        PauseNow();
    music.held = !music.playing; // a drive that refused to pause plays on
}

// A track that the music volume holds at 0 stays paused; raising the volume resumes it.
void CDAudio_Resume()
{
    if (!music.enabled)
        return;
    music.held = false;
    if (music.playing || !music.was_playing || music.music_volume == 0 || bgmvolume.value == 0)
        return;
    if (music.fake_track)
        S_SetChannelFlag(music.fake_track, CHANFLAG_PAUSED, false);
    else if (CDAudio_SysResume() == -1)
        return;
    music.playing = true;
}

void CDAudio_SetVolume(float value)
{
    if (value == music.music_volume)
        return;
    if (value != 0) {
        if (music.music_volume == 0 && music.enabled && !music.playing && music.was_playing && !music.held) {
            if (music.fake_track) {
                S_SetChannelFlag(music.fake_track, CHANFLAG_PAUSED, false);
                music.playing = true;
            } else if (CDAudio_SysResume() != -1)
                music.playing = true;
        }
        if (music.fake_track)
            S_SetChannelVolume(music.fake_track, value);
        else
            CDAudio_SysSetVolume(value);
    } else if (music.enabled && music.playing)
        PauseNow();
    music.music_volume = value;
}

float CDAudio_GetPosition()
{
    sound_handle_t track;
    {
        const lock_guard_t lock(fake_track_mutex);
        track = music.fake_track;
    }
    // A track stopped meanwhile has lost its channel, and gives -1.
    return track ? S_GetChannelPosition(track) : -1;
}

void CDAudio_Update()
{
    if (!music.enabled)
        return;
    CDAudio_SetVolume(bgmvolume.value);
    if (music.playlist_state == 1 && !FakeTrackPlays()) {
        CDAudio_StartPlaylist(false);
        music.last_playlist_index = music_playlist_index.integer;
    } else if (music_playlist_index.integer != music.last_playlist_index ||
               (bgmvolume.value > 0 && music.playlist_state == 0 && music_playlist_index.integer >= 0)) {
        CDAudio_StartPlaylist(true);
        music.last_playlist_index = music_playlist_index.integer;
    }
    if (!music.fake_track && cdaudio.integer != 0 && bgmvolume.value != 0)
        CDAudio_SysUpdate();
}
