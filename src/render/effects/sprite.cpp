#include "render/effects/sprite.h"

#include "core/console.h"
#include "models/formats/mesh_formats.h"
#include "models/model.h"
#include "render/cvars/scene.h"
#include "render/cvars/screen.h"
#include "render/frame/quads.h"
#include "render/frame/visibility.h"
#include "render/surfaces/current_texture.h"
#include "render/surfaces/draw_list.h"
#include "render/surfaces/entity_setup.h"
#include "render/surfaces/mesh_queue.h"
#include "render/water_state.h"

#include <algorithm>
#include <cmath>

namespace {

// r_track_sprites_flags
constexpr int TRACK_ROTATE = 1;
constexpr int TRACK_ROTATE_SMOOTHLY = 2;

constexpr float MIN_FRAME_WEIGHT = 0.01f;

// Where a label that is out of view waits.
struct border_place_t {
    bool at_top;
    double angle; // towards the label's real position, in degrees
};

// The plane of a sprite; one unit of a frame's extents is `left` or `up`.
struct placement_t {
    vec3_t origin, left, up;
    std::optional<border_place_t> border = {};
};

const render_view_t& view = r_refresh.view;

bool IsInView(const vec3_t& point)
{
    return std::all_of(view.frustum.begin(), view.frustum.begin() + FRUSTUM_NEAR_PLANE,
                       [&](const plane_t& plane) { return plane.distance_to(point) >= -1.0f / 32; });
}

// Keeps its distance, and moves it to the part of the screen's border that is nearest to it.
void R_Sprite_PlaceOnBorder(placement_t& sprite)
{
    if (IsInView(sprite.origin))
        return;

    const vec3_t local = Matrix4x4_Transform(view.inverse_matrix, sprite.origin);
    const float leftward = local.y * view.frustum_y, upward = local.z * view.frustum_x;
    const float larger = std::max({std::abs(leftward), std::abs(upward), 0.0001f});
    const vec3_t direction =
        view.forward + view.left * (view.frustum_x * leftward / larger) + view.up * (view.frustum_y * upward / larger);
    sprite.origin = view.origin + Normalized(direction) * Distance(sprite.origin, view.origin);
    sprite.left *= r_track_sprites_scalew.value;
    sprite.up *= r_track_sprites_scaleh.value;

    const bool vertical = std::abs(leftward) < std::abs(upward);
    const double edge_angle = vertical ? (upward >= 0 ? -90 : 90) : (leftward >= 0 ? 0 : 180);
    const bool smooth = r_track_sprites_flags.integer & TRACK_ROTATE_SMOOTHLY;
    sprite.border = {vertical && upward >= 0, smooth ? std::atan2(-upward, leftward) * RAD_TO_DEG : edge_angle};
}

// Turns a label at the border so that it hangs into the screen, pointing at what it marks.
void R_Sprite_TurnToBorder(placement_t& sprite, const sprite_frame_t& frame, const border_place_t& border)
{
    if (!(r_track_sprites_flags.integer & TRACK_ROTATE)) {
        if (border.at_top)
            sprite.origin -= sprite.up * (std::abs(frame.up) + std::abs(frame.down));
        return;
    }

    // Towards the picture's middle, rightwards and upwards; a picture centred on its origin leans nowhere.
    const vec2_t lean{frame.left + frame.right, frame.up + frame.down};
    if (std::abs(lean.x) < 0.0001f && std::abs(lean.y) < 0.0001f)
        return;
    const double angle = border.angle - std::atan2(lean.y, lean.x) * RAD_TO_DEG;
    const matrix4x4_t rotation = Matrix4x4_CreateRotate(angle, Cross(sprite.up, sprite.left));
    sprite.up = Matrix4x4_Transform3x3(rotation, sprite.up);
    sprite.left = Matrix4x4_Transform3x3(rotation, sprite.left);
}

// Makes one unit of the frame this share of the view's width and height.
void ScaleToScreen(placement_t& sprite, vec2_t share)
{
    const float depth = Dot(sprite.origin - view.origin, view.forward);
    sprite.left *= 2 * depth * view.frustum_x * share.x;
    sprite.up *= 2 * depth * view.frustum_y * share.y;
}

// One unit of the frame must be one pixel.
void SnapToPixels(placement_t& sprite)
{
    const vec3_t offset = sprite.origin - view.origin;
    const auto correction = [&](const vec3_t& axis, int pixels) {
        const float position = Dot(offset, axis) / LengthSquared(axis) + float(pixels) * 0.5f + 0.5f;
        return axis * (0.5f - std::fmod(position, 1.0f));
    };
    sprite.origin += correction(sprite.left, view.width) + correction(sprite.up, view.height);
}

// How many units of the frame go to a pixel, when the label's size is close enough to 1 or 2; else 0.
int SharpUnitsPerPixel()
{
    if (!r_labelsprites_roundtopixels)
        return 0;
    const float ratio =
        std::max(float(vid_conwidth.integer) / float(view.width), float(vid_conheight.integer) / float(view.height)) /
        std::max(r_labelsprites_scale.value, 0.125f);
    return ratio <= 0.6f || ratio > 3.33f ? 0 : ratio <= 1.41f ? 1 : 2;
}

placement_t PlaceLabel(const vec3_t& origin, bool scaled, float entity_scale)
{
    placement_t sprite{origin, view.left, view.up};
    if (r_track_sprites)
        R_Sprite_PlaceOnBorder(sprite);

    if (const int units = scaled ? 0 : SharpUnitsPerPixel()) {
        ScaleToScreen(sprite, {1 / float(view.width * units), 1 / float(view.height * units)});
        if (units == 1)
            SnapToPixels(sprite);
    } else {
        const float scale = r_labelsprites_scale.value * (scaled ? entity_scale : 1);
        ScaleToScreen(sprite, {scale / float(vid_conwidth.integer), scale / float(vid_conheight.integer)});
    }
    return sprite;
}

// Left of the line of sight, for both upright kinds: the other side would show the image mirrored.
placement_t PlaceUpright(const vec3_t& origin, const vec3_t& sight, float scale)
{
    return {origin, Normalized(vec3_t{-sight.y, sight.x, 0}) * scale, {0, 0, scale}};
}

placement_t PlaceOverhead(const vec3_t& origin, float scale)
{
    const vec3_t tilt{0, 0, r_overheadsprites_perspective.value};
    return {origin + Normalized(view.origin - origin) * r_overheadsprites_pushback.value, view.left * scale,
            Normalized(view.up + tilt) * scale + tilt};
}

placement_t R_SpriteSetup(const render_entity_t& entity, int type)
{
    const matrix_vectors_t axes = Matrix4x4_ToVectors(entity.matrix);
    // A little nearer, to stay clear of a wall that it lies on.
    const vec3_t origin = axes.origin - view.forward;
    const auto from_view = [](const vec3_t& v) { return view.forward * v.x + view.left * v.y + view.up * v.z; };

    switch (type) {
    case SPR_UPRIGHT_VIEWPLANE: return PlaceUpright(origin, view.forward, entity.scale);
    case SPR_UPRIGHT_FACING: return PlaceUpright(origin, origin - view.origin, entity.scale);
    case SPR_VIEWPLANE: break;
    case SPR_ENTITY_ORIENTED: return {origin, axes.left, axes.up};
    case SPR_VIEWPLANE_ORIENTED: return {origin, from_view(axes.left), from_view(axes.up)};
    case SPR_LABEL:
    case SPR_LABEL_SCALED: return PlaceLabel(origin, type == SPR_LABEL_SCALED, entity.scale);
    case SPR_OVERHEAD: return PlaceOverhead(origin, entity.scale);
    default: Con_Printf("R_SpriteSetup: unknown sprite type %i\n", type);
    }
    return {origin, view.left * entity.scale, view.up * entity.scale};
}

// A frame's left and right run rightwards, as the picture's columns do; the quad's axis runs to the left.
sprite_frame_t AlongLeft(const sprite_frame_t& frame)
{
    return {frame.up, frame.down, -frame.right, -frame.left};
}

void DrawFrame(const render_entity_t& entity, const frameblend_t& blend, const placement_t& sprite)
{
    const model_t& model = *entity.model;
    const sprite_frame_t frame = AlongLeft(model.sprite.frames[blend.frame]);
    const quad_corners_t corners =
        R_CalcSpriteQuad(sprite.origin, sprite.left, sprite.up, frame.left, frame.right, frame.down, frame.up);
    R_Surf_SetCustomEntity({.color = Vec4(entity.colormod, entity.alpha * blend.lerp),
                            .flags = entity.flags,
                            .lit_as = &entity,
                            .positions = corners,
                            .texcoords = sprite_texcoords,
                            .triangle_count = 2,
                            .elements = quad_elements});

    texture_t* texture = R_GetCurrentTexture(&model.textures[blend.frame]);
    int& flags = texture->current_material_flags;
    if (R_Sprite_IsLabel(model.sprite.type) && flags & MATERIAL_SHORTDEPTHRANGE)
        flags = (flags & ~MATERIAL_SHORTDEPTHRANGE) | MATERIAL_NODEPTHTEST;
    R_DrawCustomSurfaceTexture(texture);
}

void R_Sprite_DrawCallback(const render_entity_t* entity, const rtlight_t*, std::span<const int>)
{
    const model_sprite_t& model = entity->model->sprite;
    if (R_Sprite_IsLabel(model.type) && water_state.rendering_scene)
        return;

    placement_t sprite = R_SpriteSetup(*entity, model.type);
    for (const frameblend_t& blend : entity->frameblend) {
        if (!(blend.lerp >= MIN_FRAME_WEIGHT) || !IsValidIndex(blend.frame, model.frames))
            continue;
        if (const auto border = std::exchange(sprite.border, std::nullopt))
            R_Sprite_TurnToBorder(sprite, model.frames[blend.frame], *border);
        DrawFrame(*entity, blend, sprite);
    }
    r_batch.entity = nullptr;
}

} // namespace

void R_Sprite_Draw(const render_entity_t& entity)
{
    if (entity.frameblend[0].frame >= 0)
        R_MeshQueue_AddTransparent(R_EntitySortPoint(entity), R_Sprite_DrawCallback, &entity, 0, r_batch.rtlight);
}
