#include "client/parse/temp_entities.h"

#include "audio/sound.h"
#include "client/client.h"
#include "client/collision.h"
#include "client/cvars.h"
#include "client/world/effects.h"
#include "core/console.h"
#include "core/error.h"
#include "core/host_state.h"
#include "core/math/random.h"
#include "fs/images/palette.h"
#include "models/model.h"
#include "net/protocol/opcodes.h"
#include "net/protocol/temp_effect.h"
#include "presentation/particles/effects.h"

#include <algorithm>

namespace {

enum class event_sound_t { none, ricochet, gunshot_ricochet, quad_gunshot_ricochet, explosion, wizard, knight };

// An impact or explosion that needs only its place.
struct point_event_t {
    int type;
    float nudge; // it is moved this far out of solid
    int effect;
    event_sound_t sound;
};

using enum event_sound_t;
constexpr point_event_t point_events[] = {
    {TE_SPIKE, 4, EFFECT_TE_SPIKE, ricochet},
    {TE_SUPERSPIKE, 4, EFFECT_TE_SUPERSPIKE, ricochet},
    {TE_GUNSHOT, 4, EFFECT_TE_GUNSHOT, gunshot_ricochet},
    {TE_EXPLOSION, 10, EFFECT_TE_EXPLOSION, explosion},
    {TE_TAREXPLOSION, 10, EFFECT_TE_TAREXPLOSION, explosion},
    {TE_WIZSPIKE, 4, EFFECT_TE_WIZSPIKE, wizard},
    {TE_KNIGHTSPIKE, 4, EFFECT_TE_KNIGHTSPIKE, knight},
    {TE_LAVASPLASH, 0, EFFECT_TE_LAVASPLASH, none},
    {TE_TELEPORT, 0, EFFECT_TE_TELEPORT, none},
    {TE_GUNSHOTQUAD, 4, EFFECT_TE_GUNSHOTQUAD, quad_gunshot_ricochet},
    {TE_SPIKEQUAD, 4, EFFECT_TE_SPIKEQUAD, ricochet},
    {TE_SUPERSPIKEQUAD, 4, EFFECT_TE_SUPERSPIKEQUAD, ricochet},
    {TE_EXPLOSIONQUAD, 10, EFFECT_TE_EXPLOSIONQUAD, explosion},
    {TE_SMALLFLASH, 10, EFFECT_TE_SMALLFLASH, none},
    {TE_PLASMABURN, 4, EFFECT_TE_PLASMABURN, none},
    {TE_TEI_BIGEXPLOSION, 10, EFFECT_TE_TEI_BIGEXPLOSION, explosion},
};

// The bits of cl_sound_ric_gunshot.
constexpr int RICOCHET_GUNSHOT = 1;
constexpr int RICOCHET_QUAD_GUNSHOT = 2;

constexpr float EXPLOSION_LIGHT_RADIUS = 350;

// The effects that the server's messages may start in one frame. A busy game starts some tens; one message has
// room for some 8,000 explosions, each with its traces, sound, light and scorch mark, and a server that sent them
// without end would hold every frame for seconds. Beyond the budget an event is read and passed over.
constexpr int MAX_SERVER_EFFECTS_PER_FRAME = 256;

struct effect_budget_t {
    int64_t frame = -1;
    int spent = 0;
} effect_budget;

vec3_t Nudged(const vec3_t& origin, float radius)
{
    return radius > 0 ? CL_FindNonSolidLocation(origin, radius) : origin;
}

// A level may lack the sound.
void PlayAt(sfx_t* sfx, const vec3_t& origin)
{
    if (sfx)
        S_StartSound(-1, 0, sfx, origin, 1, 1);
}

void PlayEventSound(event_sound_t sound, const vec3_t& origin)
{
    switch (sound) {
    case none: break;
    case ricochet: CL_PlayRicochet(origin); break;
    case gunshot_ricochet:
        if (cl_sound_ric_gunshot.integer & RICOCHET_GUNSHOT)
            CL_PlayRicochet(origin);
        break;
    case quad_gunshot_ricochet:
        if (cl_sound_ric_gunshot.integer & RICOCHET_QUAD_GUNSHOT)
            CL_PlayRicochet(origin);
        break;
    case explosion: PlayAt(cl.sfx_r_exp3, origin); break;
    case wizard: PlayAt(cl.sfx_wizhit, origin); break;
    case knight: PlayAt(cl.sfx_knighthit, origin); break;
    }
}

void ExplosionLight(const vec3_t& origin, const vec3_t& color, float radius = EXPLOSION_LIGHT_RADIUS,
                    float lifetime = 0.5f, float ambient = 0.25f)
{
    light_properties_t properties;
    properties.color = color;
    properties.corona = 1;
    properties.ambientscale = ambient;
    const float decay = radius / lifetime; // 700 for the explosions
    CL_AddLightFlash(Matrix4x4_CreateTranslate(origin), radius, decay, lifetime, properties);
}

vec3_t PaletteColor(int index)
{
    const rgb_t color = palette_rgb[index];
    return vec3_t{float(color.r), float(color.g), float(color.b)} * (2.0f / 255);
}

void Effect(int number, const box_t& box, const box_t& velocity = {}, float count = 1)
{
    CL_ParticleEffect({number, count, box, velocity});
}

void Effect(int number, const vec3_t& origin, float count = 1)
{
    Effect(number, {origin, origin}, {}, count);
}

// Null once the level's beams have named as many models as they may, for any name not among them.
model_t* NamedBeamModel(zstring_t name)
{
    const game_path_t stored(name); // as the model list keeps it, cut to length
    const auto named = std::span(cl.named_beam_models).first(cl.named_beam_model_count);
    const auto known = std::ranges::find_if(named, [&](const model_t* model) { return model->name == stored; });
    if (known != named.end())
        return *known;
    if (cl.named_beam_model_count == MAX_NAMED_BEAM_MODELS) {
        Con_DevPrintf("CL_ParseTempEntity: beams named more than %i models, \"%s\" is left out\n",
                      MAX_NAMED_BEAM_MODELS, name.c_str());
        return nullptr;
    }
    model_t* model = Mod_LoadModelByName(name, true, false);
    cl.named_beam_models[cl.named_beam_model_count++] = model;
    return model;
}

model_t* BeamModel(const temp_effect_t& beam)
{
    switch (beam.type) {
    case TE_LIGHTNING1: return cl.model_bolt;
    case TE_LIGHTNING2: return cl.model_bolt2;
    case TE_LIGHTNING3: return cl.model_bolt3;
    case TE_LIGHTNING4: return beam.model_name.empty() ? nullptr : NamedBeamModel(beam.model_name);
    default: return cl.model_beam;
    }
}

void CL_ParseBeam(const temp_effect_t& beam, bool lightning)
{
    int entity = beam.entity;
    if (entity > 32767) {
        Con_Printf("CL_ParseBeam: invalid entity number %i\n", entity);
        entity = 0;
    }
    CL_NewBeam(entity, beam.origin, beam.end, BeamModel(beam), lightning);
}

void Explosion2(const vec3_t& origin, int first, int length)
{
    // The colours must stay within the palette; without any there is nothing to draw.
    const int count = std::min(length, 256 - first);
    if (count > 0) {
        CL_ParticleExplosion2(origin, first, count);
        ExplosionLight(origin, PaletteColor(first + Random_Int() % count));
    }
    PlayEventSound(explosion, origin);
}

void ColoredExplosion(const vec3_t& origin, const vec3_t& color)
{
    CL_ParticleExplosion(origin);
    ExplosionLight(origin, color);
    PlayEventSound(explosion, origin);
}

box_t At(const vec3_t& point)
{
    return {point, point};
}

box_t Box(const temp_effect_t& effect)
{
    return {effect.origin, effect.end};
}

// The wire gives colours in 0..1; lights are twice as bright.
void SpawnEngineEffect(const temp_effect_t& e)
{
    // A beam replaces its entity's in place and costs no more than its slot: the game's state is kept whole.
    const bool beam = e.type == TE_LIGHTNING1 || e.type == TE_LIGHTNING2 || e.type == TE_LIGHTNING3 ||
                      e.type == TE_LIGHTNING4 || e.type == TE_BEAM;
    if (!beam && !CL_TakeServerEffect())
        return;
    switch (e.type) {
    case TE_LIGHTNING1:
    case TE_LIGHTNING2: return CL_ParseBeam(e, true);
    case TE_LIGHTNING3:
    case TE_LIGHTNING4:
    case TE_BEAM: return CL_ParseBeam(e, false);
    case TE_EXPLOSION2: return Explosion2(Nudged(e.origin, 10), e.palette_color, e.palette_length);
    case TE_EXPLOSION3:
    case TE_EXPLOSIONRGB: return ColoredExplosion(Nudged(e.origin, 10), e.color * 2);
    case TE_CUSTOMFLASH: return ExplosionLight(Nudged(e.origin, 4), e.color * 2, e.radius, e.lifetime, 1);
    case TE_BLOOD: return Effect(EFFECT_TE_BLOOD, At(Nudged(e.origin, 4)), At(e.velocity), e.count);
    case TE_SPARK: return Effect(EFFECT_TE_SPARK, At(Nudged(e.origin, 4)), At(e.velocity), e.count);
    case TE_BLOODSHOWER: return Effect(EFFECT_TE_BLOOD, Box(e), box_t::around({}, e.speed), e.count);
    case TE_PARTICLECUBE:
        return CL_ParticleCube(Box(e), e.velocity, int(e.count), e.palette_color, e.falls ? 1 : 0, e.speed);
    case TE_PARTICLERAIN:
        return CL_ParticleRain(Box(e), e.velocity, int(e.count), e.palette_color, precipitation_t::rain);
    case TE_PARTICLESNOW:
        return CL_ParticleRain(Box(e), e.velocity, int(e.count), e.palette_color, precipitation_t::snow);
    case TE_FLAMEJET: return Effect(EFFECT_TE_FLAMEJET, At(e.origin), At(e.velocity), e.count);
    case TE_TEI_G3: return Effect(EFFECT_TE_TEI_G3, Box(e), At(e.velocity));
    // The direction is sent, but not used.
    case TE_TEI_SMOKE: return Effect(EFFECT_TE_TEI_SMOKE, Nudged(e.origin, 4), e.count);
    case TE_TEI_PLASMAHIT: return Effect(EFFECT_TE_TEI_PLASMAHIT, Nudged(e.origin, 5), e.count);
    default: CL_SpawnPointEvent(e.type, e.origin); // the rest carry only their place
    }
}

// False for a type that this vocabulary lacks.
bool ParseEngineType(msg_reader_t& in, int type, protocolversion_t protocol)
{
    const std::optional<temp_effect_t> effect = Protocol_ReadTempEffect(in, type, protocol);
    if (effect)
        SpawnEngineEffect(*effect);
    return effect.has_value();
}

// A ZW explosion adds a sprite to the engine's.
void ZWExplosion(const vec3_t& at)
{
    const vec3_t origin = Nudged(at, 10);
    Effect(EFFECT_TE_EXPLOSION, origin);
    PlayEventSound(explosion, origin);
    CL_Effect(origin, cl.zw_model_s_explod, 0, 6, 10);
}

// ZW's gunshot and blood lead with a count, and its lightning blood has a number of the engine's; its other types up
// to TE_TELEPORT have the engine's forms.
bool ParseZWType(msg_reader_t& in, int type)
{
    switch (type) {
    case TE_GUNSHOT: {
        const int count = MSG_ReadByte(in);
        const vec3_t origin = MSG_ReadVector(in, PROTOCOL_ZW);
        if (!CL_TakeServerEffect())
            return true;
        const box_t box = box_t::around(Nudged(origin, 4), count);
        Effect(EFFECT_TE_GUNSHOT, box, {}, count);
        if (cl_sound_ric_gunshot.integer & RICOCHET_GUNSHOT)
            CL_PlayRicochet(box.mins);
        return true;
    }
    case ZW_TE_BLOOD:
    case ZW_TE_LIGHTNINGBLOOD: {
        const float count = type == ZW_TE_BLOOD ? static_cast<float>(MSG_ReadByte(in)) : 2.5f;
        const vec3_t origin = MSG_ReadVector(in, PROTOCOL_ZW);
        if (CL_TakeServerEffect())
            Effect(EFFECT_TE_BLOOD, Nudged(origin, 4), count);
        return true;
    }
    }
    const std::optional<temp_effect_t> effect =
        type <= TE_TELEPORT ? Protocol_ReadTempEffect(in, type, PROTOCOL_ZW) : std::nullopt;
    if (effect && effect->type == TE_EXPLOSION) {
        if (CL_TakeServerEffect())
            ZWExplosion(effect->origin);
    } else if (effect)
        SpawnEngineEffect(*effect);
    return effect.has_value();
}

} // namespace

bool CL_TakeServerEffect()
{
    if (effect_budget.frame != host_framecount)
        effect_budget = {host_framecount, 0};
    return effect_budget.spent++ < MAX_SERVER_EFFECTS_PER_FRAME;
}

void CL_ParseTempEntity(msg_reader_t& in)
{
    const int type = MSG_ReadByte(in);
    const protocolversion_t protocol = cl_static.protocol;
    const bool known = protocol == PROTOCOL_ZW ? ParseZWType(in, type) : ParseEngineType(in, type, protocol);
    if (!known)
        Host_Error("CL_ParseTempEntity: bad type %d (hex %02X)", type, type);
}

bool CL_SpawnPointEvent(int type, const vec3_t& origin)
{
    const auto event = std::ranges::find(point_events, type, &point_event_t::type);
    if (event == std::end(point_events))
        return false;
    const vec3_t place = Nudged(origin, event->nudge);
    Effect(event->effect, place);
    PlayEventSound(event->sound, place);
    return true;
}

void CL_PlayRicochet(const vec3_t& origin)
{
    sfx_t* sound = cl.sfx_tink1;
    if (Random_Int() % 5 == 0) {
        const int which = Random_Int() & 3;
        sound = which == 1 ? cl.sfx_ric1 : which == 2 ? cl.sfx_ric2 : cl.sfx_ric3;
    }
    PlayAt(sound, origin);
}
