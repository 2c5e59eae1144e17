// The engine's own look of every built-in effect number, for when the effect scripts say nothing of it.
#include "client/client.h"
#include "core/console.h"
#include "core/game_mode.h"
#include "core/math/random.h"
#include "presentation/particles/decals.h"
#include "presentation/particles/runner.h"
#include "presentation/particles/scripts.h"
#include "presentation/particles/state.h"
#include "render/world/world.h"

#include <cmath>

namespace {

// Palette entries, from the start of a puff's ramp to its end; a later entry goes with a shorter
// life.
constexpr std::array<int, 6> ramp3 = {109, 107, 6, 5, 4, 3};

// One request as the built-in effects see it. It refers to the request and is valid only during
// that call.
struct fallback_t {
    const effect_request_t& request;
    vec3_t center;
    float m;       // the count multiplier
    float quality; // 0 when it leaves no particles: the marks and lights are made all the same
    bool zmode;    // the classic look

    // A particle of the effect: from its centre, and only while cl_particles is on and the quality leaves any.
    particle_t* spawn(particle_spawn_t p) const
    {
        // Nothing is made at quality 0, so an effect can call this without a test of its own and
        // still leave its marks.
        if (!(quality > 0))
            return nullptr;
        if (!p.grouporigin)
            p.grouporigin = center;
        return CL_SpawnIfEnabled(p);
    }
    // Once the array is full a loop has nothing left to make in this frame.
    static bool room() { return !CL_ParticlesFull(); }
    vec3_t box() const { return RandomInBox(request.origin); }
    vec3_t vbox() const { return RandomInBox(request.velocity); }
};

// Blood comes in fractions of a particle, carried over from call to call.
double blood_accumulator;

void Via(const fallback_t& f, int number, float k, int color)
{
    // CL_ParticleEffect_FromScripts does not check for a name, so it is done here.
    if (CL_ParticleEffectNameByIndex(number).value_or("").empty()) {
        Con_DevPrintf("Unknown effect number %i received from server\n", number);
        return;
    }
    // Goes through the scripts again, so a record for the other number wins over the built-in
    // look. With m 2 and k 20 the new count is 40. The entity and the two switches are not passed
    // on.
    CL_ParticleEffect_FromScripts({.number = number,
                                   .count = f.m * k,
                                   .origin = f.request.origin,
                                   .velocity = f.request.velocity,
                                   .palette_color = color});
}

void CL_EmitSparks(const fallback_t& f, float count)
{
    // The switch and the room are asked again at each turn, so the loop stops as soon as the array
    // fills. A count of 20 at quality 0.5 makes 10 sparks.
    for (int i = EffectLoopTurns(count * f.quality); i > 0 && cl_particles_sparks && f.room(); i--)
        f.spawn({.type = particle_type_t::spark,
                 .color = {CL_PaletteColor(104), CL_PaletteColor(111)},
                 .size = 0.5f,
                 .alpha = Random_Float(64, 255),
                 .alphafade = 512,
                 .gravity = 1,
                 .origin = f.box(),
                 .velocity = f.vbox() + vec3_t{0, 0, CL_ParticleWorldGravity() * 0.1f},
                 .velocityjitter = 64,
                 .blendmode = particle_blend_t::add,
                 .orientation = particle_orientation_t::spark});
}

void CL_EmitSmoke(const fallback_t& f, float count)
{
    // `i` counts down, so the last puff, at 1, gets no jitter: of four, three scatter and one
    // follows the velocity drawn for it.
    for (int i = EffectLoopTurns(count * f.quality); i > 0 && cl_particles_smoke && f.room(); i--)
        f.spawn({.type = particle_type_t::smoke,
                 .color = {0x101010, 0x101010},
                 .tex = PARTICLETEX_SMOKE + (Random_Int() & 7),
                 .size = 2,
                 .sizeincrease = 2,
                 .alpha = 255,
                 .alphafade = 256,
                 .origin = f.box(),
                 .velocity = f.vbox(),
                 .velocityjitter = i > 1 ? 16.0f : 0.0f,
                 .blendmode = particle_blend_t::add,
                 .orientation = particle_orientation_t::billboard});
}

void Flash(const fallback_t& f, float size = 3, bool at_center = false)
{
    f.spawn({.type = particle_type_t::still,
             .color = {0x808080, 0x808080},
             .size = size,
             .alpha = 256,
             .alphafade = 512,
             .origin = at_center ? f.center : f.box(),
             .blendmode = particle_blend_t::add,
             .orientation = particle_orientation_t::billboard});
}

// Does not go through spawn, so the stain and the decal are made even when quality leaves no
// particles. The decal needs a surface within 6 units of the centre.
void Scar(const fallback_t& f, float stain_radius, float decal_size)
{
    R_Stain(f.center, stain_radius, {40, 40, 40, 64}, {88, 88, 88, 64});
    CL_SpawnPointDecal(
        {.origin = f.center, .tex = PARTICLETEX_BULLET_HOLE + (Random_Int() & 7), .size = decal_size, .alpha = 255}, 6);
}

struct impact_t {
    float classic_count; // of SVC_PARTICLE, in the classic look
    bool classic_needs_smoke;
    // How many to make for a count of 1, outside the classic look.
    float smoke, sparks;
};

void Impact(const fallback_t& f, const impact_t& impact)
{
    if (cl_particles_bulletimpacts) {
        if (f.zmode) {
            // In the classic look spikes depend on the smoke switch, gunshots do not. Via
            // multiplies by `m` itself, while the two emitters below must be given the product.
            if (!impact.classic_needs_smoke || cl_particles_smoke)
                Via(f, EFFECT_SVC_PARTICLE, impact.classic_count, 0);
        } else {
            CL_EmitSmoke(f, impact.smoke * f.m);
            CL_EmitSparks(f, impact.sparks * f.m);
            Flash(f);
        }
    }
    // Outside the test, so the mark stays when the particles of bullet impacts are turned off.
    Scar(f, 16, 3);
}

// Takes only the centre: the count, the box and the velocities of the request change nothing.
void Explosion(const fallback_t& f)
{
    CL_ParticleExplosion(f.center);
}

void BlobBurst(const fallback_t& f)
{
    // 1024 blobs at quality 1, whatever the request's count.
    for (int i = 0; i < EffectLoopTurns(1024 * f.quality) && f.room(); i++) {
        const bool even = i % 2 == 0;
        particle_spawn_t p{.type = particle_type_t::alphastatic,
                           .color = even ? color_range_t{CL_PaletteColor(150), CL_PaletteColor(155)}
                                         : color_range_t{CL_PaletteColor(66), CL_PaletteColor(71)},
                           .size = 1.5f,
                           .alpha = 255,
                           .origin = f.center,
                           .originjitter = 16,
                           .lifetime = (Random_Int() & 1) ? 1.4f : 1.0f};
        // Even blobs vary only in vertical speed and form a column; odd ones burst to all sides.
        if (even) {
            p.velocity = {0, 0, Random_Float(-256, 256)};
        } else {
            p.airfriction = p.liquidfriction = -4;
            p.velocityjitter = 256;
        }
        f.spawn(p);
    }
}

// Outside the classic look this is the common explosion, and only its light in the table sets it
// apart.
void TarExplosion(const fallback_t& f)
{
    (f.zmode ? BlobBurst : Explosion)(f);
}

// The turns of a loop from `from` while below `to`, advancing by `step`.
int StepTurns(float from, float to, float step)
{
    // The end itself is left out: -16 to 16 by 8 gives four turns, at -16, -8, 0 and 8. A part of
    // a step counts as a whole one, so a step of 12 gives three.
    return EffectLoopTurns((to - from) / step);
}

// The step of a grid over a box, widened until the grid has no more than MAX_EFFECT_LOOP points.
float GridStep(float step, const vec3_t& size)
{
    // Counts as the loops do, rounding up on each axis: {32, 32, 56} by 8 gives 4 * 4 * 7 = 112
    // points. An axis without extent counts as one layer.
    auto points = [&] {
        double n = 1;
        for (int axis = 0; axis < 3; axis++)
            n *= size[axis] > 0 ? std::ceil(size[axis] / step) : 1;
        return n;
    };
    // A high quality asks for a very small step; doubling it thins the grid evenly, where a plain
    // limit on the loops would leave a part of the box empty.
    while (points() > MAX_EFFECT_LOOP)
        step *= 2;
    return step;
}

void Teleport(const fallback_t& f)
{
    // At quality 1 this is 112 points, or 896 in the classic look with its step of 4. At quality 0
    // the division gives an infinite step, for which StepTurns returns 0, so the loops do not run.
    const float s = GridStep((f.zmode ? 4 : 8) / f.quality, {32, 32, 56});
    for (int a = 0, na = StepTurns(-16, 16, s); a < na && f.room(); a++)
        for (int b = 0, nb = StepTurns(-16, 16, s); b < nb && f.room(); b++)
            for (int c = 0, nc = StepTurns(-24, 32, s); c < nc && f.room(); c++) {
                // The lower corner of the cell. The random part added to the origin spreads the
                // particles through the cells, so the grid does not show.
                const vec3_t offset{-16 + a * s, -16 + b * s, -24 + c * s};
                particle_spawn_t p{.type = particle_type_t::alphastatic,
                                   .color = {CL_PaletteColor(7), CL_PaletteColor(14)},
                                   .size = 1.5f,
                                   .origin = f.center + offset +
                                             vec3_t{Random_Float(0, s), Random_Float(0, s), Random_Float(0, s)},
                                   .velocity = Normalized(offset * 8.0f) * Random_Float(50, 113)};
                if (f.zmode) {
                    p.alpha = 255;
                    p.lifetime = Random_Float(0.2, 0.34);
                } else {
                    // Grows with the step: a coarser grid has fewer particles, and each is made
                    // stronger to make up for it. A step of 8 gives 296 to 504, one of 16 twice
                    // that.
                    p.alpha = Random_Float(37, 63) * s;
                    p.alphafade = 187 * s;
                }
                f.spawn(p);
            }
    // One large glow in the middle, which the classic look does without.
    if (!f.zmode)
        f.spawn({.type = particle_type_t::still,
                 .size = 30,
                 .alpha = 256,
                 .alphafade = 512,
                 .origin = f.center,
                 .blendmode = particle_blend_t::add,
                 .orientation = particle_orientation_t::billboard});
}

void LavaSplash(const fallback_t& f)
{
    // The height of 0 makes it a single layer: 32 * 32 = 1024 points at quality 1.
    const float s = GridStep(8 / f.quality, {256, 256, 0});
    for (int a = 0, n = StepTurns(-128, 128, s); a < n && f.room(); a++)
        for (int b = 0; b < n && f.room(); b++) {
            const float x = -128 + b * s + Random_Float(0, s), y = -128 + a * s + Random_Float(0, s);
            // 65536 is 256 squared, so the root is the length of {x, y, 256}. Dividing by it makes
            // the final speed 50 to 120 wherever the particle starts: the middle goes straight up
            // and the edges lean outwards.
            const float speed = Random_Float(50, 120) / std::sqrt(x * x + y * y + 65536);
            f.spawn({.type = particle_type_t::alphastatic,
                     .color = {CL_PaletteColor(224), CL_PaletteColor(231)},
                     .size = 1.5f,
                     .alpha = 255,
                     .gravity = 0.05f,
                     .origin = f.center + vec3_t{x, y, Random_Float(0, 64)},
                     .velocity = vec3_t{x, y, 256} * speed,
                     .lifetime = Random_Float(2, 2.62)});
        }
}

// Draws its random values at each call, so a loop must call it again for every particle. It is
// returned unspawned, which lets BurningFlame change it first.
particle_spawn_t Flame(const fallback_t& f)
{
    return {.type = particle_type_t::smoke,
            .color = {0x6F0F00, 0xE3974F},
            .size = 4,
            .alpha = Random_Float(64, 128),
            .alphafade = 384,
            .gravity = -1,
            .bounce = 1.1f,
            .origin = f.box(),
            .velocity = f.vbox(),
            .airfriction = 1,
            .liquidfriction = 4,
            .velocityjitter = 128,
            .blendmode = particle_blend_t::add,
            .orientation = particle_orientation_t::billboard};
}

void FlameJet(const fallback_t& f)
{
    for (int i = EffectLoopTurns(f.m * f.quality); i > 0 && f.room(); i--)
        f.spawn(Flame(f));
}

void BurningFlame(const fallback_t& f)
{
    // 300 flames for each unit of count, where the jet takes the count as it is: a count of 0.5
    // gives 150 at quality 1.
    for (int i = EffectLoopTurns(300 * f.m * f.quality); i > 0 && f.room(); i--) {
        particle_spawn_t p = Flame(f);
        p.bounce = 0;
        p.originjitter = 16;
        f.spawn(p);
    }
}

// `share` divides the alpha, so drops made in smaller numbers are stronger: 0.5 doubles it. It
// must not be 0. A trail passes its quality, which is above 0 by then.
particle_spawn_t BloodDrop(const fallback_t& f, const vec3_t& origin, float share)
{
    return {.type = particle_type_t::blood,
            .tex = PARTICLETEX_BLOOD + (Random_Int() & 7),
            .size = 8,
            .alpha = 768 * cl_particles_blood_alpha.value / share,
            .alphafade = 384 * cl_particles_blood_alpha.value / share,
            .gravity = 1,
            .bounce = -1,
            .origin = origin,
            .velocity = f.vbox(),
            .airfriction = 1,
            .liquidfriction = 4,
            .velocityjitter = 64,
            .blendmode = particle_blend_t::invmod,
            .orientation = particle_orientation_t::billboard};
}

void Blood(const fallback_t& f)
{
    if (!cl_particles_blood)
        return;
    // ServerParticle sends blood back to this effect only outside the classic look, and this sends
    // it there only within it. If the two conditions overlapped, the calls would never end.
    if (f.zmode) {
        Via(f, EFFECT_SVC_PARTICLE, 2, 73);
        return;
    }
    // A count below zero, or no number at all, would hold back the blood of every later call.
    if (const double added = f.m * 0.333 * f.quality; added > 0)
        blood_accumulator = std::min(blood_accumulator + added, double(MAX_EFFECT_LOOP));
    bool stained = false;
    // Runs while anything is left, so the last turn may go below zero and the next call pays for
    // it. An addition of 3.33 makes four drops and leaves -0.67; the same again gives 2.66, three
    // drops and -0.34.
    for (; blood_accumulator > 0; blood_accumulator -= 1) {
        if (!f.room()) {
            blood_accumulator -= std::ceil(blood_accumulator); // what the refused turns would have used
            break;
        }
        const particle_t* p = f.spawn(BloodDrop(f, f.box(), 1));
        // The flag is touched only once a drop exists, so a refused drop does not use up the one
        // stain of the call.
        if (p && !std::exchange(stained, true))
            CL_ImmediateStain(*p);
    }
}

void Spark(const fallback_t& f)
{
    CL_EmitSparks(f, f.m);
}

void PlasmaBurn(const fallback_t& f)
{
    Scar(f, 40, 6);
}

void TeiG3(const fallback_t& f)
{
    // For a beam `velocity` is the far end, so the box's two corners are where it starts and
    // stops.
    f.spawn({.type = particle_type_t::beam,
             .tex = PARTICLETEX_BEAM,
             .size = 8,
             .alpha = 256,
             .alphafade = 256,
             .origin = f.request.origin.mins,
             .velocity = f.request.origin.maxs,
             .blendmode = particle_blend_t::add,
             .orientation = particle_orientation_t::horizontal_beam});
}

particle_spawn_t TeiSmokePuff(const fallback_t& f, float originjitter, float velocityjitter)
{
    return {.type = particle_type_t::smoke,
            .color = {0x202020, 0x404040},
            .tex = PARTICLETEX_SMOKE + (Random_Int() & 7),
            .size = 5,
            .alpha = 255,
            .alphafade = 512,
            .origin = f.box(),
            .velocity = f.vbox(),
            .originjitter = originjitter,
            .velocityjitter = velocityjitter,
            .blendmode = particle_blend_t::add,
            .orientation = particle_orientation_t::billboard};
}

void TeiSmoke(const fallback_t& f)
{
    // A quarter of the count, rounded up: 10 gives three puffs at quality 1.
    for (int i = EffectLoopTurns(0.25 * f.m * f.quality); i > 0 && cl_particles_smoke && f.room(); i--)
        f.spawn(TeiSmokePuff(f, 1.5f, 6));
}

void TeiPlasmaHit(const fallback_t& f)
{
    Scar(f, 40, 8);
    // One puff for every 4 of the count and, below, one spark for every 1: a count of 75 makes 19
    // puffs and 75 sparks at quality 1. At quality 0 the step is infinite and neither loop turns.
    for (int i = StepTurns(0, f.m, 4 / f.quality); i > 0 && cl_particles_smoke && f.room(); i--)
        f.spawn(TeiSmokePuff(f, 20, 155));
    for (int i = StepTurns(0, f.m, 1 / f.quality); i > 0 && cl_particles_sparks && f.room(); i--)
        f.spawn({.type = particle_type_t::spark,
                 .color = {0x2030FF, 0x80C0FF},
                 .size = 2,
                 .alpha = Random_Float(64, 255),
                 .alphafade = 512,
                 .origin = f.box(),
                 .velocity = f.vbox(),
                 .velocityjitter = 465,
                 .blendmode = particle_blend_t::add,
                 .orientation = particle_orientation_t::spark});
}

void Stardust(const fallback_t& f)
{
    // 200 for each unit of count, before quality.
    for (int i = EffectLoopTurns(200 * f.m * f.quality); i > 0 && f.room(); i--)
        f.spawn({.type = particle_type_t::still,
                 .color = {0x903010, 0xFFD030},
                 .size = 4,
                 .alpha = Random_Float(64, 128),
                 .alphafade = 128,
                 .gravity = 1,
                 .origin = f.box(),
                 .velocity = f.vbox(),
                 .airfriction = 0.2f,
                 .liquidfriction = 0.8f,
                 .originjitter = 16,
                 .velocityjitter = 128,
                 .blendmode = particle_blend_t::add,
                 .orientation = particle_orientation_t::billboard});
}

void ServerParticle(const fallback_t& f)
{
    if (!cl_particles)
        return;
    const int color = f.request.palette_color;
    // The message parser turns a count byte of 255 into exactly 1024, so the comparison of floats
    // holds. An effect that arrives through Via with this product also becomes an explosion.
    if (f.m == 1024) {
        CL_ParticleExplosion(f.center);
    } else if (cl_particles_blood_bloodhack && !f.zmode && (color == 73 || color == 225)) {
        CL_ParticleEffect_FromScripts(
            {.number = EFFECT_TE_BLOOD, .count = f.m / 2, .origin = f.request.origin, .velocity = f.request.velocity});
    } else {
        for (int i = EffectLoopTurns(f.m * f.quality); i > 0 && f.room(); i--) {
            // Rounds down to the start of a row of eight colours and picks within it: 73 gives 72
            // to 79.
            const int c = CL_PaletteColor((color & ~7) + (Random_Int() & 7));
            f.spawn({.type = particle_type_t::alphastatic,
                     .color = {c, c},
                     .size = 1.5f,
                     .alpha = 255,
                     .gravity = 0.05f,
                     .origin = f.box(),
                     .velocity = f.vbox(),
                     .originjitter = 8,
                     .lifetime = Random_Float(0.1, 0.5)});
        }
    }
}

// Goes to CL_EffectLightFlash field by field, from the effect's centre.
struct builtin_light_t {
    float radius = 0; // 0: no light
    vec3_t color{};
    float decay = 0, lifetime = 0;
};

struct builtin_definition_t {
    // A plain function pointer, so the lambdas in the table can capture nothing. Null means that
    // the number has no entry here.
    void (*make)(const fallback_t&) = nullptr;
    builtin_light_t light = {};
};

constexpr builtin_light_t QUAD_LIGHT{100, {0.15f, 0.15f, 1.5f}, 500, 0.2f};
// In the order of impact_t's fields: classic count, whether that needs smoke, smoke, sparks.
constexpr impact_t GUNSHOT{20, false, 4, 20}, SPIKE{10, true, 4, 15}, SUPERSPIKE{20, true, 8, 30};

// By effect number; the trails are made apart.
constexpr std::array<builtin_definition_t, EFFECT_TOTAL> builtin_effects = [] {
    // Starts out empty, so a number not set below keeps a null `make` and is passed on to the test
    // for trails.
    std::array<builtin_definition_t, EFFECT_TOTAL> t{};
    t[EFFECT_TE_GUNSHOT] = {[](const fallback_t& f) { Impact(f, GUNSHOT); }};
    t[EFFECT_TE_GUNSHOTQUAD] = {[](const fallback_t& f) { Impact(f, GUNSHOT); }, QUAD_LIGHT};
    t[EFFECT_TE_SPIKE] = {[](const fallback_t& f) { Impact(f, SPIKE); }};
    t[EFFECT_TE_SPIKEQUAD] = {[](const fallback_t& f) { Impact(f, SPIKE); }, QUAD_LIGHT};
    t[EFFECT_TE_SUPERSPIKE] = {[](const fallback_t& f) { Impact(f, SUPERSPIKE); }};
    t[EFFECT_TE_SUPERSPIKEQUAD] = {[](const fallback_t& f) { Impact(f, SUPERSPIKE); }, QUAD_LIGHT};
    t[EFFECT_TE_WIZSPIKE] = {[](const fallback_t& f) { Via(f, EFFECT_SVC_PARTICLE, 30, 20); }};
    t[EFFECT_TE_KNIGHTSPIKE] = {[](const fallback_t& f) { Via(f, EFFECT_SVC_PARTICLE, 20, 226); }};
    t[EFFECT_TE_EXPLOSION] = {Explosion, {350, {4, 2, 0.5f}, 700, 0.5f}};
    t[EFFECT_TE_EXPLOSIONQUAD] = {Explosion, {350, {2.5f, 2, 4}, 700, 0.5f}};
    t[EFFECT_TE_TAREXPLOSION] = {TarExplosion, {600, {1.6f, 0.8f, 2}, 1200, 0.5f}};
    t[EFFECT_TE_TELEPORT] = {Teleport, {200, {2, 2, 2}, 400, 99}};
    t[EFFECT_TE_LAVASPLASH] = {LavaSplash};
    // The function does nothing but must be there: with a null one the effect would count as
    // missing and its light would not be made.
    t[EFFECT_TE_SMALLFLASH] = {[](const fallback_t&) {}, {200, {2, 2, 2}, 1000, 0.2f}};
    t[EFFECT_TE_FLAMEJET] = {FlameJet};
    t[EFFECT_EF_FLAME] = {BurningFlame, {200, {2, 1.5f, 0.5f}, 0, 0}};
    t[EFFECT_TE_BLOOD] = {Blood};
    t[EFFECT_TE_SPARK] = {Spark};
    t[EFFECT_TE_PLASMABURN] = {PlasmaBurn, {200, {1, 1, 1}, 1000, 0.2f}};
    t[EFFECT_TE_TEI_G3] = {TeiG3};
    t[EFFECT_TE_TEI_SMOKE] = {TeiSmoke};
    t[EFFECT_TE_TEI_BIGEXPLOSION] = {Explosion, {500, {2.5f, 2, 1}, 500, 9999}};
    t[EFFECT_TE_TEI_PLASMAHIT] = {TeiPlasmaHit, {500, {0.6f, 1.2f, 2}, 2000, 9999}};
    t[EFFECT_EF_STARDUST] = {Stardust, {200, {1, 0.7f, 0.3f}, 0, 0}};
    t[EFFECT_SVC_PARTICLE] = {ServerParticle};
    return t;
}();

// Trails

struct trail_t {
    const fallback_t& f;
    vec3_t direction;
    // Worked out once before the walk, so the puffs need not ask the console variables again.
    bool smoke, blood, bubbles;
};

particle_spawn_t Puff(const vec3_t& origin, particle_type_t type, color_range_t color, float size, float alpha,
                      float alphafade)
{
    // Still particles add light and the other types cover what is behind them; callers that want
    // another blend set it afterwards.
    const bool additive = type == particle_type_t::still;
    return {.type = type,
            .color = color,
            .size = size,
            .alpha = alpha,
            .alphafade = alphafade,
            .origin = origin,
            .blendmode = additive ? particle_blend_t::add : particle_blend_t::alpha,
            .orientation = particle_orientation_t::billboard};
}

// `mask` has to be one less than a power of two, or some colours would never come up. Palette(67,
// 3) gives 67 to 70.
int Palette(int base, int mask)
{
    return CL_PaletteColor(base + (Random_Int() & mask));
}

float BloodTrail(const trail_t& t, const vec3_t& p, float step, float classic_step)
{
    // Nothing is made, but a distance is still returned, since the walk along the trail has to
    // move on.
    if (!t.blood)
        return 3;
    if (!t.f.zmode) {
        // The walk divides the step by quality and the drop divides its alpha by it: at 0.5 the
        // drops lie twice as far apart and are twice as strong.
        t.f.spawn(BloodDrop(t.f, p, t.f.quality));
        return step;
    }
    // Drawn once and used for both ends of the range, so the puff has exactly this palette colour.
    const int c = Palette(67, 3);
    particle_spawn_t puff = Puff(p, particle_type_t::alphastatic, {c, c}, 1.5f, 255, 0);
    puff.gravity = 0.05f;
    puff.originjitter = 3;
    puff.lifetime = 2;
    t.f.spawn(puff);
    return classic_step;
}

void ClassicRocketPuff(const trail_t& t, const vec3_t& p, int r)
{
    // The remainder keeps the index within the ramp.
    const int c = CL_PaletteColor(ramp3[size_t(r) % ramp3.size()]);
    particle_spawn_t puff = Puff(p, particle_type_t::alphastatic, {c, c}, 1.5f, 255, 0);
    puff.gravity = -0.05f;
    puff.originjitter = 3;
    // The further along the ramp, the shorter the life: about 0.82 for r = 0 and 0.14 for r = 5.
    puff.lifetime = (6 - r) * 0.1372549f;
    t.f.spawn(puff);
}

particle_spawn_t SmokePuff(const vec3_t& p, particle_type_t type, color_range_t color, float alpha, float alphafade)
{
    // The two console variables scale the alpha and its fade here, so callers pass the plain
    // values.
    particle_spawn_t puff =
        Puff(p, type, color, 3, alpha * cl_particles_smoke_alpha.value, alphafade * cl_particles_smoke_alphafade.value);
    puff.tex = PARTICLETEX_SMOKE + (Random_Int() & 7);
    // Replaces the blend that Puff chose, which for smoke would have covered the background.
    puff.blendmode = particle_blend_t::add;
    return puff;
}

void Bubble(const trail_t& t, const vec3_t& p)
{
    // The flag already holds the test for water and for the classic look, so the trails can call
    // this without asking.
    if (!t.bubbles)
        return;
    particle_spawn_t puff = Puff(p, particle_type_t::bubble, {0x404040, 0x808080}, 2, Random_Float(128, 512), 512);
    puff.tex = PARTICLETEX_BUBBLE;
    puff.blendmode = particle_blend_t::add;
    puff.gravity = -0.25f;
    puff.bounce = 1.5f;
    puff.airfriction = 0.0625f;
    puff.liquidfriction = 0.25f;
    puff.velocityjitter = 16;
    t.f.spawn(puff);
}

float RocketTrail(const trail_t& t, const vec3_t& p)
{
    // Rockets start at one of the first four steps of the ramp, grenades later, so a grenade's
    // puffs are shorter lived.
    if (t.smoke && t.f.zmode) {
        ClassicRocketPuff(t, p, Random_Int() & 3);
    } else if (t.smoke) {
        t.f.spawn(SmokePuff(p, particle_type_t::smoke, {0x303030, 0x606060}, 62, 62));
        // An alpha of 288 is above the full 256, and additive drawing caps it there.
        particle_spawn_t fire = SmokePuff(p, particle_type_t::still, {0x801010, 0xFFA020}, 288, 1400);
        fire.velocityjitter = 20;
        t.f.spawn(fire);
    }
    Bubble(t, p);
    return 3;
}

float GrenadeTrail(const trail_t& t, const vec3_t& p)
{
    if (t.smoke && t.f.zmode) {
        // Ramp 3 has six colours: a draw past its end makes no puff.
        if (const int r = 2 + Random_Int() % 5; r < int(ramp3.size()))
            ClassicRocketPuff(t, p, r);
    } else if (t.smoke) {
        t.f.spawn(SmokePuff(p, particle_type_t::smoke, {0x303030, 0x606060}, 50, 75));
    }
    Bubble(t, p);
    return 3;
}

// Two puffs drift apart, to either side of the way it flies.
float ClassicSpikeTrail(const trail_t& t, const vec3_t& p, int base)
{
    // One colour for both puffs of the pair.
    const int c = Palette(base, 7);
    for (const float side : {1.0f, -1.0f}) {
        particle_spawn_t puff = Puff(p, particle_type_t::alphastatic, {c, c}, 1.5f, 255, 0);
        // {y, -x, 0} is square to the way of flight and level. Flying along x, the two puffs drift
        // at -30 and 30 along y; flying straight up, they do not drift.
        puff.velocity = vec3_t{30 * t.direction.y, -30 * t.direction.x, 0} * side;
        puff.lifetime = 0.5f;
        t.f.spawn(puff);
    }
    return 6;
}

float SpikeTrail(const trail_t& t, const vec3_t& p, int base, int classic_base)
{
    // `base` is the first palette colour of the usual look and `classic_base` that of the classic
    // one.
    if (!t.smoke)
        return 3;
    // The classic look is asked first, so it wins over the look that goes with the game.
    if (t.f.zmode)
        return ClassicSpikeTrail(t, p, classic_base);
    if (Game_Has(GAMETRAIT_LARGE_PARTICLES) && base == 20) {
        t.f.spawn(Puff(p, particle_type_t::still, {0x2E, 0x30}, 6, 128, 384));
        return 6;
    }
    const int c = Palette(base, 7);
    t.f.spawn(Puff(p, particle_type_t::still, {c, c}, 2, 64, 192));
    return 3;
}

float VoreTrail(const trail_t& t, const vec3_t& p)
{
    if (!t.smoke)
        return 3;
    // The order of these tests decides: the classic look, then large particles, then the one game
    // mode, then the common puff. Large puffs also return a longer step, 6 where the others return
    // 3.
    if (t.f.zmode) {
        const int c = Palette(152, 3);
        particle_spawn_t puff = Puff(p, particle_type_t::alphastatic, {c, c}, 1.5f, 255, 0);
        puff.originjitter = 8;
        puff.lifetime = 0.3f;
        t.f.spawn(puff);
        return 3;
    }
    if (Game_Has(GAMETRAIT_LARGE_PARTICLES)) {
        const int c = CL_PaletteColor(Random_Int() & 255);
        t.f.spawn(Puff(p, particle_type_t::alphastatic, {c, c}, 6, 255, 384));
        return 6;
    }
    if (gamemode == GAME_VELKOR) {
        t.f.spawn(Puff(p, particle_type_t::still, {0x103040, 0x204050}, 6, 64, 192));
        return 6;
    }
    t.f.spawn(Puff(p, particle_type_t::still, {0x502030, 0x502030}, 3, 64, 192));
    return 3;
}

float MorvenaSmokeTrail(const trail_t& t, const vec3_t& p)
{
    // Has no classic variant; the smoke switch alone decides.
    if (!t.smoke)
        return 3;
    particle_spawn_t puff = Puff(p, particle_type_t::alphastatic, {0x303030, 0x606060}, 7, 64, 320);
    puff.tex = PARTICLETEX_SMOKE + (Random_Int() & 7);
    puff.velocity = {0, 0, Random_Float(4, 12)};
    puff.velocityjitter = 4;
    t.f.spawn(puff);
    return 7;
}

float PlasmaTrail(const trail_t& t, const vec3_t& p)
{
    if (!t.smoke)
        return 3;
    particle_spawn_t puff = Puff(p, particle_type_t::still, {0x283880, 0x283880}, 4, 255, 1024);
    puff.velocityjitter = 16;
    t.f.spawn(puff);
    return 4;
}

float GlowTrail(const trail_t& t, const vec3_t& p)
{
    if (!t.smoke)
        return 3;
    // The only trail whose colour comes with the request.
    const int c = CL_PaletteColor(t.f.request.palette_color);
    t.f.spawn(Puff(p, particle_type_t::alphastatic, {c, c}, 5, 128, 320));
    return 3;
}

// Makes the puff at a point, and says how far on the next one is, at quality 1.
float TrailPuff(int number, const trail_t& t, const vec3_t& p)
{
    // Every branch returns a distance above zero, also when it makes no puff; with a zero the walk
    // in Trail would stay on one spot until its limit. A new trail must keep to this.
    switch (number) {
    case EFFECT_TR_BLOOD: return BloodTrail(t, p, 16, 3);
    case EFFECT_TR_SLIGHTBLOOD: return BloodTrail(t, p, 32, 6);
    case EFFECT_TR_ROCKET: return RocketTrail(t, p);
    case EFFECT_TR_GRENADE: return GrenadeTrail(t, p);
    case EFFECT_TR_WIZSPIKE: return SpikeTrail(t, p, 20, 52);
    case EFFECT_TR_KNIGHTSPIKE: return SpikeTrail(t, p, 226, 230);
    case EFFECT_TR_VORESPIKE: return VoreTrail(t, p);
    case EFFECT_TR_MORVENASMOKE: return MorvenaSmokeTrail(t, p);
    case EFFECT_TR_VAELIXPLASMA: return PlasmaTrail(t, p);
    case EFFECT_TR_GLOWTRAIL: return GlowTrail(t, p);
    default: return 3;
    }
}

void AddTrailLight(const fallback_t& f, int number)
{
    // The end of the trail is where the entity is now, so the light goes with it.
    const vec3_t end = f.request.origin.maxs;
    switch (number) {
    case EFFECT_TR_ROCKET: CL_EffectFrameLight(end, 200, {3, 1.5f, 0.5f}); break;
    case EFFECT_TR_VAELIXPLASMA: CL_EffectFrameLight(end, 200, {0.75f, 1.5f, 3}); break;
    case EFFECT_TR_VORESPIKE:
        if (gamemode == GAME_VELKOR && !f.zmode)
            CL_EffectFrameLight(end, 100, {0.3f, 0.6f, 1.2f});
        else
            CL_EffectFrameLight(end, 200, {1.2f, 0.5f, 1});
        break;
    default: break;
    }
}

// How far along the trail its first puff lies; nothing when the entity has not moved far enough yet.
std::optional<float> TrailStart(client_entity_t* entity, float length)
{
    // Without an entity there is nowhere to keep a remainder, so the trail starts at its first
    // point.
    if (!entity)
        return 0.0f;
    // The remainder is zero or below: how far past the last end the next puff lies. With a step of
    // 3, a move of 10 makes puffs at 0, 3, 6 and 9 and leaves -2, so the next move starts 2 units
    // in, at 12 overall.
    const float start = -entity->trail_remainder;
    entity->trail_remainder += length;
    // The move did not reach the next puff. The distance stays added: from -2, a move of 1 leaves
    // -1.
    if (entity->trail_remainder < 0.01f)
        return std::nullopt;
    entity->trail_remainder = 0;
    return start;
}

void Trail(const fallback_t& f, int number)
{
    // Comes before the tests below, because a frame's light is needed even when the entity stands
    // still or makes no particles.
    if (f.request.lights)
        AddTrailLight(f, number);
    const vec3_t start = f.request.origin.mins;
    vec3_t direction = f.request.origin.maxs - start;
    // The test of quality also guards the division by it in the loop.
    if (!f.request.particles || !(f.quality > 0) || IsZero(direction))
        return;
    // Normalises `direction` in place and returns the length it had.
    float length = Math_VectorNormalizeLength(direction);
    // An end that is no number (a hostile server's origin) makes the length none either; it would poison the
    // entity's remainder for every later trail.
    if (!std::isfinite(length))
        return;
    const std::optional<float> offset = TrailStart(f.request.entity, length);
    if (!offset)
        return;
    vec3_t position = start + direction * *offset;
    // What is left from the first puff on.
    length -= *offset;

    // Water is tested once, at the first puff, and holds for the whole trail.
    const trail_t t{f, direction, cl_particles && cl_particles_smoke, cl_particles && cl_particles_blood,
                    cl_particles && cl_particles_bubbles && !f.zmode && CL_EffectUnderWater(position)};
    // A full array refuses every puff until the frame ends: the rest of the trail is cut short as at the bound.
    for (int turns = 0; length >= 0 && turns < MAX_EFFECT_LOOP && f.room(); turns++) {
        // At quality 0.5 a distance of 3 becomes 6. The position and the remaining length must
        // change by the same step, since the length left over becomes the entity's remainder.
        const float step = TrailPuff(number, t, position) / f.quality;
        position += direction * step;
        length -= step;
    }
    // A trail cut short leaves nothing owed: its later trails begin where they start.
    if (f.request.entity)
        f.request.entity->trail_remainder = std::min(length, 0.0f);
}

} // namespace

void CL_ParticleEffect_Fallback(const effect_request_t& request)
{
    const std::optional<float> quality = EffectQuality();
    // A missing quality becomes 0 and not an early return, so the effects still run for their
    // marks and lights.
    const fallback_t f{request, request.origin.center(), request.count, quality.value_or(0), bool(cl_particles_zorva)};
    const int number = request.number;
    const std::optional<zstring_t> name = CL_ParticleEffectNameByIndex(number);

    // The range is tested before the table is read, as the number indexes it directly.
    if (number > 0 && number < EFFECT_TOTAL && builtin_effects[number].make) {
        const builtin_definition_t& effect = builtin_effects[number];
        if (request.particles)
            effect.make(f);
        // Apart from the particles, so a request for lights alone still gets its light.
        if (effect.light.radius > 0 && request.lights)
            CL_EffectLightFlash(f.center, effect.light.radius, effect.light.color, effect.light.decay,
                                effect.light.lifetime);
    } else if (name && name->starts_with("TR_")) {
        // Trails have no entry in the table and are known by the start of their name. Trail tests
        // the request's two switches itself.
        Trail(f, number);
    } else {
        // The name may be missing here, so an empty text is printed in its place.
        Con_DevPrintf("CL_ParticleEffect_Fallback: no fallback found for effect %s\n", name ? name->c_str() : "");
    }
}
