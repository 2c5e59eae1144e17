#include "client/parse/temp_entities.h"

#include "audio/sound.h"
#include "client/client.h"
#include "client/collision.h"
#include "client/cvars.h"
#include "client/world/effects.h"
#include "core/console.h"
#include "core/error.h"
#include "core/math/random.h"
#include "fs/images/palette.h"
#include "models/model.h"
#include "net/protocol/opcodes.h"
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

vec3_t ByteColor(msg_reader_t& in)
{
    const float r = MSG_ReadByte(in), g = MSG_ReadByte(in), b = MSG_ReadByte(in);
    return vec3_t{r, g, b} * (2.0f / 255);
}

vec3_t ReadVector(msg_reader_t& in)
{
    return MSG_ReadVector(in, cl_static.protocol);
}

vec3_t ReadSmallVelocity(msg_reader_t& in)
{
    const float x = MSG_ReadChar(in), y = MSG_ReadChar(in), z = MSG_ReadChar(in);
    return {x, y, z};
}

void Effect(int number, const box_t& box, const box_t& velocity = {}, float count = 1)
{
    CL_ParticleEffect({number, count, box, velocity});
}

void Effect(int number, const vec3_t& origin, float count = 1)
{
    Effect(number, {origin, origin}, {}, count);
}

model_t* BeamModel(int type)
{
    switch (type) {
    case TE_LIGHTNING1: return cl.model_bolt;
    case TE_LIGHTNING2: return cl.model_bolt2;
    case TE_LIGHTNING3: return cl.model_bolt3;
    default: return cl.model_beam;
    }
}

void CL_ParseBeam(msg_reader_t& in, model_t* model, bool lightning)
{
    int entity = MSG_ReadUnsignedShort(in);
    const vec3_t start = ReadVector(in);
    const vec3_t end = ReadVector(in);
    if (entity > 32767) {
        Con_Printf("CL_ParseBeam: invalid entity number %i\n", entity);
        entity = 0;
    }
    CL_NewBeam(entity, start, end, model, lightning);
}

void ParseExplosion2(msg_reader_t& in)
{
    const vec3_t origin = Nudged(ReadVector(in), 10);
    const int first = MSG_ReadByte(in);
    // The colours must stay within the palette; without any there is nothing to draw.
    const int count = std::min(MSG_ReadByte(in), 256 - first);
    if (count > 0) {
        CL_ParticleExplosion2(origin, first, count);
        ExplosionLight(origin, PaletteColor(first + Random_Int() % count));
    }
    PlayEventSound(explosion, origin);
}

void ParseColoredExplosion(msg_reader_t& in, int type)
{
    const vec3_t origin = Nudged(ReadVector(in), 10);
    vec3_t color;
    if (type == TE_EXPLOSION3) {
        for (int axis = 0; axis < 3; axis++)
            color[axis] = 2 * MSG_ReadCoord(in, cl_static.protocol);
    } else {
        color = ByteColor(in);
    }
    CL_ParticleExplosion(origin);
    ExplosionLight(origin, color);
    PlayEventSound(explosion, origin);
}

void ParseCustomFlash(msg_reader_t& in)
{
    const vec3_t origin = Nudged(ReadVector(in), 4);
    const float radius = (MSG_ReadByte(in) + 1) * 8.0f;
    const float lifetime = (MSG_ReadByte(in) + 1) / 256.0f;
    ExplosionLight(origin, ByteColor(in), radius, lifetime, 1);
}

void ParseSpray(msg_reader_t& in, int effect)
{
    const vec3_t origin = Nudged(ReadVector(in), 4);
    const vec3_t velocity = ReadSmallVelocity(in);
    Effect(effect, {origin, origin}, {velocity, velocity}, MSG_ReadByte(in));
}

void ParseBloodShower(msg_reader_t& in)
{
    const box_t box{ReadVector(in), ReadVector(in)};
    const float speed = MSG_ReadCoord(in, cl_static.protocol);
    Effect(EFFECT_TE_BLOOD, box, box_t::around({}, speed), MSG_ReadUnsignedShort(in));
}

void ParseParticleCube(msg_reader_t& in)
{
    const box_t box{ReadVector(in), ReadVector(in)};
    const vec3_t velocity = ReadVector(in);
    const int count = MSG_ReadUnsignedShort(in);
    const int color = MSG_ReadByte(in);
    const float gravity = MSG_ReadByte(in) ? 1 : 0;
    CL_ParticleCube(box, velocity, count, color, gravity, MSG_ReadCoord(in, cl_static.protocol));
}

void ParsePrecipitation(msg_reader_t& in, precipitation_t kind)
{
    const box_t box{ReadVector(in), ReadVector(in)};
    const vec3_t velocity = ReadVector(in);
    const int count = MSG_ReadUnsignedShort(in);
    CL_ParticleRain(box, velocity, count, MSG_ReadByte(in), kind);
}

void ParseFlameJet(msg_reader_t& in)
{
    const vec3_t origin = ReadVector(in);
    const vec3_t velocity = ReadVector(in);
    Effect(EFFECT_TE_FLAMEJET, {origin, origin}, {velocity, velocity}, MSG_ReadByte(in));
}

void ParseG3(msg_reader_t& in)
{
    const box_t box{ReadVector(in), ReadVector(in)};
    const vec3_t third = ReadVector(in);
    Effect(EFFECT_TE_TEI_G3, box, {third, third});
}

// The direction is sent, but not used.
void ParseDirectedHit(msg_reader_t& in, float nudge, int effect)
{
    const vec3_t origin = Nudged(ReadVector(in), nudge);
    ReadVector(in);
    Effect(effect, origin, MSG_ReadByte(in));
}

void ParseLightning4(msg_reader_t& in)
{
    const zstring_t name = MSG_ReadString(in);
    model_t* model = name.empty() ? nullptr : Mod_LoadModelByName(name, true, false);
    CL_ParseBeam(in, model, false);
}

// False for a type that this vocabulary lacks.
bool ParseEngineType(msg_reader_t& in, int type)
{
    switch (type) {
    case TE_LIGHTNING1:
    case TE_LIGHTNING2: CL_ParseBeam(in, BeamModel(type), true); return true;
    case TE_LIGHTNING3:
    case TE_BEAM: CL_ParseBeam(in, BeamModel(type), false); return true;
    case TE_LIGHTNING4: ParseLightning4(in); return true;
    case TE_EXPLOSION2: ParseExplosion2(in); return true;
    case TE_EXPLOSION3:
    case TE_EXPLOSIONRGB: ParseColoredExplosion(in, type); return true;
    case TE_CUSTOMFLASH: ParseCustomFlash(in); return true;
    case TE_BLOOD: ParseSpray(in, EFFECT_TE_BLOOD); return true;
    case TE_SPARK: ParseSpray(in, EFFECT_TE_SPARK); return true;
    case TE_BLOODSHOWER: ParseBloodShower(in); return true;
    case TE_PARTICLECUBE: ParseParticleCube(in); return true;
    case TE_PARTICLERAIN: ParsePrecipitation(in, precipitation_t::rain); return true;
    case TE_PARTICLESNOW: ParsePrecipitation(in, precipitation_t::snow); return true;
    case TE_FLAMEJET: ParseFlameJet(in); return true;
    case TE_TEI_G3: ParseG3(in); return true;
    case TE_TEI_SMOKE: ParseDirectedHit(in, 4, EFFECT_TE_TEI_SMOKE); return true;
    case TE_TEI_PLASMAHIT: ParseDirectedHit(in, 5, EFFECT_TE_TEI_PLASMAHIT); return true;
    default: return type >= 0 && CL_SpawnPointEvent(type, ReadVector(in));
    }
}

void ParseZWGunshot(msg_reader_t& in)
{
    const int count = MSG_ReadByte(in);
    const vec3_t origin = Nudged(ReadVector(in), 4);
    const box_t box = box_t::around(origin, count);
    Effect(EFFECT_TE_GUNSHOT, box, {}, count);
    if (cl_sound_ric_gunshot.integer & RICOCHET_GUNSHOT)
        CL_PlayRicochet(box.mins);
}

bool ParseZWType(msg_reader_t& in, int type)
{
    switch (type) {
    case TE_GUNSHOT: ParseZWGunshot(in); return true;
    case TE_EXPLOSION: {
        const vec3_t origin = Nudged(ReadVector(in), 10);
        Effect(EFFECT_TE_EXPLOSION, origin);
        PlayEventSound(explosion, origin);
        CL_Effect(origin, cl.zw_model_s_explod, 0, 6, 10);
        return true;
    }
    case ZW_TE_BLOOD: {
        const int count = MSG_ReadByte(in);
        Effect(EFFECT_TE_BLOOD, Nudged(ReadVector(in), 4), count);
        return true;
    }
    case ZW_TE_LIGHTNINGBLOOD: Effect(EFFECT_TE_BLOOD, Nudged(ReadVector(in), 4), 2.5f); return true;
    default: return type >= TE_SPIKE && type <= TE_TELEPORT && ParseEngineType(in, type);
    }
}

} // namespace

void CL_ParseTempEntity(msg_reader_t& in)
{
    const int type = MSG_ReadByte(in);
    const bool known = cl_static.protocol == PROTOCOL_ZW ? ParseZWType(in, type) : ParseEngineType(in, type);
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
