/*
 * Each frame works in steps that share water_state. R_Water_PrepareFrame picks the sizes and drops
 * the textures when these change; R_Water_RenderPlanes then runs the draw passes that hand
 * surfaces to R_Water_AddPlane, which merges them into planes turned towards the eye. Last, a
 * scene is rendered for each view that a plane's material flags ask for, with r_refresh.view
 * changed for the time and put back afterwards. Textures stay with their slot in
 * water_state.planes from frame to frame, while the planes themselves are gathered anew.
 */
#include "render/effects/water.h"

#include "core/console.h"
#include "core/scope.h"
#include "models/model.h"
#include "platform/vid.h"
#include "render/backend/texture_units.h"
#include "render/batch.h"
#include "render/cvars/debug.h"
#include "render/cvars/effects.h"
#include "render/effects/camera_target.h"
#include "render/frame/frame.h"
#include "render/frame/render_state.h"
#include "render/frame/time_report.h"
#include "render/frame/visibility.h"
#include "render/gl_main.h"
#include "render/hooks.h"
#include "render/surfaces/current_texture.h"
#include "render/water_state.h"
#include "render/world/world.h"

#include <algorithm>
#include <bit>
#include <optional>

namespace {

// In world units, and strict: a corner exactly 1 away starts a plane of its own.
constexpr float MERGE_DISTANCE = 1;
constexpr float PVS_RADIUS = 2;

struct texture_sides_t {
    int texture = 0, camera = 0;
};

bool WantsReflection(const water_plane_t& plane)
{
    return plane.material_flags & (MATERIAL_WATERSHADER | MATERIAL_REFLECTION);
}

bool WantsRefraction(const water_plane_t& plane)
{
    return plane.material_flags & (MATERIAL_WATERSHADER | MATERIAL_REFRACTION);
}

// A camera surface that also refracts shows the camera's view through its refraction texture, so
// it needs no camera texture.
bool WantsCamera(const water_plane_t& plane)
{
    return plane.material_flags & MATERIAL_CAMERA && !WantsRefraction(plane);
}

std::span<water_plane_t> GatheredPlanes()
{
    return std::span(water_state.planes).first(water_state.plane_count);
}

plane_t Flipped(const plane_t& plane)
{
    return Math_MakePlane(-plane.normal, -plane.dist);
}

// A multiplier above 1 changes nothing, and one of 0 still leaves a pixel. At 0.5, 1920 becomes
// 960.
int Reduced(int pixels)
{
    return Clamp(SaturateToInt(float(pixels) * r_water_resolutionmultiplier.value), 1, pixels);
}

// A camera's picture must fill its texture; the other views may leave a part unused.
texture_sides_t SidesFor(int window_pixels)
{
    const auto wanted = unsigned(Reduced(window_pixels));
    if (vid.caps.arb_texture_non_power_of_two)
        return {int(wanted), int(wanted)};
    // Where 960 is wanted, a plane's texture gets 1024 and the camera's gets 512.
    return {int(std::bit_ceil(wanted)), int(std::bit_floor(wanted))};
}

// Makes what the plane lacks and keeps what its slot already has, which works because a change of
// size frees the textures first. False as soon as a needed one cannot be made.
bool MakeTextures(water_plane_t& plane, int index)
{
    const auto make = [&](render_texture_t*& texture, const char* purpose, int width, int height, int flags) {
        if (!texture)
            texture = R_LoadTexture2D(r_renderer_texture_pool, COM_FormatTemp("waterplane%i_%s", index, purpose), width,
                                      height, {}, PIXELTYPE_COLORBUFFER, TEXFLAG_FORCELINEAR | flags);
        return texture != nullptr;
    };
    const water_state_t& water = water_state;
    return (!WantsRefraction(plane) ||
            make(plane.refraction_texture, "refraction", water.texture_width, water.texture_height, TEXFLAG_CLAMP)) &&
           (!WantsReflection(plane) ||
            make(plane.reflection_texture, "reflection", water.texture_width, water.texture_height, TEXFLAG_CLAMP)) &&
           (!WantsCamera(plane) || make(plane.camera_texture, "camera", water.camera_width, water.camera_height, 0));
}

// Not normalized: its length is twice the triangle's area.
vec3_t TriangleNormal(const triangle_t& corners)
{
    return Cross(corners[0] - corners[1], corners[2] - corners[1]);
}

// In world space: the first that has an area. None when no triangle has one, since a plane without a normal would
// hold every point, and take in the surfaces of every other plane.
std::optional<triangle_t> FindPlaneTriangle(const model_surface_t& surface)
{
    for (int triangle = 0; triangle < surface.triangle_count; triangle++) {
        const std::span<const int> elements = r_batch.model_elements.triangles(surface.first_triangle + triangle);
        triangle_t corners;
        for (size_t i = 0; i < corners.size(); i++)
            corners[i] = Matrix4x4_Transform(r_batch.matrix, r_batch.model_position[elements[i]]);
        // The squared length is four times the squared area, so triangles smaller than about 0.016
        // are passed over.
        if (LengthSquared(TriangleNormal(corners)) >= 0.001f)
            return corners;
    }
    return std::nullopt;
}

// Null when it is new and there is no room.
water_plane_t* FindOrAddPlane(const plane_t& plane, const triangle_t& corners, int camera_entity)
{
    for (water_plane_t& known : GatheredPlanes()) {
        const auto is_near = [&](const vec3_t& point) {
            return std::abs(known.plane.distance_to(point)) < MERGE_DISTANCE;
        };
        // Portals that lie in one plane but show different cameras must stay apart, since a plane
        // holds a single camera entity.
        if (known.camera_entity == camera_entity && std::all_of(corners.begin(), corners.end(), is_near))
            return &known;
    }
    if (water_state.plane_count == MAX_WATER_PLANES)
        return nullptr;

    // The slot may hold textures and visibility bits from an earlier frame. Both are left for
    // reuse, and pvs_valid goes false so that the old bits do not count.
    water_plane_t& added = water_state.planes[water_state.plane_count++];
    added.plane = plane;
    added.material_flags = 0;
    added.camera_entity = camera_entity;
    added.pvs_valid = false;
    return &added;
}

// A reflection's eye is usually in solid, so what it can see is decided from the water's surface.
void AddToPvs(water_plane_t& plane, const vec3_t& point)
{
    const model_t* world = r_refresh.scene.world_model;
    // Returning early leaves pvs_valid as it was. If no surface of the plane gets further,
    // SeeFromWater shows every cluster.
    if (!world || !world->ops.fat_pvs || !world->ops.point_in_leaf)
        return;
    const bsp_leaf_t* leaf = world->ops.point_in_leaf(*world, point);
    if (!leaf || leaf->clusterindex < 0)
        return;

    // Allocated again only when the size differs. SeeFromWater copies these bits over the view's,
    // so both must be equally long.
    if (const size_t size = r_refresh.view_cache.world_pvs_bits.size(); plane.pvs_bits.size() != size)
        plane.pvs_bits = pool_vector_t<uint8_t>(size, r_renderer_pool);
    // The last argument is false for the plane's first point, which replaces what an earlier frame
    // left, and true for later ones, whose clusters are added.
    world->ops.fat_pvs(*world, point, PVS_RADIUS, plane.pvs_bits, plane.pvs_valid);
    plane.pvs_valid = true;
}

// Works from r_refresh.view, so changes to the view have to be complete before this.
void PrepareView()
{
    R_ResetRenderState3D();
    R_ClearScreen(r_refresh.fog_enabled);
    R_View_Update();
}

void DrawView()
{
    PrepareView();
    R_RenderScene();
}

void RenderViewInto(render_texture_t* texture)
{
    DrawView();
    const render_viewport_t& viewport = r_refresh.view.viewport;
    R_Mesh_CopyToTexture(texture, 0, 0, viewport.x, viewport.y, viewport.width, viewport.height);
}

// The client-side program turns a surface into a portal or a monitor by moving the view elsewhere.
void MoveToCamera(const water_plane_t& plane)
{
    render_view_t& view = r_refresh.view;
    // Stays the eye's origin unless the hook changes it; the clusters are then taken from here.
    vec3_t visible_origin = view.origin;
    // The hook counts entities from 0: 32773 here is 5 there.
    render_hooks.transform_view(plane.camera_entity - FIRST_SCRIPT_ENTITY_NUMBER, view.matrix, view.clip_plane,
                                visible_origin);
    R_View_UpdateVectors();

    // Frozen, the bits stay the eye's, here and in the views after this one.
    const model_t* world = r_refresh.scene.world_model;
    if (world && world->ops.fat_pvs && !r_lockpvs)
        world->ops.fat_pvs(*world, visible_origin, PVS_RADIUS, r_refresh.view_cache.world_pvs_bits, false);
}

// Every cluster when the water's own are not known.
void SeeFromWater(const water_plane_t& plane)
{
    auto& bits = r_refresh.view_cache.world_pvs_bits;
    if (plane.pvs_valid)
        std::copy(plane.pvs_bits.begin(), plane.pvs_bits.end(), bits.begin());
    else
        std::fill(bits.begin(), bits.end(), 0xFF);
}

// Mirrors the eye through the plane. Moving it by -2 times its distance puts an eye 10 above the
// water 10 below it.
void RenderReflection(const water_plane_t& plane)
{
    render_view_t& view = r_refresh.view;
    // The axes and the inverse turn over with the origin: the transparent queue sorts along the forward axis, and
    // sprites face the eye along the others.
    Matrix4x4_Reflect(view.matrix, plane.plane.normal, plane.plane.dist, -2);
    R_View_UpdateVectors();
    // The plane faces the real eye, so this cuts off what lies between the mirrored eye and the
    // water.
    view.clip_plane = plane.plane;
    // Mirroring reverses the winding of triangles; without the swap the wrong faces would be
    // culled.
    std::swap(view.cull_face_back, view.cull_face_front);

    const model_t* world = r_refresh.scene.world_model;
    if (world && world->brush.chainlength > 0) {
        // The view then takes its clusters from world_pvs_bits, not from the mirrored origin.
        view.use_custom_pvs = true;
        // Frozen, the eye's bits stand for the water's too.
        if (!r_lockpvs)
            SeeFromWater(plane);
    }
    RenderViewInto(plane.reflection_texture);
}

void RenderRefraction(const water_plane_t& plane)
{
    const bool is_portal = plane.material_flags & MATERIAL_CAMERA && plane.camera_entity;
    const scoped_value_t hide_player(water_state.rendering_refraction, !is_portal);
    // Keeps the far side of the surface. Set before MoveToCamera, because the hook is handed the
    // clip plane along with the matrix.
    r_refresh.view.clip_plane = Flipped(plane.plane);
    if (is_portal)
        MoveToCamera(plane);
    RenderViewInto(plane.refraction_texture);
}

void RenderCamera(const water_plane_t& plane)
{
    render_view_t& view = r_refresh.view;
    view.clip_plane = Flipped(plane.plane);
    // The plane above is set for the hook to work on, but this view is not clipped by it.
    view.use_clip_plane = false;
    view.width = water_state.camera_width;
    view.height = water_state.camera_height;
    // Tangents of half the angle, so the view is 90 degrees both ways whatever the window's shape.
    view.frustum_x = view.frustum_y = 1;
    if (plane.camera_entity)
        MoveToCamera(plane);

    // Turns the left axis over, which mirrors the picture, so the culled faces change places too.
    // It must follow MoveToCamera, which may replace the matrix.
    Matrix4x4_ConcatScale3(view.matrix, {1, -1, 1});
    std::swap(view.cull_face_back, view.cull_face_front);
    R_View_UpdateVectors();
    // Without a target, the view is drawn in the window and copied out like the others.
    if (!R_CameraTarget_Begin(plane.camera_texture))
        return RenderViewInto(plane.camera_texture);
    // The lower left corner of the target, as of the window.
    view.x = 0;
    // With a window 1080 high and a camera picture of 512, this is 568.
    view.y = vid.height - view.height;
    DrawView();
    R_CameraTarget_End();
}

// Both scoped values are put back on return, so `render` may change the view freely and the next
// one starts from the main view again.
void RenderPlaneView(const water_plane_t& plane, void (*render)(const water_plane_t&))
{
    // Label sprites leave themselves out while this is set.
    const scoped_value_t rendering(water_state.rendering_scene, true);
    const scoped_value_t main_view(r_refresh.view, r_refresh.view);
    render_view_t& view = r_refresh.view;
    view.debug_visible = false;
    view.use_clip_plane = true;
    view.width = water_state.water_width;
    view.height = water_state.water_height;
    render(plane);
}

void R_Water_ProcessPlanes()
{
    // Textures come before any rendering, so a failure leaves the main view untouched. With
    // r_water at 0, the next R_Water_PrepareFrame frees those that were made.
    for (int i = 0; i < water_state.plane_count; i++) {
        if (!MakeTextures(water_state.planes[i], i)) {
            Cvar_SetValueQuick(r_water, 0);
            Con_Print("R_Water_ProcessPlanes: Error: texture creation failed!  Turned off r_water.\n");
            return;
        }
    }

    for (const water_plane_t& plane : GatheredPlanes()) {
        if (WantsReflection(plane))
            RenderPlaneView(plane, RenderReflection);
        if (WantsRefraction(plane))
            RenderPlaneView(plane, RenderRefraction);
        if (WantsCamera(plane))
            RenderPlaneView(plane, RenderCamera);
    }
    // The planes' scenes replaced the window's contents and the visibility results, so both are
    // made again for the restored main view.
    PrepareView();
}

} // namespace

void R_Water_Free()
{
    // Goes through every slot, not just the gathered ones, since textures outlive the planes of
    // their frame.
    for (const water_plane_t& plane : water_state.planes) {
        for (render_texture_t* texture : {plane.refraction_texture, plane.reflection_texture, plane.camera_texture})
            R_PurgeTexture(texture);
    }
    water_state = {};
    R_CameraTarget_Free();
}

void R_Water_PrepareFrame()
{
    water_state_t& water = water_state;
    const bool enabled = r_water && !r_showsurfaces && vid.glpath == GLPATH_20 &&
                         unsigned(std::max(vid.width, vid.height)) <= vid.max_tex_2d;
    const texture_sides_t width = enabled ? SidesFor(vid.width) : texture_sides_t{};
    const texture_sides_t height = enabled ? SidesFor(vid.height) : texture_sides_t{};
    // The sizes are all 0 while water is off, so turning it off frees the textures once and later
    // frames find no difference.
    if (width.texture != water.texture_width || height.texture != water.texture_height ||
        width.camera != water.camera_width || height.camera != water.camera_height) {
        // Has to come before the sizes are stored, as it resets the whole state.
        R_Water_Free();
        water.texture_width = width.texture;
        water.texture_height = height.texture;
        water.camera_width = width.camera;
        water.camera_height = height.camera;
    }

    water.enabled = enabled;
    water.plane_count = 0;
    if (!enabled)
        return;
    water.water_width = std::min(Reduced(r_refresh.view.width), water.texture_width);
    water.water_height = std::min(Reduced(r_refresh.view.height), water.texture_height);
    // Half of the used part, as scale and as centre. With 640 of 1024 texels both are 0.3125,
    // which takes -1 to 1 onto 0 to 0.625.
    water.screen_scale = water.screen_center = {0.5f * float(water.water_width) / float(water.texture_width),
                                                0.5f * float(water.water_height) / float(water.texture_height)};
}

void R_Water_RenderPlanes()
{
    // Cleared before the test, so that no planes of an earlier view remain when water is off.
    water_state.plane_count = 0;
    if (!water_state.enabled)
        return;

    if (R_View_RunWorldPass(&model_draw_ops_t::DrawAddWaterPlanes))
        R_TimeReport("waterworld");
    R_ExtraUpdate();
    R_View_RunEntityPass(&model_draw_ops_t::DrawAddWaterPlanes);
    R_TimeReport("watermodels");

    if (water_state.plane_count > 0) {
        R_Water_ProcessPlanes();
        R_TimeReport("waterscenes");
    }
}

// Adds nothing when the surface has no usable triangle, is seen from behind while culled, or finds
// no room.
void R_Water_AddPlane(const model_surface_t& surface)
{
    const texture_t& texture = *R_GetCurrentTexture(surface.texture);
    const std::optional<triangle_t> found = FindPlaneTriangle(surface);
    // Corners too far apart have a normal of no number, which no other surface would ever share, or one whose length
    // is without end, which comes to none.
    const vec3_t normal = found ? Normalized(TriangleNormal(*found)) : vec3_t{};
    if (!found || !IsFinite(normal) || IsZero(normal))
        return;
    const triangle_t& corners = *found;

    plane_t facing = Math_MakePlane(normal, Dot(normal, corners[0]));
    // The stored plane must face the eye, as the clip planes depend on it. With normal (0, 0, 1),
    // distance 64 and an eye at height 20, the result is -44; flipped, it is 44.
    if (facing.distance_to(r_refresh.view.origin) < 0) {
        if (!(texture.current_material_flags & MATERIAL_NOCULLFACE))
            return;
        facing = Flipped(facing);
    }

    water_plane_t* plane = FindOrAddPlane(facing, corners, texture.camera_entity);
    if (!plane)
        return;
    // Merged surfaces pool their flags, so the plane gets the views that any of them asks for.
    plane->material_flags |= texture.current_material_flags;
    // Tests the pooled flags: once a camera surface has joined the plane, no more points are
    // added.
    if (!(plane->material_flags & MATERIAL_CAMERA))
        AddToPvs(*plane, Matrix4x4_Transform(r_batch.matrix, surface.bounds.center()));
}
