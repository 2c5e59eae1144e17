// What the renderer and the sound ask of the client-side program's entities.
#include "client/client.h"
#include "core/math/angles.h"
#include "core/scope.h"
#include "models/model.h"
#include "progs/client/layout.h"
#include "progs/client/program.h"
#include "server/shared/pose.h"

namespace {

// The camera function gets the old view and gives back the new one through these four globals, so
// a program that lacks one of them cannot take part in the exchange.
bool CanTransformView()
{
    const prvm_known_globals_t& global = prog->global;
    return global.v_forward && global.v_right && global.v_up && global.trace_endpos;
}

// Runs the camera function, and returns the view that it makes of the old one.
matrix4x4_t RunCameraTransform(prvm_edict_t& ent, const matrix4x4_t& view, vec3_t& visible_origin)
{
    const matrix_vectors_t old = Matrix4x4_ToVectors(view);
    const auto& globals = prog->globals;
    const prvm_known_globals_t& global = prog->global;
    globals[cl_global.time] = static_cast<float>(cl.time);
    globals[cl_global.self] = ent;
    globals[global.v_forward] = old.forward;
    // The matrix holds a left axis while the program works with a right one. The sign is turned
    // here and turned back when the result is read, so axes that the function leaves alone come
    // out unchanged.
    globals[global.v_right] = vec3_t{} - old.left;
    globals[global.v_up] = old.up;
    globals[global.trace_endpos] = old.origin;
    const scoped_value_t transforming(cl_program.transforming_view, true);
    PRVM_Call(ent[prog->field.camera_transform], "ZC function e.camera_transform is missing", old.origin,
              Math_AnglesFromVectors(old.forward, old.up));

    // The function answers in two places: its return value becomes the origin of the new matrix,
    // while whatever it leaves in trace_endpos becomes the visible origin. The two may differ.
    // Both must be read before anything else runs that writes these globals.
    visible_origin = globals[global.trace_endpos];
    return Matrix4x4_FromVectors(globals[global.v_forward], vec3_t{} - globals[global.v_right], globals[global.v_up],
                                 PRVM_Result<vec3_t>());
}

} // namespace

bool CL_VM_TransformView(int entity, matrix4x4_t& view_matrix, plane_t& clip_plane, vec3_t& visible_origin)
{
    if (!cl_program.loaded)
        return false;
    const prvm_scope_t scope(PRVM_CLIENTPROG);
    prvm_edict_t& ent = PRVM_EDICT_NUM(entity);
    if (!ent.get(prog->field.camera_transform))
        return false;
    // The entity has a camera function but the program lacks the globals for it: the answer is
    // still true, and the view, the plane and the visible origin stay as the caller passed them.
    if (!CanTransformView())
        return true;

    // Must be taken before view_matrix is overwritten. The new view times the inverse of the old
    // one is the movement from old to new, and it carries the clip plane along with the camera. A
    // view that cannot be inverted uses the identity instead.
    const matrix4x4_t inverse = Matrix4x4_Invert_Full(view_matrix).value_or(identity_matrix);
    view_matrix = RunCameraTransform(ent, view_matrix, visible_origin);
    const vec4_t plane = Matrix4x4_TransformPositivePlane(view_matrix * inverse, clip_plane.normal, clip_plane.dist);
    clip_plane.normal = {plane.x, plane.y, plane.z};
    clip_plane.dist = plane.w;
    return true;
}

std::optional<vec3_t> CL_VM_GetEntitySoundOrigin(int entity)
{
    if (!cl_program.loaded)
        return std::nullopt;
    const prvm_scope_t scope(PRVM_CLIENTPROG);
    // Takes off the offset that marks a number as the program's own: base + 5 is entity 5 of this
    // machine.
    const prvm_edict_t& ent = PRVM_EDICT_NUM(entity - CL_PROGRAM_ENTITY_BASE);
    if (ent.free)
        return std::nullopt;
    const tag_matrix_t tag = VM_GetTagMatrix(ent, 0);
    vec3_t origin = tag.status == tag_status_t::found ? Matrix4x4_OriginFromMatrix(tag.matrix) : ent[cl_field.origin];
    // A brush model's origin is usually the world's; its sounds come from the middle of its box.
    const model_t* model = game_entity_t(ent).model();
    // For example, a box from (100, 0, 0) to (200, 64, 64) on an entity at the world's origin
    // sounds from (150, 32, 32).
    if (model && model->is_brush_model)
        origin += model->normal_bounds().center();
    return origin;
}
