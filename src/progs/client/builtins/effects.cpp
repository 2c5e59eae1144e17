// The builtins with which the client-side program makes, on this client alone, the effects that the server's
// temporary entities make.
#include "client/world/effects.h"
#include "audio/sound.h"
#include "client/client.h"
#include "client/collision.h"
#include "client/cvars.h"
#include "fs/images/palette.h"
#include "lighting/rtlight.h"
#include "presentation/particles/effects.h"
#include "progs/client/builtins/builtins.h"
#include "progs/client/layout.h"
#include "vm/builtins/builtin.h"

#include <cstdlib>

namespace {

// How far an impact is moved out of solid.
constexpr float SMALL_IMPACT = 4, LARGE_IMPACT = 10;

// Bits of cl_sound_ric_gunshot.
constexpr int RIC_GUNSHOT = 1, RIC_GUNSHOTQUAD = 2;

// The three values fit together: a radius of 350 that loses 700 a second reaches zero after the
// lifetime of 0.5 seconds.
constexpr float EXPLOSION_LIGHT_RADIUS = 350, EXPLOSION_LIGHT_DECAY = 700, EXPLOSION_LIGHT_LIFETIME = 0.5f;

// Relies on the position being argument 0 of the builtin that is running, so it suits no builtin
// with another order of arguments.
vec3_t Impact(float radius)
{
    return CL_FindNonSolidLocation(VM_ArgVector(0), radius);
}

void PlaySound(sfx_t* sound, vec3_t at)
{
    // A sound that is null is skipped, and the effect goes without it.
    if (sound)
        S_StartSound(-1, 0, sound, at, 1, 1);
}

// Mostly a tink, now and then a ricochet.
void PlayImpactSounds(vec3_t at)
{
    if (std::rand() % 5 != 0)
        return PlaySound(cl.sfx_tink1, at);
    // Both 0 and 3 fall to the default, so the third ricochet is as frequent as the other two
    // together: of 20 impacts, about 16 tink, and the ricochets share the rest 1, 1 and 2.
    switch (std::rand() & 3) {
    case 1: return PlaySound(cl.sfx_ric1, at);
    case 2: return PlaySound(cl.sfx_ric2, at);
    default: return PlaySound(cl.sfx_ric3, at);
    }
}

void LightFlash(vec3_t at, float radius, vec3_t color, float decay, float lifetime, float ambient)
{
    CL_AddLightFlash(Matrix4x4_CreateTranslate(at), radius, decay, lifetime,
                     {.color = color, .corona = 1, .ambientscale = ambient});
}

// An impact: the effect where the origin is clear of solid, and perhaps its sounds.
enum class impact_t { small, large };

// Checks the argument count itself, so its callers need not. The default argument is evaluated
// where the call stands, so the check gets the name of the calling builtin and not of this helper.
// The returned place is the one moved out of solid, which lets a sound start where the particles
// are.
template <int effect, impact_t size = impact_t::small>
vec3_t ImpactEffect(const char* builtin = __builtin_FUNCTION())
{
    VM_ExpectArgs(1, 1, builtin);
    const vec3_t at = Impact(size == impact_t::large ? LARGE_IMPACT : SMALL_IMPACT);
    CL_ParticleEffect(effect, at);
    return at;
}

bool HasCount(float count)
{
    // A fraction below 1 counts as nothing, and so does a count that is not a number, since the
    // comparison then fails.
    return count >= 1;
}

// The particles take a palette colour modulo the palette; only the explosion's light needs one inside it.
constexpr int PALETTE_SIZE = 256;

// The colour of argument `index`, brought into the palette as the particles would take it, so that the colours that
// the effects count on from it stay within an int however large the program's number is.
int PaletteColorArg(int index)
{
    // The mask works as a modulo for negative numbers too: 300 becomes 44, and -1 becomes 255.
    return VM_ArgInt(index) & (PALETTE_SIZE - 1);
}

} // namespace

void VM_CL_te_blood()
{
    VM_ExpectArgs(3);
    if (!HasCount(VM_ArgFloat(2)))
        return;
    CL_ParticleEffect(EFFECT_TE_BLOOD, Impact(SMALL_IMPACT), VM_ArgVector(1), VM_ArgFloat(2));
}

void VM_CL_te_bloodshower()
{
    VM_ExpectArgs(4);
    const float speed = VM_ArgFloat(2), count = VM_ArgFloat(3);
    // The two velocity corners span -speed to speed on each axis, so the blood flies in all
    // directions.
    if (HasCount(count))
        CL_ParticleEffect({EFFECT_TE_BLOOD,
                           count,
                           {VM_ArgVector(0), VM_ArgVector(1)},
                           {vec3_t{-speed, -speed, -speed}, {speed, speed, speed}}});
}

void VM_CL_te_explosionrgb()
{
    VM_ExpectArgs(2);
    // The place is worked out once, so that the particles and the light share it.
    const vec3_t at = Impact(LARGE_IMPACT);
    CL_ParticleExplosion(at);
    LightFlash(at, EXPLOSION_LIGHT_RADIUS, VM_ArgVector(1), EXPLOSION_LIGHT_DECAY, EXPLOSION_LIGHT_LIFETIME, 0.25f);
}

void VM_CL_te_particlecube()
{
    VM_ExpectArgs(7);
    CL_ParticleCube({VM_ArgVector(0), VM_ArgVector(1)}, VM_ArgVector(2), VM_ArgInt(3), PaletteColorArg(4),
                    VM_ArgFloat(5), VM_ArgFloat(6));
}

void VM_CL_te_particlerain()
{
    VM_ExpectArgs(5);
    CL_ParticleRain({VM_ArgVector(0), VM_ArgVector(1)}, VM_ArgVector(2), VM_ArgInt(3), PaletteColorArg(4),
                    precipitation_t::rain);
}

void VM_CL_te_particlesnow()
{
    VM_ExpectArgs(5);
    CL_ParticleRain({VM_ArgVector(0), VM_ArgVector(1)}, VM_ArgVector(2), VM_ArgInt(3), PaletteColorArg(4),
                    precipitation_t::snow);
}

void VM_CL_te_spark()
{
    VM_ExpectArgs(3);
    // Unlike blood and the flame jet, sparks have no check for a count below 1; the number is
    // passed on as it is.
    CL_ParticleEffect(EFFECT_TE_SPARK, Impact(SMALL_IMPACT), VM_ArgVector(1), VM_ArgFloat(2));
}

void VM_CL_te_gunshotquad()
{
    const vec3_t at = ImpactEffect<EFFECT_TE_GUNSHOTQUAD>();
    // Of the settings 0 to 3, 2 and 3 give sounds here.
    if (cl_sound_ric_gunshot.integer >= RIC_GUNSHOTQUAD)
        PlayImpactSounds(at);
}

void VM_CL_te_spikequad()
{
    PlayImpactSounds(ImpactEffect<EFFECT_TE_SPIKEQUAD>());
}

void VM_CL_te_superspikequad()
{
    PlayImpactSounds(ImpactEffect<EFFECT_TE_SUPERSPIKEQUAD>());
}

void VM_CL_te_explosionquad()
{
    // The argument is evaluated first, so the effect is made even when there is no sound to play.
    PlaySound(cl.sfx_r_exp3, ImpactEffect<EFFECT_TE_EXPLOSIONQUAD, impact_t::large>());
}

void VM_CL_te_smallflash()
{
    ImpactEffect<EFFECT_TE_SMALLFLASH, impact_t::large>();
}

void VM_CL_te_customflash()
{
    VM_ExpectArgs(4);
    // Held before the decay is taken from it, so that an endless flash fades from the farthest reach.
    const float radius = R_RTLight_HeldRadius(VM_ArgFloat(1)), lifetime = VM_ArgFloat(2);
    // The decay brings the radius to zero just as the lifetime ends: 200 over 0.5 seconds is 400 a
    // second. A lifetime of 0 or less gets no decay, which also avoids dividing by zero.
    LightFlash(Impact(SMALL_IMPACT), radius, VM_ArgVector(3), lifetime > 0 ? radius / lifetime : 0, lifetime, 1);
}

void VM_CL_te_gunshot()
{
    const vec3_t at = ImpactEffect<EFFECT_TE_GUNSHOT>();
    // The bit for quad shots is masked out before the comparison, so 1 and 3 give sounds here,
    // while 2 does not.
    if ((cl_sound_ric_gunshot.integer & ~RIC_GUNSHOTQUAD) == RIC_GUNSHOT)
        PlayImpactSounds(at);
}

void VM_CL_te_spike()
{
    PlayImpactSounds(ImpactEffect<EFFECT_TE_SPIKE>());
}

void VM_CL_te_superspike()
{
    PlayImpactSounds(ImpactEffect<EFFECT_TE_SUPERSPIKE>());
}

void VM_CL_te_explosion()
{
    PlaySound(cl.sfx_r_exp3, ImpactEffect<EFFECT_TE_EXPLOSION, impact_t::large>());
}

void VM_CL_te_tarexplosion()
{
    PlaySound(cl.sfx_r_exp3, ImpactEffect<EFFECT_TE_TAREXPLOSION, impact_t::large>());
}

void VM_CL_te_wizspike()
{
    PlaySound(cl.sfx_wizhit, ImpactEffect<EFFECT_TE_WIZSPIKE>());
}

void VM_CL_te_knightspike()
{
    PlaySound(cl.sfx_knighthit, ImpactEffect<EFFECT_TE_KNIGHTSPIKE>());
}

void VM_CL_te_lavasplash()
{
    VM_ExpectArgs(1);
    // The position is used as given, without being moved out of solid as impacts are.
    CL_ParticleEffect(EFFECT_TE_LAVASPLASH, VM_ArgVector(0));
}

void VM_CL_te_teleport()
{
    VM_ExpectArgs(1);
    CL_ParticleEffect(EFFECT_TE_TELEPORT, VM_ArgVector(0));
}

void VM_CL_te_explosion2()
{
    VM_ExpectArgs(3);
    const vec3_t at = Impact(LARGE_IMPACT);
    // These are kept as the program gave them, since the test below must see whether the range
    // really lies inside the palette; the particles get the wrapped colour instead.
    const int first = VM_ArgInt(1), length = VM_ArgInt(2);
    CL_ParticleExplosion2(at, PaletteColorArg(1), length);
    // A light colour drawn from outside the palette has no meaning: such an explosion makes no light.
    if (length >= 1 && first >= 0 && length <= PALETTE_SIZE - first) {
        // The range test has to come first: it rules out a remainder by zero and an index past the
        // palette. With a first entry of 250, a length of 6 can pick 250 to 255, while 7 would
        // make no light.
        const rgb_t& color = palette_rgb[first + std::rand() % length];
        // The factor maps a colour byte of 255 to 2, so the light can be twice as bright as full
        // white.
        LightFlash(at, EXPLOSION_LIGHT_RADIUS, vec3_t{float(color.r), float(color.g), float(color.b)} * (2.0f / 255),
                   EXPLOSION_LIGHT_DECAY, EXPLOSION_LIGHT_LIFETIME, 0.25f);
    }
    PlaySound(cl.sfx_r_exp3, at);
}

namespace {

// The entity is passed by its number, with the two ends of the beam after it. The name of the
// calling builtin comes in by default, as in ImpactEffect.
void Beam(model_t* model, bool lightning, const char* builtin = __builtin_FUNCTION())
{
    VM_ExpectArgs(3, 3, builtin);
    CL_NewBeam(VM_ArgEdict(0).number, VM_ArgVector(1), VM_ArgVector(2), model, lightning);
}

} // namespace

void VM_CL_te_lightning1()
{
    Beam(cl.model_bolt, true);
}

void VM_CL_te_lightning2()
{
    Beam(cl.model_bolt2, true);
}

void VM_CL_te_lightning3()
{
    // The third bolt is passed as a plain beam, unlike the first two.
    Beam(cl.model_bolt3, false);
}

void VM_CL_te_beam()
{
    Beam(cl.model_beam, false);
}

void VM_CL_te_plasmaburn()
{
    ImpactEffect<EFFECT_TE_PLASMABURN>();
}

void VM_CL_te_flamejet()
{
    VM_ExpectArgs(3);
    if (HasCount(VM_ArgFloat(2)))
        CL_ParticleEffect(EFFECT_TE_FLAMEJET, Impact(SMALL_IMPACT), VM_ArgVector(1), VM_ArgFloat(2));
}

void VM_CL_pointparticles()
{
    VM_ExpectArgs(4, 5);
    const int effect = VM_ArgInt(0), color = VM_ArgCount() == 5 ? VM_ArgInt(4) : 0;
    // A negative number is what VM_CL_particleeffectnum gives for an unknown name, and it makes
    // nothing.
    if (effect >= 0)
        CL_ParticleEffect(effect, VM_ArgVector(1), VM_ArgVector(2), static_cast<float>(VM_ArgInt(3)), color);
}

void VM_CL_trailparticles()
{
    VM_ExpectArgs(4, 5);
    const prvm_edict_t& ent = VM_ArgEdict(0);
    const int effect = VM_ArgInt(1);
    const vec3_t start = VM_ArgVector(2), end = VM_ArgVector(3);
    const int color = VM_ArgCount() == 5 ? VM_ArgInt(4) : 0;
    // The count is the length of the trail, so a trail twice as long gets twice the count. Both
    // velocity corners are the entity's own velocity, which leaves no random spread.
    if (effect >= 0)
        CL_ParticleEffect({effect,
                           Length(end - start),
                           {start, end},
                           {ent[cl_field.velocity], ent[cl_field.velocity]},
                           nullptr,
                           color});
}

void VM_CL_particle()
{
    VM_ExpectArgs(4);
    // The program gives the colour before the count, the reverse of the order passed on here.
    CL_ParticleEffect(EFFECT_SVC_PARTICLE, VM_ArgVector(0), VM_ArgVector(1), static_cast<float>(VM_ArgInt(3)),
                      VM_ArgInt(2) & 0xFF);
}

void VM_CL_effect()
{
    VM_ExpectArgs(5);
    CL_Effect(VM_ArgVector(0), VM_ArgInt(1), VM_ArgInt(2), VM_ArgInt(3), VM_ArgFloat(4));
}

void VM_CL_particleeffectnum()
{
    VM_ExpectArgs(1);
    const zstring_t name = VM_ArgString(0);
    // An empty name is not looked up. Both it and a lookup that gives 0 come out as -1, so 0 is
    // never returned as an effect.
    const int number = name.empty() ? 0 : CL_ParticleEffectIndexForName(name);
    VM_ReturnFloat(number > 0 ? number : -1);
}
