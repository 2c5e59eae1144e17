/*
 * Turns a sound's name into a loaded sound by trying candidate paths against the format loaders
 * until one succeeds. S_LoadSound and SoundPaths each spell out the same search order, so a change
 * to one must be matched in the other.
 */
#include "audio/codecs/codecs.h"
#include "audio/output.h"
#include "core/console.h"
#include "core/host_state.h"
#include "core/progress.h"

#include <string>
#include <vector>

namespace {

// One path: a WAV, else the Ogg Vorbis file of that name; any other extension is a tracker module.
bool LoadPath(fixed_string_t<144> path, sfx_t& sfx)
{
    if (path.size() > 3 && EndsWithNoCase(path.view(), ".wav")) {
        if (S_LoadWavFile(path.view(), sfx))
            return true;
        // Keeps the dot: "a.wav" becomes "a." and then "a.ogg", which the next test picks up.
        path.truncate(path.size() - 3);
        path += "ogg";
    }
    if (path.size() > 3 && EndsWithNoCase(path.view(), ".ogg"))
        return OGG_LoadVorbisFile(path.view(), sfx);
    return ModPlug_LoadModPlugFile(path.view(), sfx);
}

// Where loading looks, in its order.
std::vector<std::string> SoundPaths(std::string_view name)
{
    // For "a.wav": sound/a.wav, sound/a.ogg, a.wav, a.ogg.
    std::vector<std::string> paths;
    for (const bool in_sound : {true, false}) {
        if (in_sound && StartsWithNoCase(name, "sound/"))
            continue;
        std::string path = in_sound ? "sound/" : "";
        path += name;
        paths.push_back(path);
        if (path.size() > 3 && EndsWithNoCase(path, ".wav"))
            paths.push_back(path.substr(0, path.size() - 3) + "ogg");
    }
    return paths;
}

} // namespace

std::optional<fs_stored_file_t> S_SoundStoredFile(std::string_view name)
{
    for (const std::string& path : SoundPaths(name))
        if (auto file = FS_StoredFile(path))
            return file;
    return std::nullopt;
}

bool S_LoadSound(sfx_t* sfx, bool complain)
{
    // A set fetcher marks a sound as loaded, so repeated calls are cheap.
    if (sfx->fetcher_ops)
        return true;
    // Without a render buffer the sound isn't flagged, so a later call can still load it.
    if ((sfx->flags & SFXFLAG_FILE_MISSING) || !snd_renderbuffer)
        return false;
    // The Ogg loader sets a peak only when tagged; a stale one would make it apply ReplayGain
    // again.
    sfx->gain_peak = 0;
    if (developer_loading)
        Con_Printf("loading sound %s\n", sfx->name.c_str());
    const loading_step_t step(sfx->name.view(), 1.0f, true);
    fixed_string_t<144> path;
    if (!StartsWithNoCase(sfx->name.view(), "sound/")) {
        path = "sound/";
        path += sfx->name.view();
        if (LoadPath(path, *sfx))
            return true;
    }
    path = sfx->name.view();
    if (LoadPath(path, *sfx))
        return true;
    // Later calls give up at once, without searching again.
    sfx->flags |= SFXFLAG_FILE_MISSING;
    if (complain)
        Con_DevPrintf("failed to load sound \"%s\"\n", sfx->name.c_str());
    return false;
}
