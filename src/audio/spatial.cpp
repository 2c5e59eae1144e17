/*
 * Turns the base volume of each channel into one volume per speaker and then has the output
 * painted. S_Update drives this once a frame: it copies the cvars into `settings`, brings the
 * speaker layout up to date, derives a matrix per speaker from the listener, and then, under the
 * sound lock, fades the ambient channels and places the others. The order matters, because the
 * matrices take their angles from the active layout, and both the ambient levels and the distances
 * are measured from snd_listener_origin. S_SpatializeChannel can also be called alone, and then
 * works with the settings, matrices and listener that the last S_Update left.
 */
#include "audio/spatial.h"

#include "audio/output.h"
#include "core/console.h"
#include "core/math/matrix4x4.h"
#include "core/numeric.h"
#include "core/progress.h"
#include "models/model.h"

#include <algorithm>
#include <cmath>
#include <utility>

vec3_t snd_listener_origin;

cvar_t ambient_level{0, "ambient_level", "0.3", "volume of environment noises (water and wind)"};
// In volume units (0..255) per second of client time: at 100, a frame of 0.02 s moves an ambient
// volume by 2, and the whole way from 0 to 255 takes 2.55 s.
cvar_t ambient_fade{0, "ambient_fade", "100", "rate of volume fading when moving from one environment to another"};
cvar_t snd_show{0, "snd_show", "0", "shows some statistics about sound mixing"};

namespace {

// Takes the place of the channel-volume multipliers for static channels; the two are never applied
// together.
cvar_t snd_staticvolume{CVAR_SAVE, "snd_staticvolume", "1",
                        "volume of ambient sound effects (such as swampy sounds at the start of e1m2)"};
cvar_t snd_spatialization_min_radius{CVAR_SAVE, "snd_spatialization_min_radius", "10000",
                                     "use minimum spatialization above to this radius"};
cvar_t snd_spatialization_max_radius{CVAR_SAVE, "snd_spatialization_max_radius", "100",
                                     "use maximum spatialization below this radius"};
cvar_t snd_spatialization_min{CVAR_SAVE, "snd_spatialization_min", "0.70", "minimum spatializazion of sounds"};
cvar_t snd_spatialization_max{CVAR_SAVE, "snd_spatialization_max", "0.95", "maximum spatialization of sounds"};
cvar_t snd_spatialization_power{CVAR_SAVE, "snd_spatialization_power", "0",
                                "exponent of the spatialization falloff curve (0: logarithmic)"};
cvar_t snd_spatialization_control{CVAR_SAVE, "snd_spatialization_control", "0",
                                  "enable spatialization control (headphone friendly mode)"};
cvar_t snd_spatialization_occlusion{
    CVAR_SAVE, "snd_spatialization_occlusion", "1",
    "enable occlusion testing on spatialized sounds, which simply quiets sounds that are blocked by the world"};

// The channel-volume multipliers: by group (regular entities, the world, players, the client program's), then by
// entity channel 0..7.
enum channel_group_t { GROUP_ENTITY, GROUP_WORLD, GROUP_PLAYER, GROUP_PROGRAM, GROUP_COUNT };
// S_SpatializeChannel checks an entity channel against this before it indexes channel_volumes, so
// -1 and anything from 8 up play without a multiplier.
constexpr int VOLUME_CHANNELS = 8;

struct volume_texts_t {
    std::array<std::string, GROUP_COUNT * VOLUME_CHANNELS> names, descriptions;
};

// The index is group * 8 + entity channel, the same sum ChannelVolume uses. Group 2 with channel 3
// gives entry 19, "snd_playerchannel3volume". Channel 0 has a wording of its own, so the ordinals
// start with channel 1 and number only seven.
volume_texts_t MakeVolumeTexts()
{
    constexpr const char* prefixes[] = {"snd_entchannel", "snd_worldchannel", "snd_playerchannel", "snd_cszcchannel"};
    constexpr const char* owners[] = {"regular entities", "the world entity", "player entities", "the world entity"};
    constexpr const char* ordinals[] = {"1st", "2nd", "3rd", "4th", "5th", "6th", "7th"};
    volume_texts_t texts;
    for (int group = 0; group < GROUP_COUNT; group++) {
        for (int c = 0; c < VOLUME_CHANNELS; c++) {
            const int i = group * VOLUME_CHANNELS + c;
            texts.names[i] = COM_Format("%s%ivolume", prefixes[group], c);
            texts.descriptions[i] =
                c == 0 ? COM_Format("volume multiplier of the auto-allocate entity channel of %s", owners[group])
                       : COM_Format("volume multiplier of the %s entity channel of %s", ordinals[c - 1], owners[group]);
        }
    }
    return texts;
}

// Must stay above channel_volumes: objects of one source file are initialised in the order of
// their definitions, and the cvars are built from pointers into these strings. Being const and
// living for the whole run, the strings never move.
const volume_texts_t volume_texts = MakeVolumeTexts();

// Expands to one cvar_t per index, so the whole array is made in its initialiser with names and
// descriptions already in place.
template <size_t... I>
std::array<cvar_t, sizeof...(I)> MakeVolumeCvars(std::index_sequence<I...>)
{
    return {cvar_t{CVAR_SAVE, volume_texts.names[I].c_str(), "1", volume_texts.descriptions[I].c_str()}...};
}

std::array<cvar_t, GROUP_COUNT* VOLUME_CHANNELS> channel_volumes =
    MakeVolumeCvars(std::make_index_sequence<GROUP_COUNT * VOLUME_CHANNELS>());

// How the pull toward one side depends on distance. With `none` a sound's direction counts in
// full; the others shorten it by what Falloff returns.
enum class spatial_mode_t { none, logarithmic, power, threshold };

// Read from the cvars once per S_Update, so that the logarithms and powers of the radii are not
// worked out again for each channel.
struct spatial_settings_t {
    spatial_mode_t mode = spatial_mode_t::none;
    float minimum = 0, difference = 0, power = 0;
    float offset = 0, factor = 0; // kept while the mode is threshold
};

spatial_settings_t settings;
// From world space to a space whose x axis points along the speaker's yaw. Only the turning part
// is used, on offsets already taken from the listener.
std::array<matrix4x4_t, MAX_SPEAKERS> snd_speaker_matrix;
// The ambient channels' volumes with their fractions, so that short frames still fade.
std::array<float, NUM_AMBIENT_CHANNELS> ambient_volume;

// Radii below 1, zero and negative ones included, count as 1; their logarithm would otherwise be
// negative, infinite or not a number.
float LogRadius(float radius)
{
    return radius < 1 ? 0 : std::log(radius);
}

// Prepares Falloff so that it gives 0 at the min radius and 1 at the max radius. With the defaults
// the min radius (10000) is the larger one, so `near` holds the far end and the factor is
// negative: the logarithms are 9.21 and 4.61, and the factor is 1 / (4.61 - 9.21), about -0.217.
void UpdateSettings()
{
    settings.minimum = snd_spatialization_min.value;
    settings.difference = snd_spatialization_max.value - settings.minimum;
    if (!snd_spatialization_control) {
        settings.mode = spatial_mode_t::none;
        return;
    }
    settings.power = snd_spatialization_power.value;
    float near, far;
    if (settings.power == 0) {
        settings.mode = spatial_mode_t::logarithmic;
        near = LogRadius(snd_spatialization_min_radius.value);
        far = LogRadius(snd_spatialization_max_radius.value);
    } else {
        settings.mode = spatial_mode_t::power;
        near = std::pow(snd_spatialization_min_radius.value, settings.power);
        far = std::pow(snd_spatialization_max_radius.value, settings.power);
    }
    // Equal ends leave no span to divide by, so this has to come before the factor is computed.
    if (near - far == 0) {
        settings.mode = spatial_mode_t::threshold;
        return;
    }
    settings.offset = near;
    settings.factor = 1 / (far - near);
}

// The inverse brings a world direction into the listener's space, and the turn by minus the yaw
// then lays the speaker's own direction on the x axis. PlaceOnSpeakers therefore needs only
// direction.x to know how far a sound lies toward a speaker.
void UpdateListener(const matrix4x4_t& listener)
{
    const matrix4x4_t inverse = Matrix4x4_Invert_Simple(listener);
    snd_listener_origin = Matrix4x4_OriginFromMatrix(listener);
    for (unsigned k = 0; k < MAX_SPEAKERS; k++) {
        const float yaw = snd_active_layout.speakers[k].yaw;
        snd_speaker_matrix[k] = Matrix4x4_CreateFromOriginAnglesScale({}, {0, -yaw, 0}, 1) * inverse;
    }
}

// The fraction is cut off, not rounded: 0.9 becomes 0, which IsAudible takes for silence, and 300
// becomes 255.
int16_t SpeakerVolume(float value)
{
    return static_cast<int16_t>(Clamp(value, 0.0f, 255.0f));
}

// The caller must have checked that entity_channel is 0..7. With 16 players, entity 0 is the
// world, 1 to 16 are players, 17 is a regular entity and so is -1; 32768 and above belong to the
// client program.
cvar_t& ChannelVolume(int entity, int entity_channel)
{
    const int max_players = audio_hooks.client_state().max_players;
    const channel_group_t group = entity >= SOUND_PROGRAM_ENTITIES       ? GROUP_PROGRAM
                                  : entity == 0                          ? GROUP_WORLD
                                  : entity >= 1 && entity <= max_players ? GROUP_PLAYER
                                                                         : GROUP_ENTITY;
    return channel_volumes[group * VOLUME_CHANNELS + entity_channel];
}

// Moves the sound to where its entity is now. When the origin of a server entity cannot be had,
// the channel keeps its last place and asks again the next time.
void FollowEntity(snd_channel_t& channel, const sound_client_t& client)
{
    if (channel.entity <= 0 || !client.connected || !client.sounds_follow_entities)
        return;
    // SOUND_PROGRAM_ENTITIES itself matches neither branch, so a channel given that number is not
    // looked up again. It still falls in the client program's volume group, so its multiplier does
    // not change when its entity goes.
    if (channel.entity < SOUND_PROGRAM_ENTITIES) {
        if (const auto origin = audio_hooks.entity_origin(channel.entity))
            channel.origin = *origin;
    } else if (channel.entity > SOUND_PROGRAM_ENTITIES) {
        if (const auto origin = audio_hooks.program_entity_origin(channel.entity))
            channel.origin = *origin;
        else
            channel.entity = SOUND_PROGRAM_ENTITIES; // stays where it was from now on
    }
}

// How strongly a sound is drawn to its side: 1 at the max radius and nearer, 0 at the min radius
// and beyond, with the default radii. In logarithmic mode a distance of 1000 gives (6.91 - 9.21) *
// -0.217, about 0.5.
float Falloff(float distance)
{
    switch (settings.mode) {
    case spatial_mode_t::logarithmic:
        // The logarithm of 0 is minus infinity; this returns the end of the range that it would
        // have been clamped to.
        if (distance == 0)
            return settings.factor < 0 ? 1 : 0;
        return std::clamp((std::log(distance) - settings.offset) * settings.factor, 0.0f, 1.0f);
    case spatial_mode_t::power:
        return std::clamp((std::pow(distance, settings.power) - settings.offset) * settings.factor, 0.0f, 1.0f);
    case spatial_mode_t::threshold: return distance < settings.offset ? 1 : 0;
    case spatial_mode_t::none: break;
    }
    return 0;
}

// The cvar is tested first, so no trace is run while occlusion is off. Without a world, or with
// one that cannot trace, nothing is occluded.
bool IsOccluded(const snd_channel_t& channel, const model_t* world)
{
    return snd_spatialization_occlusion && world && world->ops.trace_line_of_sight &&
           !world->ops.trace_line_of_sight(*world, snd_listener_origin, channel.origin);
}

// The length left to the direction decides how much the speakers differ. For a speaker whose scale
// and bias are both 0.5, a sound straight ahead of it gets 0.5 * 1 + 0.5 = 1 and one straight
// behind gets 0. Shortened to 0.825, these become 0.9125 and 0.0875, so the sound is less
// one-sided.
void PlaceOnSpeakers(snd_channel_t& channel, float volume, float distance, const model_t* world)
{
    const float occlusion = IsOccluded(channel, world) ? 0.5f : 1.0f;
    // Each speaker turns the sound's offset from the listener. Moving and turning the sound's point in one would round
    // the move and the turn apart, and a sound where the listener stands would lean whichever way the rounding fell.
    const vec3_t offset = channel.origin - snd_listener_origin;
    for (unsigned k = 0; k < MAX_SPEAKERS; k++) {
        const speaker_t& speaker = snd_active_layout.speakers[k];
        vec3_t direction = Matrix4x4_Transform3x3(snd_speaker_matrix[k], offset);
        // A sound exactly at the listener has no direction: the vector stays zero, and each
        // speaker gets the volume times its bias.
        if (const float length = Length(direction); length > 0)
            direction = direction * (1 / length);
        // With the default limits the length is 0.70 for a Falloff of 0, 0.825 for 0.5 and 0.95
        // for 1.
        if (settings.mode != spatial_mode_t::none)
            direction = direction * (settings.minimum + settings.difference * Falloff(distance));
        const float gain = volume * std::max(0.0f, speaker.direction_scale * direction.x + speaker.direction_bias);
        channel.speaker_volume[k] = SpeakerVolume(gain * occlusion);
    }
}

// Moves each ambient channel toward the level the world reports at the listener. The caller holds
// the sound lock and has already updated snd_listener_origin.
void S_UpdateAmbientSounds(const sound_client_t& client)
{
    // All zero without a world or its level function, so the ambient sounds then fade out instead
    // of stopping at once.
    std::array<uint8_t, NUM_AMBIENTS> levels{};
    if (const model_t* world = client.world_model; world && world->ops.ambient_sound_levels)
        levels = world->ops.ambient_sound_levels(*world, snd_listener_origin);
    // At most this far toward the level. A rate that is no number or below 0 moves nothing: not a number would stay
    // in the volume after the rate is mended, and a negative one would drive it away from its level without end.
    float fade = static_cast<float>((client.time - client.old_time) * ambient_fade.value);
    if (!(fade > 0))
        fade = 0;
    for (int i = 0; i < NUM_AMBIENT_CHANNELS; i++) {
        snd_channel_t& channel = channels[i];
        if (!channel.sound || !channel.sound->fetcher_ops)
            continue;
        float& volume = ambient_volume[i];
        // base_volume holds what the last frame stored from this fraction, so a difference means
        // someone else wrote it. StartAmbient sets it to 0, for example, and the fade then begins
        // again from 0 rather than from the old volume.
        if (SaturateToInt(volume) != channel.base_volume)
            volume = static_cast<float>(channel.base_volume); // restarted elsewhere
        // Levels from 1 to 7 count as silence.
        const float target = levels[i] < 8 ? 0 : levels[i];
        // With a fade of 2, a volume of 50 reaches 52 on its way to 60, while 59 stops at 60 and
        // does not overshoot.
        if (client.time > client.old_time)
            volume = volume < target ? std::min(volume + fade, target) : std::max(volume - fade, target);
        channel.base_volume = SaturateToInt(volume);
        for (unsigned k = 0; k < MAX_SPEAKERS; k++) {
            const float value =
                snd_active_layout.speakers[k].ambient_volume * (channel.base_volume * ambient_level.value);
            channel.speaker_volume[k] = SaturateToInt<int16_t>(value);
        }
    }
}

bool IsAudible(const snd_channel_t& channel)
{
    return std::any_of(channel.speaker_volume.begin(), channel.speaker_volume.end(), [](int16_t v) { return v != 0; });
}

// Identical static sounds are heard through the first of them, with their volumes added up.
void MergeInto(snd_channel_t& target, snd_channel_t& channel)
{
    // The limit here is that of int16_t and not 255, so two sounds at 200 add up to 400. The
    // merged channel keeps its sound but is left at zero volume.
    for (unsigned k = 0; k < MAX_SPEAKERS; k++) {
        const int sum = target.speaker_volume[k] + channel.speaker_volume[k];
        target.speaker_volume[k] = static_cast<int16_t>(std::clamp(sum, -32768, 32767));
        channel.speaker_volume[k] = 0;
    }
}

// Gives the first static channel below `index` that plays the same sound, or -1 when this one is
// the first and has to be heard itself.
int FindMergeTarget(int index)
{
    for (int i = FIRST_STATIC_CHANNEL; i < index; i++) {
        if (channels[i].sound == channels[index].sound)
            return i;
    }
    return -1;
}

// Works upward through the channels, so a merge target has its own volumes before later channels
// add to them; placing it afterwards would overwrite the sum. A merged channel counts as holding
// but no longer as audible.
sound_stats_t SpatializeAll()
{
    sound_stats_t stats;
    int target = -1;
    for (int i = FIRST_DYNAMIC_CHANNEL; i < total_channels; i++) {
        snd_channel_t& channel = channels[i];
        if (!channel.sound)
            continue;
        stats.holding++;
        S_SpatializeChannel(channel, i >= FIRST_STATIC_CHANNEL);
        // The very first static channel has none before it to merge into.
        if (i > FIRST_STATIC_CHANNEL) {
            if (!IsAudible(channel))
                continue;
            // The last target is kept while the same sound goes on, so a run of identical sounds
            // is searched for only once.
            if (target < 0 || target == i || channels[target].sound != channel.sound)
                target = FindMergeTarget(i);
            if (target >= 0)
                MergeInto(channels[target], channel);
        }
        if (IsAudible(channel))
            stats.audible++;
    }
    return stats;
}

} // namespace

// ambient_level, ambient_fade and snd_show are not among those registered here.
void S_RegisterSpatialVariables()
{
    Cvar_RegisterVariable(snd_staticvolume);
    for (cvar_t& var : channel_volumes)
        Cvar_RegisterVariable(var);
    Cvar_RegisterVariables({&snd_spatialization_min_radius, &snd_spatialization_max_radius, &snd_spatialization_min,
                            &snd_spatialization_max, &snd_spatialization_power, &snd_spatialization_control,
                            &snd_spatialization_occlusion});
}

void S_SpatializeChannel(snd_channel_t& channel, bool is_static)
{
    const sound_client_t client = audio_hooks.client_state();
    FollowEntity(channel, client);
    float volume = static_cast<float>(channel.base_volume);
    if (is_static)
        volume *= snd_staticvolume.value;
    else if (!(channel.flags & CHANFLAG_FULL_VOLUME) && channel.entity_channel >= 0 &&
             channel.entity_channel < VOLUME_CHANNELS)
        volume *= ChannelVolume(channel.entity, channel.entity_channel).value;

    // The view entity's own sounds and those without attenuation have neither distance nor
    // direction, so they use the layout's ambient volumes.
    if (channel.entity == client.view_entity || channel.distance_fade == 0) {
        for (unsigned k = 0; k < MAX_SPEAKERS; k++)
            channel.speaker_volume[k] = SpeakerVolume(volume * snd_active_layout.speakers[k].ambient_volume);
        return;
    }
    const float distance = Length(channel.origin - snd_listener_origin);
    // Past the sound's radius the fade is below 0, which would turn a volume below 0 into one above it.
    const float fade = 1 - distance * channel.distance_fade;
    if (volume <= 0 || fade <= 0) {
        channel.speaker_volume.fill(0);
        return;
    }
    PlaceOnSpeakers(channel, volume * fade, distance, client.world_model);
}

sound_stats_t S_Update(const matrix4x4_t& listener, bool flipped)
{
    if (!snd_renderbuffer)
        return {};
    if (nosound) {
        S_PaintAndSubmit(); // only silences the output
        return {};
    }
    UpdateSettings();
    S_RememberViewFlip(flipped);
    if (S_ChannelLayoutIsStale(flipped))
        S_SetChannelLayout(flipped);
    UpdateListener(listener);
    sound_stats_t stats;
    {
        // The volumes are written under the lock because the mixer may be reading the channels. It
        // is released before S_PaintAndSubmit.
        const sound_lock_t lock;
        S_UpdateAmbientSounds(audio_hooks.client_state());
        Progress_TimeReport("audioprep");
        stats = SpatializeAll();
    }
    Progress_TimeReport("audiospatialize");
    // Set only once the channels have their volumes, and before the painting.
    snd_spatialized = true;
    if (snd_show)
        Con_Printf("----(%u)----\n", unsigned(stats.audible));
    S_PaintAndSubmit();
    stats.latency_ms = snd_latency_ms;
    return stats;
}
