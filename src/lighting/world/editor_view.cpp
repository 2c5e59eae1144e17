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
#include <string>
#include <utility>
#include <vector>

cvar_t r_editlights{0, "r_editlights", "0", "enables .rtlights file editing mode"};
cvar_t r_editlights_cursordistance{0, "r_editlights_cursordistance", "1024", "maximum distance of cursor from eye"};
cvar_t r_editlights_cursorpushback{0, "r_editlights_cursorpushback", "0",
                                   "how far to pull the cursor back toward the eye"};
cvar_t r_editlights_cursorpushoff{0, "r_editlights_cursorpushoff", "4",
                                  "how far to push the cursor off the impacted surface"};
cvar_t r_editlights_cursorgrid{0, "r_editlights_cursorgrid", "4", "snaps cursor to this grid size"};

// Rewritten from scratch by each cursor update, so a value set elsewhere lasts only until the next
// frame of editing.
vec3_t r_editlights_cursor;

namespace {

// About 18 degrees.
constexpr float SELECTION_CONE_COSINE = 0.95f;
// The height is fixed and not worked out from the text. With a light selected there are 18 lines,
// which leaves (155 - 5) / 18, or about 8.3 units, for each, so check this number when adding one.
constexpr float MIN_PANEL_WIDTH = 40 * 8, PANEL_HEIGHT = 155, PANEL_MARGIN = 5;

// Rounds each component to the nearest multiple of the grid, halves upward: with a grid of 4, 9
// becomes 8, 10 becomes 12 and -10 becomes -8. A grid of 0 or less returns the point unchanged and
// never reaches the division.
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
    // Reset before the test, so that a ray that hits nothing leaves the cursor at the world's
    // origin and not at its last place.
    r_editlights_cursor = {};
    if (trace.fraction < 1) {
        // The distance to the surface is the upper limit, or the cursor could end up behind the
        // eye. With a reach of 1024 and a fraction of 0.25 the surface is 256 away, and a pushback
        // of 300 is cut to 256.
        const float pull = std::min(reach * trace.fraction, r_editlights_cursorpushback.value);
        // Snapping comes last, so that the result lies on the grid whatever the two offsets were.
        // It can therefore move the cursor by up to half a grid step on each axis from the point
        // they give.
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
        // A light straight ahead at 160 units scores 1 / (10 + 1), about 0.09, while one slightly
        // off centre, with a cosine of 0.96, at 80 units scores 0.96 / (5 + 1), or 0.16, and wins.
        const float score = closeness / (Distance(light.origin, view.origin) / 16 + 1);
        // The trace stands last so that it runs only for a light that would beat the best so far.
        // A fraction of 1 means that nothing blocks the way from the light to the eye.
        if (closeness >= SELECTION_CONE_COSINE && score > best_score &&
            render_hooks.trace_line(light.origin, view.origin).fraction == 1) {
            best = &light;
            best_score = score;
        }
    }
    // Still null when no light passed, which clears the selection: looking away from a light
    // deselects it.
    R_Shadow_SelectLight(best);
}

// The panel is as wide as its widest line, so that nothing runs off the screen's edge, and no narrower than 40
// characters, so that it does not change its width with each digit that the cursor or the count gains. Its margin
// is on both sides of the text.
struct panel_line_t {
    std::string text;
    // Goes into the style for measuring as well as for drawing, so that the width found is that of
    // the text as it appears.
    bool ignore_color_codes;
};

void AddProperties(std::vector<panel_line_t>& lines, const dlight_t& light)
{
    const vec3_t &origin = light.origin, &angles = light.angles, &color = light.color;
    const auto add = [&](std::string text) { lines.push_back({std::move(text), true}); };
    add("");
    add(COM_Format("Light #%i properties:", static_cast<int>(r_shadow_worldlights.index_of(light))));
    add(COM_Format("Origin       : %.0f %.0f %.0f", origin.x, origin.y, origin.z));
    add(COM_Format("Angles       : %.0f %.0f %.0f", angles.x, angles.y, angles.z));
    add(COM_Format("Color        : %.2f %.2f %.2f", color.x, color.y, color.z));
    add(COM_Format("Radius       : %.0f", light.radius));
    add(COM_Format("Corona       : %.0f", light.corona));
    add(COM_Format("Style        : %i", light.style));
    add(COM_Format("Shadows      : %s", YesOrNo(light.shadow)));
    add(COM_Format("Cubemap      : %s", light.cubemapname.c_str()));
    add(COM_Format("CoronaSize   : %.2f", light.coronasizescale));
    add(COM_Format("Ambient      : %.2f", light.ambientscale));
    add(COM_Format("Diffuse      : %.2f", light.diffusescale));
    add(COM_Format("Specular     : %.2f", light.specularscale));
    add(COM_Format("NormalMode   : %s", YesOrNo(light.flags & LIGHTFLAG_NORMALMODE)));
    add(COM_Format("RealTimeMode : %s", YesOrNo(light.flags & LIGHTFLAG_REALTIMEMODE)));
}

std::vector<panel_line_t> PanelLines()
{
    // Counted by walking the list, whereas the total beside it is the list's index range; the two
    // are separate figures and may differ.
    int active = 0;
    for ([[maybe_unused]] const dlight_t& light : r_shadow_worldlights)
        active++;
    const vec3_t& cursor = r_editlights_cursor;
    std::vector<panel_line_t> lines{
        {COM_Format("Cursor origin: %.0f %.0f %.0f", cursor.x, cursor.y, cursor.z), false},
        {COM_Format("Total lights : %i active (%i total)", active,
                    static_cast<int>(r_shadow_worldlights.index_range())),
         false},
    };
    if (r_shadow_selectedlight)
        AddProperties(lines, *r_shadow_selectedlight);
    return lines;
}

} // namespace

// Turning the editor off also drops the selection, which clears the light's selected mark. The two
// steps below share nothing but the view, and neither uses the other's result.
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
    const std::vector<panel_line_t> lines = PanelLines();
    const auto style = [](const panel_line_t& line) {
        return text_style_t{.ignore_color_codes = line.ignore_color_codes};
    };
    // The lines are gone through twice, because the backdrop has to be drawn before the text that
    // lies on it, and its width is known only once every line is measured.
    float width = MIN_PANEL_WIDTH;
    for (const panel_line_t& line : lines)
        width = std::max(width, Draw_StringWidth(line.text, style(line)));

    // Aligned to the right edge: with a console width of 640 and a text width of 320, the text
    // starts at 315 and the backdrop covers 310 to 640. The outer max keeps the start of the text
    // visible when it is wider than the screen.
    vec2_t position{std::max(vid_conwidth.value - PANEL_MARGIN - width, PANEL_MARGIN), PANEL_MARGIN};
    Draw_Pic(nullptr, {position.x - PANEL_MARGIN, 0}, {width + 2 * PANEL_MARGIN, PANEL_HEIGHT}, {0, 0, 0, 0.75f});
    for (const panel_line_t& line : lines) {
        Draw_String(position, line.text, style(line));
        position.y += style(line).size.y;
    }
}
