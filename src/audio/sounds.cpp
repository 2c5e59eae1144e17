#include "audio/channels.h"
#include "audio/output.h"
#include "core/console.h"
#include "core/host_state.h"
#include "core/memory.h"

mem_pool_t* snd_mempool;
sfx_t* known_sfx;
sfx_t snd_volume_change_sfx;

namespace {

constexpr const char* AMBIENT_SOUNDS[] = {"sound/ambience/water1.wav", "sound/ambience/wind2.wav"};
sfx_t* ambient_sfx[std::size(AMBIENT_SOUNDS)];

bool Unlink(sfx_t* sfx)
{
    for (sfx_t** link = &known_sfx; *link; link = &(*link)->next) {
        if (*link == sfx) {
            *link = sfx->next;
            return true;
        }
    }
    return false;
}

// A pack answers to a name in any case of its letters: were each spelling of a file there loaded again, a program
// could fill the memory with copies of one large sound. A loaded sound whose name is this one in other letters, and
// whose file is the file of this spelling, stands for it.
sfx_t* SameSoundSpelledOtherwise(zstring_t name)
{
    std::optional<fs_stored_file_t> file;
    for (sfx_t* sfx = known_sfx; sfx; sfx = sfx->next) {
        if (sfx->same_as || !sfx->fetcher_ops || !EqualsNoCase(sfx->name.view(), name))
            continue;
        if (!file && !(file = S_SoundStoredFile(name)))
            return nullptr;
        const std::optional<fs_stored_file_t> known = S_SoundStoredFile(sfx->name.view());
        if (known && known->is_same_file(*file))
            return sfx;
    }
    return nullptr;
}

} // namespace

void S_MarkLevelSound(sfx_t* sfx)
{
    if (!(sfx->flags & SFXFLAG_LEVEL)) {
        sfx->flags |= SFXFLAG_LEVEL;
        sfx->references++;
    }
}

namespace {

// Only a loaded sound goes onto a channel: loading writes the record while the mixer may be reading it.
void StartAmbient(int index, sfx_t* sfx)
{
    if (!S_LoadSound(sfx, false))
        return;
    const sound_lock_t lock;
    snd_channel_t& channel = channels[index];
    // One still playing from the last level keeps its place and its reference, but fades in afresh like a new one.
    if (channel.sound != sfx) {
        S_StopChannel(index, false);
        sfx->references++;
    }
    channel.flags |= CHANFLAG_FORCE_LOOP;
    channel.base_volume = 0; // faded in by S_Update
    channel.sound = sfx;
}

} // namespace

void S_AddSfxReference(sfx_t* sfx)
{
    if (sfx)
        sfx->references++;
}

void S_DropSfxReference(sfx_t* sfx)
{
    if (sfx)
        sfx->references--;
}

float S_ApplyGain(const sfx_t* sfx, float loudness)
{
    if (!sfx || sfx->gain_peak <= 0)
        return loudness;
    loudness *= sfx->gain;
    return sfx->gain_peak * loudness > 1 ? 1 / sfx->gain_peak : loudness;
}

sfx_t* S_FindName(zstring_t name)
{
    if (!snd_initialized)
        return nullptr;
    if (name.empty())
        return &snd_volume_change_sfx;
    if (name.size() > decltype(sfx_t::name)::capacity()) {
        Con_Printf("S_FindName: sound name too long (%s)\n", name.c_str());
        return nullptr;
    }
    int known = 0;
    for (sfx_t* sfx = known_sfx; sfx; sfx = sfx->next, known++) {
        if (sfx->name.view() == name)
            return sfx->same_as ? sfx->same_as : sfx;
    }
    // A level asks for its own sounds before the last level's that it does not name are let go: those that nobody
    // holds go now, or names made up without end would keep the next level silent. So do the local sounds that never
    // had a file, which are otherwise kept for good: a menu program may make those up without end too.
    if (known >= MAX_KNOWN_SOUNDS) {
        S_PurgeUnused();
        for (sfx_t *sfx = known_sfx, *next; sfx; sfx = next) {
            next = sfx->next;
            if (!sfx->fetcher_ops && sfx->references <= 0)
                S_FreeSfx(sfx, true);
        }
        known = 0;
        for (const sfx_t* sfx = known_sfx; sfx; sfx = sfx->next)
            known++;
    }
    if (known >= MAX_KNOWN_SOUNDS) {
        Con_Printf("S_FindName: too many sounds, %s not added\n", name.c_str());
        return nullptr;
    }
    sfx_t* const same = SameSoundSpelledOtherwise(name);
    sfx_t* sfx = Mem_New<sfx_t>(snd_mempool);
    sfx->name = name;
    sfx->memory_size = sizeof(sfx_t);
    // Put before the sound it stands for, so that a walk of the list that frees records frees it first.
    sfx->next = known_sfx;
    known_sfx = sfx;
    if (same) {
        sfx->same_as = same;
        same->references++;
        return same;
    }
    return sfx;
}

sfx_t* S_PrecacheSound(zstring_t name, bool complain, bool level_sound)
{
    if (!snd_initialized || name.empty())
        return nullptr;
    sfx_t* sfx = S_FindName(name);
    if (!sfx)
        return nullptr;
    sfx->flags &= ~SFXFLAG_FILE_MISSING;
    if (level_sound)
        S_MarkLevelSound(sfx);
    if (!nosound && snd_precache)
        S_LoadSound(sfx, complain);
    return sfx;
}

bool S_IsSoundPrecached(const sfx_t* sfx)
{
    return sfx && (sfx->fetcher_ops || sfx == &snd_volume_change_sfx);
}

void S_ClearUsage()
{
    for (size_t i = 0; i < std::size(AMBIENT_SOUNDS); i++) {
        if (!ambient_sfx[i] && snd_initialized)
            ambient_sfx[i] = S_PrecacheSound(AMBIENT_SOUNDS[i], false, true);
        if (ambient_sfx[i])
            StartAmbient(int(i), ambient_sfx[i]);
    }
    for (sfx_t* sfx = known_sfx; sfx; sfx = sfx->next) {
        if (sfx->flags & SFXFLAG_LEVEL) {
            sfx->flags &= ~SFXFLAG_LEVEL;
            sfx->references--;
        }
    }
}

void S_RetryAmbientSounds()
{
    if (!snd_initialized)
        return;
    for (size_t i = 0; i < std::size(AMBIENT_SOUNDS); i++) {
        // One that has its data plays, or was stopped on purpose.
        if (ambient_sfx[i] && ambient_sfx[i]->fetcher_ops)
            continue;
        ambient_sfx[i] = S_PrecacheSound(AMBIENT_SOUNDS[i], false, false);
        if (ambient_sfx[i])
            StartAmbient(int(i), ambient_sfx[i]);
    }
}

void S_PurgeUnused()
{
    for (sfx_t *sfx = known_sfx, *next; sfx; sfx = next) {
        next = sfx->next;
        if (sfx->references <= 0 && !(sfx->flags & SFXFLAG_LOCKED))
            S_FreeSfx(sfx, false);
    }
}

void S_PurgeUnusedMissing()
{
    for (sfx_t *sfx = known_sfx, *next; sfx; sfx = next) {
        next = sfx->next;
        if ((sfx->flags & SFXFLAG_FILE_MISSING) && !sfx->fetcher_ops)
            S_FreeSfx(sfx, false);
    }
}

void S_FreeSfx(sfx_t* sfx, bool force)
{
    if (!force && (sfx->references > 0 || (sfx->flags & SFXFLAG_LOCKED)))
        return;
    if (developer_loading)
        Con_Printf("unloading sound %s\n", sfx->name.c_str());
    if (!Unlink(sfx)) {
        Con_Printf("S_FreeSfx: Can't find SFX %s in the list!\n", sfx->name.c_str());
        return;
    }
    {
        const sound_lock_t lock;
        for (int i = 0; i < total_channels; i++) {
            if (channels[i].sound == sfx)
                S_StopChannel(i, false);
        }
    }
    for (sfx_t*& ambient : ambient_sfx) {
        if (ambient == sfx)
            ambient = nullptr;
    }
    if (sfx->fetcher_ops && sfx->fetcher_ops->free_sound && sfx->fetcher_state)
        sfx->fetcher_ops->free_sound(sfx->fetcher_state);
    if (sfx->same_as)
        sfx->same_as->references--;
    Mem_Free(sfx);
}

void S_FreeAllSounds()
{
    std::fill(std::begin(ambient_sfx), std::end(ambient_sfx), nullptr);
    while (known_sfx)
        S_FreeSfx(known_sfx, true);
}

void S_UnloadAllSounds_f()
{
    if (audio_hooks.client_state().connected) {
        Con_Print("snd_unloadallsounds would wreak havoc if you do that while connected!\n");
        return;
    }
    S_StopAllSounds();
    S_FreeAllSounds();
}

void S_SoundList_f()
{
    uint32_t total = 0;
    for (const sfx_t* sfx = known_sfx; sfx; sfx = sfx->next) {
        if (!sfx->fetcher_ops) {
            Con_Printf("    (  unknown  ) unloaded : %s\n", sfx->name.c_str());
            continue;
        }
        const snd_format_t format = sfx->fetcher_ops->get_format(*sfx);
        total += sfx->memory_size;
        bool loops;
        {
            // A module's fetch gives it its real length when its song ends, on whichever thread mixes.
            const sound_lock_t lock;
            loops = sfx->loop_start < sfx->length;
        }
        Con_Printf("%c%c%c%c(%2db, %6s) %8i : %s\n", loops ? 'L' : ' ', sfx->flags & SFXFLAG_STREAMED ? 'S' : ' ',
                   sfx->references > 0 ? 'K' : ' ', sfx->flags & SFXFLAG_LOCKED ? 'P' : ' ', format.width * 8,
                   format.channels == 1 ? "mono" : "stereo", int(sfx->memory_size), sfx->name.c_str());
    }
    Con_Printf("Total resident: %i\n", int(total));
}
