/*
 * Measures how long the stages of a frame take and builds the text of r_speeds.
 * R_TimeReport_BeginFrame clears the counters and starts the clock, each R_TimeReport call charges
 * the time since the last one to the stage it names, and R_TimeReport_Text puts the counters and
 * stage lines together. Stage names are therefore given when a stage ends, not when it begins. The
 * state is shared by the whole process and has no locking.
 */
#include "render/frame/time_report.h"

#include "core/system.h"
#include "models/model.h"
#include "render/cvars/debug.h"
#include "render/cvars/screen.h"
#include "render/refresh.h"

#include <algorithm>

bool r_timereport_active;

namespace {

constexpr int CHARACTER_WIDTH = 8;

double r_timereport_current; // when the stage in progress began
fixed_string_t<4096> r_speeds_timestring;
int r_speeds_line_length;
int r_speeds_longest_item; // the longest entry ever, so that the columns keep still

// The values of -1 stand when there is no world, no way to look up a leaf, or no leaf at the eye.
struct leaf_summary_t {
    int index = -1, cluster = -1, area = -1;
    int brushes = 0, surfaces = 0, triangles = 0;
};

leaf_summary_t SummarizeViewLeaf()
{
    const model_t* world = r_refresh.scene.world_model;
    const bsp_leaf_t* leaf =
        world && world->ops.point_in_leaf ? world->ops.point_in_leaf(*world, r_refresh.view.origin) : nullptr;
    if (!leaf)
        return {};

    // The index is the leaf's distance from the start of the world's leaf array, so the lookup
    // must return a pointer into that array.
    leaf_summary_t summary{int(leaf - world->brush.leafs.data()), leaf->clusterindex, leaf->areaindex,
                           int(leaf->brushes.size()), int(leaf->surfaces.size())};
    for (const int surface : leaf->surfaces)
        summary.triangles += world->surfaces[surface].triangle_count;
    return summary;
}

} // namespace

void R_TimeReport(const char* stage)
{
    if (!r_timereport_active || r_speeds.integer < 2)
        return;
    // At 2 the GPU is made to finish, so its work is charged to the stage that caused it. Higher
    // settings skip the wait and show the time spent on the CPU side, which disturbs the frame
    // less.
    if (r_speeds.integer == 2) {
        glFinish();
        GL_CheckError();
    }

    const double now = Sys_DoubleTime();
    fixed_string_t<256> entry;
    // The exchange returns the old start and stores the new one, so no time falls between two
    // stages. Seconds become microseconds: 0.00125 shows as 1250.
    entry.appendf("%8i %s", RoundToInt((now - std::exchange(r_timereport_current, now)) * 1e6), stage);

    r_speeds_longest_item = std::max(r_speeds_longest_item, int(entry.size()));
    // A console width of 640 holds 80 characters. With entries of 20, four fill the line exactly,
    // and the fifth would make 100 and starts a new one.
    if (r_speeds_line_length + r_speeds_longest_item > vid_conwidth.integer / CHARACTER_WIDTH) {
        r_speeds_timestring += '\n';
        r_speeds_line_length = 0;
    }
    // Padded to the longest entry, which makes the columns line up.
    r_speeds_timestring.appendf("%-*s", r_speeds_longest_item, entry.c_str());
    r_speeds_line_length += r_speeds_longest_item;
}

void R_TimeReport_BeginFrame(bool in_level)
{
    r_refresh.stats = {};
    r_speeds_timestring.clear();
    r_speeds_line_length = 0;
    // Fixed for the whole frame, so a change of r_speeds from below 2 takes effect at the next
    // frame rather than with a stale start time.
    r_timereport_active = in_level && r_speeds.integer > 1;
    if (r_timereport_active)
        r_timereport_current = Sys_DoubleTime();
}

zstring_t R_TimeReport_Text(const speeds_client_info_t& client)
{
    const render_stats_t& stats = r_refresh.stats;
    const render_view_t& view = r_refresh.view;
    const leaf_summary_t leaf = SummarizeViewLeaf();

    // Static because the result points into it; the next call overwrites the text.
    static fixed_string_t<5120> text;
    text.clear();
    if (client.location)
        text.appendf("Location: %s", client.location->c_str());
    text.appendf("\n%3i renders org:'%+8.2f %+8.2f %+8.2f' dir:'%+2.3f %+2.3f %+2.3f'\n", stats.renders, view.origin.x,
                 view.origin.y, view.origin.z, view.forward.x, view.forward.y, view.forward.z);
    text.appendf("%5i viewleaf%5i cluster%2i area%4i brushes%4i surfaces(%7i triangles)\n", leaf.index, leaf.cluster,
                 leaf.area, leaf.brushes, leaf.surfaces, leaf.triangles);
    text.appendf("%7i surfaces%7i triangles %5i entities (%7i surfaces%7i triangles)\n", stats.world_surfaces,
                 stats.world_triangles, stats.entities, stats.entity_surfaces, stats.entity_triangles);
    text.appendf("%5i leafs%5i portals%6i/%6i particles%6i/%6i decals %3i%% quality\n", stats.world_leafs,
                 stats.world_portals, stats.particles, client.particle_count, stats.drawn_decals,
                 stats.total_decals + client.decal_count, SaturateToInt(view.quality * 100));
    text.appendf("%7i lightmap updates (%7i pixels)\n", stats.lightmap_updates, stats.lightmap_pixels);
    text.appendf("%4i lights%4i clears%4i scissored%7i light%7i shadow%7i dynamic\n", stats.lights, stats.light_clears,
                 stats.lights_scissored, stats.light_triangles, stats.shadow_triangles, stats.dynamic_shadow_triangles);
    text.appendf("rendered%6i meshes%8i triangles bloompixels%8i copied%8i drawn\n", stats.meshes,
                 stats.mesh_elements / 3, stats.bloom_copypixels, stats.bloom_drawpixels);
    text += r_speeds_timestring.view();

    if (text.view().ends_with('\n'))
        text.truncate(text.size() - 1);
    return text;
}
