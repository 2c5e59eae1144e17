/*
 * Cuts marks out of the triangles of the world and of entities, keeps them as lists of triangles
 * in each entity's own space, and ages and draws them. R_DecalSystem_DrawScene runs the whole
 * frame: it fades the old marks, splats the queued requests, then draws the world's marks and
 * those of the visible entities. Splatting and drawing both work on r_batch, which
 * R_Surf_SetEntity must first fill with the entity's matrices and positions; MakeProjector,
 * ModelTriangle and Flush read it without checking. The marks live in the entity's decal_system,
 * whose indices only make sense for the model recorded there, so a change of model empties it.
 */
#include "render/effects/model_decals.h"

#include "core/math/angles.h"
#include "models/collision/polygon.h"
#include "models/model.h"
#include "render/backend/state.h"
#include "render/backend/texture_units.h"
#include "render/cvars/debug.h"
#include "render/cvars/effects.h"
#include "render/effects/fog.h"
#include "render/frame/visibility.h"
#include "render/hooks.h"
#include "render/shaders/setup.h"
#include "render/surfaces/decal_queue.h"
#include "render/surfaces/entity_setup.h"
#include "render/textures/skin_frame.h"

#include <algorithm>

namespace {

constexpr int MATERIALS_UNMARKED = MATERIAL_NODEPTHTEST | MATERIAL_SKY | MATERIAL_BLENDED | MATERIAL_SHORTDEPTHRANGE |
                                   MATERIAL_WATERSHADER | MATERIAL_REFRACTION;
constexpr int FIRST_CAPACITY = 16;
// A request's box may be as large as the map, and then takes every triangle that it reaches; the count of requests that
// are kept does not bound the triangles. Beyond this, new triangles are dropped until old ones fade.
constexpr int MAX_ENTITY_DECALS = 65536;
constexpr double CLIP_EPSILON = 1.0 / 64;

// A triangle, with a point more for each side of the box that cuts it.
struct polygon_t {
    std::array<vec3_t, 3 + 6> points;
    size_t count;
};

// A request in the space of r_batch's entity: the cube -1..1, with x along the normal.
struct projector_t {
    // Held by reference, so a projector must not outlive the request that it was made from.
    const decal_request_t& request;
    matrix4x4_t to_cube;
    std::array<plane_t, 6> sides; // facing inwards
    box_t bounds;
};

// Triangles on their way to GL.
struct decal_batch_t {
    // A multiple of three, so that the batch becomes full exactly at the end of a triangle; Append
    // relies on this and checks for room only after the third corner. It must also stay within the
    // range of the uint16_t elements.
    static constexpr int MAX_VERTICES = 3 * 512;

    int vertex_count = 0;
    std::array<vec3_t, MAX_VERTICES> positions;
    std::array<vec2_t, MAX_VERTICES> texcoords;
    std::array<vec4_t, MAX_VERTICES> colors;
};

// The vertices are already in drawing order and none is shared, so the elements just count 0, 1, 2
// and so on.
constexpr auto sequential_elements = [] {
    std::array<uint16_t, decal_batch_t::MAX_VERTICES> elements{};
    for (size_t i = 0; i < elements.size(); i++)
        elements[i] = uint16_t(i);
    return elements;
}();

// The span points into the system's array, which R_DecalSystem_AddTriangle may move when it grows:
// don't hold one while adding.
std::span<decal_t> Decals(const decal_system_t& system)
{
    return {system.decals, size_t(system.decal_count)};
}

bool IsOpaque(const render_entity_t& entity)
{
    return entity.alpha >= 1 && !(entity.flags & RENDER_ADDITIVE);
}

// Takes them off an entity that has changed its look.
bool KeepsDecals(render_entity_t& entity)
{
    // With r_showsurfaces on, the marks are neither aged nor drawn, but they are kept.
    if (entity.decal_system.decal_count == 0 || r_showsurfaces)
        return false;
    // Stored positions and indices belong to the old model and would mean nothing on another one.
    if (entity.model != entity.decal_system.model || !IsOpaque(entity))
        R_DecalSystem_Reset(entity.decal_system);
    return entity.decal_system.decal_count > 0;
}

// Reads the pose that r_batch holds now, so for an animated model the same index gives other
// positions from frame to frame.
triangle_t ModelTriangle(int index)
{
    const std::span<const int> elements = r_batch.model_elements.triangles(index);
    return {r_batch.model_position[elements[0]], r_batch.model_position[elements[1]],
            r_batch.model_position[elements[2]]};
}

void R_DecalSystem_AddTriangle(decal_system_t& system, const decal_t& decal)
{
    if (system.decal_count >= MAX_ENTITY_DECALS)
        return;
    // The capacity goes 16, 32, 64 and so on; twelve doublings of 16 give 65536, so the growth
    // ends exactly at MAX_ENTITY_DECALS.
    if (system.decal_count == system.max_decals) {
        system.max_decals = std::max(FIRST_CAPACITY, system.max_decals * 2);
        const size_t bytes = Mem_ArraySize(system.max_decals, sizeof(decal_t));
        system.decals = static_cast<decal_t*>(Mem_Realloc(r_refresh.client.level_pool, system.decals, bytes));
    }
    system.decals[system.decal_count++] = decal;
}

// Brings the request from world space into the entity's space, so that the triangles can be tested
// as they are stored. With an inverse_matrix_scale of 0.5, a request of size 16 reaches 8 units
// there.
projector_t MakeProjector(const decal_request_t& request)
{
    const vec3_t origin = Matrix4x4_Transform(r_batch.inverse_matrix, request.origin);
    // The matrix may carry a scale, which would leave the normal with another length than 1.
    const vec3_t normal = Normalized(Matrix4x4_Transform3x3(r_batch.inverse_matrix, request.normal));
    const float size = request.size * r_batch.inverse_matrix_scale;
    const vec3_t angles = Math_AnglesFromVectors(normal);
    const axes_t axes = Math_AngleVectors(angles);

    // A point p is inside where Dot(inward, p) >= dist. For an origin at x = 10 and a size of 4,
    // the forward side along +x gets dist 6 and keeps x >= 6; its opposite gets -14 and keeps x <=
    // 14.
    const auto side = [&](const vec3_t& inward) { return plane_t{inward, Dot(inward, origin) - size}; };
    return {
        request,
        Matrix4x4_Invert_Simple(Matrix4x4_CreateFromOriginAnglesScale(origin, angles, size)),
        {side(axes.forward), side(-axes.forward), side(axes.right), side(-axes.right), side(axes.up), side(-axes.up)},
        box_t::around(origin, size)};
}

// Cuts the triangle by one side of the cube after another, each working on what the last one left.
// A count below 3 means that the triangle misses the cube.
polygon_t Clip(const triangle_t& triangle, const projector_t& projector)
{
    polygon_t polygon{{triangle[0], triangle[1], triangle[2]}, 3};
    for (const plane_t& side : projector.sides) {
        // The clipper writes into polygon.points, so it has to read from a copy.
        const polygon_t whole = polygon;
        // The count is held to the size of the array, since the callers loop up to it.
        polygon.count =
            std::min(polygon.points.size(), Polygon_ClipPolygonFloat({whole.points.data(), whole.count}, side.normal,
                                                                     side.dist, CLIP_EPSILON, polygon.points));
        if (polygon.count < 3)
            break;
    }
    return polygon;
}

// The mark is strongest in the middle of the cube's depth.
decal_corner_t Project(const vec3_t& position, const projector_t& projector)
{
    // Inside the cube each coordinate is within -1..1. The corners of an animated triangle are not
    // clipped and may lie outside.
    const vec3_t point = Matrix4x4_Transform(projector.to_cube, position);
    const vec4_t& image = projector.request.texcoord;
    const vec4_t& color = projector.request.color;
    // Falls off linearly with the distance from the cube's middle plane. With color.w 1 and a
    // multiplier of 2, x = 0.75 gives 0.5, while x = 0.25 gives 1.5, held to 1. A corner beyond
    // the cube, such as x = 3, gets 0 and leaves no mark.
    const float strength =
        Clamp((1 - std::abs(point.x)) * color.w * cl_decals_newsystem_intensitymultiplier.value, 0, 1);
    return {position,
            {Lerp(image.x, image.z, (point.y + 1) / 2), Lerp(image.y, image.w, (point.z + 1) / 2)},
            Min(color.xyz() * strength, vec3_t::all(1))};
}

bool TakesMarks(const texture_t& texture)
{
    // The current flags are not known before the material has been drawn.
    return !((texture.base_material_flags | texture.current_material_flags) & MATERIALS_UNMARKED) &&
           !(texture.surfaceflags & Z3SURFACEFLAG_NOMARKS);
}

// A static model gets the clipped pieces with their own positions and a triangle_index of -1. An
// animated one gets the whole triangle and its index, because a clipped piece could not follow the
// pose; there the mark's edge comes from the texture coordinates and the strength alone.
void SplatSurface(decal_system_t& system, int surface_index, const projector_t& projector)
{
    const model_surface_t& surface = system.model->surfaces[surface_index];
    const auto add = [&](const triangle_t& points, int triangle_index) {
        const std::array corners = {Project(points[0], projector), Project(points[1], projector),
                                    Project(points[2], projector)};
        R_DecalSystem_AddTriangle(system, {corners, 0, triangle_index, surface_index, projector.request.decalsequence});
    };

    // Stops as soon as the entity is full, as clipping more triangles would only yield marks that
    // are dropped.
    for (int index = surface.first_triangle;
         index < surface.first_triangle + surface.triangle_count && system.decal_count < MAX_ENTITY_DECALS; index++) {
        const triangle_t triangle = ModelTriangle(index);
        const polygon_t part = Clip(triangle, projector);
        if (part.count < 3)
            continue;
        if (system.model->is_animated) {
            add(triangle, index);
            continue;
        }
        // Splits the convex polygon into a fan around its first point: five points give the
        // triangles 0 1 2, 0 2 3 and 0 3 4.
        for (size_t i = 2; i < part.count; i++)
            add({part.points[0], part.points[i - 1], part.points[i]}, -1);
    }
}

void Flush(decal_batch_t& batch)
{
    // R_DrawModelDecals flushes at its end in any case, and by then the batch may be empty.
    if (batch.vertex_count == 0)
        return;
    const skin_frame_t* skin = render_hooks.decal_skin();
    // The marks lie on surfaces that have already written their depth, so they only test against
    // it. The polygon offset below keeps them from flickering against the triangle that they were
    // cut from.
    GL_DepthMask(false);
    GL_DepthRange(0, 1);
    GL_PolygonOffset(r_batch.polygon_factor + r_polygonoffset_decals_factor.value,
                     r_batch.polygon_offset + r_polygonoffset_decals_offset.value);
    GL_DepthTest(true);
    GL_CullFace(GL_NONE);
    GL_AlphaTest(false);
    // Multiplies what is on the screen by one minus the mark's colour: 0.25 in a channel leaves
    // three quarters of it, and black changes nothing.
    GL_BlendFunc(GL_ZERO, GL_ONE_MINUS_SRC_COLOR);
    R_Mesh_ResetTextureState();
    R_SetupShader_Generic(skin ? skin->base : nullptr);
    R_Mesh_VertexPointer(batch.positions.data());
    R_Mesh_TexCoordPointer(0, batch.texcoords.data());
    R_Mesh_ColorPointer(batch.colors.data());
    R_Mesh_Draw(0, batch.vertex_count, 0, batch.vertex_count / 3, {.element3s = sequential_elements.data()});

    r_refresh.stats.drawn_decals += batch.vertex_count / 3;
    batch.vertex_count = 0;
}

void Append(decal_batch_t& batch, const decal_t& decal)
{
    // Full until the life time is over, then falling to 0 across the fade time. With 10 seconds of
    // life and 2 of fading, a mark that has lived 11 seconds is drawn at 0.5.
    const float fade = Clamp(1 - (decal.lived - R_DecalLifeTime()) / R_DecalFadeTime(), 0, 1);
    // An index of -1, or one beyond the model in r_batch, falls back to the stored positions.
    const bool animated = decal.triangle_index >= 0 && decal.triangle_index < r_batch.model_num_triangles;
    const triangle_t posed = animated ? ModelTriangle(decal.triangle_index) : triangle_t{};

    for (size_t i = 0; i < decal.corners.size(); i++) {
        const decal_corner_t& corner = decal.corners[i];
        const vec3_t position = animated ? posed[i] : corner.position;
        const float fog = r_refresh.fog_enabled ? R_FogAmountAtPoint(position) : 1;
        batch.positions[batch.vertex_count] = position;
        batch.texcoords[batch.vertex_count] = corner.texcoord;
        // Under Flush's blending a darker colour is a weaker mark, so fade and fog scale the
        // colour and the alpha stays 1.
        batch.colors[batch.vertex_count++] = Vec4(corner.color * (fade * fog), 1);
    }
    if (batch.vertex_count == decal_batch_t::MAX_VERTICES)
        Flush(batch);
}

// The scene may have no world entity; when there is one, it comes first.
template <typename Visit>
void ForWorldAndEntities(Visit visit)
{
    if (r_refresh.scene.world_entity)
        visit(*r_refresh.scene.world_entity);
    for (render_entity_t* entity : r_refresh.scene.entities())
        visit(*entity);
}

} // namespace

void R_DecalSystem_SplatEntity(render_entity_t& entity, const decal_request_t& request)
{
    decal_system_t& system = entity.decal_system;
    const model_t* model = entity.model;
    const bool takes_marks = model && entity.allow_decals && IsOpaque(entity) && !(entity.flags & RENDER_NODEPTHTEST) &&
                             (model->is_brush_model || cl_decals_models);
    // An entity that may no longer be marked loses its old marks too, and a new model starts with
    // none.
    if (!takes_marks || system.model != model)
        R_DecalSystem_Reset(system);
    if (!takes_marks)
        return;
    system.model = model;

    // Must come before MakeProjector, which takes the entity's inverse matrix from r_batch.
    R_Surf_SetEntity(entity, NEED_POSITIONS);
    const projector_t projector = MakeProjector(request);
    for (int index = model->first_surface; index < model->first_surface + model->surface_count; index++) {
        // Only the surfaces of brush models have bounds.
        const model_surface_t& surface = model->surfaces[index];
        // The surface bounds spare a brush model from clipping surfaces out of reach; on other
        // models each surface that takes marks is tried.
        if ((!model->is_brush_model || surface.bounds.overlaps(projector.bounds)) && TakesMarks(*surface.texture))
            SplatSurface(system, index, projector);
    }
}

void R_DecalSystem_FadeDecals(render_entity_t& entity)
{
    if (!KeepsDecals(entity))
        return;

    decal_system_t& system = entity.decal_system;
    const render_client_t& client = r_refresh.client;
    // A last_update_time of 0 means that no time has been noted yet; without this test the marks
    // would age by the whole client time at once.
    const float elapsed = system.last_update_time != 0 ? float(client.time - system.last_update_time) : 0;
    system.last_update_time = client.time;
    const auto kept = uint32_t(std::max(cl_decals_max.integer, 1));
    const float lifetime = R_DecalLifeTime() + R_DecalFadeTime();

    // Runs backwards because a removed mark is replaced by the last one, which this pass has
    // already aged and tested. The order of the marks is not kept.
    for (int i = system.decal_count - 1; i >= 0; i--) {
        decal_t& decal = system.decals[i];
        decal.lived += elapsed;
        // Counts the sequence numbers given out since this mark. With the client at 1005 and the
        // mark at 1000 it is 5, so the mark stays if cl_decals_max is 5 and goes if it is 4.
        // Unsigned subtraction stays right when the sequence wraps round.
        const uint32_t newer = uint32_t(client.decal_sequence) - uint32_t(decal.decal_sequence);
        if (newer > kept || decal.lived >= lifetime)
            decal = system.decals[--system.decal_count];
    }
    if (system.decal_count == 0)
        R_DecalSystem_Reset(system);
}

void R_DrawModelDecals(render_entity_t& entity)
{
    if (!KeepsDecals(entity))
        return;
    // Notes the time without ageing anything, so R_DecalSystem_FadeDecals has to run earlier in
    // the frame, or the time since the last one would be lost.
    entity.decal_system.last_update_time = r_refresh.client.time;
    R_Surf_SetEntity(entity, NEED_POSITIONS);

    const bool is_world = &entity == r_refresh.scene.world_entity;
    const auto& surface_visible = r_refresh.view_cache.world_surface_visible;
    decal_batch_t batch;
    for (const decal_t& decal : Decals(entity.decal_system)) {
        // Marks on world surfaces that are out of view are skipped; other entities draw all of
        // theirs.
        if (!is_world || (IsValidIndex(decal.surface_index, surface_visible) && surface_visible[decal.surface_index]))
            Append(batch, decal);
    }
    Flush(batch);
}

// The fading comes before the splatting, so that new marks don't age by a frame in which they did
// not yet exist.
void R_DecalSystem_DrawScene()
{
    render_entity_t* world = r_refresh.scene.world_entity;
    ForWorldAndEntities(R_DecalSystem_FadeDecals);
    for (const decal_request_t& request : R_DecalSystem_TakeRequests()) {
        // In world space, like the entity bounds it is tested against. The world itself skips this
        // test and relies on the bounds of its surfaces.
        const box_t reach = box_t::around(request.origin, request.size);
        ForWorldAndEntities([&](render_entity_t& entity) {
            // The marks of a temporary entity would be lost with it at the next frame, and their memory with them.
            if (&entity == world || (entity.bounds().overlaps(reach) && !r_refresh.scene.is_temp_entity(entity)))
                R_DecalSystem_SplatEntity(entity, request);
        });
    }
    ForWorldAndEntities(
        [](const render_entity_t& entity) { r_refresh.stats.total_decals += entity.decal_system.decal_count; });

    if (world)
        R_DrawModelDecals(*world);
    R_View_ForEachVisibleEntity(R_DrawModelDecals);
}
