/*
 * Draws plain coloured shapes without textures: an octahedron in place of an entity's model, and
 * boxes for locations and server entities. See-through shapes go into the transparent queue with
 * an entity or a number as their reference, and the callbacks here draw them later. The callbacks
 * set the depth test and culling, then reach DrawShape, the boxes by way of DrawBox. Box numbers
 * index two shared spans, which must be filled before the queue is drawn.
 */
#include "render/frame/debug_shapes.h"

#include "render/backend/state.h"
#include "render/backend/texture_units.h"
#include "render/cvars/debug.h"
#include "render/effects/fog.h"
#include "render/frame/visibility.h"
#include "render/hooks.h"
#include "render/shaders/setup.h"
#include "render/surfaces/entity_setup.h"
#include "render/surfaces/mesh_queue.h"

namespace {

// Enough for a box's eight corners. DrawShape relies on it without a check, so a larger shape
// needs a larger limit.
constexpr size_t MAX_SHAPE_VERTICES = 8;
constexpr float VIEWMODEL_DEPTH_RANGE = 0.0625f;

// In pairs along x, y and z, so that half a vertex's index picks its axis colour: vertex 3, at +y,
// takes colour 1.
constexpr vec3_t octahedron_positions[] = {{-16, 0, 0}, {16, 0, 0}, {0, -16, 0}, {0, 16, 0}, {0, 0, -16}, {0, 0, 16}};
constexpr vec4_t octahedron_axis_colors[] = {{0, 0, 0.5f, 1}, {0, 0.5f, 0, 1}, {0.5f, 0, 0, 1}};
constexpr uint16_t octahedron_elements[] = {5, 2, 0, 5, 1, 2, 5, 0, 3, 5, 3, 1, 0, 2, 4, 2, 1, 4, 3, 0, 4, 1, 3, 4};

// Over box_t::corner.
constexpr uint16_t box_elements[] = {5, 1, 3, 5, 3, 7, 6, 2, 0, 6, 0, 4, 7, 3, 2, 7, 2, 6,
                                     4, 0, 1, 4, 1, 5, 4, 5, 7, 4, 7, 6, 1, 0, 2, 1, 2, 3};

// By the entity's `solid`.
constexpr vec4_t solid_colors[] = {
    {1, 1, 1, 0.05f}, {1, 0, 1, 0.1f}, {0, 1, 0, 0.1f}, {1, 0, 0, 0.1f}, {0, 0, 1, 0.05f}};
constexpr vec4_t unknown_solid_color = {0, 0, 0, 0.5f};

// What the numbers in the transparent queue refer to.
std::span<const location_box_t> queued_locations;
// Neither span owns its boxes, so the storage behind them must last until the queue is drawn.
std::span<const server_entity_box_t> queued_server_boxes;

// Alpha is left alone: fog changes a shape's tint, not how see-through it is.
vec4_t Fogged(const vec4_t& color, const vec3_t& position)
{
    if (!r_refresh.fog_enabled)
        return color;
    return Vec4(Lerp(r_refresh.fog_color, color.xyz(), R_FogAmountAtPoint(position)), color.w);
}

template <typename ColorOfVertex>
void DrawShape(std::span<const vec3_t> positions, std::span<const uint16_t> elements, ColorOfVertex color_of)
{
    // The colour pointer set below refers to this local array, so the draw has to happen before
    // returning.
    std::array<vec4_t, MAX_SHAPE_VERTICES> colors;
    for (size_t vertex = 0; vertex < positions.size(); vertex++)
        colors[vertex] = color_of(vertex);

    R_Mesh_ResetTextureState();
    R_SetupShader_Generic(nullptr);
    R_Mesh_VertexPointer(positions.data());
    R_Mesh_ColorPointer(colors.data());
    R_Mesh_Draw(0, int(positions.size()), 0, int(elements.size() / 3), {.element3s = elements.data()});
}

// The depth test and culling are the caller's to set. Depth is not written, so a box does not hide
// what is drawn behind it afterwards.
void DrawBox(const vec4_t& color, const box_t& box, bool fogged)
{
    R_Surf_SetWorldEntity();
    GL_BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    GL_DepthMask(false);
    GL_DepthRange(0, 1);
    GL_PolygonOffset(r_refresh.polygon_factor, r_refresh.polygon_offset);

    std::array<vec3_t, 8> corners;
    for (unsigned i = 0; i < corners.size(); i++)
        corners[i] = box.corner(i);
    DrawShape(corners, box_elements, [&](size_t i) { return fogged ? Fogged(color, corners[i]) : color; });
}

void DrawOctahedron(const render_entity_t* entity, const rtlight_t*, std::span<const int>)
{
    R_Surf_SetCustomEntity({.matrix = entity->matrix,
                            .inverse_matrix = entity->inverse_matrix,
                            .color = Vec4(entity->colormod, entity->alpha),
                            .flags = entity->flags,
                            .shader_time = entity->shader_time,
                            .positions = octahedron_positions});

    const bool additive = entity->flags & RENDER_ADDITIVE;
    // An additive shape does not count as opaque even at alpha 1, since it must add to what is
    // behind it and leave depth alone.
    const bool opaque = !additive && entity->alpha >= 1;
    if (opaque)
        GL_BlendFunc(GL_ONE, GL_ZERO);
    else
        GL_BlendFunc(GL_SRC_ALPHA, additive ? GL_ONE : GL_ONE_MINUS_SRC_ALPHA);
    GL_DepthMask(opaque);
    // View models get the nearest sixteenth of the depth range, which keeps them in front of walls
    // that they reach into.
    GL_DepthRange(0, entity->flags & RENDER_VIEWMODEL ? VIEWMODEL_DEPTH_RANGE : 1);
    GL_PolygonOffset(r_batch.polygon_factor, r_batch.polygon_offset);
    GL_DepthTest(!(entity->flags & RENDER_NODEPTHTEST));
    GL_CullFace(entity->flags & RENDER_DOUBLESIDED ? GL_NONE : r_refresh.view.cull_face_back);

    DrawShape(octahedron_positions, octahedron_elements, [](size_t i) {
        return Fogged(octahedron_axis_colors[i / 2] * r_batch.colormod, octahedron_positions[i]);
    });
}

// Each has a colour of its own; the nearest is white, and stronger.
void R_DrawLocationBox(const render_entity_t*, const rtlight_t*, std::span<const int> numbers)
{
    GL_DepthTest(true);
    // Both sides are drawn, so a box also shows from within.
    GL_CullFace(GL_NONE);
    for (const int number : numbers) {
        const location_box_t& location = queued_locations[number];
        // -1 has all bits set, which gives 7, 7, 7 and so white. Number 10 gives 2, 1 and 0
        // sevenths; the colours repeat after 512 numbers.
        const int bits = location.nearest ? -1 : number;
        const vec3_t color = vec3_t{float(bits & 7), float(bits >> 3 & 7), float(bits >> 6 & 7)} / 7;
        const box_t box = location.box.mins == location.box.maxs ? location.box.expanded(1) : location.box;
        DrawBox(Vec4(color * r_refresh.view.color_scale, location.nearest ? 0.5f : 0.125f), box, false);
    }
}

void R_DrawServerEntityBoxes(const render_entity_t*, const rtlight_t*, std::span<const int> numbers)
{
    GL_DepthTest(!r_showdisabledepthtest);
    // With one facing culled, a box covers a pixel once and its alpha is not applied twice.
    GL_CullFace(r_refresh.view.cull_face_front);
    for (const int number : numbers) {
        const server_entity_box_t& entity = queued_server_boxes[number];
        vec4_t color = IsValidIndex(entity.solid, solid_colors) ? solid_colors[entity.solid] : unknown_solid_color;
        // The cvar also sets the strength: at 2, an alpha of 0.1 becomes 0.2.
        color.w = Clamp(color.w * r_showbboxes.value, 0, 1);
        // A point entity has a box of no size, which would show nothing.
        R_DrawBoundingBox(color, entity.box.mins == entity.box.maxs ? entity.box.expanded(1) : entity.box);
    }
}

// Sorts each box by its centre and passes its index as the number, so `draw` must look it up in
// the same list.
template <typename Entry>
void QueueBoxes(std::span<const Entry> entries, meshqueue_callback_t draw)
{
    for (size_t i = 0; i < entries.size(); i++)
        R_MeshQueue_AddTransparent(entries[i].box.center(), draw, nullptr, int(i));
}

} // namespace

// The queue is given a pointer, so a see-through entity must stay in place until the queue is
// drawn. An opaque one is drawn at once.
void R_DrawNullModel(const render_entity_t& entity)
{
    if (entity.flags & RENDER_ADDITIVE || entity.alpha < 1)
        R_MeshQueue_AddTransparent(R_EntitySortPoint(entity), DrawOctahedron, &entity, 0, r_batch.rtlight);
    else
        DrawOctahedron(&entity, nullptr, {});
}

// Draws at once, in world space and with fog.
void R_DrawBoundingBox(const vec4_t& color, const box_t& box)
{
    DrawBox(color, box, true);
}

// Calling this again before the queue is drawn would make the numbers already queued refer to the
// new list.
void R_QueueLocationBoxes()
{
    queued_locations = render_hooks.location_boxes();
    QueueBoxes(queued_locations, R_DrawLocationBox);
}

void R_QueueServerEntityBoxes()
{
    queued_server_boxes = render_hooks.server_boxes();
    QueueBoxes(queued_server_boxes, R_DrawServerEntityBoxes);
}
