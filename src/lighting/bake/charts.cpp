/*
 * Gives each triangle a rectangle of pixels and packs these into square textures, keeping a
 * surface's triangles together. A pass places the surfaces in order; when one does not fit and the
 * texture may still double, the whole pass is thrown away and repeated at the larger size. At the
 * largest size, surfaces spill into further textures instead, at a coarser scale if need be.
 */
#include "lighting/bake/charts.h"

#include <algorithm>
#include <cmath>

namespace {

// The count starts at 1, so a surface gets 29 tries, the last at the scale divided by 2 to the
// 28th.
constexpr int MAX_ATTEMPTS = 30;

chart_t MeasureChart(const triangle_t& triangle, float scale, int border)
{
    const box_t bounds = Mod_TriangleBounds(triangle);
    const int facing = Math_LargestAxis(Abs(FaceNormal(triangle)));
    chart_t chart;
    chart.scale = scale;
    chart.axes = {facing == 0 ? 1 : 0, facing == 2 ? 1 : 2, facing};
    for (int i = 0; i < 2; i++) {
        // Rounded to whole pixels: from 10 to 30 units at a scale of 0.125 with a border of 2, low
        // is 1 - 2 = -1 and high is 3 + 2 = 5, so the origin is -8 and the size 6. With no border,
        // a triangle within one pixel would get size 0, hence the minimum of 1.
        const float low = std::floor(bounds.mins[chart.axes[i]] * scale) - border;
        const float high = std::floor(bounds.maxs[chart.axes[i]] * scale) + border;
        chart.origin[i] = low / scale;
        chart.size[i] = std::max(SaturateToInt(high - low), 1);
    }
    return chart;
}

struct layout_pass_t {
    const model_t& model;
    const chart_settings_t& settings;
    chart_layout_t& layout;
    lightmap_packer_t packer;
    bool texture_holds_charts = false; // the last texture

    bool place(const model_surface_t& surface, float scale);
    void place_in_fresh_texture(const model_surface_t& surface);
};

// All of its triangles, into the last texture; or none.
bool layout_pass_t::place(const model_surface_t& surface, float scale)
{
    const auto charts = std::span(layout.charts).subspan(surface.first_triangle, surface.triangle_count);
    for (size_t i = 0; i < charts.size(); i++) {
        chart_t& chart = charts[i] =
            MeasureChart(model.mesh.triangle(surface.first_triangle + i), scale, settings.border);
        const auto position = Mod_LightmapPacker_Place(packer, chart.size[0], chart.size[1]);
        if (!position) {
            // Rectangles already taken for this surface stay in the packer, so a further try needs
            // a new or a reset one.
            std::fill(charts.begin(), charts.end(), chart_t{});
            return false;
        }
        chart.position = *position;
        chart.texture = layout.texture_count - 1;
    }
    texture_holds_charts |= !charts.empty();
    return true;
}

void layout_pass_t::place_in_fresh_texture(const model_surface_t& surface)
{
    // A surface that found no room even there leaves its texture empty for the next.
    if (texture_holds_charts) {
        layout.texture_count++;
        texture_holds_charts = false;
    }
    float scale = settings.scale;
    for (int attempt = 1; attempt < MAX_ATTEMPTS; attempt++, scale /= 2) {
        Mod_LightmapPacker_Reset(packer);
        if (place(surface, scale))
            return;
    }
}

// False when it is worth trying again with larger textures.
bool LayOut(const model_t& model, const chart_settings_t& settings, chart_layout_t& layout)
{
    layout.texture_count = 1;
    layout_pass_t pass{model, settings, layout, Mod_LightmapPacker_Init(layout.texture_size, layout.texture_size)};
    for (const model_surface_t& surface : model.surfaces) {
        if (pass.place(surface, settings.scale))
            continue;
        // From 64 with a maximum of 1024 the sizes run up to 1024. From 81 they stop at 648, since
        // doubling again would pass the maximum.
        if (layout.texture_size <= settings.max_texture_size / 2)
            return false;
        pass.place_in_fresh_texture(surface);
    }
    return true;
}

} // namespace

chart_layout_t Mod_RebuildLighting_LayOutCharts(const model_t& model, const chart_settings_t& settings)
{
    chart_layout_t layout;
    layout.charts.resize(model.mesh.triangle_count);
    layout.texture_size = settings.first_texture_size;
    while (!LayOut(model, settings, layout))
        layout.texture_size *= 2;
    return layout;
}
