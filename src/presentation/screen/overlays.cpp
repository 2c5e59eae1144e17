/*
 * Puts small pictures and a timing report over the view, placed in virtual screen pixels. The draw
 * functions test a cvar or the client's state first and return without drawing when there is
 * nothing to show, so they can be called unconditionally. The turtle's slow-frame count lives in
 * function statics and carries over from one frame to the next. The report is sized from its own
 * text and stands directly above the rows that sb_lines reserves.
 */
#include "presentation/screen/overlays.h"

#include "client/client.h"
#include "client/locations.h"
#include "presentation/particles/state.h"
#include "presentation/screen/layout.h"
#include "presentation/screen/screen.h"
#include "render/cvars/debug.h"
#include "render/frame/time_report.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

cvar_t showturtle{CVAR_SAVE, "showturtle", "0", "show turtle icon when framerate is too low"};
cvar_t showpause{CVAR_SAVE, "showpause", "1", "show pause icon when game is paused"};
cvar_t showbrand{
    0, "showbrand", "0",
    "shows gfx/brand.tga in a corner of the screen (different values select different positions, including centered)"};

speeds_client_info_t ClientSpeedsInfo()
{
    speeds_client_info_t info{.particle_count = cl_particle_system.particles.count,
                              .decal_count = cl_particle_system.decals.count};
    // Without a nearby location the pointer is null, and info.location keeps its default.
    if (const cl_location_t* location = CL_Locs_FindNearest(cl.predicted_origin))
        info.location = location->name;
    return info;
}

} // namespace

void SCR_Overlays_Init()
{
    Cvar_RegisterVariables({&showturtle, &showpause, &showbrand});
}

void SCR_DrawNet(double now)
{
    if (!cl_static.demo_playing && now - cl.last_message_time >= 0.3)
        Draw_Pic(Draw_CachePicDefault("gfx/net"), {64, 0});
}

void SCR_DrawTurtle(double now)
{
    // Stereo draws a frame twice, and a screenshot draws it again: each frame is counted once, by its clock.
    static int slow_frames;
    static double counted_frame = -1;
    if (!showturtle)
        return;
    // A repeated draw with the same clock leaves the count alone. Frame times of 0.12, 0.15 and
    // 0.11 count 1, 2, 3 and show the icon on the third; one frame under 0.1 resets it to 0.
    if (std::exchange(counted_frame, now) != now)
        slow_frames = cl.real_frametime < 0.1 ? 0 : slow_frames + 1;
    if (slow_frames > 2)
        Draw_Pic(Draw_CachePicDefault("gfx/turtle"), {0, 0});
}

void SCR_DrawPause()
{
    if (showpause && cl.paused)
        SCR_DrawCenteredPic(Draw_CachePicDefault("gfx/pause"));
}

void SCR_DrawBrand()
{
    // Anticlockwise around the screen, from the lower left.
    constexpr vec2_t places[] = {{0, 1}, {0.5f, 1}, {1, 1}, {1, 0.5f}, {1, 0}, {0.5f, 0}, {0, 0}, {0, 0.5f}};
    // Values 1 to 8 pick a place; 0, negative and larger values draw nothing.
    if (showbrand.integer < 1 || !IsValidIndex(showbrand.integer - 1, places))
        return;

    cachepic_t* brand = Draw_CachePicDefault("gfx/brand");
    const vec2_t place = places[showbrand.integer - 1];
    const vec2_t room = vec2_t{ScreenWidth(), ScreenHeight()} - PicSize(brand);
    // On a 640x480 screen a 101x50 picture leaves room of 539x430; place {0.5, 1} gives 269.5,
    // 430, cut to 269, 430 so that the picture stays on whole virtual pixels.
    Draw_Pic(brand, {std::trunc(room.x * place.x), std::trunc(room.y * place.y)});
}

void R_TimeReport_EndFrame()
{
    if (!r_speeds)
        return;

    constexpr text_style_t style{.ignore_color_codes = true};
    std::string_view text = R_TimeReport_Text(ClientSpeedsInfo());
    const float height = style.size.y * static_cast<float>(1 + std::count(text.begin(), text.end(), '\n'));
    float y = ScreenHeight() - static_cast<float>(sb_lines) - height;
    Draw_Fill({0, y}, {ScreenWidth(), height}, Black(0.5f));
    for (; !text.empty(); y += style.size.y) {
        const std::string_view line = text.substr(0, text.find('\n'));
        Draw_String({0, y}, line, style);
        // The last line has no newline after it, so the skip is capped at what is left;
        // remove_prefix past the end is undefined.
        text.remove_prefix(std::min(line.size() + 1, text.size()));
    }
}
