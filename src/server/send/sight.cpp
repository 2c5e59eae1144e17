/*
 * Finds the points a client sees from and tests whether a box can be seen from one of them, by
 * tracing lines against the world and solid brush entities. The two halves depend on each other: a
 * predicted eye or a portal camera becomes a viewpoint when the line test reaches it from a
 * viewpoint already found. The helpers return spans over static storage that their next call
 * overwrites, so results must be used up at once and calls must not overlap.
 */
#include "server/send/sight.h"

#include "core/math/random.h"
#include "net/protocol/effects.h"
#include "server/physics/physics.h"
#include "server/server.h"

#include <algorithm>

namespace {

constexpr int MAX_SAMPLES = 64;
constexpr size_t MAX_CAMERAS = 512;
// A camera may be seen through another, but not through two.
constexpr int MAX_CAMERA_DEPTH = 2;

// Sample points are in world space, so to_model, the inverse of the entity's placement, carries
// them into the model's own space before its trace.
struct occluder_t {
    const model_t* model;
    matrix4x4_t to_model;
};

// Good until the next call.
std::span<const occluder_t> FindOccluders(const box_t& sweep)
{
    static std::array<int, MAX_EDICTS> nearby;
    static pool_vector_t<occluder_t> occluders;
    occluders.clear();
    for (const int number : std::span(nearby).first(World_EntitiesInBox(sv.world, sweep, nearby))) {
        const sv_edict_t ent = SV_Edict(number);
        const model_t* model = SV_GetModelFromEdict(ent);
        // An alpha of 0 counts as opaque, like 1 and above; 0.5 lets the line through.
        const bool opaque = (ent.alpha() == 0 || ent.alpha() >= 1) && !(SaturateToInt(ent.effectbits()) & EF_ADDITIVE);
        if (SaturateToInt(ent.solid()) != SOLID_BSP || !model || !model->ops.trace_line_of_sight || !opaque)
            continue;
        const vec3_t angles = ent.angles() * vec3_t{SV_ModelPitchSign(ent), 1, 1};
        occluders.push_back(
            {model, Matrix4x4_Invert_Simple(Matrix4x4_CreateFromOriginAnglesScale(ent.origin(), angles))});
    }
    return occluders;
}

// A world without a line trace blocks nothing. The occluders' traces are called unchecked because
// FindOccluders leaves out models that lack one.
bool IsLineClear(const vec3_t& eye, const vec3_t& point, std::span<const occluder_t> occluders)
{
    const model_t& world = *sv.worldmodel;
    if (world.ops.trace_line_of_sight && !world.ops.trace_line_of_sight(world, eye, point))
        return false;
    return std::all_of(occluders.begin(), occluders.end(), [&](const occluder_t& occluder) {
        return occluder.model->ops.trace_line_of_sight(*occluder.model, Matrix4x4_Transform(occluder.to_model, eye),
                                                       Matrix4x4_Transform(occluder.to_model, point));
    });
}

struct camera_t {
    box_t surface; // what the viewer must see
    vec3_t eye;    // from where the viewer then sees
    bool used = false;
};

// Good until the next call.
std::span<camera_t> FindCameras(sv_edict_t viewer, const vec3_t& eye)
{
    static pool_vector_t<camera_t> cameras;
    cameras.clear();
    for (const sv_edict_t ent : prog->edicts_from(1)) {
        const prvm_func_t transform = (*ent)[prog->field.camera_transform];
        if (!transform || ent.is_free() || cameras.size() == MAX_CAMERAS)
            continue;
        // Set again for each camera, since the function that ran before may have changed them.
        // trace_endpos goes in as the viewer's eye and comes back as the camera's; left unchanged,
        // it means there is no view to add.
        sv_globals.self() = ent;
        sv_globals.other() = viewer;
        sv_globals.trace_endpos() = eye;
        PRVM_Call(transform, "ZC function e.camera_transform is missing", eye, vec3_t{});
        if (sv_globals.trace_endpos() != eye)
            cameras.push_back({ent.box().translated(ent.origin()), sv_globals.trace_endpos()});
    }
    return cameras;
}

// Needs the client's own eye in points[0], for which the cameras' views are worked out, even those
// seen through another camera.
void SV_AddPortalCameraEyes(viewpoints_t& view, sv_edict_t viewer)
{
    if (!prog->field.camera_transform)
        return;
    const std::span<camera_t> cameras = FindCameras(viewer, view.points[0]);
    size_t first_eye = 0;
    for (int depth = 0; depth < MAX_CAMERA_DEPTH; depth++) {
        // With an eye and a predicted eye, the first pass looks from points 0 and 1 and may add a
        // camera at 2. The second looks from 2 alone, and what it adds is not looked from again.
        const std::span<const vec3_t> eyes = view.eyes().subspan(first_eye);
        first_eye = view.count;
        for (camera_t& camera : cameras) {
            const auto sees_it = [&camera](const vec3_t& eye) {
                return SV_BoxVisibleFromEye(sv_cullentities_trace_samples.integer, eye, camera.surface,
                                            sv_cullentities_trace_enlarge.value);
            };
            // The cheap tests come before the traces, and full() must be asked because add does
            // not check for room.
            if (!camera.used && !view.full() && std::any_of(eyes.begin(), eyes.end(), sees_it)) {
                camera.used = true;
                view.add(camera.eye);
            }
        }
    }
}

} // namespace

viewpoints_t SV_FindViewpoints(sv_client_t& client)
{
    const sv_edict_t player = client.edict();
    const sv_edict_t camera = SV_Edict(client.clientcamera);
    const vec3_t eye = camera.origin() + player.eyeoffset();
    viewpoints_t view;
    view.add(eye);

    // At a speed of 300 and a ping of 0.1 the second eye lies 30 units ahead, if the time limit
    // allows. It counts only when a single line reaches it, so that it does not end up behind a
    // wall.
    if (sv_cullentities_trace_prediction) {
        const vec3_t ahead =
            eye + camera.velocity() * Clamp(client.ping, 0, sv_cullentities_trace_prediction_time.value);
        if (ahead != eye && SV_BoxVisibleFromEye(1, eye, {ahead, ahead}, 0))
            view.add(ahead);
    }
    SV_AddPortalCameraEyes(view, player);
    return view;
}

bool SV_BoxVisibleFromEye(int samples, const vec3_t& eye, const box_t& box, float enlarge)
{
    const vec3_t margin = box.size() * enlarge;
    const box_t target = {box.mins - margin, box.maxs + margin};
    // Holds the eye and the whole grown box, hence every line tried below, so the occluders are
    // gathered once for all samples.
    box_t sweep = target;
    sweep.add(eye);
    const auto occluders = sv_cullentities_trace_entityocclusion ? FindOccluders(sweep) : std::span<const occluder_t>();

    // At most MAX_SAMPLES lines are tried, the first to the centre, and the first clear one ends
    // the search. With samples at 0 or below the box counts as hidden.
    for (int i = 0; i < std::min(samples, MAX_SAMPLES); i++) {
        const vec3_t place =
            i == 0 ? vec3_t::all(0.5f) : vec3_t{Random_Float(0, 1), Random_Float(0, 1), Random_Float(0, 1)};
        if (IsLineClear(eye, target.mins + target.size() * place, occluders))
            return true;
    }
    return false;
}
