/*
 * Implements the "cd" console command, which controls music playback. CD_f matches the first
 * argument against a table of handlers, and these act on the shared music state and call the
 * CDAudio functions. While a playlist is selected, play, loop, stop, pause and resume do nothing;
 * the other subcommands do not look at it. The handlers that touch the tray also need
 * music.enabled and a nonzero cdaudio.
 */
#include "audio/cd_drive.h"
#include "audio/music_state.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/progress.h"

namespace {

constexpr const char* USAGE[] = {
    "CD commands:\n",
    "cd on - enables CD audio system\n",
    "cd off - stops and disables CD audio system\n",
    "cd reset - resets CD audio system (clears track remapping and re-reads disc information)\n",
    "cd rescan - rescans disks in drives (to use another disc)\n",
    ("cd remap <remap1> [remap2] [remap3] [...] - chooses (possibly emulated) CD tracks to play when a map asks for a "
     "particular track, this has many uses\n"),
    "cd close - closes CD tray\n",
    "cd eject - stops playing music and opens CD tray to allow you to change disc\n",
    "cd play <tracknumber> <startposition> - plays selected track in remapping table\n",
    "cd loop <tracknumber> <startposition> - plays and repeats selected track in remapping table\n",
    "cd stop - stops playing current CD track\n",
    "cd pause - pauses CD playback\n",
    "cd resume - unpauses CD playback\n",
    "cd info - prints basic disc information (number of tracks, currently playing track, volume level)\n",
};

bool PlaylistSelected()
{
    return music_playlist_index.integer >= 0;
}

void Remap()
{
    // A bare "cd remap" lists the tracks that have a replacement and changes nothing.
    if (Cmd_Argc() == 2) {
        for (int track = 1; track < MAX_TRACKS; track++) {
            if (!music.remap[track].view().empty())
                Con_Printf("  %u -> %s\n", unsigned(track), music.remap[track].c_str());
        }
        return;
    }
    // Argument k replaces track k - 1: "cd remap 5 7" plays 5 for track 1 and 7 for track 2.
    // Tracks beyond the arguments keep their entries, and arguments beyond the table are ignored.
    for (int k = 2; k < Cmd_Argc() && k - 1 < MAX_TRACKS; k++)
        music.remap[k - 1] = Cmd_Argv(k);
}

void Play(bool looping)
{
    if (PlaylistSelected())
        return;
    const float start = Cmd_Argc() > 3 ? COM_ToFloat(Cmd_Argv(3)) : 0;
    CDAudio_Play_byName(Cmd_Argv(2), looping, true, start);
}

// Also turns the system back on after "cd off". Playback stops before the remap table is emptied
// and the disc read again.
void Reset()
{
    music.enabled = true;
    CDAudio_Stop();
    for (auto& remap : music.remap)
        remap.clear();
    CDAudio_QueryDisc();
}

void Eject()
{
    // With a fake track playing, the music does not come from the disc, so ejecting leaves it
    // running.
    if (!music.fake_track) {
        if (music.enabled)
            CDAudio_Stop();
    }
    if (music.enabled && cdaudio.integer != 0)
        CDAudio_SysEject();
    // The disc is forgotten even when the tray was not touched.
    music.cd_valid = false;
}

void Info()
{
    // Drops what was known of the disc, so that the answer comes from a fresh query. With cdaudio
    // at 0 there is no query and the disc stays invalid.
    music.cd_valid = false;
    if (cdaudio.integer != 0 && CDAudio_QueryDisc())
        Con_Printf("%u tracks on CD.\n", unsigned(music.max_track));
    else
        Con_Print("No CD in player.\n");
    const char* how = music.looping ? "looping" : "playing";
    if (music.playing)
        Con_Printf("Currently %s track %u\n", how, unsigned(music.play_track));
    else if (music.was_playing)
        Con_Printf("Paused %s track %u\n", how, unsigned(music.play_track));
    // A negative volume stands for one that could not be read.
    if (music.music_volume < 0)
        Con_Print("Can't get CD volume\n");
    else
        Con_Printf("Volume is %f\n", music.music_volume);
}

void Rescan()
{
    // Shutting down is skipped if startup never succeeded, but startup is tried either way.
    if (music.initialized)
        CDAudio_Shutdown();
    CDAudio_Init();
}

void CD_f()
{
    const std::string_view command = Cmd_Argv(1);
    // Handled ahead of the table, so remapping does not reach Progress_StartVideo.
    if (EqualsNoCase(command, "remap")) {
        Remap();
        return;
    }
    Progress_StartVideo();
    const struct {
        const char* name;
        void (*run)();
    } subcommands[] = {
        {"on", [] { music.enabled = true; }},
        {"off",
         [] {
             // Stops while the system still counts as enabled; a second "cd off" therefore stops
             // nothing.
             if (music.enabled)
                 CDAudio_Stop();
             music.enabled = false;
         }},
        {"reset", Reset},
        {"rescan", Rescan},
        {"close",
         [] {
             if (music.enabled && cdaudio.integer != 0)
                 CDAudio_SysCloseDoor();
         }},
        {"play", [] { Play(false); }},
        {"loop", [] { Play(true); }},
        {"stop",
         [] {
             if (!PlaylistSelected() && music.enabled)
                 CDAudio_Stop();
         }},
        {"pause",
         [] {
             if (!PlaylistSelected())
                 CDAudio_Pause();
         }},
        {"resume",
         [] {
             if (!PlaylistSelected())
                 CDAudio_Resume();
         }},
        {"eject", Eject},
        {"info", Info},
    };
    for (const auto& subcommand : subcommands) {
        if (EqualsNoCase(command, subcommand.name)) {
            subcommand.run();
            return;
        }
    }
    // Reached when no name matched, which includes "cd" without an argument.
    for (const char* line : USAGE)
        Con_Print(line);
}

} // namespace

void CDAudio_RegisterCommand()
{
    CDAudio_SysInit();
    Cmd_AddCommand("cd", CD_f,
                   "execute a CD drive command (cd on/off/reset/remap/close/play/loop/stop/pause/resume/eject/info) - "
                   "use cd by itself for usage");
}
