// Tessark's HUD: gauges around the crosshair, which a hit knocks aside.
#include "client/client.h"
#include "presentation/hud/layouts.h"
#include "presentation/hud/panel.h"
#include "presentation/view/view.h"

#include <cmath>

namespace {

// It fills upwards from the row `base`: first with one stat, then with a second on top.
struct gauge_t {
    // In pixels: the position counts from the HUD's corner, while `base` and `range` are rows
    // within the picture. A full gauge reaches up to `base - range`, row 3 for health.
    vec2_t position, size;
    float base, range;
    float full; // the stats' sum that fills it
    stat_t lower_stat, upper_stat;
    vec4_t lower_color, upper_color;
};

constexpr vec4_t EMPTY_COLOR{0.3f, 0.3f, 0.3f, 1}, RESERVE_COLOR{0.8f, 0.5f, 0, 1}, LOADED_COLOR{0.8f, 0.8f, 0, 1};

constexpr gauge_t primary_gauge{{4, 12},     {16, 20},  19.5f,         16.5f,       200,
                                STAT_SHELLS, STAT_AMMO, RESERVE_COLOR, LOADED_COLOR};
constexpr gauge_t secondary_gauge{{4, 32},    {16, 20},      17,          16.5f, 200, STAT_ROCKETS,
                                  STAT_NAILS, RESERVE_COLOR, LOADED_COLOR};
constexpr gauge_t health_gauge{{44, 12}, {16, 40}, 37, 34, 300, STAT_HEALTH, STAT_ARMOR, DRAW_RED, {0, 0.5f, 1, 1}};

// The picture is drawn once, cut into four bands that meet edge to edge. Health 100 and armor 50
// out of 300 fill a third and a sixth of 34 rows, so the bands change at about rows 20, 25.7 and
// 37.
void Sbar_DrawGaugePic(cachepic_t* picture, const gauge_t& gauge)
{
    const auto draw_band = [&](float top, float bottom, const vec4_t& color) {
        if (bottom > top) {
            // The texture is cut at the same fractions as the rectangle, so a moving level
            // recolours the picture without stretching it.
            Draw_SubPic(picture, sbar_panel.origin + gauge.position + vec2_t{0, top}, {gauge.size.x, bottom - top},
                        draw_corners_t::between({0, top / gauge.size.y}, {1, bottom / gauge.size.y}, color));
        }
    };
    const float lower = Clamp(static_cast<float>(cl.stats[gauge.lower_stat]) / gauge.full, 0, 1);
    // The upper stat gets only what the lower leaves: health 250 takes 0.83 and armor 100 is cut
    // from 0.33 to 0.17. Negative stats count as empty.
    const float upper = Clamp(static_cast<float>(cl.stats[gauge.upper_stat]) / gauge.full, 0, 1 - lower);
    const float lower_top = gauge.base - gauge.range * lower, upper_top = lower_top - gauge.range * upper;

    draw_band(0, upper_top, EMPTY_COLOR);
    draw_band(upper_top, lower_top, gauge.upper_color);
    draw_band(lower_top, gauge.base, gauge.lower_color);
    draw_band(gauge.base, gauge.size.y, EMPTY_COLOR);
}

} // namespace

void Sbar_DrawTessarkHud()
{
    const vec3_t kick = V_DamageKick() * 2.5f;
    // Everything below is placed from this origin, so the gauges and the centre mark move
    // together. Truncation keeps them on whole pixels.
    sbar_panel.origin = {std::trunc((ScreenWidth() - 64) / 2 + kick[ROLL]),
                         std::trunc((ScreenHeight() - 64) / 2 + kick[PITCH])};

    Sbar_DrawGaugePic(hud_pics.tessark.upper_left, primary_gauge);
    Sbar_DrawGaugePic(hud_pics.tessark.lower_left, secondary_gauge);
    Sbar_DrawGaugePic(hud_pics.tessark.right, health_gauge);
    Draw_Pic(hud_pics.tessark.center, sbar_panel.origin + vec2_t{30, 30}, {4, 4});
}
