/*
 * Negotiates an output format with a device that may refuse it. Snd_OpenBestFormat drives the
 * loop: it calls the opener and, after a refusal, takes the device's suggestion, brought within
 * the limits, or else steps down through Snd_CheaperFormat. That function chooses its step from
 * one table of formats in order of cost. The flags for fixed parameters pass by reference through
 * these steps, so a flag cleared by one clamp stays cleared for the attempts that follow.
 */
#include "audio/format.h"

#include "core/console.h"

#include <algorithm>
#include <vector>

namespace {

constexpr unsigned MIN_SPEED = 8000, MAX_SPEED = 96000;

// Rows of formats in rising cost; a parameter's level is the first row whose value is not below it.
constexpr snd_format_t thresholds[] = {
    {8000, 1, 1}, {11025, 1, 2}, {22050, 2, 2}, {44100, 2, 2}, {48000, 2, 6}, {96000, 2, 6}, {96000, 2, 8},
};
constexpr int ROWS = int(std::size(thresholds));

// Ranks speed, width and channels on one scale so that they can be compared: 44100 Hz is row 3, 2
// bytes row 2 and 6 channels row 4. A value above the whole table gets the last row.
template <typename Field>
int Level(unsigned value, Field field)
{
    for (int row = 0; row < ROWS; row++) {
        if (thresholds[row].*field >= value)
            return row;
    }
    return ROWS - 1;
}

bool AtLeast(const snd_format_t& format, const format_fixed_t& fixed)
{
    return (format.speed <= MIN_SPEED || fixed.speed) && (format.width <= 1 || fixed.width) &&
           (format.channels <= 1 || fixed.channels);
}

// Lowers one parameter to the value of the row below its level; false when it cannot go lower.
template <typename Field, typename Value>
bool Lower(Field field, Value& value)
{
    const auto old = value;
    // Starts one row below the value's level, so 32000 Hz, at level 3, drops to 22050. At level 0
    // the loop never runs.
    for (int row = Level(value, field) - 1; row >= 0 && value == old; row--)
        value = std::min<Value>(value, thresholds[row].*field);
    return value != old;
}

} // namespace

bool Snd_LimitFormat(snd_format_t& format, format_fixed_t& fixed)
{
    const snd_format_t before = format;
    format.speed = std::clamp(format.speed, MIN_SPEED, MAX_SPEED);
    format.width = std::clamp<uint16_t>(format.width, 1, 2);
    format.channels = std::clamp<uint16_t>(format.channels, 1, 8);
    if (format.channels == 3 || format.channels == 5 || format.channels == 7)
        format.channels--; // no speaker layout has these
    // Flags are only cleared here, never set, so a parameter once freed stays free.
    fixed.speed &= format.speed == before.speed;
    fixed.width &= format.width == before.width;
    fixed.channels &= format.channels == before.channels;
    return format != before;
}

std::optional<snd_format_t> Snd_CheaperFormat(snd_format_t format, format_fixed_t& fixed)
{
    if (AtLeast(format, fixed))
        return std::nullopt;
    // A format outside the limits is answered with its clamped form, which may be higher: 4000 Hz
    // becomes 8000.
    if (Snd_LimitFormat(format, fixed))
        return format;
    const int speed = Level(format.speed, &snd_format_t::speed);
    const int width = Level(format.width, &snd_format_t::width);
    const int channels = Level(format.channels, &snd_format_t::channels);
    // The preferred parameter first; when it cannot go lower, any other that is free to.
    const bool channels_first = channels >= speed && channels >= width;
    // On a tie channels go before speed, and speed before width: 48000 Hz, 2 bytes and 6 channels
    // have levels 4, 2 and 4, so the channels drop to 2.
    const bool speed_first = !channels_first && speed >= width;
    const auto lower_channels = [&] { return !fixed.channels && Lower(&snd_format_t::channels, format.channels); };
    const auto lower_speed = [&] { return !fixed.speed && Lower(&snd_format_t::speed, format.speed); };
    const auto lower_width = [&] { return !fixed.width && Lower(&snd_format_t::width, format.width); };
    const bool lowered = channels_first ? lower_channels() || lower_speed() || lower_width()
                         : speed_first  ? lower_speed() || lower_channels() || lower_width()
                                        : lower_width() || lower_channels() || lower_speed();
    if (!lowered)
        return std::nullopt;
    return format;
}

namespace {

bool Tried(const std::vector<snd_format_t>& tried, const snd_format_t& format)
{
    return std::find(tried.begin(), tried.end(), format) != tried.end();
}

} // namespace

std::optional<snd_format_t> Snd_OpenBestFormat(snd_format_t format, format_fixed_t fixed, snd_open_t open)
{
    std::vector<snd_format_t> tried;
    for (;;) {
        Con_Printf("S_Startup: initializing sound output format: %dHz, %d bit, %d channels...\n", int(format.speed),
                   format.width * 8, int(format.channels));
        snd_format_t suggested{};
        if (open(format, suggested))
            return format;
        Con_Print("S_Startup: sound output initialization FAILED\n");
        tried.push_back(format);
        // Tested before the clamp, which would turn a speed of 0 into 8000.
        if (suggested.speed != 0) {
            Snd_LimitFormat(suggested, fixed);
            if (!Tried(tried, suggested)) {
                format = suggested;
                Con_Printf("           Driver has suggested %dHz, %d bit, %d channels. Retrying...\n",
                           int(format.speed), format.width * 8, int(format.channels));
                continue;
            }
        }
        // Steps down from the format just refused, past those already tried. Each pass therefore
        // opens a new format, and the loop ends.
        std::optional<snd_format_t> cheaper = format;
        do
            cheaper = Snd_CheaperFormat(*cheaper, fixed);
        while (cheaper && Tried(tried, *cheaper));
        if (!cheaper) {
            Con_Print("S_Startup: SndSys_Init failed.\n");
            return std::nullopt;
        }
        format = *cheaper;
    }
}
