/*
 * Turns edicts into the entity states that go on the network and works out the box in which each
 * can be seen. SV_BuildSendEntities walks the edicts and has SV_BuildEntityState fill each one's
 * slot in sv_sendentities, which lives on between ticks so that a slot can reuse its cluster list.
 * Within a build the order matters: light comes before the visibility radius, the radius before
 * the appearance, and all of these before the cull box. SV_EntityCullBox repeats just the steps
 * that shape the box, and leaves the slots and SendFlags alone.
 */
#include "server/send/entity_states.h"

#include "core/game_mode.h"
#include "net/protocol/effects.h"
#include "server/server.h"

#include <algorithm>

send_entities_t sv_sendentities;

namespace {

// The square of 2e9, so a coordinate of an accepted origin still fits in a signed 32-bit integer.
constexpr float MAX_DISTANCE_SQUARED = 4e18f;
constexpr box_t LOW_PRECISION_RANGE = {vec3_t::all(-32768), vec3_t::all(32767)};
constexpr int FIRST_COLORMAPPED_NUMBER = 1024;

// How far each effect shines or shows.
constexpr struct {
    uint32_t effects;
    uint16_t radius;
} effect_radii[] = {
    {EF_BRIGHTFIELD, 80},  {EF_MUZZLEFLASH | EF_STARDUST, 100}, {EF_DIMLIGHT | EF_RED | EF_BLUE, 200}, {EF_FLAME, 250},
    {EF_BRIGHTLIGHT, 400},
};

// A number that names no entity must not wrap round to one that does.
uint16_t ToEntityNumber(prvm_entity_t entity)
{
    return entity.number >= 0 && entity.number < MAX_EDICTS ? entity.number : MAX_EDICTS;
}

void TakeLight(sv_edict_t ent, entity_state_t& state)
{
    for (int i = 0; i < 3; i++)
        state.light[i] = SaturateToInt<uint16_t>(ent.color()[i] * 256);
    state.light[3] = SaturateToInt<uint16_t>(ent.light_lev());
    state.lightstyle = SaturateToInt(ent.style());
    state.lightpflags = SaturateToInt(ent.pflags());
    // Held in quarters to fit a byte: a glow of 200 is stored as 50, and VisibilityRadius
    // multiplies it by 4 again.
    state.glowsize = SaturateToInt<uint8_t>(ent.glow_size() * 0.25f);
    if (ent.glow_color() != 0)
        state.glowcolor = SaturateToInt(ent.glow_color());
    if (ent.glow_trail() != 0)
        state.flags |= RENDER_GLOWTRAIL;

    // This game has its own meanings for two effect bits: a dynamic light, and a green one.
    if (gamemode == GAME_OSSIVANE && state.effects & (EF_NODRAW | EF_ADDITIVE)) {
        state.lightpflags |= PFLAGS_FULLDYNAMIC;
        if (state.effects & EF_ADDITIVE)
            state.light = {51, 256, 51, 200};
        // Cleared so that the bits do not also go out with their usual meanings.
        state.effects &= ~(EF_NODRAW | EF_ADDITIVE);
    }
}

// The largest reach of light, glow, trail and effects, not their sum: a glowsize of 50 gives 200,
// and EF_BRIGHTLIGHT raises that to 400. Zero lets SV_BuildEntityState drop an entity that has no
// model.
uint16_t VisibilityRadius(const entity_state_t& state)
{
    int radius = std::max({state.lightpflags & PFLAGS_FULLDYNAMIC ? state.light[3] : 0, state.glowsize * 4,
                           state.flags & RENDER_GLOWTRAIL ? 100 : 0});
    for (const auto& row : effect_radii) {
        if (state.effects & row.effects)
            radius = std::max<int>(radius, row.radius);
    }
    return radius;
}

// A factor of 1 is stored as 32, so 8 and above end at 255. An all-zero field counts as unset and
// leaves the tint as it was.
void TakeTint(const vec3_t& field, std::array<uint8_t, 3>& tint)
{
    if (!IsZero(field))
        tint = {SaturateToInt<uint8_t>(field.x * 32), SaturateToInt<uint8_t>(field.y * 32),
                SaturateToInt<uint8_t>(field.z * 32)};
}

void TakeAppearance(sv_edict_t ent, entity_state_t& state)
{
    const int colormap = SaturateToInt(ent.colormapnumber());
    state.colormap = colormap;
    state.skin = SaturateToInt(ent.skinnumber());
    state.frame = SaturateToInt(ent.frame());
    TakeTint(ent.colormod(), state.colormod);
    TakeTint(ent.glowmod(), state.glowmod);
    if (ent.alpha() != 0)
        state.alpha = SaturateToInt<uint8_t>(ent.alpha() * 255);
    // Comes after alpha, so it wins when a program sets both.
    if (ent.renderamt() != 0)
        state.alpha = SaturateToInt<uint8_t>(ent.renderamt());
    if (ent.scale() != 0)
        state.scale = SaturateToInt<uint8_t>(ent.scale() * 16);

    if (ent.fullbright() != 0)
        state.effects |= EF_FULLBRIGHT;
    // Added after ShapeOf has measured the radius, so these bits do not widen it.
    state.effects |= static_cast<uint32_t>(SaturateToInt(ent.modelflags())) << EF_MODELFLAGS_SHIFT;

    if (SaturateToInt(ent.movetype()) == MOVETYPE_STEP)
        state.flags |= RENDER_STEP;
    if (state.effects & EF_LOWPRECISION && LOW_PRECISION_RANGE.contains(state.origin))
        state.flags |= RENDER_LOWPRECISION;
    if (colormap >= FIRST_COLORMAPPED_NUMBER)
        state.flags |= RENDER_COLORMAPPED;
}

void TakeRelations(sv_edict_t ent, entity_state_t& state)
{
    state.viewmodelforclient = ToEntityNumber(ent.viewmodelforclient());
    state.exteriormodelforclient = ToEntityNumber(ent.exteriormodeltoclient());
    state.nodrawtoclient = ToEntityNumber(ent.nodrawtoclient());
    state.drawonlytoclient = ToEntityNumber(ent.drawonlytoclient());
    state.tagentity = ToEntityNumber(ent.tag_entity());
    state.tagindex = SaturateToInt(ent.tag_index());
    if (state.viewmodelforclient)
        state.flags |= RENDER_VIEWMODEL;
}

// With a model, its bounds replace the edict's own box: the loosest for pitch or roll, the yaw
// bounds for turning or spinning, else the plain ones. They are then scaled, where 16 stands for
// 1: a state.scale of 24 makes a side at 16 reach 24.
box_t CullBox(sv_edict_t ent, const entity_state_t& state, const model_t* model)
{
    box_t box = ent.box();
    if (model && model->type != MODEL_NULL) {
        if (state.angles[PITCH] != 0 || state.angles[ROLL] != 0)
            box = model->rotated_bounds();
        else if (state.angles[YAW] != 0 || (state.effects | model->model_flags) & EF_ROTATE)
            box = model->yaw_bounds();
        else
            box = model->normal_bounds();
        const float scale = state.scale / 16.0f;
        box = {box.mins * scale, box.maxs * scale};
    }
    // Joined after scaling and before the move to the origin, so the radius is centred on the
    // entity and does not grow with its scale.
    if (state.specialvisibilityradius)
        box.add(box_t::around({}, state.specialvisibilityradius));
    return box.translated(state.origin);
}

const model_t* SentModel(sv_edict_t ent)
{
    const model_t* model = SV_GetModelFromEdict(ent);
    return model && !PRVM_GetString(ent.modelname()).empty() ? model : nullptr;
}

// What decides how far the entity reaches.
entity_state_t ShapeOf(sv_edict_t ent, const model_t* model)
{
    entity_state_t state;
    state.modelindex = model ? SaturateToInt(ent.modelindex()) : 0;
    // Goes through 64 bits to keep the top bit: 2147483648 would saturate to 2147483647 in a
    // signed 32-bit integer and set every other bit instead.
    state.effects = static_cast<uint32_t>(SaturateToInt<int64_t>(ent.effectbits()));
    TakeLight(ent, state);
    state.specialvisibilityradius = VisibilityRadius(state);
    return state;
}

// The origin has to be set first, because TakeAppearance tests it for RENDER_LOWPRECISION.
void TakePlace(sv_edict_t ent, entity_state_t& state)
{
    state.origin = ent.origin();
    state.angles = ent.angles();
    TakeAppearance(ent, state);
}

// An unmoved box keeps the clusters found earlier, which spares the search for entities at rest. A
// box that touches more clusters than the array holds, 17 for instance, gets a count of -1.
void MoveCullBox(cull_box_t& cull, const box_t& box)
{
    if (box == cull.box)
        return;
    cull.box = box;
    const model_t& world = *sv.worldmodel;
    const int count = world.ops.find_box_clusters ? world.ops.find_box_clusters(world, box, cull.clusters) : -1;
    cull.cluster_count = count <= std::ssize(cull.clusters) ? count : -1;
}

void CollectSendFlags(sv_edict_t ent)
{
    // Reading the field also clears it, so a request is passed on once. The mask keeps the number
    // from going negative, as the frame log uses -1 for a removal: 4294967295 becomes 2147483647.
    int flags = static_cast<int>(SaturateToInt<uint32_t>(std::exchange(ent.SendFlags(), 0.0f)) & INT32_MAX);
    // A Version of 0 is not compared. Any other value that differs from the last one seen asks for
    // everything, whatever SendFlags held.
    if (ent.Version() != 0) {
        const uint8_t version = SaturateToInt(ent.Version());
        if (std::exchange(sv.cszcentityversion[ent.number()], version) != version)
            flags = CSZC_SEND_ALL;
    }
    if (flags) {
        for (sv_client_t& client : sv_static.clients)
            client.cszc.add_sendflags(ent.number(), flags);
    }
}

} // namespace

bool SV_BuildEntityState(sv_edict_t ent, send_entity_t& out)
{
    const bool is_player = ent.number() <= sv_static.maxclients;
    // The distance test is negated so that an origin with a NaN in it, for which every comparison
    // is false, is refused too.
    if (ent.is_free() || (sv_onlycszcnetworking && !ent.SendEntity() && !is_player) ||
        !(LengthSquared(ent.origin()) < MAX_DISTANCE_SQUARED))
        return false;

    const model_t* model = SentModel(ent);
    entity_state_t state = ShapeOf(ent, model);
    state.customizeentityforclient = ent.customizeentityforclient().number;
    // The last way out with false. Nothing has been written to `out` or taken from SendFlags up to
    // here.
    if (!is_player && !state.customizeentityforclient && !model && !state.specialvisibilityradius)
        return false;

    state.active = ent.SendEntity() ? ACTIVE_CSZC : ACTIVE_NETWORK;
    state.number = ent.number();
    TakePlace(ent, state);
    TakeRelations(ent, state);
    MoveCullBox(out.cull, CullBox(ent, state, model));
    state.netcenter = out.cull.box.center();
    if (state.active == ACTIVE_CSZC)
        CollectSendFlags(ent);

    out.state = state;
    out.is_submodel = model && model->name[0] == '*';
    return true;
}

box_t SV_EntityCullBox(sv_edict_t ent)
{
    const model_t* model = SentModel(ent);
    entity_state_t state = ShapeOf(ent, model);
    TakePlace(ent, state);
    return CullBox(ent, state, model);
}

// Without this, an entity whose box is the same in the next level would keep its old clusters,
// since MoveCullBox searches only when the box changes.
void SV_ClearSendEntities()
{
    sv_sendentities = {};
}

void SV_BuildSendEntities()
{
    send_entities_t& entities = sv_sendentities;
    entities.by_number.resize(prog->num_edicts);
    entities.numbers.clear();
    for (const sv_edict_t ent : prog->edicts_from(1)) {
        send_entity_t& entity = entities.by_number[ent.number()];
        if (SV_BuildEntityState(ent, entity))
            entities.numbers.push_back(ent.number());
        else
            entity.state.active = ACTIVE_NOT;
    }
}
