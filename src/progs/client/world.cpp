/*
 * Gives the entity code shared between machines its view of the client's world, as a table of
 * field places, a grid and hooks. CL_VM_SetWorld completes the table after a program is loaded and
 * puts it in the client machine's slot. Traces turn their move type into a mask of what may be hit
 * and run through CL_Trace; the reported kind also writes the program's trace globals. Linking and
 * the matrices read entity fields and globals through `prog`, so the client machine has to be the
 * current one.
 */
#include "progs/client/world.h"

#include "client/client.h"
#include "client/world/update.h"
#include "core/console.h"
#include "models/model.h"
#include "net/protocol/view.h"
#include "progs/client/layout.h"
#include "server/cvars.h"
#include "server/shared/pose.h"
#include "server/shared/sweep.h"

namespace {

// Unlike the server's, these boxes are linked as they are: the grid finds boxes that only touch anyway.
box_t BoxAboutOrigin(const prvm_edict_t& ent)
{
    // The result is relative to the entity's origin, which CL_LinkEdict adds. A SOLID_BSP entity
    // takes its box from its brush model; without a model it is reported on the console and falls
    // back to its own box.
    const game_entity_t entity(ent);
    if (entity.solid() != SOLID_BSP)
        return entity.box();
    if (const model_t* model = entity.model())
        return VM_BrushEntityBox(ent, *model);
    Con_Printf("edict %i: SOLID_BSP with invalid modelindex!\n", ent.number);
    return entity.box();
}

// Mesh models take pitch the other way round: a pitch of 10 turns them by -10. Other models, and
// entities without one, keep the sign.
float PitchSign(const prvm_edict_t& ent)
{
    const model_t* model = game_entity_t(ent).model();
    return model && model->type == MODEL_MESH ? -1 : 1;
}

std::optional<matrix4x4_t> ViewMatrix(const prvm_edict_t& ent)
{
    if (!(SaturateToInt(ent.get(prog->field.renderflags)) & RF_PROGRAM_VIEWMODEL))
        return std::nullopt;
    // The flag is all that is read from `ent`. The matrix is the view's own, and the world entity
    // is passed so that the scale of `ent` does not enter it.
    return CL_GetEntityMatrix(prog->world(), true);
}

int PointContents(vec3_t point)
{
    // A trace that ends where it starts, made only for the contents it finds there. The cvar
    // changes the move type but not the mask.
    const int type = sv_gameplayfix_swiminbmodels ? MOVE_NOMONSTERS : MOVE_WORLDONLY;
    return CL_Trace({.start = point, .end = point, .type = type}, CLHIT_BRUSH_MODELS).startcontents;
}

game_world_t cl_game_world{
    .prefix = "CL",
    .field = {cl_field.modelindex,
              cl_field.solid,
              cl_field.flags,
              cl_field.origin,
              cl_field.velocity,
              cl_field.angles,
              cl_field.avelocity,
              cl_field.mins,
              cl_field.maxs,
              cl_field.size,
              cl_field.enemy,
              {}},
    .grid = &cl.world,
    .world_model = []() -> const model_t* { return cl.world_model; },
    .model_by_index = [](int index) -> const model_t* { return CL_GetModelByIndex(index); },
    .blend_frames = CL_FrameBlend,
    .pitch_sign = PitchSign,
    .view_matrix = ViewMatrix,
    .link = CL_LinkEdict,
    .touch_triggers = [](prvm_edict_t&) {},
    .point_contents = PointContents,
    .trace = [](const trace_request_t& request) -> trace_t {
        return CL_Trace(request, CL_HitsForMoveType(request.type));
    },
    .reported_trace = [](const trace_request_t& request) -> trace_t {
        return CL_VM_ReportedTrace(request, CL_HitsForMoveType(request.type));
    },
};

} // namespace

void CL_VM_SetWorld()
{
    // `owner` has no fixed place in the table, so its offset belongs to the program just loaded
    // and must be looked up again for each one.
    cl_game_world.field.owner = {PRVM_ED_FindFieldOffset("owner")};
    vm_game_worlds[PRVM_CLIENTPROG] = &cl_game_world;
}

void CL_LinkEdict(prvm_edict_t& ent)
{
    // The world itself and freed entities do not go into the grid.
    if (ent.number == 0 || ent.free)
        return;
    // An entity at x = 100 whose box runs from -16 to 16 is linked from 84 to 116. The grid keeps
    // that box until the next call, so a change of origin, size or solidity needs another link.
    const box_t box = BoxAboutOrigin(ent).translated(ent[cl_field.origin]);
    ent[cl_field.absmin] = box.mins;
    ent[cl_field.absmax] = box.maxs;
    World_LinkEdict(cl.world, ent.number, {ent[cl_field.absmin], ent[cl_field.absmax]});
}

unsigned CL_HitsForMoveType(int type)
{
    unsigned hit = CLHIT_PROGRAM_ENTITIES;
    if (type != MOVE_WORLDONLY)
        hit |= CLHIT_BRUSH_MODELS;
    if (type != MOVE_WORLDONLY && type != MOVE_NOMONSTERS)
        hit |= CLHIT_PLAYERS;
    return hit;
}

client_trace_t CL_VM_ReportedTrace(const trace_request_t& request, unsigned hit)
{
    const client_trace_t trace = CL_Trace(request, hit);
    // Written to whichever machine is current, overwriting the results of the trace before.
    VM_SetTraceGlobals(trace);
    prog->globals.set(prog->global.trace_networkentity, static_cast<float>(trace.network_entity));
    return trace;
}

matrix4x4_t CL_GetEntityMatrix(const prvm_edict_t& ent, bool view_model)
{
    float scale = VM_EntityScale(ent);
    // The entity's own origin and angles play no part here. The view's are those that
    // CL_VM_UpdateView stores before it calls the program.
    if (view_model)
        return Matrix4x4_CreateFromOriginAnglesScale(cl_program.view_origin, cl_program.view_angles,
                                                     scale * cl_viewmodel_scale.value);
    const vec3_t angles = ent[cl_field.angles] * vec3_t{PitchSign(ent), 1, 1};
    return Matrix4x4_CreateFromOriginAnglesScale(ent[cl_field.origin], angles, scale);
}

matrix4x4_t CL_VM_AxisMatrix(const vec3_t& origin, float scale)
{
    const auto& globals = prog->globals;
    matrix4x4_t axes = Matrix4x4_FromVectors(globals[cl_global.v_forward], vec3_t{} - globals[cl_global.v_right],
                                             globals[cl_global.v_up], origin);
    // Only the axes are scaled; the factor of 1 keeps `origin` where it is.
    Matrix4x4_Scale(axes, scale, 1);
    return axes;
}
