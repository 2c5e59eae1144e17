/*
 * Keeps entities findable by place, answers what a trace or a point meets, and runs touch
 * functions. SV_LinkEdict stores an enlarged box in the grid sv.world, and the searches for
 * triggers and brush entities go by those stored boxes, so an entity that has moved must be linked
 * before it is looked for. Traces and contents start from the world model and add the entities as
 * the request or the settings ask. Touch functions may remove either party, so the loops and pairs
 * here look again after a call. The same functions are offered to shared code through a table of
 * function pointers.
 */
#include "server/physics/world.h"

#include "core/console.h"
#include "core/game_mode.h"
#include "core/scope.h"
#include "net/protocol/effects.h"
#include "net/protocol/view.h"
#include "server/physics/physics.h"
#include "server/server.h"
#include "server/shared/entity_list.h"
#include "server/shared/pose.h"

#include <algorithm>

namespace {

// Linked boxes are this much larger than the entities, so that those that just touch find each other. Items reach
// further, to be easy to pick up.
constexpr vec3_t LINK_MARGIN{1, 1, 1}, ITEM_LINK_MARGIN{15, 15, 1};

// In GAME_OSSIVANE these effect bits make an entity a light.
constexpr int OSSIVANE_LIGHT_EFFECTS = 16 | 32;

// The box relative to the origin, turned where the entity turns: a MOVETYPE_PHYSICS box grows to
// enclose its rotated self, and a brush entity's box comes from its model. Without a model the
// plain box serves.
box_t BoxAboutOrigin(sv_edict_t ent)
{
    const int modelindex = SaturateToInt(ent.modelindex());
    if (!IsValidIndex(modelindex, sv.models))
        Con_Printf("edict %i: SOLID_BSP with invalid modelindex!\n", ent.number());

    if (ent.movetype() == MOVETYPE_PHYSICS)
        return Matrix4x4_TransformBox(Matrix4x4_CreateFromOriginAnglesScale({}, ent.angles()), ent.box());
    const model_t* model = ent.solid() == SOLID_BSP ? SV_GetModelByIndex(modelindex) : nullptr;
    return model ? VM_BrushEntityBox(*ent, *model) : ent.box();
}

int ContentsOfModel(const model_t* model, vec3_t point)
{
    return model && model->ops.point_supercontents ? model->ops.point_supercontents(*model, point) : 0;
}

int ContentsOfBrushEntity(sv_edict_t ent, vec3_t point)
{
    // The model's data does not move with the entity, so the point is carried back into the
    // model's own space instead.
    const matrix4x4_t place = Matrix4x4_CreateFromOriginAnglesScale(ent.origin(), ent.angles());
    return ContentsOfModel(SV_GetModelFromEdict(ent), Matrix4x4_Transform(Matrix4x4_Invert_Simple(place), point));
}

// What the SOLID_BSP entities linked round the point hold there.
int ContentsOfBrushEntities(vec3_t point)
{
    // The box searched has no size. Contents are bits, so overlapping entities add up.
    int contents = 0;
    for (const sv_edict_t ent : entity_list_t(sv.world, {point, point}))
        if (ent.solid() == SOLID_BSP)
            contents |= ContentsOfBrushEntity(ent, point);
    return contents;
}

// The trace globals describe the contact as `toucher` sees it.
void RunTouch(sv_edict_t toucher, sv_edict_t other, const trace_t& contact)
{
    const prvm_temp_scope_t texture_name;
    // Touch functions can nest, as one may move an entity into another, so the outer call needs
    // its self and other back afterwards.
    const scoped_value_t keep_self(sv_globals.self(), toucher), keep_other(sv_globals.other(), other);
    VM_SetTraceGlobals(contact);
    SV_CallAs(toucher, toucher.touch(), "ZC function self.touch is missing");
}

bool FeelsTouch(sv_edict_t ent)
{
    return ent.touch() && ent.solid() != SOLID_NOT;
}

std::optional<matrix4x4_t> ViewMatrix(const prvm_edict_t& ent)
{
    // Unset for everything but view models, which are placed relative to the player's eyes and not
    // in the world.
    const prvm_entity_t viewer = ent[prog->field.viewmodelforclient];
    if (!viewer)
        return std::nullopt;
    const sv_edict_t player = SV_Edict(viewer);
    return Matrix4x4_CreateFromOriginAnglesScale(player.origin() + vec3_t{0, 0, player.eyeoffset().z},
                                                 player.lookangles(),
                                                 VM_EntityScale(*player) * cl_viewmodel_scale.value);
}

struct fixed_fields_t {
// Each entry of the list becomes a member that holds its word, which makes the offsets constants
// that the table below can use.
#define X(type, name, word) prvm_field_t<type> name{word};
    SV_FIXED_FIELDS(X)
#undef X
};
constexpr fixed_fields_t FIXED;

// For what takes a handle to an entity that it only reads.
sv_edict_t Handle(const prvm_edict_t& ent)
{
    // The entity comes in as const, so the handle is made from its number.
    return prog->edicts[ent.number];
}

// The entries of .field go by position and must keep the order of the struct. The functions read
// sv when called, so a change of map needs no new table.
constexpr game_world_t sv_game_world{
    .prefix = "SV",
    .field = {FIXED.modelindex, FIXED.solid, FIXED.entityflags, FIXED.origin, FIXED.velocity, FIXED.angles,
              FIXED.avelocity, FIXED.mins, FIXED.maxs, FIXED.boxsize, FIXED.enemy, FIXED.owner},
    .grid = &sv.world,
    .world_model = []() -> const model_t* { return sv.worldmodel; },
    .model_by_index = [](int index) -> const model_t* { return SV_GetModelByIndex(index); },
    .blend_frames = [](const framegroupblends_t& groups,
                       const model_t* model) { return VM_FrameBlendFromFrameGroupBlend(groups, model, sv.time); },
    .pitch_sign = [](const prvm_edict_t& ent) { return SV_ModelPitchSign(Handle(ent)); },
    .view_matrix = ViewMatrix,
    .link = [](prvm_edict_t& ent) { SV_LinkEdict(ent); },
    .touch_triggers = [](prvm_edict_t& ent) { SV_TouchTriggersInBox(ent); },
    .point_contents = SV_ContentsAtPoint,
    .trace = SV_Trace,
    .reported_trace =
        [](const trace_request_t& request) {
            const trace_t trace = SV_Trace(request);
            VM_SetTraceGlobals(trace);
            return trace;
        },
    .keeps_looped_chain = true,
};

} // namespace

// The machines after the first start out as null.
const game_world_t* vm_game_worlds[PRVM_NUM_MACHINES] = {&sv_game_world};

float SV_ModelPitchSign(sv_edict_t ent)
{
    // A model settles the matter by its type. The light flags count only for entities without one.
    if (const model_t* model = SV_GetModelFromEdict(ent))
        return model->type == MODEL_MESH ? -1 : 1;
    const bool is_light = (SaturateToInt(ent.pflags()) & PFLAGS_FULLDYNAMIC) ||
                          (gamemode == GAME_OSSIVANE && (SaturateToInt(ent.effectbits()) & OSSIVANE_LIGHT_EFFECTS));
    return is_light ? -1 : 1;
}

trace_t SV_Trace(const trace_request_t& request)
{
    sweep_t sweep(request, sv.worldmodel);
    if (request.type != MOVE_WORLDONLY)
        sweep.clip_to_entities(sv.world, sweep_t::mesh_pitch_t::flipped);
    return sweep.result();
}

int SV_ContentsAtPoint(vec3_t point)
{
    const int contents = ContentsOfModel(sv.worldmodel, point);
    // The setting decides whether water made of brush entities counts as water.
    return sv_gameplayfix_swiminbmodels ? contents | ContentsOfBrushEntities(point) : contents;
}

int SV_ContentsAtPoints(std::span<const vec3_t> points)
{
    const model_t* world = sv.worldmodel;
    int contents = 0;
    // Asks the model about all points in one call where it can. The result is the union for all of
    // them, not one value for each point.
    if (world && world->ops.points_supercontents)
        contents = world->ops.points_supercontents(*world, points);
    else
        for (const vec3_t& point : points)
            contents |= ContentsOfModel(world, point);
    if (!sv_gameplayfix_swiminbmodels || points.empty())
        return contents;

    // A point that is not a number would stretch the box of all of them in no knowable way.
    if (!std::all_of(points.begin(), points.end(), [](const vec3_t& point) { return point == point; })) {
        // NaN is unequal to itself, which is how the test above finds it.
        for (const vec3_t& point : points)
            contents |= ContentsOfBrushEntities(point);
        return contents;
    }
    // One list for all the points: each entity is asked about the points that its linked box holds, which are the
    // points whose own lists would have held it.
    box_t around = box_t::inverted();
    for (const vec3_t& point : points)
        around.add(point);
    for (const sv_edict_t ent : entity_list_t(sv.world, around)) {
        if (ent.solid() != SOLID_BSP)
            continue;
        const box_t linked = World_EntityBox(sv.world, ent.number());
        // An entity may lie in the common box and hold no point: with points at x = 0 and x = 100,
        // one linked from 40 to 60 is listed but not asked.
        for (const vec3_t& point : points)
            if (linked.contains(point))
                contents |= ContentsOfBrushEntity(ent, point);
    }
    return contents;
}

void SV_LinkEdict(sv_edict_t ent)
{
    if (ent.is_world() || ent.is_free())
        return;
    const box_t box = BoxAboutOrigin(ent).translated(ent.origin());
    // A box from -16 to 16 at x = 100 is linked from 83 to 117, and that of an item from 69 to
    // 131.
    const vec3_t margin = ent.has_flag(FL_ITEM) ? ITEM_LINK_MARGIN : LINK_MARGIN;
    ent.absolutemins() = box.mins - margin;
    ent.absolutemaxs() = box.maxs + margin;
    World_LinkEdict(sv.world, ent.number(), ent.absolute_box());
}

void SV_TouchTriggersInBox(sv_edict_t ent)
{
    if (ent.is_world() || ent.is_free() || ent.solid() == SOLID_NOT)
        return;

    // Searches the box as last linked, not the present origin, which is why SV_LinkAndTouch links
    // first.
    for (const sv_edict_t trigger : entity_list_t(sv.world, World_EntityBox(sv.world, ent.number()))) {
        if (trigger == ent || trigger.solid() != SOLID_TRIGGER || !trigger.touch())
            continue;
        // No trace led here, so a contact is made up: at the trigger's origin, with a plane that
        // faces up.
        trace_t contact;
        contact.inopen = true;
        contact.endpos = trigger.origin();
        contact.plane.normal = {0, 0, 1};
        contact.ent = ent.number();
        RunTouch(trigger, ent, contact);
        // The touch may have removed the entity, and the remaining triggers must not be given a
        // freed one.
        if (ent.is_free())
            return;
    }
}

void SV_LinkAndTouch(sv_edict_t ent)
{
    SV_LinkEdict(ent);
    SV_TouchTriggersInBox(ent);
}

void SV_TouchEachOther(sv_edict_t ent, const trace_t& trace)
{
    const sv_edict_t other = SV_Edict(trace.ent);
    // A function and not a value, because the first touch can remove either entity before the
    // second is due.
    const auto both_exist = [&] { return !ent.is_free() && !other.is_free(); };
    if (both_exist() && FeelsTouch(ent))
        RunTouch(ent, other, trace);
    if (!both_exist() || !FeelsTouch(other))
        return;

    trace_t contact = trace;
    contact.endpos = other.origin();
    // The same plane from its other side: normal (0, 0, 1) at 64 becomes (0, 0, -1) at -64.
    // Subtracting from zero keeps the zeros from turning into -0.
    contact.plane = {vec3_t{} - trace.plane.normal, -trace.plane.dist};
    contact.ent = ent.number();
    // These described the surface that ent ran into, which is no news to its owner.
    contact.startcontents = contact.hitcontents = contact.hitz3surfaceflags = 0;
    contact.hittexture = nullptr;
    RunTouch(other, ent, contact);
}
