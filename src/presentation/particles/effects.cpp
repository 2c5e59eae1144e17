/*
 * Answers numbered effect requests with particles, marks and lights. A request runs through the
 * script records in order, and each one that has its number and suits the place adds its own light
 * and particles. If no record has the number, if there are no records, or if cl_particles_zorva is
 * set, the whole request goes to the built-in effects, which may in turn send a new request back
 * here. Fractions of a particle stay in a record's accumulator between calls, so low counts still
 * add up over time. The built-in effects also use the helpers here for loop bounds, quality,
 * random points and lights.
 */
#include "presentation/particles/effects.h"

#include "client/client.h"
#include "client/world/effects.h"
#include "core/console.h"
#include "core/math/random.h"
#include "core/message.h"
#include "lighting/rtlight.h"
#include "models/collision/contents.h"
#include "presentation/particles/decals.h"
#include "presentation/particles/runner.h"
#include "presentation/particles/scripts.h"
#include "presentation/particles/state.h"
#include "render/refresh.h"
#include "server/cvars.h"

#include <cmath>

namespace {

// What the records of one request have in common, worked out once. It refers to the request, so it
// must not outlive the call.
struct record_context_t {
    const effect_request_t& request;
    vec3_t center;
    vec3_t direction; // along a trail, unit length
    float length;
};

// The end of the range is not included: {8, 16} gives 8 to 15. An empty or reversed range gives
// its first number.
int ChooseTexture(const std::array<int, 2>& range)
{
    if (range[1] <= range[0])
        return range[0];
    // Near the largest integer the drawn float may round past it.
    return std::min(SaturateToInt(Random_Float(range[0], range[1])), range[1] - 1);
}

// A negative start is a marker, not a range, and is passed on untouched.
int ChooseStainTexture(const std::array<int, 2>& range)
{
    return range[0] < 0 ? range[0] : ChooseTexture(range);
}

bool RecordApplies(const particleeffectinfo_t& info, bool underwater)
{
    // Compared as a whole value, not bit by bit: a record with both flags set applies nowhere.
    switch (info.flags) {
    case 0: return true;
    case PARTICLEEFFECT_UNDERWATER: return underwater;
    case PARTICLEEFFECT_NOTUNDERWATER: return !underwater;
    default: return false;
    }
}

void AddRecordLight(const particleeffectinfo_t& info, const record_context_t& context)
{
    // A trail is lit at its end, other effects at the middle of their box.
    const vec3_t origin = info.trailspacing > 0 ? context.request.origin.maxs : context.center;
    // A flash that lasts needs both a lifetime and a fade; lacking either, the light is for this
    // frame only.
    if (info.lighttime > 0 && info.lightradiusfade > 0)
        CL_EffectLightFlash(origin, info.lightradius, info.lightcolor, info.lightradiusfade, info.lighttime,
                            info.lightcubemapnum, info.lightshadow != 0);
    else
        CL_EffectFrameLight(origin, info.lightradius, info.lightcolor, info.lightcubemapnum, info.lightshadow != 0);
}

// The types not listed have no switch of their own. cl_particles itself is for the caller to test.
bool TypeEnabled(particle_type_t type)
{
    switch (type) {
    case particle_type_t::spark: return bool(cl_particles_sparks);
    case particle_type_t::rain: return bool(cl_particles_rain);
    case particle_type_t::snow: return bool(cl_particles_snow);
    case particle_type_t::bubble: return bool(cl_particles_bubbles);
    case particle_type_t::blood: return bool(cl_particles_blood);
    case particle_type_t::smoke: return bool(cl_particles_smoke);
    default: return true;
    }
}

particle_spawn_t RecordParticle(const particleeffectinfo_t& info, const vec3_t& center, int tex, int staintex)
{
    // The members are set in the order written, so the random draws come in a fixed order as well.
    // Origin and velocity are left to the callers, since a beam uses them differently.
    return {.type = info.particletype,
            .color = {info.color[0], info.color[1]},
            .tex = tex,
            .size = Random_Float(info.size[0], info.size[1]),
            .sizeincrease = info.sizeincrease,
            .alpha = Random_Float(info.alpha[0], info.alpha[1]),
            .alphafade = info.alpha[2],
            .lifetime = Random_Float(info.time[0], info.time[1]),
            .stretch = info.stretchfactor,
            .staincolor = {info.staincolor[0], info.staincolor[1]},
            .staintex = staintex,
            .stainalpha = Random_Float(info.stainalpha[0], info.stainalpha[1]),
            .stainsize = Random_Float(info.stainsize[0], info.stainsize[1]),
            .blendmode = info.blendmode,
            .orientation = info.orientation,
            .grouporigin = center};
}

void SpawnRecordBeam(const particleeffectinfo_t& info, const record_context_t& context)
{
    if (CL_ParticlesFull())
        return; // it would be refused
    particle_spawn_t beam =
        RecordParticle(info, context.center, ChooseTexture(info.tex), ChooseStainTexture(info.staintex));
    beam.origin = context.request.origin.mins;
    // A beam keeps its far end in `velocity`; the quad is later stretched between the two points.
    beam.velocity = context.request.origin.maxs;
    CL_SpawnIfEnabled(beam);
}

void SpawnRecordParticles(particleeffectinfo_t& info, const record_context_t& context, float quality)
{
    const effect_request_t& request = context.request;
    const bool trail = info.trailspacing > 0;
    // A trail of length 100 with spacing 20 at quality 0.5 asks for 2.5 particles, plus what was
    // carried over. For other effects `countabsolute` is added after the scaling, so neither
    // quality nor the request's count changes it.
    double n = trail ? context.length / info.trailspacing * quality + info.particleaccumulator
                     : request.count * info.count * quality + info.countabsolute + info.particleaccumulator;
    // The clamp bounds the loop below and keeps a negative count from becoming a debt for later
    // calls.
    info.particleaccumulator = n = Clamp(n, 0.0, double(MAX_EFFECT_LOOP));
    // Divided by quality, so fewer particles still span the whole trail: at 0.5 a spacing of 20
    // becomes 40.
    const vec3_t step = trail ? context.direction * (info.trailspacing / quality) : vec3_t{};

    vec3_t position = request.origin.mins;
    // Trails start out as stained, so they never mark a surface at once.
    bool stained = trail;
    // The array stays full until the frame ends, so the rest of the count would be refused as well: it is dropped at
    // once, not one by one, which took seconds for thousands of blocks of the largest count; and once it is full, a
    // block draws no particle for nothing.
    const auto drop_the_rest = [&] { info.particleaccumulator -= std::floor(info.particleaccumulator); };
    // Only whole particles are made: of 2.5, two are, and 0.5 waits in the record for the next
    // call.
    while (info.particleaccumulator >= 1 && cl_particles) {
        if (CL_ParticlesFull()) {
            drop_the_rest();
            break;
        }
        // One random vector shifts both the origin and the velocity, so with jitter on both a
        // particle flies off to the side on which it starts.
        const vec3_t r = Random_InUnitSphere();
        const int staintex = ChooseStainTexture(info.staintex);
        particle_spawn_t spawn = RecordParticle(info, context.center, ChooseTexture(info.tex), staintex);
        spawn.gravity = info.gravity;
        spawn.bounce = info.bounce;
        spawn.origin = (trail ? position : RandomInBox(request.origin)) + info.originoffset + r * info.originjitter;
        spawn.velocity =
            RandomInBox(request.velocity) * info.velocitymultiplier + info.velocityoffset + r * info.velocityjitter;
        spawn.airfriction = info.airfriction;
        spawn.liquidfriction = info.liquidfriction;
        spawn.angle = Random_Float(info.rotate[0], info.rotate[1]);
        spawn.spin = Random_Float(info.rotate[2], info.rotate[3]);
        // Only the first particle made may stain at once: when it is blood, or its stain texture is not 0.
        const particle_t* made = CL_NewParticle(spawn);
        // A refusal is treated like a full array, since the next particle would fare no better.
        if (!made) {
            drop_the_rest();
            break;
        }
        if (!std::exchange(stained, true) && (info.particletype == particle_type_t::blood || staintex != 0))
            CL_ImmediateStain(*made);
        position += step;
        info.particleaccumulator -= 1;
    }
}

void RunRecordParticles(particleeffectinfo_t& info, const record_context_t& context)
{
    const std::optional<float> quality = EffectQuality();
    // Comes before the test of quality, so marks appear even when particles are turned off. The x
    // part of `originjitter` serves as the reach of the search for a surface.
    if (info.particletype == particle_type_t::decal) {
        CL_SpawnPointDecal({.origin = context.center,
                            .color = {info.color[0], info.color[1]},
                            .tex = ChooseTexture(info.tex),
                            .size = Random_Float(info.size[0], info.size[1]),
                            .alpha = Random_Float(info.alpha[0], info.alpha[1])},
                           info.originjitter.x);
    } else if (!quality) {
        return; // a mark is all that is left without particles
    } else if (info.orientation == particle_orientation_t::horizontal_beam) {
        // No switch of its type is asked here; CL_SpawnIfEnabled still tests cl_particles.
        SpawnRecordBeam(info, context);
    } else if (cl_particles && TypeEnabled(info.particletype)) {
        SpawnRecordParticles(info, context, *quality);
    }
}

} // namespace

int EffectLoopTurns(double n)
{
    // Written this way round so that a value that is no number also gives 0. Fractions round up:
    // 0.2 gives one turn.
    if (!(n > 0))
        return 0;
    // The limit is tested before the cast, because a double too large for an int has no defined
    // result.
    return n >= MAX_EFFECT_LOOP ? MAX_EFFECT_LOOP : int(std::ceil(n));
}

std::optional<float> EffectQuality()
{
    // Beyond that every loop would be cut short anyway.
    const float quality = std::min(cl_particles_quality.value, float(MAX_EFFECT_LOOP));
    // Zero, a negative value and no number at all end up empty, so whoever gets a value may divide
    // by it.
    return quality > 0 ? std::optional(quality) : std::nullopt;
}

vec3_t RandomInBox(const box_t& box)
{
    return {Random_Float(box.mins.x, box.maxs.x), Random_Float(box.mins.y, box.maxs.y),
            Random_Float(box.mins.z, box.maxs.z)};
}

int CL_PaletteColor(int index)
{
    // Wraps to the 256 entries: 256 gives entry 0 and -1 gives entry 255.
    return particle_palette[size_t(index) & 255];
}

bool CL_EffectUnderWater(const vec3_t& point)
{
    const int type = sv_gameplayfix_swiminbmodels ? MOVE_NOMONSTERS : MOVE_WORLDONLY;
    // A trace from the point to itself, which only reports what the point lies in. Lava does not
    // count as water here.
    const client_trace_t trace = CL_Trace({.start = point, .end = point, .type = type}, CLHIT_BRUSH_MODELS);
    return trace.startcontents & (SUPERCONTENTS_WATER | SUPERCONTENTS_SLIME);
}

particle_t* CL_SpawnIfEnabled(const particle_spawn_t& spawn)
{
    // Null when particles are off or the particle is refused, so a caller that uses the result
    // must test it.
    return cl_particles ? CL_NewParticle(spawn) : nullptr;
}

void CL_EffectLightFlash(const vec3_t& origin, float radius, const vec3_t& color, float decay, float lifetime,
                         int cubemap, bool shadow)
{
    light_properties_t light{.color = color, .shadow = shadow, .corona = 1};
    if (cubemap > 0)
        light.cubemapname = COM_FormatTemp("cubemaps/%i", cubemap);
    CL_AddLightFlash(Matrix4x4_CreateTranslate(origin), radius, decay, lifetime, light);
}

void CL_EffectFrameLight(const vec3_t& origin, float radius, const vec3_t& color, int cubemap, bool shadow)
{
    render_scene_t& scene = r_refresh.scene;
    // Without room for another light the request is dropped quietly.
    if (scene.light_count >= MAX_SCENE_LIGHTS || !scene.temp_lights)
        return;
    rtlight_t* light = scene.add_temp_light();
    if (!light)
        return;
    light_properties_t properties{.color = color, .shadow = shadow, .corona = 1};
    if (cubemap > 0)
        properties.cubemapname = COM_FormatTemp("cubemaps/%i", cubemap);
    R_RTLight_Update(*light, false, Matrix4x4_CreateFromOriginAnglesScale(origin, {}, R_RTLight_HeldRadius(radius)),
                     properties);
}

void CL_ParticleEffect(const effect_request_t& request)
{
    if (!CL_ParticleEffectNameByIndex(request.number).value_or("").empty())
        CL_ParticleEffect_FromScripts(request);
    else
        Con_DevPrintf("Unknown effect number %i received from server\n", request.number);
}

void CL_ParticleEffect_FromScripts(const effect_request_t& request)
{
    // The records are filled from the front and an index of 0 ends them, so a 0 in the first one
    // means that there are none.
    if (cl_particles_zorva || particleeffectinfo[0].effectnameindex == 0) {
        CL_ParticleEffect_Fallback(request);
        return;
    }
    const box_t& box = request.origin;
    const vec3_t extent = box.maxs - box.mins;
    const float length = Length(extent);
    // A box that is a single point has no direction; the test avoids a division by zero.
    const record_context_t context{request, box.center(), length > 0 ? extent / length : vec3_t{}, length};
    // Tested once at the middle, so a trail that crosses the surface counts as wholly in or wholly
    // out.
    const bool underwater = CL_EffectUnderWater(context.center);

    bool found = false;
    for (particleeffectinfo_t& info : particleeffectinfo) {
        if (info.effectnameindex == 0)
            break;
        if (info.effectnameindex != request.number)
            continue;
        // Set before the test of place: an effect whose records all suit only the other side of
        // the water makes nothing here, instead of the built-in look.
        found = true;
        if (!RecordApplies(info, underwater))
            continue;
        if (info.lightradius > 0 && request.lights)
            AddRecordLight(info, context);
        if (request.particles)
            RunRecordParticles(info, context);
    }
    if (!found)
        CL_ParticleEffect_Fallback(request);
}

void CL_ParseParticleEffect(msg_reader_t& in)
{
    // The reads must stay in this order, since each one moves the reader on.
    const vec3_t origin = MSG_ReadVector(in, cl_static.protocol);
    vec3_t direction;
    for (int axis = 0; axis < 3; axis++)
        direction[axis] = float(MSG_ReadChar(in)) / 16;
    const int count = MSG_ReadByte(in);
    const int color = MSG_ReadByte(in);
    // A count byte of 255 stands for 1024, which the built-in effect of this number takes as an
    // explosion.
    CL_ParticleEffect({.number = EFFECT_SVC_PARTICLE,
                       .count = count == 255 ? 1024.0f : float(count),
                       .origin = {origin, origin},
                       .velocity = {direction, direction},
                       .palette_color = color});
}
