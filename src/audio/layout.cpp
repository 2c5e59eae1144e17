#include "audio/channels.h"
#include "audio/output.h"
#include "core/console.h"

#include <utility>

speakerlayout_t snd_active_layout;

namespace {

constexpr speaker_t SILENT = {};

constexpr speaker_t Speaker(int index, float yaw, float scale, float bias, float ambient)
{
    return {index, yaw, scale, bias, ambient};
}

// In the order that the table's own channel indices give ("ALSA"); speaker 5, the low frequencies, stays silent.
// Speakers 6 and 7 of the 7.1 row are the side pair, left and right, as the swap of sides below takes them.
constexpr speakerlayout_t snd_speakerlayouts[] = {
    {"surround71",
     8,
     {Speaker(0, 45, 0.2f, 0.2f, 0.5f), Speaker(1, 315, 0.2f, 0.2f, 0.5f), Speaker(2, 135, 0.2f, 0.2f, 0.5f),
      Speaker(3, 225, 0.2f, 0.2f, 0.5f), Speaker(4, 0, 0.2f, 0.2f, 0.5f), Speaker(5, 0, 0, 0, 0),
      Speaker(6, 90, 0.2f, 0.2f, 0.5f), Speaker(7, 270, 0.2f, 0.2f, 0.5f)}},
    {"surround51",
     6,
     {Speaker(0, 45, 0.2f, 0.2f, 0.5f), Speaker(1, 315, 0.2f, 0.2f, 0.5f), Speaker(2, 135, 0.2f, 0.2f, 0.5f),
      Speaker(3, 225, 0.2f, 0.2f, 0.5f), Speaker(4, 0, 0.2f, 0.2f, 0.5f), Speaker(5, 0, 0, 0, 0), SILENT, SILENT}},
    {"surround40",
     4,
     {Speaker(0, 45, 0.3f, 0.3f, 0.8f), Speaker(1, 315, 0.3f, 0.3f, 0.8f), Speaker(2, 135, 0.3f, 0.3f, 0.8f),
      Speaker(3, 225, 0.3f, 0.3f, 0.8f), SILENT, SILENT, SILENT, SILENT}},
    {"stereo", 2, {Speaker(0, 90, 0.5f, 0.5f, 1), Speaker(1, 270, 0.5f, 0.5f, 1), SILENT, SILENT, SILENT, SILENT}},
    {"mono", 1, {Speaker(0, 0, 0, 1, 1), SILENT, SILENT, SILENT, SILENT, SILENT, SILENT, SILENT}},
};
constexpr int MONO_ROW = 4;

constexpr int LAYOUT_STANDARD = 1, LAYOUT_ALSA = 2;

// What the active layout was built from.
struct layout_settings_t {
    bool flipped = false, swapped = false;
    int layout = 0; // in use; 0 before the first since the output started
    int cvar = -1;
};
layout_settings_t built;

int RowFor(unsigned channels)
{
    switch (channels) {
    case 8: return 0;
    case 6: return 1;
    case 4: return 2;
    case 2: return 3;
    case 1: return 4;
    }
    Con_Printf("S_SetChannelLayout: can't find the speaker layout for %hu channels. Defaulting to mono output\n",
               static_cast<unsigned short>(channels));
    return MONO_ROW;
}

// Left for right. A mirrored view mirrors what each speaker hears, and with it the recording, whose channels stay in
// place; speakers wired the other way round are the player's own, so their whole records, channels too, change places.
void SwapSides(speakerlayout_t& layout, bool with_channels)
{
    const auto swap = [&](int a, int b) {
        auto& s = layout.speakers;
        std::swap(s[a], s[b]);
        if (!with_channels)
            std::swap(s[a].channel_index, s[b].channel_index);
    };
    if (layout.channels == 8)
        swap(6, 7);
    if (layout.channels >= 4) // 4, 6 and 8
        swap(2, 3);
    if (layout.channels >= 2)
        swap(0, 1);
}

} // namespace

void S_ForgetChannelLayout()
{
    built = {};
}

bool S_ChannelLayoutIsStale(bool flipped)
{
    return flipped != built.flipped || (snd_swapstereo.integer != 0) != built.swapped ||
           snd_channellayout.integer != built.cvar;
}

// Built aside and stored under the device lock, since the callback mixes onto its speakers. The setting is corrected
// outside the lock: a change waits for the server thread to end its tick, and that tick may want the lock itself.
void S_SetChannelLayout(bool flipped)
{
    const unsigned count = snd_renderbuffer ? snd_renderbuffer->format.channels : 1;
    speakerlayout_t active = snd_speakerlayouts[RowFor(count)];
    const bool swapped = snd_swapstereo.integer != 0;
    if (flipped)
        SwapSides(active, false);
    if (swapped) // after a flip the two cancel on the speakers
        SwapSides(active, true);

    if (snd_channellayout.integer < 0 || snd_channellayout.integer > LAYOUT_ALSA)
        Cvar_CorrectValue(snd_channellayout, LAYOUT_STANDARD);
    int layout = snd_channellayout.integer;
    if (layout == 0) {
        layout = built.layout ? built.layout : LAYOUT_STANDARD;
        if (!built.layout)
            Cvar_CorrectValue(snd_channellayout, LAYOUT_STANDARD);
    }
    if (active.channels == 6 || active.channels == 8) {
        auto& s = active.speakers;
        if (layout == LAYOUT_STANDARD) {
            std::swap(s[2], s[4]);
            std::swap(s[3], s[5]);
        }
        Con_Printf("S_SetChannelLayout: using %s speaker layout for 3D sound\n",
                   layout == LAYOUT_ALSA ? "ALSA" : "standard");
    }
    {
        const sound_lock_t lock;
        snd_active_layout = active;
    }
    built = {flipped, swapped, layout, snd_channellayout.integer};
}
