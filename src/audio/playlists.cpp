/*
 * Picks a track from the selected playlist and starts it, and also sets up and shuts down the CD
 * player. A playlist's list, index, random flag and resume position are console variables, so the
 * state of a playlist lives there and not in a structure. Starting one tokenizes its list, chooses
 * a turn, writes the chosen index back and plays that track by name; the outcome goes into the
 * shared `music` state. Saving the sample position relies on the active playlist recorded there,
 * and a later resumed start reads the saved value.
 */
#include "audio/cd_drive.h"
#include "audio/music_state.h"
#include "core/cmd.h"
#include "core/command_line.h"
#include "core/console.h"
#include "core/host_state.h"
#include "core/math/random.h"
#include "core/text/tokenizer.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

cvar_t cdaudio{CVAR_SAVE, "cdaudio", "1",
               "CD playing mode (0 = never access CD drive, 1 = play CD tracks if no replacement available, 2 = play "
               "fake tracks if no CD track available, 3 = play only real CD tracks, 4 = play real CD tracks even "
               "instead of named fake tracks)"};
cvar_t music_playlist_index{0, "music_playlist_index", "-1",
                            "selects which of the music_playlist_ variables is the active one, -1 disables playlists"};

namespace {

cvar_t cdaudioinitialized{CVAR_READONLY, "cdaudioinitialized", "0", "indicates if CD Audio system is active"};

// For each playlist: its list, current index, random flag and resume position.
enum playlist_field_t { LIST, CURRENT, RANDOM, SAMPLE_POSITION, FIELDS };

// Owns the characters of the variable names. The cvars are built from pointers into these strings,
// so the strings must neither change nor move afterwards.
struct playlist_texts_t {
    std::array<std::string, MAX_PLAYLISTS * FIELDS> names;
};

playlist_texts_t MakePlaylistTexts()
{
    constexpr const char* fields[] = {"list", "current", "random", "sampleposition"};
    playlist_texts_t texts;
    for (int i = 0; i < MAX_PLAYLISTS; i++) {
        // Playlist 2's random flag, for example, is at 2 * 4 + 2 = 10 and is named
        // music_playlist_random2.
        for (int f = 0; f < FIELDS; f++)
            texts.names[i * FIELDS + f] = COM_Format("music_playlist_%s%i", fields[f], i);
    }
    return texts;
}

// Must stay above playlist_cvars: objects in one source file are initialized in order of
// definition, and the cvars take their names from here.
const playlist_texts_t playlist_texts = MakePlaylistTexts();

constexpr const char* DEFAULTS[FIELDS] = {"", "0", "0", "-1"};
constexpr const char* DESCRIPTIONS[FIELDS] = {"list of tracks to play", "current track index to play in list",
                                              "enables random play order if 1, 0 is sequential play",
                                              "resume position for track, -1 restarts every time"};

template <size_t... I>
std::array<cvar_t, sizeof...(I)> MakePlaylistCvars(std::index_sequence<I...>)
{
    // I % FIELDS recovers the field from the flat index: 10 % 4 = 2 gives the random flag's
    // default and description.
    return {cvar_t{0, playlist_texts.names[I].c_str(), DEFAULTS[I % FIELDS], DESCRIPTIONS[I % FIELDS]}...};
}

std::array<cvar_t, MAX_PLAYLISTS* FIELDS> playlist_cvars =
    MakePlaylistCvars(std::make_index_sequence<MAX_PLAYLISTS * FIELDS>());

cvar_t& Playlist(int index, playlist_field_t field)
{
    return playlist_cvars[index * FIELDS + field];
}

std::vector<std::string> Tokens(std::string_view text)
{
    // Copies, so the track names don't depend on the cvar's string once parsed. An empty list
    // gives an empty vector.
    std::vector<std::string> tokens;
    while (const auto token = COM_ParseToken_Console(text))
        tokens.emplace_back(*token);
    return tokens;
}

// The number of a playlist's track, which may lie beyond its list, and the seconds into it at which to start.
struct playlist_turn_t {
    int track;
    float position;
};

// Resumed, the track that was playing, where it stopped; else the next one, or a random one of the `count`, from its
// start.
playlist_turn_t NextTurn(int i, int count, bool resume)
{
    const int current = Playlist(i, CURRENT).integer;
    if (resume)
        return {current, std::max(Playlist(i, SAMPLE_POSITION).value, 0.0f)};
    // Scales a random number below 2^31 to 0..count - 1: with 3 tracks, 2^30 gives 1.5 and so
    // track 1. The same track may come up twice running.
    if (Playlist(i, RANDOM))
        return {static_cast<int>((Random_Int() + 0.5) / 2147483648.0 * count), 0};
    return {std::min(current, count - 1) + 1, 0}; // past the list's end, whatever the index, is its end
}

} // namespace

void SaveSamplePositionOfPlaylist()
{
    const int i = music.active_playlist;
    // A negative stored position means that this playlist doesn't resume, so it is left alone.
    if (i < 0 || i >= MAX_PLAYLISTS || Playlist(i, SAMPLE_POSITION).value < 0)
        return;
    const float position = CDAudio_GetPosition();
    // A negative position is stored as 0, since writing it as it is would switch resuming off for
    // this playlist.
    Cvar_SetValueQuick(Playlist(i, SAMPLE_POSITION), position < 0 ? 0 : position);
}

void CDAudio_StartPlaylist(bool resume)
{
    if (music.enabled)
        CDAudio_Stop();
    const int i = music_playlist_index.integer;
    if (i < 0 || i >= MAX_PLAYLISTS || bgmvolume.value <= 0)
        return;
    const std::vector<std::string> tokens = Tokens(Playlist(i, LIST).string);
    const int count = static_cast<int>(tokens.size());
    if (count == 0)
        return;
    playlist_turn_t turn = NextTurn(i, count, resume);
    // Wraps to the first track: with 3 tracks and index 2, the next turn is 3, which becomes 0.
    if (turn.track >= count)
        turn.track = 0;
    Cvar_SetValueQuick(Playlist(i, CURRENT), static_cast<float>(turn.track));
    // The index is a cvar and may be negative when resuming, hence the lower bound.
    CDAudio_Play_byName(tokens[std::max(turn.track, 0)], false, false, turn.position);
    // Whether the start worked is judged by the channel actually playing; otherwise the state
    // becomes -1.
    if (S_IsChannelPlaying(music.fake_track)) {
        music.active_playlist = i;
        music.playlist_state = 1;
    } else
        music.playlist_state = -1;
}

void CDAudio_Init_Commands()
{
    if (host_dedicated || COM_CheckParm("-nocdaudio"))
        return;
    for (auto& remap : music.remap)
        remap.clear();
    Cvar_RegisterVariables({&cdaudio, &cdaudioinitialized});
    Cvar_SetValueQuick(cdaudioinitialized, 1);
    music.enabled = true;
    Cvar_RegisterVariable(music_playlist_index);
    for (cvar_t& var : playlist_cvars)
        Cvar_RegisterVariable(var);
    CDAudio_RegisterCommand();
}

void CDAudio_Init()
{
    if (COM_CheckParm("-nocdaudio"))
        return;
    if (!CDAudio_QueryDisc())
        Con_Print("CDAudio_Init: No CD in player.\n");
    music.saved_cd_volume = CDAudio_SysGetVolume();
    // A negative volume means it couldn't be read; 1 is then what shutdown sets.
    if (music.saved_cd_volume < 0) {
        Con_Print("Can't get initial CD volume\n");
        music.saved_cd_volume = 1;
    } else
        Con_Printf("Initial CD volume: %g\n", music.saved_cd_volume);
    // Without a drive the player goes on with replacement files alone.
    CDAudio_SysStartup();
    music.initialized = true;
    Con_Print("CD Audio Initialized\n");
}

void CDAudio_Shutdown()
{
    if (!music.initialized)
        return;
    // Done before the drive is shut down below.
    CDAudio_SysSetVolume(music.saved_cd_volume);
    if (music.enabled)
        CDAudio_Stop();
    CDAudio_SysShutdown();
    music.initialized = false;
}
