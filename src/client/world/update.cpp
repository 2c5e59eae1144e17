/*
 * Brings the client's entities and view to the current moment once a frame and hands the result to
 * the renderer. CL_UpdateWorld drives it: it clears the scene, settles the clock, interpolates the
 * view, places the movers, predicts the player, works out the view, then places the other entities
 * and fills the scene. CL_UpdateNetworkEntity does the placing: it rebuilds an entity's render
 * record from its networked state, after first bringing up to date the entity it is tagged to. A
 * pass counter shared by these calls keeps that recursion from repeating work. The order matters,
 * because later stages read the clock, matrices and lists that earlier ones have set.
 */
#include "client/world/update.h"

#include "client/client.h"
#include "client/cvars.h"
#include "client/movement/prediction.h"
#include "client/parse/client_data.h"
#include "client/world/scene.h"
#include "core/game_mode.h"
#include "core/math/angles.h"
#include "core/numeric.h"
#include "fs/images/palette.h"
#include "models/animation/frame_blend.h"
#include "models/animation/tags.h"
#include "models/model.h"
#include "presentation/particles/effects.h"
#include "presentation/view/view.h"
#include "render/cvars/debug.h"
#include "render/cvars/scene.h"
#include "render/cvars/shading.h"
#include "render/refresh.h"
#include "render/surfaces/decal_queue.h"

#include <algorithm>
#include <cmath>

namespace {

cvar_t cl_lerpanim_maxdelta_server{0, "cl_lerpanim_maxdelta_server", "0.1",
                                   "maximum frame delta for smoothing between server-controlled animation frames "
                                   "(when 0, one network frame)"};
cvar_t cl_lerpanim_maxdelta_framegroups{0, "cl_lerpanim_maxdelta_framegroups", "0.1",
                                        "maximum frame delta for smoothing between framegroups (when 0, one network "
                                        "frame)"};
cvar_t cl_itembobspeed{0, "cl_itembobspeed", "0.5", "how frequently items bob up and down"};
cvar_t cl_itembobheight{0, "cl_itembobheight", "0", "how much items bob up and down (try 8)"};
cvar_t cl_deathnoviewmodel{0, "cl_deathnoviewmodel", "1", "hides gun model when dead"};

// The longest chain of attachments that one update follows. Beyond it a parent is not refreshed,
// and its last matrix is used as it stands.
constexpr int ATTACHMENT_DEPTH = 32;
constexpr uint32_t IT_INVISIBILITY_BIT = 0x80000;
constexpr float SPIN_DEGREES_PER_SECOND = 100;

// A pass over the entities brings each up to date once, also one that others are attached to: in a chain of thousands
// each entity was otherwise brought up to date once for each follower within the depth, 32 times over. 0 is no pass,
// for a call of its own.
uint64_t current_pass = 0, last_pass = 0;

// Opens a pass for the length of a scope. Each pass takes a fresh number from last_pass, so marks
// left on entities by earlier passes do not match it, and the destructor brings back the outer
// pass, or 0 if there was none.
class [[nodiscard]] update_pass_t {
public:
    update_pass_t() : previous(std::exchange(current_pass, ++last_pass)) {}
    ~update_pass_t() { current_pass = previous; }
    update_pass_t(const update_pass_t&) = delete;
    update_pass_t& operator=(const update_pass_t&) = delete;

private:
    uint64_t previous;
};

// What CL_PublishToRenderer lends the renderer; they keep their room from frame to frame.
std::vector<render_entity_t*> brush_entity_pointers;
std::vector<zstring_t> zw_skin_names;

render_scene_t& Scene()
{
    return R_GetScene(RST_CLIENT);
}

vec3_t Color(const rgb_t& color)
{
    return vec3_t{float(color.r), float(color.g), float(color.b)} / 255.0f;
}

// Each component the short way round.
vec3_t LerpAngles(const vec3_t& from, const vec3_t& to, float f)
{
    vec3_t result;
    for (int i = 0; i < 3; i++) {
        float d = to[i] - from[i];
        // One correction by 360 is enough for angles less than 540 apart. From 350 to 10 the
        // difference of -340 becomes 20, so halfway is 360; the result is not folded back into a
        // range.
        d = d > 180 ? d - 360 : d < -180 ? d + 360 : d;
        result[i] = from[i] + f * d;
    }
    return result;
}

void CL_InterpolateView(float f)
{
    // Index 0 holds the newest received value and index 1 the one before, so a fraction of 1 shows
    // the newest.
    cl.viewzoom = Lerp(cl.received_viewzoom[1], cl.received_viewzoom[0], f);
    cl.velocity = Lerp(cl.received_velocity[1], cl.received_velocity[0], f);
    cl.punchangle = Lerp(cl.received_punchangle[1], cl.received_punchangle[0], f);
    cl.punchvector = Lerp(cl.received_punchvector[1], cl.received_punchvector[0], f);
    // In live play the view angles are left alone unless the server has set them, so that
    // interpolation does not overwrite the player's own turning.
    if (cl_static.demo_playing || cl.fixangle[0])
        cl.viewangles = LerpAngles(cl.received_viewangles[1], cl.received_viewangles[0], f);
}

// Under bound mode 1 the clock never leaves the stretch between the last two messages.
void BoundClockToMessages()
{
    if (cl_nettimesyncboundmode.integer == 1)
        cl.time = CL_BoundToMessageTimes(cl.time, cl.mtime[1], cl.mtime[0]);
}

// Between the last two messages, for the view.
float ViewLerpFraction()
{
    // Without a stretch of time between the messages there is nothing to divide by, so the clock
    // moves to the newest message and its values are shown in full.
    if (cl.mtime[1] >= cl.mtime[0]) {
        cl.time = cl.mtime[0];
        return 1;
    }
    // A server time that was no number gives none: the newest values stand, or view angles that the server set would
    // keep no number after the turn.
    const double fraction = (cl.time - cl.mtime[1]) / (cl.mtime[0] - cl.mtime[1]);
    return std::isnan(fraction) ? 1 : static_cast<float>(std::clamp(fraction, 0.0, 1.0));
}

void ResetScene()
{
    render_scene_t& scene = Scene();
    scene.extra_update = r_speeds.integer == 0;
    scene.clear_lists();
    r_refresh.view.matrix = identity_matrix;
    r_refresh.view.quality = 1;
    // UpdateCollisionEntities fills this list again later in the frame. Without the clearing it
    // would grow by the same movers every frame, and outside a game the old ones would still be
    // published.
    cl.brushmodel_entities.clear();
}

void CopyColors(render_entity_t& render, uint8_t colormap)
{
    // With this flag the byte holds the colours themselves: 0x4D means pants 13 and shirt 4.
    // Without it the byte is the number of a player, whose scoreboard entry supplies the colours;
    // a number with no entry clears them.
    if (render.flags & RENDER_COLORMAPPED) {
        render.pants_color = Color(palette_rgb_pants[colormap & 15]);
        render.shirt_color = Color(palette_rgb_shirt[colormap >> 4]);
        return;
    }
    const scoreboard_t* score = colormap <= cl.maxclients ? cl.score_of_entity(colormap) : nullptr;
    CL_SetEntityColormapColors(render, score ? score->colors : -1);
}

vec3_t Fraction(const std::array<uint8_t, 3>& value, float unit)
{
    return vec3_t{float(value[0]), float(value[1]), float(value[2])} / unit;
}

// Overwrites what the last update added to the record, such as flags taken from a parent, effect
// bits of the model and doubled tints. Those are put on with "or" and multiplication, so they
// would pile up from frame to frame if this did not start afresh.
void CopyState(client_entity_t& e)
{
    const entity_state_t& state = e.current_state;
    render_entity_t& render = e.render;
    render.alpha = state.alpha / 255.0f;
    render.effects = state.effects;
    render.internal_effects = state.internal_effects;
    render.flags = state.flags;
    render.scale = CL_ScaleFromWire(state.scale);
    // For the tints 32 is the neutral value: 32 gives 1, and 64 doubles the channel.
    render.colormod = Fraction(state.colormod, 32);
    render.glowmod = Fraction(state.glowmod, 32);
    render.entity_number = e.number;
    render.skin_number = state.skin;
    // AttachmentMatrix sets this again when the entity is tagged to another.
    render.tag_parent = nullptr;
    CopyColors(render, state.colormap);
}

// An entity attached to one that is not there waits for it: it keeps what it showed last, the whole of its render
// record, and not only its place.
bool ParentIsMissing(const entity_state_t& state)
{
    return state.tagentity != 0 && (state.tagentity >= cl.num_entities || !cl.entities[state.tagentity].active());
}

// The parent's matrix, with its tag. The parent is there.
matrix4x4_t AttachmentMatrix(client_entity_t& e, int limit, bool interpolate)
{
    const entity_state_t& state = e.current_state;
    render_entity_t& render = e.render;
    if (state.tagentity == 0) {
        // An untagged entity is placed in world space, unless it belongs to the view. Then its
        // origin and angles are relative to the view, through the matrix with weapon bob or the
        // one without.
        if (!(render.flags & RENDER_VIEWMODEL))
            return identity_matrix;
        return render.effects & EF_NOGUNBOB ? r_refresh.view.matrix : viewmodel_matrix;
    }
    client_entity_t& parent = cl.entities[state.tagentity];
    // The parent is brought up to date first, whatever its number, so the child does not trail a
    // frame behind it. Within a pass a parent that is already done returns at once.
    CL_UpdateNetworkEntity(parent, limit - 1, interpolate);
    // Whatever hangs on the view model or on the viewer's own body has to be treated like it, so
    // these two flags pass down the chain.
    render.flags |= parent.render.flags & (RENDER_VIEWMODEL | RENDER_EXTERIORMODEL);
    render.tag_parent = &parent.render;
    matrix4x4_t matrix = parent.render.matrix;
    // Tag indices count from 1 and 0 means the parent's origin. If the model has no such tag, the
    // plain matrix of the parent is used too.
    if (state.tagindex && parent.render.model) {
        if (auto tag = Mod_Alias_GetTagMatrix(*parent.render.model, parent.render, state.tagindex - 1))
            matrix = matrix * *tag;
    }
    return matrix;
}

bool Interpolates(bool wanted)
{
    return wanted && !cl_nolerp && !cl_static.timedemo;
}

// Angles from the blend of two sets of forward and up vectors, so that 350 to 10 passes through 0.
vec3_t BlendAngles(const vec3_t& from, const vec3_t& to, float f)
{
    const axes_t a = Math_AngleVectors(from), b = Math_AngleVectors(to);
    return Math_AnglesFromVectors(a.forward * (1 - f) + b.forward * f, a.up * (1 - f) + b.up * f, false);
}

std::pair<vec3_t, vec3_t> InterpolatedOriginAndAngles(const client_entity_t& e, bool interpolate)
{
    if (Interpolates(interpolate) && e.lerp_interval > 0) {
        // With a start at 5.0, an interval of 0.1 and the clock at 5.04 the fraction is 0.4. A
        // clock before the start holds the old place, and from 1 on the new place is returned
        // exactly, without going past it.
        const float frac = std::max(0.0f, static_cast<float>((cl.time - e.lerp_start_time) / e.lerp_interval));
        if (frac < 1)
            return {Lerp(e.oldorigin, e.new_origin, frac), BlendAngles(e.old_angles, e.new_angles, frac)};
    }
    return {e.new_origin, e.new_angles};
}

// The predicted player, and the mover he rides, are drawn where the prediction has them. The mover is only drawn
// there: the update that places the movers for the prediction's own traces (without interpolation) leaves it where the
// messages put it.
std::pair<vec3_t, vec3_t> OriginAndAngles(const client_entity_t& e, bool interpolate)
{
    const bool own = &e == cl.entities.find(cl.player_entity) && cl.prediction_active;
    // The predicted body takes only the yaw of the view, so it does not tilt when the player looks
    // up or down. When both fixangle entries are set, the server's place and angles are used
    // instead.
    if (own && !(cl.fixangle[0] && cl.fixangle[1]))
        return {cl.predicted_origin, {0, cl.viewangles[YAW], 0}};
    auto placed = InterpolatedOriginAndAngles(e, interpolate);
    if (interpolate && cl.prediction_active && cl.ridden_mover != 0 && &e == cl.entities.find(cl.ridden_mover))
        placed.first = cl.ridden_mover_origin;
    return placed;
}

void ApplyModel(client_entity_t& e, vec3_t& angles)
{
    render_entity_t& render = e.render;
    render.model = CL_GetModelByIndex(e.current_state.modelindex);
    const model_t* model = render.model;
    if (!model) {
        // A light without a model still uses the matrix, and its pitch is turned the same way as a
        // mesh model's below.
        if (e.current_state.lightpflags & PFLAGS_FULLDYNAMIC)
            angles[PITCH] = -angles[PITCH];
        return;
    }
    // A skin that the model does not have falls back to the first one.
    if (render.skin_number >= model->skin_count)
        render.skin_number = 0;
    // The model keeps its flags where the effect bits have them.
    if (!(render.effects & EF_MODELFLAGS_MASK))
        render.effects |= static_cast<uint32_t>(model->model_flags);
    if (model->type == MODEL_MESH)
        angles[PITCH] = -angles[PITCH];
    // Doubling the tints highlights the entity under the cursor.
    if ((render.effects & EF_SELECTABLE) && render.entity_number == cl.current_move.cursor_entitynumber) {
        render.colormod *= 2.0f;
        render.glowmod *= 2.0f;
    }
}

void SpinAndBob(const render_entity_t& render, vec3_t& origin, vec3_t& angles)
{
    if (!(render.effects & EF_ROTATE) || (render.flags & RENDER_VIEWMODEL))
        return;
    // The spin replaces the entity's own yaw and comes from the clock alone, so all such items
    // turn together: at 4.5 seconds, 450 degrees folds to 90. Folding while still in double
    // precision keeps the motion smooth when the clock is large.
    angles[YAW] = static_cast<float>(std::fmod(cl.time * SPIN_DEGREES_PER_SECOND, 360.0));
    if (cl_itembobheight.value != 0)
        origin.z +=
            static_cast<float>((std::cos(cl_itembobspeed.value * cl.time * 2 * PI) + 1) * 0.5 * cl_itembobheight.value);
}

bool HasLongFrameGroup(const model_t* model, int frame)
{
    return model && IsValidIndex(frame, model->frame_groups) && model->frame_groups[frame].frame_count > 1;
}

// Keeps the current frame in terms[0] and the one before in terms[1], each with the time it began,
// and sets their weights. It must follow ApplyModel, because the frame is checked against the
// model; one out of range becomes frame 0.
void BlendFrames(render_entity_t& render, int frame)
{
    const model_t* model = render.model;
    if (model && (frame < 0 || frame >= model->frame_count))
        frame = 0;
    framegroupblend_t* terms = render.framegroupblend.data();
    if (frame != terms[0].frame) {
        // On a change the old frame keeps its start time, because the distance between the two
        // starts later tells how long to blend. For this update the old frame still shows in full.
        terms[1] = {terms[0].frame, 1, terms[0].start};
        terms[0] = {frame, 0, cl.time};
        return;
    }
    terms[0].lerp = 1;
    terms[1].lerp = 0;
    // Without an earlier start for the old frame there is no length to blend over, so the current
    // frame stands alone. CL_UpdateViewModel brings this about on purpose by giving both the same
    // start.
    if (terms[1].start >= terms[0].start)
        return;
    const bool groups = HasLongFrameGroup(model, terms[0].frame) || HasLongFrameGroup(model, terms[1].frame);
    double max_delta = groups ? cl_lerpanim_maxdelta_framegroups.value : cl_lerpanim_maxdelta_server.value;
    // The limit is never shorter than the gap between the last two messages, which is also how a
    // cvar of 0 comes to mean one network frame.
    if (max_delta <= cl.mtime[0] - cl.mtime[1])
        max_delta = cl.mtime[0] - cl.mtime[1];
    // If frame 3 began at 10.0 and frame 4 at 10.1, the blend takes 0.1 seconds and is half done
    // at 10.15. Had frame 3 stood since 9.0, the limit would cut the second down, so a long-held
    // pose does not melt slowly into the next.
    const double delta = std::min(terms[0].start - terms[1].start, max_delta);
    // With no time to blend over, the new frame shows at once.
    terms[0].lerp = delta > 0 ? static_cast<float>(std::clamp((cl.time - terms[0].start) / delta, 0.0, 1.0)) : 1;
    terms[1].lerp = 1 - terms[0].lerp;
}

bool CastsShadow(const render_entity_t& render)
{
    if (render.effects & (EF_ADDITIVE | EF_NOSHADOW | EF_NODEPTHTEST) || render.alpha < 1)
        return false;
    // The viewer's own body is the exterior model. Its shadow is dropped where it would be out of
    // place or unwanted, while other entities keep theirs.
    const bool exterior = render.flags & RENDER_EXTERIORMODEL;
    return !(exterior && (cl.intermission || cl_static.protocol == PROTOCOL_MORVENAMOVIE || cl_noplayershadow));
}

void AddRenderFlags(render_entity_t& render)
{
    uint32_t& flags = render.flags;
    if (gamemode == GAME_OSSIVANE && render.model && render.model->type == MODEL_SPRITE)
        flags |= RENDER_ADDITIVE;
    // The number is tested for zero first, or an entity without a number would count as the viewer
    // while view_entity is 0. This has to come before CastsShadow, which reads the flag.
    if (render.entity_number && render.entity_number == cl.view_entity)
        flags |= RENDER_EXTERIORMODEL;
    if (!r_fullbright) {
        if (!(render.effects & EF_FULLBRIGHT))
            flags |= RENDER_LIGHT;
        else if (r_equalize_entities_fullbright)
            flags |= RENDER_LIGHT | RENDER_DYNAMICMODELLIGHT;
    }
    // The view model takes no shadow from itself and casts none.
    if (flags & RENDER_VIEWMODEL)
        flags |= RENDER_NOSELFSHADOW;
    else if (CastsShadow(render))
        flags |= RENDER_SHADOW;
    constexpr std::pair<uint32_t, uint32_t> effect_flags[] = {{EF_NOSELFSHADOW, RENDER_NOSELFSHADOW},
                                                              {EF_NODEPTHTEST, RENDER_NODEPTHTEST},
                                                              {EF_ADDITIVE, RENDER_ADDITIVE},
                                                              {EF_DOUBLESIDED, RENDER_DOUBLESIDED}};
    for (const auto& [effect, flag] : effect_flags)
        flags |= render.effects & effect ? flag : 0;
}

// Places the movers where the latest message has them, without interpolation, for the prediction
// to trace against. It also gathers their numbers for the renderer. UpdateNetworkEntities later
// places the same entities again, in a pass of its own, this time for drawing.
void UpdateCollisionEntities()
{
    const update_pass_t pass;
    // Entities up to maxclients are the players, which are not movers.
    for (int number = cl.maxclients + 1; number < cl.num_entities; number++) {
        client_entity_t& e = cl.entities[number];
        if (!cl.entities_in_use[number] || !e.active())
            continue;
        const model_t* model = CL_GetModelByIndex(e.current_state.modelindex);
        if (model && model->name.view().starts_with("*") && model->ops.trace_box) {
            CL_UpdateNetworkEntity(e, ATTACHMENT_DEPTH, false);
            cl.brushmodel_entities.push_back(number);
        }
    }
}

void UpdateNetworkEntities()
{
    const update_pass_t pass;
    for (int number = 1; number < cl.num_entities; number++) {
        if (!cl.entities_in_use[number])
            continue;
        client_entity_t& e = cl.entities[number];
        if (!e.active()) {
            // The decals go with the entity, so that a later one in the same slot does not start
            // out wearing them.
            R_DecalSystem_Reset(e.render.decal_system);
            cl.entities_in_use[number] = false;
            continue;
        }
        CL_UpdateNetworkEntity(e, ATTACHMENT_DEPTH, true);
        if (!(e.render.flags & RENDER_VIEWMODEL))
            CL_UpdateNetworkEntityTrail(e);
    }
}

constexpr std::pair<uint32_t, int> model_trails[] = {
    {EF_TRAIL_BLOOD, EFFECT_TR_BLOOD},         {EF_TRAIL_SLIGHTBLOOD, EFFECT_TR_SLIGHTBLOOD},
    {EF_TRAIL_WIZSPIKE, EFFECT_TR_WIZSPIKE},   {EF_TRAIL_KNIGHTSPIKE, EFFECT_TR_KNIGHTSPIKE},
    {EF_TRAIL_ROCKET, EFFECT_TR_ROCKET},       {EF_TRAIL_GRENADE, EFFECT_TR_GRENADE},
    {EF_TRAIL_VORESPIKE, EFFECT_TR_VORESPIKE},
};

// How far behind a ZW player's origin the flag sits, by its animation frame.
float ZWFlagOffset(int frame)
{
    constexpr std::pair<int, float> offsets[] = {{29, -16}, {30, -22}, {31, -26}, {32, -25}, {33, -24}, {34, -18},
                                                 {35, -16}, {36, -24}, {37, -24}, {38, -22}, {39, -18}, {40, -16}};
    for (const auto& [f, offset] : offsets) {
        if (f == frame)
            return offset;
    }
    // Frames outside the table fall into two running ranges, 103 to 106 and 107 to 118, or else
    // take the resting offset of -14.
    return frame >= 103 && frame <= 106 ? -20 : frame >= 107 && frame <= 118 ? -21 : -14;
}

void CL_AddZWFlagModel(const client_entity_t& e, int skin)
{
    render_entity_t* flag = CL_NewTempEntity(e.render.shader_time);
    if (!flag)
        return;
    // The flag is placed relative to the player's finished matrix, so it has to be added after the
    // player's own update.
    flag->model = CL_GetModelByIndex(cl.zw_model_flag);
    flag->skin_number = skin;
    const vec3_t offset{ZWFlagOffset(e.render.framegroupblend[0].frame), -22, 0};
    flag->matrix = e.render.matrix * Matrix4x4_CreateFromOriginAnglesScale(offset, {0, 0, -45});
    CL_UpdateRenderEntity(*flag);
}

float FrameTime()
{
    // A clock set back counts as no time, and a long stall as a tenth of a second, so that effects
    // do not burst after a hitch.
    return static_cast<float>(std::clamp(cl.time - cl.oldtime, 0.0, 0.1));
}

// Particles of the entity's own effects; returns the trail that they choose.
int SpawnEffectParticles(client_entity_t& e, const vec3_t& origin)
{
    int trail = EFFECT_NONE;
    if (e.render.effects & EF_BRIGHTFIELD) {
        if (gamemode == GAME_VAELIX)
            trail = EFFECT_TR_VAELIXPLASMA;
        else
            CL_EntityParticles(e);
    }
    for (const auto& [bit, effect] : {std::pair{EF_FLAME, EFFECT_EF_FLAME}, {EF_STARDUST, EFFECT_EF_STARDUST}}) {
        if (e.render.effects & bit)
            CL_ParticleTrail(effect, FrameTime(), origin, origin, {}, nullptr, 0, effect_half_t::particles);
    }
    return trail;
}

vec3_t TrailVelocity(const client_entity_t& e)
{
    const double dt = e.current_state.time - e.previous_state.time;
    const float m = static_cast<float>(dt > 0 ? 1 / dt : dt);
    return (e.current_state.origin - e.previous_state.origin) * m;
}

} // namespace

void CL_Update_Init()
{
    Cvar_RegisterVariables({&cl_lerpanim_maxdelta_server, &cl_lerpanim_maxdelta_framegroups, &cl_itembobspeed,
                            &cl_itembobheight, &cl_deathnoviewmodel});
    // Allocates only while the scene has no slots, so calling this again keeps the existing
    // storage.
    if (Scene().entity_slots.empty())
        Scene().allocate(Mem_AllocPool("client scene"), CL_SCENE_ENTITY_SLOTS, CL_SCENE_TEMP_ENTITIES);
}

// Rebuilds the render record in a fixed order. CopyState comes first because later steps add to
// its fields. ApplyModel precedes SpinAndBob, as the rotation bit may come from the model, and
// BlendFrames, which needs the frame count. CL_UpdateRenderEntity is last, since it derives
// bounds, inverse and final scale from the finished matrix.
void CL_UpdateNetworkEntity(client_entity_t& e, int limit, bool interpolate)
{
    if (!e.active() || &e == cl.entities.find(0) || limit < 1 || ParentIsMissing(e.current_state))
        return;
    // The mark is set before the parent is visited, so within a pass two entities tagged to each
    // other do not recurse again: the second finds the first marked and uses its matrix as it is.
    // Outside a pass nothing is marked and the limit alone ends such a loop.
    if (current_pass != 0 && std::exchange(e.updated_in_pass, current_pass) == current_pass)
        return;
    CopyState(e);
    const matrix4x4_t parent = AttachmentMatrix(e, limit, interpolate);
    auto [origin, angles] = OriginAndAngles(e, interpolate);
    ApplyModel(e, angles);
    SpinAndBob(e.render, origin, angles);
    BlendFrames(e.render, e.current_state.frame);
    e.render.matrix = parent * Matrix4x4_CreateFromOriginAnglesScale(origin, angles, e.render.scale);
    AddRenderFlags(e.render);
    e.render.allow_decals = true;
    CL_UpdateRenderEntity(e.render);
}

float CL_ScaleFromWire(uint8_t sixteenths)
{
    constexpr float SMALLEST = 0.5f;
    // 16 on the wire is normal size, 8 is half. Zero counts as half a sixteenth, giving 1/32, so
    // the scale does not become zero and the matrix can still be inverted.
    return std::max<float>(sixteenths, SMALLEST) / 16.0f;
}

frameblends_t CL_FrameBlend(const framegroupblends_t& groups, const model_t* model)
{
    return VM_FrameBlendFromFrameGroupBlend(
        groups, model, cl.time, {.models = r_lerpmodels.integer != 0, .sprites = r_lerpsprites.integer != 0});
}

void CL_UpdateRenderEntity(render_entity_t& render)
{
    render.inverse_matrix = Matrix4x4_Invert_Simple(render.matrix);
    render.frameblend = CL_FrameBlend(render.framegroupblend, render.model);
    // The scale is read back from the matrix, so for an attached entity it includes the parent's
    // and may differ from the one CopyState set.
    render.scale = Matrix4x4_ScaleFromMatrix(render.matrix);
    const vec3_t o = Matrix4x4_OriginFromMatrix(render.matrix);
    const model_t* model = render.model;
    if (!model) {
        // Without a model the entity still gets a box, 32 units on a side around its origin.
        render.mins = o - vec3_t::all(16);
        render.maxs = o + vec3_t::all(16);
        return;
    }
    const matrix4x4_t& m = render.matrix;
    // A nonzero x or y term in the bottom row means pitch or roll, which needs the box for any
    // rotation. Failing that, terms off the diagonal in the upper rows mean yaw alone, and with
    // none of these the tighter unrotated box fits.
    const box_t bounds = m.m[2][0] != 0 || m.m[2][1] != 0   ? model->rotated_bounds()
                         : m.m[0][1] != 0 || m.m[1][0] != 0 ? model->yaw_bounds()
                                                            : model->normal_bounds();
    render.mins = o + bounds.mins * render.scale;
    render.maxs = o + bounds.maxs * render.scale;
}

vec3_t CL_EntityCenter(const render_entity_t& render)
{
    // The geometry of a brush model may lie far from its origin, so the middle of its bounds is
    // carried through the matrix. Using the origin would put its lights and trails in the wrong
    // place.
    if (render.model && render.model->is_brush_model)
        return Matrix4x4_Transform(render.matrix, render.model->normal_bounds().center());
    return Matrix4x4_OriginFromMatrix(render.matrix);
}

int CL_ModelTrailEffect(const render_entity_t& render, int otherwise)
{
    // The first matching bit in the table's order wins, so an entity with several trail bits gets
    // one trail.
    for (const auto& [bit, effect] : model_trails) {
        if (render.effects & bit)
            return bit == EF_TRAIL_GRENADE && render.alpha == -1 ? EFFECT_TR_MORVENASMOKE : effect;
    }
    return otherwise;
}

void CL_UpdateNetworkEntityTrail(client_entity_t& e)
{
    const vec3_t origin = CL_EntityCenter(e.render);
    int trail = SpawnEffectParticles(e, origin);
    if (e.render.internal_effects & (INTEF_FLAG1ZW | INTEF_FLAG2ZW))
        CL_AddZWFlagModel(e, e.render.internal_effects & INTEF_FLAG2ZW ? 1 : 0);
    // The flash falls by 20 a second and by at most 2 in one call, so a value of 1 is gone after
    // 0.05 seconds. It may end below zero, which AddMuzzleFlash treats as no flash.
    if (e.muzzle_flash > 0)
        e.muzzle_flash -= std::min(FrameTime() * 20, 2.0f);
    if (e.render.effects && !(e.render.flags & RENDER_VIEWMODEL))
        trail = CL_ModelTrailEffect(e.render, trail);
    if (e.render.flags & RENDER_GLOWTRAIL)
        trail = EFFECT_TR_GLOWTRAIL;
    // The first call only records where the entity is. Drawing at once would stretch a trail from
    // a stale position to the present one.
    if (trail != EFFECT_NONE && e.trail_enabled) {
        const vec3_t velocity = TrailVelocity(e);
        CL_ParticleEffect({trail,
                           1,
                           {e.trail_last_origin, origin},
                           {velocity, velocity},
                           &e,
                           e.current_state.glowcolor,
                           false,
                           true});
    }
    // The position is recorded even when no trail is drawn, so one that begins later starts at the
    // entity's last place.
    e.trail_enabled = true;
    e.trail_last_origin = origin;
}

// The view model is no entity of the server's, so its state is built anew each frame from the
// player's stats and then goes through the same update as any other.
void CL_UpdateViewModel()
{
    client_entity_t& view = cl.view_model_entity;
    view.previous_state = view.current_state;
    entity_state_t& state = view.current_state = entitystate_defaults;
    state.time = cl.time;
    state.number = 65535;
    state.active = ACTIVE_NETWORK;
    state.modelindex = static_cast<uint16_t>(cl.stats[STAT_WEAPON]);
    state.frame = static_cast<uint16_t>(cl.stats[STAT_WEAPONFRAME]);
    state.flags = RENDER_VIEWMODEL;
    const bool invisible = cl.stats[STAT_ITEMS] & IT_INVISIBILITY_BIT;
    // No weapon is shown when the player is dead (if the cvar says so), during an intermission, or
    // while invisible; in GAME_BRACKMIRE an invisible player keeps it at about half opacity
    // instead.
    if ((cl.stats[STAT_HEALTH] <= 0 && cl_deathnoviewmodel) || cl.intermission ||
        (invisible && gamemode != GAME_BRACKMIRE)) {
        state.modelindex = 0;
    } else if (invisible) {
        state.alpha = 128;
    } else if (const client_entity_t* viewer = cl.entities.find(cl.view_entity)) {
        state.alpha = viewer->current_state.alpha;
        // Only the effects that change how the weapon is drawn are taken from the viewer. Light
        // and trail bits are left out, as the viewer's own entity already gives those.
        state.effects = viewer->current_state.effects & (EF_ADDITIVE | EF_NOGUNBOB | EF_FULLBRIGHT | EF_NODEPTHTEST);
        state.effects |= EF_NOSHADOW;
    }
    // Another weapon starts in its present frame at full weight. Otherwise the frame numbers of
    // the old model would be blended into the new one.
    if (view.previous_state.modelindex != state.modelindex) {
        view.render.framegroupblend[0] = {state.frame, 1, cl.time};
        view.render.framegroupblend[1] = {state.frame, 0, cl.time};
    }
    CL_UpdateNetworkEntity(view, ATTACHMENT_DEPTH, true);
}

void CL_UpdateNetworkEntitiesForScene()
{
    {
        const update_pass_t pass;
        for (int number = 1; number < cl.num_entities; number++) {
            client_entity_t& e = cl.entities[number];
            // Only entities that hang on the view or on another entity are placed again; the rest
            // do not depend on the view's matrix.
            if (cl.entities_in_use[number] && e.active() &&
                (e.render.flags & RENDER_VIEWMODEL || e.current_state.tagentity))
                CL_UpdateNetworkEntity(e, ATTACHMENT_DEPTH, true);
        }
    }
    // The pass has ended with the block above, so this update is carried out whether or not the
    // view model was touched before.
    CL_UpdateNetworkEntity(cl.view_model_entity, ATTACHMENT_DEPTH, true);
}

void CL_SetEntityColormapColors(render_entity_t& render, int colormap)
{
    if (colormap < 0) {
        render.pants_color = render.shirt_color = {};
        return;
    }
    render.pants_color = Color(palette_rgb_pants[colormap & 15]);
    // The value is a full int here, so the upper half is masked as well to stay within the sixteen
    // palette entries.
    render.shirt_color = Color(palette_rgb_shirt[(colormap >> 4) & 15]);
}

// Copies the frame's plain values and lends the two lists. The entity pointers lead into
// cl.entities and the lists live in this file's vectors, so what the renderer holds lasts only
// until the next call or until that storage moves.
void CL_PublishToRenderer()
{
    render_client_t& client = r_refresh.client;
    client.world_model = cl.world_model;
    client.level_pool = cl_static.level_pool;
    client.single_player = cl.is_local_game;
    client.draw_world = cl.draw_world;
    client.time = cl.time;
    client.old_time = cl.oldtime;
    client.velocity = cl.movement_velocity;
    client.damage = cl.cshifts[CSHIFT_DAMAGE].percent;
    client.max_players = cl.maxclients;
    zw_skin_names.clear();
    if (cl_static.protocol == PROTOCOL_ZW) {
        for (const scoreboard_t& score : cl.scores)
            zw_skin_names.push_back(score.skin.view());
    }
    client.zw_skins = zw_skin_names;
    brush_entity_pointers.clear();
    for (int number : cl.brushmodel_entities)
        brush_entity_pointers.push_back(&cl.entities[number].render);
    client.brush_entities = brush_entity_pointers;
}

void CL_UpdateWorld()
{
    ResetScene();
    if (CL_InGame()) {
        // The clock has to settle first, since the view fraction and everything placed afterwards
        // read it.
        BoundClockToMessages();
        CL_InterpolateView(ViewLerpFraction());
        // Must precede UpdateNetworkEntities, which already takes temporary entities for flags.
        // Resetting the count after that would let later ones overwrite them.
        Scene().temp_entity_count = 0;
        V_DriftPitch();
        V_FadeColorShifts();
        UpdateCollisionEntities();
        // Prediction traces against the movers, so it follows their placing; the viewer's update
        // below then reads the predicted origin.
        CL_PredictMovement();
        // Done outside any pass, so it leaves no mark and UpdateNetworkEntities brings the viewer
        // up to date again once the view is known.
        if (client_entity_t* viewer = cl.entities.find(cl.view_entity))
            CL_UpdateNetworkEntity(*viewer, ATTACHMENT_DEPTH, true);
        V_CalcRefdef();
        UpdateNetworkEntities();
        CL_UpdateViewModel();
        CL_AddLightsToScene();
        CL_AddEntitiesToScene(SCENE_NETWORK_ENTITIES | SCENE_VIEW_MODEL);
    }
    // Outside a game the scene is still cleared, timed and published, so the renderer does not go
    // on drawing the last game's lists.
    Scene().time = cl.time;
    CL_PublishToRenderer();
}
