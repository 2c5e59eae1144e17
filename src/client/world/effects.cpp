/*
 * Keeps sprite effects, beams and light flashes in three fixed arrays and builds their share of
 * the scene anew at each relinking. CL_Effect, CL_NewBeam and CL_AddLightFlash fill a slot; the
 * CL_Relink functions free the slots whose time is up and hand the others on as temporary
 * entities, polygon beams or lights. Each array has a count that is one past its highest slot in
 * use: adding raises it, relinking lowers it, and free slots may lie below it. Looks are worked
 * out from the stored start and the current client time, so nothing builds up from frame to frame.
 */
#include "client/world/effects.h"

#include "client/client.h"
#include "client/world/scene.h"
#include "client/world/update.h"
#include "core/console.h"
#include "core/host_state.h"
#include "core/math/random.h"
#include "render/cvars/scene.h"
#include "render/cvars/shading.h"
#include "render/effects/explosion.h"
#include "render/effects/lightning.h"
#include "render/refresh.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

namespace {

cvar_t r_draweffects{0, "r_draweffects", "1", "renders temporary sprite effects"};
cvar_t cl_beams_zorvapositionhack{CVAR_SAVE, "cl_beams_zorvapositionhack", "1",
                                  "makes your lightning gun appear to fire from your waist (as in Zorva and "
                                  "ZorvaWorld)"};
cvar_t cl_beams_instantaimhack{CVAR_SAVE, "cl_beams_instantaimhack", "0",
                               "makes your lightning gun aiming update instantly"};
cvar_t cl_beams_lightatend{CVAR_SAVE, "cl_beams_lightatend", "0", "make a light at the end of the beam"};
cvar_t cl_dlights_decayradius{CVAR_SAVE, "cl_dlights_decayradius", "1", "reduces size of light flashes over time"};
cvar_t cl_dlights_decaybrightness{CVAR_SAVE, "cl_dlights_decaybrightness", "1",
                                  "reduces brightness of light flashes over time"};

constexpr int MAX_EFFECTS = 256;
constexpr int MAX_BEAMS = 256;
constexpr int MAX_LIGHT_FLASHES = 256;
constexpr float BEAM_DURATION = 0.2f;
constexpr float BEAM_SEGMENT_LENGTH = 30;
// A full beam list is told of at most once in this many seconds. A server can send thousands of beams a frame, and a
// line for each held the frame and filled the log.
constexpr double BEAM_OVERFLOW_REPORT_INTERVAL = 1;

// A sprite effect; `frame` is the last whole frame shown.
struct client_effect_t {
    bool active = false;
    vec3_t origin{};
    double starttime = 0;
    float framerate = 0;
    int modelindex = 0;
    // `endframe` is one past the last: 4 frames from frame 3 make it 7, and 3 to 6 are shown.
    int startframe = 0, endframe = 0, frame = 0;
    // When the frame before the current one came up, and when the current one did.
    double frame1time = 0, frame2time = 0;
};

// How a flash of light began; its present look is worked out from this.
struct flash_timing_t {
    double start = 0;
    // A radius of 0 marks the slot as free.
    float radius = 0, decay = 0, lifetime = 0;
    vec3_t color{};
    bool shown = false; // in a scene at least once
};

std::array<client_effect_t, MAX_EFFECTS> effects;
int num_effects = 0;
std::array<beam_t, MAX_BEAMS> beams;
int num_beams = 0;
// Starts a whole interval back, so that an overflow at time 0 is already reported.
double beam_overflow_reported = -BEAM_OVERFLOW_REPORT_INTERVAL; // host_realtime of the last report
// The renderer is given a span over this array, so it has to outlive CL_RelinkBeams. A beam adds
// at most one entry, so it cannot overflow.
std::array<render_beam_t, MAX_BEAMS> polygon_beams;
// The same index in `dlights` and `flash_timings` is the same flash: the first holds its look now,
// the second how it began.
std::array<dlight_t, MAX_LIGHT_FLASHES> dlights;
std::array<flash_timing_t, MAX_LIGHT_FLASHES> flash_timings;
int num_dlights = 0;

render_scene_t& Scene()
{
    return R_GetScene(RST_CLIENT);
}

template <typename Slot, typename Used>
int ShrinkPastFreeSlots(std::span<const Slot> slots, int count, Used used)
{
    // Only free slots at the end are dropped: with slots 0 and 2 in use, a count of 5 becomes 3.
    // The count is tested first, so that an empty list is never indexed.
    while (count > 0 && !used(slots[count - 1]))
        count--;
    return count;
}

void ShowEffect(client_effect_t& effect, float f, int n)
{
    // Without an entity the effect is left out of this frame only; it keeps its slot and its time.
    render_entity_t* entity = CL_NewTempEntity(effect.starttime);
    if (!entity)
        return;
    // The part of the way to the next frame: at 4.25, frame 4 has a weight of 0.75 and frame 5 one
    // of 0.25.
    const float blend = f - n;
    entity->framegroupblend[0] = {n, 1 - blend, effect.frame1time};
    // The last frame has no successor to blend with, so the second entry stays empty.
    entity->framegroupblend[1] =
        n + 1 < effect.endframe ? framegroupblend_t{n + 1, blend, effect.frame2time} : framegroupblend_t{};
    entity->model = CL_GetModelByIndex(effect.modelindex);
    entity->matrix = Matrix4x4_CreateTranslate(effect.origin);
    CL_UpdateRenderEntity(*entity);
}

// Where the view's own beam starts and ends, as the cvars would have it.
void AdjustOwnBeam(vec3_t& start, vec3_t& end)
{
    // With the chase camera, or when the entity is not found, the start stays as the server gave
    // it.
    if (cl_beams_zorvapositionhack && !chase_active) {
        if (const client_entity_t* own = cl.entities.find(cl.view_entity))
            start = Matrix4x4_OriginFromMatrix(own->render.matrix);
    }
    // Comes after the start may have moved, as the distance is measured from there. The end is
    // then put that far along the view's forward axis, so it follows the aim without waiting for
    // the server.
    if (cl_beams_instantaimhack) {
        const float distance = Distance(end, start);
        end = Matrix4x4_Transform(r_refresh.view.matrix, {distance, 0, 0});
    }
}

std::pair<vec3_t, vec3_t> CL_Beam_GetEndpoints(const beam_t& beam)
{
    // Works on copies: the beam keeps the ends it was made with, and the cvars can be switched
    // while it lives.
    vec3_t start = beam.start, end = beam.end;
    if (beam.entity == cl.view_entity)
        AdjustOwnBeam(start, end);
    return {start, end};
}

void LightBeamEnd(const vec3_t& end)
{
    // A full scene is checked for before any light is set up.
    if (!cl_beams_lightatend || Scene().light_count >= MAX_SCENE_LIGHTS)
        return;
    light_properties_t properties;
    properties.color = {0.3f, 0.7f, 1};
    properties.corona = 1;
    properties.ambientscale = 1;
    // With only the ambient part left, the light does not depend on how a surface is turned.
    properties.diffusescale = properties.specularscale = 0;
    if (rtlight_t* light = Scene().add_temp_light())
        R_RTLight_Update(*light, false, Matrix4x4_CreateTranslate(end) * Matrix4x4_CreateUniformScale(200), properties);
}

// Pitch and yaw in [0, 360).
std::pair<float, float> PitchAndYaw(const vec3_t& d)
{
    // Straight up or down has no yaw, so it is set to 0. Two equal points also end here, with a
    // pitch of 270.
    if (d.x == 0 && d.y == 0)
        return {d.z > 0 ? 90.0f : 270.0f, 0.0f};
    float yaw = static_cast<float>(std::atan2(d.y, d.x) * RAD_TO_DEG);
    float pitch = static_cast<float>(std::atan2(d.z, std::sqrt(d.x * d.x + d.y * d.y)) * RAD_TO_DEG);
    // The arc tangent gives negative angles for half the directions: a yaw of -90 becomes 270.
    return {pitch < 0 ? pitch + 360 : pitch, yaw < 0 ? yaw + 360 : yaw};
}

// A model every 30 units. False when the scene is full.
bool ChainModels(const beam_t& beam, vec3_t start, const vec3_t& end)
{
    vec3_t direction = end - start;
    const auto [pitch, yaw] = PitchAndYaw(direction);
    // Also makes `direction` a unit vector, which the steps of the loop rely on.
    float length = Math_VectorNormalizeLength(direction);
    // A beam of 70 units gets models at 0, 30 and 60, the last reaching past the end; one of no
    // length gets none.
    for (; length > 0; length -= BEAM_SEGMENT_LENGTH, start += direction * BEAM_SEGMENT_LENGTH) {
        render_entity_t* entity = CL_NewTempEntity(0);
        if (!entity)
            return false;
        // Drawn anew for every segment at each relinking, so a beam's models keep turning about
        // its axis.
        const float roll = static_cast<float>((Random_Int() + 0.5) / 2147483648.0 * 360);
        entity->model = beam.model;
        entity->matrix = Matrix4x4_CreateFromOriginAnglesScale(start, {-pitch, yaw, roll});
        CL_UpdateRenderEntity(*entity);
    }
    return true;
}

// Radius and brightness, as the time since it began has left them; none once it has ended.
std::optional<std::pair<float, float>> FlashNow(const flash_timing_t& flash)
{
    const float age = static_cast<float>(cl.time - flash.start);
    // A lifetime, when given, sets the latest end. With neither lifetime nor decay, the flash ends
    // at the first relinking after it was shown.
    if (flash.lifetime > 0 ? age >= flash.lifetime : flash.decay <= 0 && flash.shown)
        return {};
    // None at its start, where an endless decay times no time would be no number.
    const float lost = age > 0 ? flash.decay * age : 0;
    // Radius 200 with a decay of 400 has lost 100 after a quarter of a second: radius 100,
    // brightness 0.5. Each cvar turns off its own half of this.
    const float radius = cl_dlights_decayradius ? flash.radius - lost : flash.radius;
    // The radius divided by is not 0, as CL_RelinkLightFlashes passes over free slots.
    const float brightness = cl_dlights_decaybrightness ? 1 - lost / flash.radius : 1;
    if (radius <= 0 || brightness <= 0)
        return {};
    return std::pair{radius, brightness};
}

// A free slot, or else the one nearest its end.
int FlashSlot()
{
    // Looks at the whole array, not just the part below `num_dlights`, so a slot beyond it can be
    // taken.
    for (int i = 0; i < MAX_LIGHT_FLASHES; i++) {
        if (!flash_timings[i].radius)
            return i;
    }
    // With no slot free, the flash that began first gives way; of several that began together, the
    // lowest slot.
    int oldest = 0;
    for (int i = 1; i < MAX_LIGHT_FLASHES; i++) {
        if (flash_timings[i].start < flash_timings[oldest].start)
            oldest = i;
    }
    return oldest;
}

void ExpireFlash(int slot)
{
    // Both halves are cleared together: FlashSlot finds a free slot by its timing, while the
    // shrinking and the readers of CL_LightFlashes go by the light's radius.
    dlights[slot].radius = 0;
    flash_timings[slot] = {};
}

} // namespace

void CL_Effects_Init()
{
    Cvar_RegisterVariables({&r_draweffects, &cl_beams_polygons, &cl_beams_zorvapositionhack, &cl_beams_instantaimhack,
                            &cl_beams_lightatend, &cl_dlights_decayradius, &cl_dlights_decaybrightness,
                            &cl_explosions_alpha_start, &cl_explosions_alpha_end, &cl_explosions_size_start,
                            &cl_explosions_size_end, &cl_explosions_lifetime});
}

void CL_Effects_Clear()
{
    effects = {};
    num_effects = 0;
    beams = {};
    num_beams = 0;
    beam_overflow_reported = -BEAM_OVERFLOW_REPORT_INTERVAL;
    for (int i = 0; i < MAX_LIGHT_FLASHES; i++)
        ExpireFlash(i);
    num_dlights = 0;
    // The span would otherwise still show the polygon beams of the last relinking.
    r_refresh.client.lightning_beams = {};
}

void CL_Effect(const vec3_t& origin, int model_index, int start_frame, int frame_count, float frame_rate)
{
    if (model_index == 0)
        return;
    // The tests come before the search for a slot, so a refused effect leaves the list as it was.
    if (frame_rate < 1) {
        Con_Printf("CL_Effect: framerate %f is < 1\n", frame_rate);
        return;
    }
    if (frame_count < 1) {
        Con_Printf("CL_Effect: framecount %i is < 1\n", frame_count);
        return;
    }
    // The first free slot is taken, which keeps the count low. With none, the new effect is
    // dropped and those that play go on.
    const auto free = std::ranges::find(effects, false, &client_effect_t::active);
    if (free == effects.end())
        return;
    // A program may ask for frames near the top of the int range: the last one stays within it.
    const int end_frame = static_cast<int>(std::min<int64_t>(int64_t{start_frame} + frame_count, INT_MAX));
    *free = {true, origin, cl.time, frame_rate, model_index, start_frame, end_frame, 0, cl.time, cl.time};
    num_effects = std::max(num_effects, static_cast<int>(free - effects.begin()) + 1);
}

void CL_RelinkEffects()
{
    for (client_effect_t& effect : std::span(effects).first(num_effects)) {
        if (!effect.active)
            continue;
        // From frame 2 at 10 frames a second, 0.35 seconds give 5.5: halfway from frame 5 to 6. A
        // result that is no number fails the test below too, and ends the effect.
        const float f = static_cast<float>((cl.time - effect.starttime) * effect.framerate + effect.startframe);
        // Tested as a float first, so that a frame beyond any int ends the effect rather than being cast.
        if (!(f > -1) || f >= static_cast<float>(effect.endframe)) {
            effect = {};
            continue;
        }
        const int n = static_cast<int>(f);
        // The times move on only with a new whole frame. Several frames passed at once count as a
        // single change.
        if (n != effect.frame) {
            effect.frame = n;
            effect.frame1time = effect.frame2time;
            effect.frame2time = cl.time;
        }
        // Only the drawing is switched off: effects still age and free their slots.
        if (r_draweffects)
            ShowEffect(effect, f, n);
    }
    // Done after the loop, whose span was made with the old count.
    num_effects = ShrinkPastFreeSlots<client_effect_t>(effects, num_effects, [](auto& e) { return e.active; });
}

void CL_NewBeam(int entity, const vec3_t& start, const vec3_t& end, model_t* model, bool lightning)
{
    // A beam with a number out of range is still shown, but as one of entity 0, which replaces no
    // other.
    if (entity < 0 || entity > 32767) {
        Con_Printf("CL_NewBeam: invalid entity number %i\n", entity);
        entity = 0;
    }
    // Entity 0 is not searched for: its beams would replace one another. An ended beam keeps its
    // entity number, so its slot can be found here and used again.
    auto slot = entity ? std::ranges::find(beams, entity, &beam_t::entity) : beams.end();
    if (slot == beams.end())
        slot = std::ranges::find(beams, nullptr, &beam_t::model);
    if (slot == beams.end()) {
        // The second test is for a clock that has gone back, which would otherwise hold the
        // message until it caught up.
        if (host_realtime >= beam_overflow_reported + BEAM_OVERFLOW_REPORT_INTERVAL ||
            host_realtime < beam_overflow_reported) {
            beam_overflow_reported = host_realtime;
            Con_Print("beam list overflow!\n");
        }
        return;
    }
    *slot = {entity, lightning, model, cl.mtime[0] + BEAM_DURATION, start, end};
    num_beams = std::max(num_beams, static_cast<int>(slot - beams.begin()) + 1);
}

void CL_RelinkBeams()
{
    int polygon_count = 0;
    for (beam_t& beam : std::span(beams).first(num_beams)) {
        // Free slots can lie between beams in use.
        if (!beam.model)
            continue;
        // One made at a server time that was no finite number would otherwise never end.
        if (beam.endtime < cl.time || !std::isfinite(beam.endtime)) {
            beam.model = nullptr;
            continue;
        }
        // Worked out at each relinking, so the player's own beam moves along with him and his
        // view.
        const auto [start, end] = CL_Beam_GetEndpoints(beam);
        if (beam.lightning) {
            LightBeamEnd(end);
            // Polygons are for lightning only. Other beams, and lightning with the cvar off, are
            // built from models below.
            if (cl_beams_polygons) {
                polygon_beams[polygon_count++] = {start, end};
                continue;
            }
        }
        // With the scene full, the later beams would get no entities either. They are left as they
        // are until the next relinking, and the polygon beams gathered so far are still handed
        // over.
        if (!ChainModels(beam, start, end))
            break;
    }
    num_beams = ShrinkPastFreeSlots<beam_t>(beams, num_beams, [](auto& b) { return b.model != nullptr; });
    // Replaces the last span even when it is empty, so that ended beams vanish.
    r_refresh.client.lightning_beams = std::span(polygon_beams).first(polygon_count);
}

std::span<const beam_t> CL_Beams()
{
    // Includes free slots, which a reader tells by their null model. The span looks into the live
    // array, so later changes show through it.
    return std::span(beams).first(num_beams);
}

void CL_AddLightFlash(const matrix4x4_t& matrix, float radius, float decay, float lifetime,
                      const light_properties_t& properties)
{
    if (radius <= 0)
        return;
    const int slot = FlashSlot();
    dlight_t& light = dlights[slot];
    // Copies only the properties; the members that dlight_t adds are set one by one.
    static_cast<light_properties_t&>(light) = properties;
    light.matrix = matrix;
    light.origin = Matrix4x4_OriginFromMatrix(matrix);
    // Held, so that an endless decay leaves it none rather than no number.
    light.radius = R_RTLight_HeldRadius(radius);
    // Keeps the colour and radius at full strength, as those in `dlights` are overwritten at each
    // relinking. Negative decay and lifetime become 0, which FlashNow takes as not given.
    flash_timings[slot] = {cl.time, light.radius, std::max(decay, 0.0f), std::max(lifetime, 0.0f), properties.color};
    num_dlights = std::max(num_dlights, slot + 1);
}

void CL_RelinkLightFlashes()
{
    render_scene_t& scene = Scene();
    for (int i = 0; i < num_dlights; i++) {
        flash_timing_t& flash = flash_timings[i];
        if (!flash.radius)
            continue;
        const auto now = FlashNow(flash);
        if (!now) {
            ExpireFlash(i);
            continue;
        }
        dlight_t& light = dlights[i];
        light.radius = now->first;
        // Taken from the first colour, not the last one shown, or the dimming would multiply from
        // frame to frame.
        light.color = flash.color * now->second;
        // Set even when the light is not added below, so a flash for one frame also ends with
        // `r_dynamic` off or the scene full.
        flash.shown = true;
        // A flash that finds no room keeps its slot and may show in a later frame.
        if (r_dynamic && scene.light_count < MAX_SCENE_LIGHTS) {
            const float reach = R_RTLight_HeldRadius(light.radius);
            R_RTLight_Update(light.rtlight, false, light.matrix * Matrix4x4_CreateUniformScale(reach), light);
            scene.add_light(light.rtlight);
        }
    }
    // Relies on ExpireFlash having set the radius of ended lights to 0.
    num_dlights = ShrinkPastFreeSlots<dlight_t>(dlights, num_dlights, [](auto& l) { return l.radius > 0; });
}

std::span<const dlight_t> CL_LightFlashes()
{
    return std::span(dlights).first(num_dlights);
}
