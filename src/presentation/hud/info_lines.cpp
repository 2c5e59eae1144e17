/*
 * Measures the frame rate and draws the optional statistics as right-aligned text. Sbar_CountFrame
 * updates frame_counter about once a second and AddFrameRates only reads it, so counting has to go
 * on while nothing is shown. Sbar_DrawInfoLines builds a new line_stack_t for each drawing and
 * passes it through the helpers, each adding its lines above those already there.
 */
#include "presentation/hud/info_lines.h"

#include "client/client.h"
#include "core/game_mode.h"
#include "core/host_state.h"
#include "core/system.h"
#include "presentation/screen/layout.h"
#include "render/refresh.h"

#include <algorithm>
#include <cmath>

cvar_t showfps{CVAR_SAVE, "showfps", "0", "shows your rendered fps (frames per second)"};
cvar_t showtime{CVAR_SAVE, "showtime", "0", "shows current time of day (useful on screenshots)"};
cvar_t showdate{CVAR_SAVE, "showdate", "0", "shows current date (useful on screenshots)"};
cvar_t sbar_info_pos{CVAR_SAVE, "sbar_info_pos", "0",
                     "pixel position of the info strings (such as showfps), from the bottom"};

sound_stats_t sbar_sound_stats;

namespace {

cvar_t showsound{CVAR_SAVE, "showsound", "0",
                 "shows number of active sound sources, sound latency, and other statistics"};
cvar_t showblur{CVAR_SAVE, "showblur", "0", "shows the current alpha level of motionblur"};
cvar_t showspeed{
    CVAR_SAVE, "showspeed", "0",
    "shows your current speed (qu per second); number selects unit: 1 = qu/s, 2 = m/s, 3 = km/h, 4 = mph, 5 = knots"};
cvar_t showtopspeed{CVAR_SAVE, "showtopspeed", "0",
                    "shows your top speed (kept on screen for max 3 seconds); value -1 takes over the unit from "
                    "showspeed, otherwise it's an unit number just like in showspeed"};
cvar_t showtime_format{CVAR_SAVE, "showtime_format", "%H:%M:%S", "format string for time of day"};
cvar_t showdate_format{CVAR_SAVE, "showdate_format", "%Y-%m-%d", "format string for date"};

constexpr float LINE_SIZE = 12;
// Of a line, in characters; the top speed's colour codes take room of their own.
constexpr size_t MAX_LINE_LENGTH = 31, MAX_TOP_SPEED_LENGTH = 47;

// fps belongs to the last finished interval, frames to the one still running. With last_time at
// -1, the first division isn't by zero even when host_realtime is still 0.
struct {
    double next_time = 0, last_time = -1;
    int frames = 0;
    double fps = 0;
} frame_counter;

// Lines go on top of one another, from the bottom up.
class line_stack_t {
public:
    // The text is cut before it is measured, so the box and the right alignment fit what is drawn.
    // An empty text takes up no row.
    void add(std::string_view text, const vec4_t& color = DRAW_WHITE, bool has_color_codes = false,
             size_t max_length = MAX_LINE_LENGTH)
    {
        text = text.substr(0, max_length);
        if (text.empty())
            return;
        const text_style_t style{.size = {LINE_SIZE, LINE_SIZE},
                                 .font = FONT_INFOBAR,
                                 .color = color,
                                 .ignore_color_codes = !has_color_codes};
        const float width = Draw_StringWidth(text, style);
        // top is lowered before use, as it marks the bottom edge of the free room: on a screen 480
        // high with sbar_info_pos 0, the first line starts at 468, the next at 456.
        const vec2_t corner{ScreenWidth() - width, top -= LINE_SIZE};
        Draw_Fill(corner, {width, LINE_SIZE}, Black(0.5f));
        Draw_String(corner, text, style);
    }

private:
    float top = ScreenHeight() - static_cast<float>(sbar_info_pos.integer);
};

struct speed_unit_t {
    const char* name;
    double factor;
};

// A unit of the world is an inch in Vaelix, and an inch and a half elsewhere.
speed_unit_t SpeedUnit(int choice)
{
    constexpr speed_unit_t of_metres_a_second[] = {
        {"m/s", 1}, {"km/h", 3.6}, {"mph", 3600 / 1609.344}, {"knots", 3600 / 1852.0}};
    const bool inches = gamemode == GAME_VAELIX;
    if (choice < 2 || !IsValidIndex(choice - 2, of_metres_a_second))
        return {inches ? "in/s" : "qu/s", 1};
    const speed_unit_t& unit = of_metres_a_second[choice - 2];
    // The table starts from metres a second, so the length of a world unit goes in as well: km/h
    // outside Vaelix is 3.6 * 0.0254 * 1.5 = 0.137, and 320 units a second show as 44.
    return {unit.name, unit.factor * 0.0254 * (inches ? 1 : 1.5)};
}

// The speed is kept in world units and converted only for the text, so a change of unit leaves the
// record valid.
struct speed_record_t {
    double speed = 0, time = 0;

    // Its text: pale while it is being set, red while it is held.
    zstring_t update(double current, const speed_unit_t& unit)
    {
        constexpr double HOLD_TIME = 3;
        // An equal speed renews the record too, so a steady top speed stays pale. After 3 seconds
        // without renewal the current speed takes over, even if it is lower.
        const bool renewed = current >= speed || host_realtime - time > HOLD_TIME;
        if (renewed)
            *this = {current, host_realtime};
        // The closing code turns what follows the number pale again, such as the brackets and the
        // unit.
        return COM_FormatTemp("%s%.0f^xf88", renewed ? "^xf88" : "^1", speed * unit.factor);
    }
};

void AddSpeeds(line_stack_t& lines)
{
    const vec3_t& velocity = cl.movement_velocity;
    const double speed = Length(velocity), ground_speed = std::hypot(velocity.x, velocity.y);
    if (showtopspeed) {
        // Static, as the records must outlive a single drawing; they advance only while
        // showtopspeed is on.
        static speed_record_t top, top_on_ground;
        const speed_unit_t unit = SpeedUnit(showtopspeed.integer < 0 ? showspeed.integer : showtopspeed.integer);
        lines.add(COM_FormatTemp("%s (%s) %s", top.update(speed, unit).c_str(),
                                 top_on_ground.update(ground_speed, unit).c_str(), unit.name),
                  DRAW_WHITE, true, MAX_TOP_SPEED_LENGTH);
    }
    if (showspeed) {
        const speed_unit_t unit = SpeedUnit(showspeed.integer);
        lines.add(COM_FormatTemp("%.0f (%.0f) %s", speed * unit.factor, ground_speed * unit.factor, unit.name));
    }
}

void AddFrameRates(line_stack_t& lines)
{
    if (const timedemo_state_t& demo = cl_static; demo.timedemo) {
        const int seconds = demo.timedemo_second_avg_count;
        // While the count is still 0, std::max keeps the average from dividing by zero.
        lines.add(COM_FormatTemp("%i seconds %3.0f/%3.0f/%3.0f fps", seconds, demo.timedemo_second_min_fps,
                                 demo.timedemo_second_avg_sum / std::max(seconds, 1), demo.timedemo_second_max_fps));
        lines.add(COM_FormatTemp("frame%4i %f", demo.timedemo_frames, host_realtime - demo.timedemo_start_time));
    }

    const double fps = frame_counter.fps, frame_time = fps > 0 ? 1 / fps : 0;
    // Mode 2 shows milliseconds at any rate: 80 fps give 12.500. Otherwise a rate below 1 is
    // turned over, as rounding would leave little of it: 0.25 fps become 4 spf.
    const zstring_t text = showfps.integer == 2 ? COM_FormatTemp("%7.3f mspf", 1000 * frame_time)
                           : fps < 1            ? COM_FormatTemp("%4i spf", RoundToInt(frame_time))
                                                : COM_FormatTemp("%4i fps", RoundToInt(fps));
    lines.add(text, fps < 1 ? DRAW_RED : DRAW_WHITE);
}

} // namespace

void Sbar_InfoLines_Init()
{
    Cvar_RegisterVariables({&showfps, &showsound, &showblur, &showspeed, &showtopspeed, &showtime, &showtime_format,
                            &showdate, &showdate_format, &sbar_info_pos});
}

void Sbar_CountFrame()
{
    auto& counter = frame_counter;
    if (host_realtime >= counter.next_time) {
        // Divides by the time that really passed, not by a nominal second: 60 frames in 1.02
        // seconds give 58.8.
        counter.fps = counter.frames / (host_realtime - counter.last_time);
        // The next deadline builds on the last, so small delays don't add up: due at 11 and
        // reached at 11.02, it moves to 12. When more than 1.5 seconds late it restarts from now,
        // instead of closing an interval on each following frame until it has caught up.
        counter.next_time = (host_realtime - counter.next_time > 1.5 ? host_realtime : counter.next_time) + 1;
        counter.last_time = host_realtime;
        counter.frames = 0;
    }
    // Comes after the reset, so the frame that closes an interval counts towards the next one.
    counter.frames++;
}

void Sbar_DrawInfoLines()
{
    line_stack_t lines;
    if (showblur)
        lines.add(COM_FormatTemp("%3i%% blur", SaturateToInt(r_refresh.motion_blur_alpha * 100)));
    AddSpeeds(lines);
    if (showdate)
        lines.add(Sys_TimeString(showdate_format.string).view());
    if (showtime)
        lines.add(Sys_TimeString(showtime_format.string).view());
    if (showfps)
        AddFrameRates(lines);
    if (const sound_stats_t& sound = sbar_sound_stats; showsound)
        lines.add(COM_FormatTemp("%4i/%4i at %3ims", sound.audible, sound.holding, sound.latency_ms));
}
