// The editor's cursor and selection, which follow the eye, and its panel.
#include "lighting/lighting.h"
#include "lighting/world/editor.h"
#include "lighting/world/world_lights.h"
#include "render/cvars/screen.h"
#include "render/draw/text.h"
#include "render/hooks.h"
#include "render/refresh.h"

#include <algorithm>
#include <cmath>

cvar_t r_editlights{0, "r_editlights", "0", "enables .rtlights file editing mode"};
cvar_t r_editlights_cursordistance{0, "r_editlights_cursordistance", "1024", "maximum distance of cursor from eye"};
cvar_t r_editlights_cursorpushback{0, "r_editlights_cursorpushback", "0",
                                   "how far to pull the cursor back toward the eye"};
cvar_t r_editlights_cursorpushoff{0, "r_editlights_cursorpushoff", "4",
                                  "how far to push the cursor off the impacted surface"};
cvar_t r_editlights_cursorgrid{0, "r_editlights_cursorgrid", "4", "snaps cursor to this grid size"};

vec3_t r_editlights_cursor;

namespace {

// About 18 degrees.
constexpr float SELECTION_CONE_COSINE = 0.95f;
// Wide enough for 40 characters: the light count with four-digit numbers, an origin with five.
constexpr float PANEL_WIDTH = 320, PANEL_HEIGHT = 155, PANEL_MARGIN = 5;

vec3_t SnapToGrid(vec3_t point, float grid)
{
    for (int axis = 0; axis < 3 && grid > 0; axis++)
        point[axis] = std::floor(point[axis] / grid + 0.5f) * grid;
    return point;
}

void R_Shadow_UpdateEditCursor()
{
    const render_view_t& view = r_refresh.view;
    const float reach = r_editlights_cursordistance.value;
    const render_trace_t trace = render_hooks.trace_line(view.origin, view.origin + view.forward * reach);
    r_editlights_cursor = {};
    if (trace.fraction < 1) {
        const float pull = std::min(reach * trace.fraction, r_editlights_cursorpushback.value);
        r_editlights_cursor =
            SnapToGrid(trace.end - view.forward * pull + trace.normal * r_editlights_cursorpushoff.value,
                       r_editlights_cursorgrid.value);
    }
}

// Prefers what is near the middle of the view, and near the eye.
void R_Shadow_SelectViewedLight()
{
    const render_view_t& view = r_refresh.view;
    dlight_t* best = nullptr;
    float best_score = 0;
    for (dlight_t& light : r_shadow_worldlights) {
        const float closeness = Dot(Normalized(light.origin - view.origin), view.forward);
        const float score = closeness / (Distance(light.origin, view.origin) / 16 + 1);
        if (closeness >= SELECTION_CONE_COSINE && score > best_score &&
            render_hooks.trace_line(light.origin, view.origin).fraction == 1) {
            best = &light;
            best_score = score;
        }
    }
    R_Shadow_SelectLight(best);
}

struct panel_t {
    vec2_t position;
    text_style_t style = {};

    void line(std::string_view text)
    {
        Draw_String(position, text, style);
        position.y += style.size.y;
    }
};

void DrawProperties(panel_t& panel, const dlight_t& light)
{
    const vec3_t &origin = light.origin, &angles = light.angles, &color = light.color;
    panel.style.ignore_color_codes = true;
    panel.line("");
    panel.line(COM_FormatTemp("Light #%i properties:", static_cast<int>(r_shadow_worldlights.index_of(light))));
    panel.line(COM_FormatTemp("Origin       : %.0f %.0f %.0f", origin.x, origin.y, origin.z));
    panel.line(COM_FormatTemp("Angles       : %.0f %.0f %.0f", angles.x, angles.y, angles.z));
    panel.line(COM_FormatTemp("Color        : %.2f %.2f %.2f", color.x, color.y, color.z));
    panel.line(COM_FormatTemp("Radius       : %.0f", light.radius));
    panel.line(COM_FormatTemp("Corona       : %.0f", light.corona));
    panel.line(COM_FormatTemp("Style        : %i", light.style));
    panel.line(COM_FormatTemp("Shadows      : %s", YesOrNo(light.shadow)));
    panel.line(COM_FormatTemp("Cubemap      : %s", light.cubemapname.c_str()));
    panel.line(COM_FormatTemp("CoronaSize   : %.2f", light.coronasizescale));
    panel.line(COM_FormatTemp("Ambient      : %.2f", light.ambientscale));
    panel.line(COM_FormatTemp("Diffuse      : %.2f", light.diffusescale));
    panel.line(COM_FormatTemp("Specular     : %.2f", light.specularscale));
    panel.line(COM_FormatTemp("NormalMode   : %s", YesOrNo(light.flags & LIGHTFLAG_NORMALMODE)));
    panel.line(COM_FormatTemp("RealTimeMode : %s", YesOrNo(light.flags & LIGHTFLAG_REALTIMEMODE)));
}

} // namespace

void R_Shadow_EditLights_Frame()
{
    if (!r_editlights) {
        R_Shadow_SelectLight(nullptr);
        return;
    }
    R_Shadow_UpdateEditCursor();
    R_Shadow_SelectViewedLight();
}

void R_Shadow_EditLights_DrawInfo()
{
    if (!r_editlights)
        return;
    panel_t panel{{vid_conwidth.value - PANEL_WIDTH, PANEL_MARGIN}};
    Draw_Pic(nullptr, {panel.position.x - PANEL_MARGIN, 0}, {PANEL_WIDTH + 2 * PANEL_MARGIN, PANEL_HEIGHT},
             {0, 0, 0, 0.75f});

    int active = 0;
    for ([[maybe_unused]] const dlight_t& light : r_shadow_worldlights)
        active++;
    const vec3_t& cursor = r_editlights_cursor;
    panel.line(COM_FormatTemp("Cursor origin: %.0f %.0f %.0f", cursor.x, cursor.y, cursor.z));
    panel.line(COM_FormatTemp("Total lights : %i active (%i total)", active,
                              static_cast<int>(r_shadow_worldlights.index_range())));
    if (r_shadow_selectedlight)
        DrawProperties(panel, *r_shadow_selectedlight);
}
