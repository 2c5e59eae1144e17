// What r_showcollisionbrushes, r_showtris and r_shownormals draw over the finished scene.
#include "models/collision/brush.h"
#include "models/model.h"
#include "render/backend/state.h"
#include "render/backend/texture_units.h"
#include "render/cvars/debug.h"
#include "render/entity.h"
#include "render/surfaces/draw_batch.h"
#include "render/surfaces/entity_setup.h"
#include "render/surfaces/passes.h"
#include "render/surfaces/runs.h"

#include <algorithm>
#include <cmath>

namespace {

// A corner counts as lying on a plane up to this far to either side of it: with a plane at
// distance 64, one at 64.05 belongs to the face and one at 64.07 does not.
constexpr float ON_PLANE_EPSILON = 1.0f / 16;

void DrawPolygon(std::span<const vec3_t> points)
{
    R_Mesh_VertexPointer(points.data());
    R_Mesh_DrawPolygon(static_cast<int>(points.size()));
}

// A brush keeps no faces: each is made of the corners that lie in its plane, taken clockwise.
void DrawBrushFace(const collision_brush_t& brush, const collision_plane_t& plane)
{
    std::array<vec3_t, POLYGON_ELEMENTS_MAX_POINTS> corners;
    size_t count = 0;
    vec3_t sum{};
    for (const vec3_t& point : brush.points) {
        if (std::abs(Dot(plane.normal, point) - plane.dist) < ON_PLANE_EPSILON && count < corners.size())
            sum += corners[count++] = point;
    }
    // Fewer than three corners enclose no area, and with none at all the centre below would be a
    // division by zero.
    if (count < 3)
        return;

    const vec3_t center = sum / static_cast<float>(count);
    // Both axes lie in the plane, so the angle about the centre puts the corners in order. With
    // normal (0, 0, 1) and the first corner at (1, 0, 0) from the centre, `down` is (0, -1, 0),
    // and rising angles run clockwise as seen from the side that the normal points to.
    const vec3_t across = corners[0] - center, down = Cross(across, plane.normal);
    const auto angle = [&](const vec3_t& p) { return std::atan2(Dot(down, p - center), Dot(across, p - center)); };
    std::sort(corners.begin(), corners.begin() + count,
              [&](const vec3_t& a, const vec3_t& b) { return angle(a) < angle(b); });
    DrawPolygon({corners.data(), count});
}

// Each leaf of the collision tree takes one colour number, be it a triangle or a brush. A brush
// entry without a collision brush draws nothing but still uses up its number. The polygon offset
// set here stays until the caller puts the usual one back.
void DrawCollisionGeometry(const model_t& model)
{
    GL_PolygonOffset(r_refresh.polygon_factor + r_showcollisionbrushes_polygonfactor.value,
                     r_refresh.polygon_offset + r_showcollisionbrushes_polygonoffset.value);
    int number = 0;
    for (const bih_leaf_t& leaf : model.collision_bih.leafs) {
        GL_Color(Vec4(R_Surf_ColorOfNumber(number++, 5, 32), r_showcollisionbrushes.value));
        if (leaf.kind != bih_leaf_kind_t::BRUSH) {
            DrawPolygon(leaf.triangle);
        } else if (const collision_brush_t* brush = model.brush.brushes[leaf.brush_index].collision_brush) {
            for (const collision_plane_t& plane : brush->planes)
                DrawBrushFace(*brush, plane);
        }
    }
}

// Red for what is transparent, else white for the world and green for models.
void DrawOutlines(surface_list_t run)
{
    const texture_t& texture = *r_batch.texture;
    vec3_t color = R_Surf_IsWorld() ? vec3_t{1, 1, 1} : vec3_t{0, 1, 0};
    if (texture.layer_count == 0 || !texture.layers[0].depthmask)
        color = {1, 0, 0};
    GL_Color(Vec4(color * r_refresh.view.color_scale, r_showtris.value));
    // The mode holds for all of GL, so it has to go back to filling, or whatever is drawn next
    // would come out as lines.
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    R_Surf_DrawBatch(run);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    GL_CheckError();
}

// The length is the absolute value of r_shownormals, because its sign only chooses what is shown:
// -4 gives `svector` alone, 4 gives all three directions.
void DrawDirections(surface_list_t run, const vertex_stream_t<vec3_t>& directions, const vec3_t& color)
{
    const float brightness = r_refresh.view.color_scale;
    const auto send = [](const vec3_t& point, const vec3_t& tint) {
        GL_Color(Vec4(tint, 1));
        glVertex3f(point.x, point.y, point.z);
    };
    // Has to come before glBegin: between that and glEnd, GL accepts little besides vertex data.
    R_Mesh_BindPendingTextures();
    glBegin(GL_LINES);
    R_Surf_ForEachVertex(run, [&](int v) {
        send(r_batch.position[v], color * brightness);
        send(r_batch.position[v] + directions[v] * std::abs(r_shownormals.value), {brightness, 1, 1});
    });
    glEnd();
    GL_CheckError();
}

void DrawMeshDetails(surface_list_t run)
{
    if (!R_MaterialHas(MATERIAL_SKY | MATERIAL_WALL))
        return;
    R_Surf_PrepareBatch(NEED_TANGENTS, run);
    if (r_showtris.value > 0)
        DrawOutlines(run);
    if (r_shownormals.value != 0)
        DrawDirections(run, r_batch.svector, {1, 0, 0});
    if (r_shownormals.value > 0) {
        DrawDirections(run, r_batch.tvector, {0, 1, 0});
        DrawDirections(run, r_batch.normal, {0, 0, 1});
    }
}

void R_Surf_DrawDebugView(const model_t& model)
{
    R_Surf_SetupUntextured();
    GL_DepthRange(0, 1);
    GL_DepthTest(!r_showdisabledepthtest);
    GL_DepthMask(false);
    GL_CullFace(r_refresh.view.cull_face_back);
    GL_BlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    if (r_showcollisionbrushes.value > 0)
        DrawCollisionGeometry(model);
    GL_PolygonOffset(r_refresh.polygon_factor, r_refresh.polygon_offset);

    if (r_showtris.value == 0 && r_shownormals.value == 0)
        return;
    // With the depth test on, the lines replace what is beneath them and write depth, so the alpha
    // from r_showtris has no effect. With it off, the blending set above still holds.
    if (!r_showdisabledepthtest) {
        GL_BlendFunc(GL_ONE, GL_ZERO);
        GL_DepthMask(true);
    }
    R_Surf_ForEachMaterial(R_Surf_ListVisible(model.sorted_surfaces), false, DrawMeshDetails);
    r_batch.texture = nullptr;
}

} // namespace

void R_Z1BSP_DrawDebug(const render_entity_t& entity)
{
    R_Surf_SetEntity(entity, NEED_TANGENTS);
    R_Surf_DrawDebugView(*entity.model);
    r_batch.entity = nullptr;
}
