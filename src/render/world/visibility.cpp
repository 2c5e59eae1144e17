// Which leafs and surfaces of the world a view can see.
#include "render/frame/visibility.h"
#include "models/collision/operations.h"
#include "models/model.h"
#include "render/backend/state.h"
#include "render/refresh.h"
#include "render/surfaces/draw_batch.h"
#include "render/surfaces/mesh_queue.h"
#include "render/world/world.h"

#include <algorithm>

// While this is set, the PVS stays as it was last computed, but leafs are still culled against the
// present view, so turning around goes on changing what is drawn.
cvar_t r_lockpvs{0, "r_lockpvs", "0",
                 "disables pvs switching, allows you to walk around and inspect what is visible from a given location "
                 "in the map (anything not visible from your current location will not be drawn)"};
// This stops the update before the flags are cleared, so the leafs and surfaces of the last update
// stay visible wherever the view goes.
cvar_t r_lockvisibility{0, "r_lockvisibility", "0",
                        "disables visibility updates, allows you to walk around and inspect what is visible from a "
                        "given viewpoint in the map (anything offscreen at the moment this is enabled will not be "
                        "drawn)"};
// At 1 the flood through portals runs only together with r_novis, at 2 it runs in either case, and
// at 0 never. It also needs a map that has portals and an eye inside a cluster.
cvar_t r_useportalculling{0, "r_useportalculling", "1",
                          "improve framerate with r_novis 1 by using portal culling - still not as good as compiled "
                          "visibility data in the map, but it helps (a value of 2 forces use of this even with vis "
                          "data, which improves framerates in maps without too much complexity, but hurts in "
                          "extremely complex maps, which is why 2 is not the default mode)"};

namespace {

// So that an eye on the border between two leafs sees what either does.
constexpr float EYE_RADIUS = 2;
// Bounds the flood's list of leafs still to be entered, which lies on the call stack.
constexpr size_t MAX_WAITING_LEAFS = 8192;

// The flags outlive the call that sets them: R_Surf_DrawPortals reads what the last update left
// here.
view_cache_t& cache = r_refresh.view_cache;

// Has to run before a new set is shown, because Show only ever sets flags. It also takes back
// world_no_vis, which ShowAllInFrustum alone sets.
void HideAll()
{
    std::fill(cache.world_surface_visible.begin(), cache.world_surface_visible.end(), 0);
    std::fill(cache.world_leaf_visible.begin(), cache.world_leaf_visible.end(), 0);
    cache.world_no_vis = false;
}

bool IsVisible(const model_brush_t& map, const bsp_leaf_t& leaf)
{
    return cache.world_leaf_visible[map.leaf_index(leaf)];
}

// A negative cluster has no bit in the set, so it is tested first and such a leaf counts as
// hidden.
bool IsInPvs(const bsp_leaf_t& leaf)
{
    return leaf.clusterindex >= 0 && Mod_TestBit(cache.world_pvs_bits, leaf.clusterindex);
}

// Setting a surface twice does no harm, but each call counts a leaf in the statistics, so a leaf
// should be shown once per update.
void Show(const model_brush_t& map, const bsp_leaf_t& leaf)
{
    r_refresh.stats.world_leafs++;
    cache.world_leaf_visible[map.leaf_index(leaf)] = true;
    for (int surface : leaf.surfaces)
        cache.world_surface_visible[surface] = true;
}

void ShowLeafsInPvs(const model_brush_t& map)
{
    for (const bsp_leaf_t& leaf : map.leafs) {
        if (IsInPvs(leaf) && !R_CullBox(leaf.bounds))
            Show(map, leaf);
    }
}

// Does without the PVS, so leafs with a negative cluster are shown too if their box is in view.
void ShowAllInFrustum(const model_t& world)
{
    cache.world_no_vis = true;
    for (const bsp_leaf_t& leaf : world.brush.leafs) {
        if (!R_CullBox(leaf.bounds))
            Show(world.brush, leaf);
    }
    // A world that is only a mesh.
    if (world.brush.leafs.empty()) {
        for (int surface : world.sorted_surfaces)
            cache.world_surface_visible[surface] = !R_CullBox(world.surfaces[surface].bounds);
    }
}

// Goes depth first from the eye's leaf, which is shown without any test of its own. Every other
// leaf must be in the PVS and be reached through a portal whose box is in view.
void FloodThroughPortals(const model_brush_t& map, const bsp_leaf_t& start)
{
    std::array<const bsp_leaf_t*, MAX_WAITING_LEAFS> waiting;
    size_t count = 0;
    waiting[count++] = &start;
    while (count > 0) {
        const bsp_leaf_t& leaf = *waiting[--count];
        // Two portals can queue the same leaf before it is entered, so the second copy is dropped
        // here. This is also what ends the flood where leafs form a ring.
        if (IsVisible(map, leaf))
            continue;
        Show(map, leaf);
        r_refresh.stats.world_portals += static_cast<int>(leaf.portals.size());
        for (const bsp_portal_t& portal : leaf.portals) {
            // Only portals that the eye is behind, or less than one unit in front of, are crossed:
            // distances of -40 and 0.5 pass, 1 and 10 do not.
            const bool leads_away = portal.plane.distance_to(r_refresh.view.origin) < 1;
            // The count is tested before the write, so a full list skips the portal instead of
            // writing past the array.
            if (leads_away && !IsVisible(map, *portal.past) && IsInPvs(*portal.past) && !R_CullBox(portal.bounds) &&
                count < waiting.size())
                waiting[count++] = portal.past;
        }
    }
}

// The numbers are those given to the mesh queue by R_Surf_DrawPortals, that is, indices into the
// map's portals. The state is set once for the whole batch.
void R_Surf_DrawPortalCallback(const render_entity_t*, const rtlight_t*, std::span<const int> portals)
{
    GL_BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    // Portals are hidden by what stands before them but write no depth, so they do not hide one
    // another.
    GL_DepthMask(false);
    GL_DepthRange(0, 1);
    GL_PolygonOffset(r_refresh.polygon_factor, r_refresh.polygon_offset);
    GL_DepthTest(true);
    GL_CullFace(GL_NONE);
    R_SetEntityMatrix(identity_matrix);
    R_Surf_SetupUntextured();

    const model_brush_t& map = r_refresh.scene.world_model->brush;
    for (int index : portals) {
        const bsp_portal_t& portal = map.portals[index];
        const int here = portal.here->clusterindex, past = portal.past->clusterindex;
        // A portal between two different clusters is drawn four times as opaque as one within a
        // cluster or next to a leaf without one: 4 and 5 give 0.125, 4 and 4 or 4 and -1 give
        // 0.03125.
        const bool joins_clusters = here >= 0 && past >= 0 && here != past;
        // Halving the index gives neighbours the same colour number: leafs 6 and 7 both use 3.
        const vec3_t color = R_Surf_ColorOfNumber(map.leaf_index(*portal.here) >> 1, 3, 7);
        GL_Color(Vec4(color, joins_clusters ? 0.125f : 0.03125f));
        R_Mesh_VertexPointer(portal.points.data());
        R_Mesh_DrawPolygon(static_cast<int>(portal.points.size()));
    }
}

} // namespace

void R_Surf_UpdateWorldVisibility(bool force_no_vis)
{
    const model_t* world = r_refresh.scene.world_model;
    if (!world)
        return;
    if (r_refresh.view.use_custom_pvs && !world->brush.leafs.empty()) {
        // What is frozen is what the eye saw, which a reflection's own set would replace for the views after it.
        if (r_lockvisibility)
            return;
        HideAll();
        ShowLeafsInPvs(world->brush);
        return;
    }

    const vec3_t eye = r_refresh.view.origin;
    // This stands before the test of r_lockvisibility, so the PVS keeps following the eye even
    // while the flags are frozen.
    if (!r_lockpvs && world->ops.fat_pvs)
        world->ops.fat_pvs(*world, eye, EYE_RADIUS, cache.world_pvs_bits, false);
    if (r_lockvisibility)
        return;

    HideAll();
    // A world that cannot look up leafs gives null here and so falls to the frustum test alone.
    const bsp_leaf_t* eye_leaf = world->ops.point_in_leaf ? world->ops.point_in_leaf(*world, eye) : nullptr;
    const bool flood = r_useportalculling.integer >= 2 || (r_useportalculling.integer == 1 && r_novis);
    if (!eye_leaf || eye_leaf->clusterindex < 0 || force_no_vis)
        ShowAllInFrustum(*world);
    else if (flood && !world->brush.portals.empty())
        FloodThroughPortals(world->brush, *eye_leaf);
    else
        ShowLeafsInPvs(world->brush);
}

void R_Surf_DrawPortals()
{
    if (!r_refresh.scene.world_model)
        return;
    const model_brush_t& map = r_refresh.scene.world_model->brush;
    // The flags must already be those of the present view. Each portal is queued by itself, with
    // its index as the number that the callback gets back.
    for (size_t index = 0; index < map.portals.size(); index++) {
        const bsp_portal_t& portal = map.portals[index];
        if (!IsVisible(map, *portal.here) || portal.points.size() > POLYGON_ELEMENTS_MAX_POINTS ||
            R_CullBox(portal.bounds))
            continue;
        // The mean of the corners stands for the portal's place in the queue: corners (0,0,0),
        // (8,0,0), (8,8,0) and (0,8,0) give (4,4,0).
        vec3_t sum{};
        for (const vec3_t& point : portal.points)
            sum += point;
        R_MeshQueue_AddTransparent(sum / static_cast<float>(portal.points.size()), R_Surf_DrawPortalCallback, nullptr,
                                   static_cast<int>(index));
    }
}
