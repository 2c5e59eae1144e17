/*
 * Turns the fog parameters in r_refresh into lookup tables and a plane, and from these works out
 * how much of a colour gets through the fog. The update bounds the parameters first and rebuilds a
 * table only when its inputs have changed. The plane is then set for each view, and the functions
 * for points and surfaces read both, so they need the two earlier steps.
 */
#include "render/effects/fog.h"

#include "core/console.h"
#include "core/game_mode.h"
#include "core/host_state.h"
#include "fs/images/load.h"
#include "render/cvars/effects.h"
#include "render/cvars/morvena_fog.h"
#include "render/gl_main.h"
#include "render/refresh.h"
#include "render/textures/lookup.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr float MIN_FADE_DEPTH = 0.125f;
// The table has this many entries squared.
constexpr int MAX_HEIGHT_TABLE_SIZE = 1024;

void FollowMorvenaCvars()
{
    // Goes on for one more update after the cvar is turned off, to clear the fog that it had set.
    // After that, fog set by other means is left alone.
    if (!gl_fogenable && !r_refresh.fog_set_by_cvar)
        return;

    fog_parameters_t fog;
    // Carried over, since the assignment at the end replaces all the parameters.
    fog.fog_height_texture_name = r_refresh.fog_height_texture_name;
    r_refresh.fog_set_by_cvar = bool(gl_fogenable);
    if (gl_fogenable) {
        fog.fog_density = gl_fogdensity.value;
        fog.fog_red = gl_fogred.value;
        fog.fog_green = gl_foggreen.value;
        fog.fog_blue = gl_fogblue.value;
        fog.fog_end = gl_skyclip.value;
    } else {
        // With an alpha of 0 every entry of the mask table comes out as 1, which is clear air.
        fog.fog_alpha = fog.fog_end = 0;
    }
    static_cast<fog_parameters_t&>(r_refresh) = fog;
}

// Entry (x, y) is the average of the row from x to y.
image_t BuildHeightTable(std::span<const bgra_t> row)
{
    const int size = int(row.size());
    image_t table(size, size);
    for (int first = 0; first < size; first++) {
        int b = 0, g = 0, r = 0, a = 0;
        // Running sums spare adding up each stretch again. The table is symmetric, so each average
        // is stored twice: for a row of 10, 20, 60, entries (0, 2) and (2, 0) are both 30.
        for (int last = first; last < size; last++) {
            b += row[last].b;
            g += row[last].g;
            r += row[last].r;
            a += row[last].a;
            const int count = last - first + 1;
            table.at(first, last) = table.at(last, first) = {uint8_t(b / count), uint8_t(g / count), uint8_t(r / count),
                                                             uint8_t(a / count)};
        }
    }
    return table;
}

void UpdateHeightTable()
{
    const auto& name = r_refresh.fog_height_texture_name;
    if (r_refresh.fog_height_table_name == name)
        return;
    // Noted before loading, so that an image that can't be loaded is tried once and not at each
    // update.
    r_refresh.fog_height_table_name = name;
    r_refresh.fog_height_table = {};
    if (r_refresh.fog_height_texture)
        R_FreeTexture(std::exchange(r_refresh.fog_height_texture, nullptr));

    const auto image = name.empty() ? std::nullopt : Image_LoadPixelsBGRA(name.view(), {.complain = true});
    if (!image)
        return;
    // Only the image's top row counts, shrunk to the limit when it is wider.
    const image_view_t first_row{image->width, 1, image_view_t(*image).row(0)};
    const image_t row = Image_Resample(first_row, std::min(image->width, MAX_HEIGHT_TABLE_SIZE), 1, false);
    r_refresh.fog_height_table = BuildHeightTable(row.pixels);
    r_refresh.fog_height_texture = R_LoadTexture2D(r_renderer_texture_pool, "fogheighttable",
                                                   r_refresh.fog_height_table, TEXFLAG_ALPHA | TEXFLAG_CLAMP);
}

void UpdateMaskTable()
{
    const float density = r_refresh.fog_density;
    const vec4_t source{r_refresh.fog_start, r_refresh.fog_alpha, r_refresh.fog_range, density};
    const bool squared = bool(r_fog_exp2);
    // The table depends on these four values and the choice of curve, and on nothing else.
    if (r_refresh.fog_mask_table_source == source && r_refresh.fog_mask_table_squared == squared)
        return;
    r_refresh.fog_mask_table_source = source;
    r_refresh.fog_mask_table_squared = squared;

    for (int i = 0; i < FOG_MASK_TABLE_SIZE; i++) {
        // Entry i stands for the distance i / FOG_MASK_TABLE_SIZE of the way to fog_range; nothing
        // is fogged before fog_start.
        const double depth = std::max(0.0, double(r_refresh.fog_range) / FOG_MASK_TABLE_SIZE * i - r_refresh.fog_start);
        const double thickness = density * depth;
        // With a density of 1, the plain curve leaves 37% after 250 units, and the squared one
        // after 100. A fog_alpha of 0.5 would raise that to 68%.
        const double left = std::exp(squared ? -0.0001 * thickness * thickness : -0.004 * thickness);
        r_refresh.fog_mask_table[i] = float(Clamp(1 - (1 - left) * r_refresh.fog_alpha, 0, 1));
        if (developer_extra)
            Con_DevPrintf("%f  : %f  = %f\n", depth, left, r_refresh.fog_mask_table[i]);
    }

    lookup_row_t texels;
    for (size_t i = 0; i < texels.size(); i++) {
        // Spreads the table over the row, so that the first and last texels get exactly its first
        // and last entries.
        const auto grey = uint8_t(r_refresh.fog_mask_table[i * (FOG_MASK_TABLE_SIZE - 1) / (texels.size() - 1)] * 255);
        texels[i] = {grey, grey, grey, 255};
    }
    R_SetLookupTexture(r_refresh.fog_attenuation_texture, "fogattenuation", texels);
}

// The heights are above the fog's top, and `height_fade` is negative.
float Visibility(float point_height, float eye_height, float height_fade, float table_distance)
{
    // The share is the part of the sight line below the top, times that part's mean depth over the
    // fade depth, at most 1. With a fade depth of 128, an eye 100 above and a point 100 below give
    // 0.5 * 0.39 = 0.195; swapping the two gives the same.
    float fogged_share = 0;
    if (!r_refresh.fog_plane_view_above)
        fogged_share = eye_height / (eye_height - std::max(point_height, 0.0f)) *
                       std::min(1.0f, (std::min(point_height, 0.0f) + eye_height) * height_fade);
    else if (point_height < 0)
        fogged_share = point_height / (point_height - eye_height) * std::min(1.0f, point_height * height_fade);
    // Distances past fog_range read the last entry.
    return r_refresh.fog_mask_table[int(Clamp(fogged_share * table_distance, 0, FOG_MASK_TABLE_SIZE - 1))];
}

} // namespace

void R_Fog_UpdateVariables()
{
    refresh_def_t& fog = r_refresh;
    if (gamemode == GAME_MORVENA)
        FollowMorvenaCvars();
    fog.fog_start = std::max(0.0f, fog.fog_start);
    fog.fog_alpha = Clamp(fog.fog_alpha, 0, 1);
    // Needs the bounded start, and keeps the limits of the clamp for fog_range in order.
    fog.fog_end = std::max(fog.fog_start + 0.01f, fog.fog_end);
    // An endless density leaves the fog no depth at all, and nought times it is no number: even the air above the
    // top would be fogged. Under an endless top, the share of a sight line in the fog would be no number either.
    constexpr float MOST = std::numeric_limits<float>::max();
    fog.fog_density = Clamp(fog.fog_density, -MOST, MOST);
    fog.fog_height = Clamp(fog.fog_height, -MOST, MOST);

    fog.fog_enabled = fog.fog_density != 0 && r_drawfog;
    if (!fog.fog_enabled)
        return;

    // The fog gets no thicker beyond this.
    const float depth = r_fog_exp2 ? 32 / (fog.fog_density * fog.fog_density) : 2048 / fog.fog_density;
    fog.fog_range = Clamp(fog.fog_start + depth, fog.fog_start, fog.fog_end);
    fog.fog_range_recip = 1 / fog.fog_range;
    fog.fog_mask_table_dist_multiplier = FOG_MASK_TABLE_SIZE * fog.fog_range_recip;

    UpdateHeightTable();
    UpdateMaskTable();
    fog.fog_height_texcoord_scale = 1 / std::max(MIN_FADE_DEPTH, fog.fog_fadedepth);
    fog.fog_height_table_scale = float(fog.fog_height_table.width) * fog.fog_height_texcoord_scale;
}

void R_Fog_SetupPlane()
{
    refresh_def_t& fog = r_refresh;
    if (fog.fog_density == 0)
        return;
    // The dot product with (point, 1) is the point's height above the top: with the top at 64, an
    // eye at z 100 is 36 above. An eye exactly at the top counts as above.
    fog.fog_plane = {0, 0, 1, -fog.fog_height};
    fog.fog_plane_view_dist = fog.view.origin.z - fog.fog_height;
    fog.fog_plane_view_above = fog.fog_plane_view_dist >= 0;
    fog.fog_height_fade = -0.5f / std::max(MIN_FADE_DEPTH, fog.fog_fadedepth);

    const vec3_t color = vec3_t{fog.fog_red, fog.fog_green, fog.fog_blue} * fog.view.color_scale;
    fog.fog_color = Min(Max(color, vec3_t{}), vec3_t::all(1));
}

float R_FogAmountAtPoint(const vec3_t& point)
{
    // The plane and the eye are in the entity's space here, but the side of the top that the eye
    // is on still comes from r_refresh.
    return Visibility(Dot(r_batch.fog_plane, Vec4(point, 1)), r_batch.fog_plane_view_dist, r_batch.fog_height_fade,
                      Distance(r_batch.local_view_origin, point) * r_batch.fog_table_scale);
}

float R_FogAmountAtWorldPoint(const vec3_t& point)
{
    return Visibility(Dot(r_refresh.fog_plane, Vec4(point, 1)), r_refresh.fog_plane_view_dist,
                      r_refresh.fog_height_fade,
                      Distance(r_refresh.view.origin, point) * r_refresh.fog_mask_table_dist_multiplier);
}

void R_Surf_ApplyFogToList(surface_list_t surfaces)
{
    R_Surf_ForEachVertex(surfaces, [](int vertex) {
        const vec4_t color = r_batch.pass_color ? r_batch.pass_color[vertex] : vec4_t{1, 1, 1, 1};
        r_batch.color_work[vertex] = Vec4(color.xyz() * R_FogAmountAtPoint(r_batch.position[vertex]), color.w);
    });
    // Switched only after the loop, which still reads the earlier colours. Alpha passes through
    // unchanged.
    r_batch.pass_color = r_batch.color_work.data();
}

void R_ResetFog()
{
    // The cvars must go back as well, or the next update would bring their fog back.
    if (gamemode == GAME_MORVENA) {
        Cvar_SetQuick(gl_fogenable, "0");
        Cvar_SetQuick(gl_fogdensity, "0.2");
        for (cvar_t* channel : {&gl_fogred, &gl_foggreen, &gl_fogblue})
            Cvar_SetQuick(*channel, "0.3");
    }
    static_cast<fog_parameters_t&>(r_refresh) = {};
}
