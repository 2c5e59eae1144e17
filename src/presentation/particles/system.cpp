/*
 * Fills particle slots, moves them each frame and queues them for drawing. CL_NewParticle turns a
 * spawn description into a slot of cl_particle_system, which R_DrawParticles then steps through
 * Simulate, Move, Collide and Impact. The step functions report the end of a particle by returning
 * false, and R_DrawParticles releases its slot; survivors go to the mesh queue by slot number.
 * CL_Particles_Init and R_Particles_Init register the settings, commands and render module, whose
 * start builds the palette and textures.
 */
#include "client/client.h"
#include "client/collision.h"
#include "core/cmd.h"
#include "core/math/random.h"
#include "fs/images/palette.h"
#include "models/bsp.h"
#include "models/collision/contents.h"
#include "models/material.h"
#include "models/model.h"
#include "presentation/particles/decals.h"
#include "presentation/particles/drawing.h"
#include "presentation/particles/effects.h"
#include "presentation/particles/particles.h"
#include "presentation/particles/runner.h"
#include "presentation/particles/scripts.h"
#include "presentation/particles/state.h"
#include "presentation/particles/textures.h"
#include "render/modules.h"
#include "render/refresh.h"
#include "render/surfaces/mesh_queue.h"
#include "render/textures/texture.h"
#include "render/world/world.h"
#include "server/cvars.h"

particle_system_t cl_particle_system;
// Packed as 0xRRGGBB, the same layout CL_MixColors unpacks; filled when the render module starts.
std::array<int, 256> particle_palette;
// Set while the textures are built and nulled again when they are forgotten, so the pointer is
// good between module start and shutdown.
skin_frame_t* particle_font_skinframe;

// clang-format off
const std::array<particletype_t, 13> particle_types = {{
    {"", particle_blend_t::alpha, particle_orientation_t::billboard},
    {"alphastatic", particle_blend_t::alpha, particle_orientation_t::billboard},
    {"static", particle_blend_t::add, particle_orientation_t::billboard},
    {"spark", particle_blend_t::add, particle_orientation_t::spark},
    {"beam", particle_blend_t::add, particle_orientation_t::horizontal_beam},
    {"rain", particle_blend_t::add, particle_orientation_t::spark},
    {"raindecal", particle_blend_t::add, particle_orientation_t::oriented},
    {"snow", particle_blend_t::add, particle_orientation_t::billboard},
    {"bubble", particle_blend_t::add, particle_orientation_t::billboard},
    {"blood", particle_blend_t::invmod, particle_orientation_t::billboard},
    {"smoke", particle_blend_t::add, particle_orientation_t::billboard},
    {"decal", particle_blend_t::invmod, particle_orientation_t::oriented},
    {"entityparticle", particle_blend_t::alpha, particle_orientation_t::billboard},
}};
// clang-format on

cvar_t cl_particles{CVAR_SAVE, "cl_particles", "1", "enables particle effects"};
cvar_t cl_particles_quality{CVAR_SAVE, "cl_particles_quality", "1", "multiplies number of particles"};
cvar_t cl_particles_alpha{CVAR_SAVE, "cl_particles_alpha", "1", "multiplies opacity of particles"};
cvar_t cl_particles_size{CVAR_SAVE, "cl_particles_size", "1", "multiplies particle size"};
cvar_t cl_particles_zorva{CVAR_SAVE, "cl_particles_zorva", "0",
                          "makes particle effects look mostly like the ones in Zorva"};
cvar_t cl_particles_blood{CVAR_SAVE, "cl_particles_blood", "1", "enables blood effects"};
cvar_t cl_particles_blood_alpha{CVAR_SAVE, "cl_particles_blood_alpha", "1", "opacity of blood, does not affect decals"};
cvar_t cl_particles_blood_decal_alpha{CVAR_SAVE, "cl_particles_blood_decal_alpha", "1", "opacity of blood decal"};
cvar_t cl_particles_blood_decal_scalemin{CVAR_SAVE, "cl_particles_blood_decal_scalemin", "1.5",
                                         "minimal random scale of decal"};
cvar_t cl_particles_blood_decal_scalemax{CVAR_SAVE, "cl_particles_blood_decal_scalemax", "2",
                                         "maximal random scale of decal"};
cvar_t cl_particles_blood_bloodhack{CVAR_SAVE, "cl_particles_blood_bloodhack", "1",
                                    "make certain zorva particle() calls create blood effects instead"};
cvar_t cl_particles_bulletimpacts{CVAR_SAVE, "cl_particles_bulletimpacts", "1", "enables bulletimpact effects"};
cvar_t cl_particles_explosions_sparks{CVAR_SAVE, "cl_particles_explosions_sparks", "1",
                                      "enables sparks from explosions"};
cvar_t cl_particles_explosions_shell{CVAR_SAVE, "cl_particles_explosions_shell", "0",
                                     "enables polygonal shell from explosions"};
cvar_t cl_particles_rain{CVAR_SAVE, "cl_particles_rain", "1", "enables rain effects"};
cvar_t cl_particles_snow{CVAR_SAVE, "cl_particles_snow", "1", "enables snow effects"};
cvar_t cl_particles_smoke{CVAR_SAVE, "cl_particles_smoke", "1", "enables smoke (used by multiple effects)"};
cvar_t cl_particles_smoke_alpha{CVAR_SAVE, "cl_particles_smoke_alpha", "0.5", "smoke brightness"};
cvar_t cl_particles_smoke_alphafade{CVAR_SAVE, "cl_particles_smoke_alphafade", "0.55", "brightness fade per second"};
cvar_t cl_particles_sparks{CVAR_SAVE, "cl_particles_sparks", "1", "enables sparks (used by multiple effects)"};
cvar_t cl_particles_bubbles{CVAR_SAVE, "cl_particles_bubbles", "1", "enables bubbles (used by multiple effects)"};
// Beams are exempt: Queue skips the check for them.
cvar_t cl_particles_visculling{CVAR_SAVE, "cl_particles_visculling", "0",
                               "perform a costly check if each particle is visible before drawing"};
// When off, Move neither traces the path nor looks for liquid, so liquid friction stops working
// too. The checks in Survives for snow, bubbles and blood still run.
cvar_t cl_particles_collisions{CVAR_SAVE, "cl_particles_collisions", "1",
                               "allow costly collision detection on particles (sparks that bounce, particles not "
                               "going through walls, blood hitting surfaces, etc)"};
cvar_t cl_decals{CVAR_SAVE, "cl_decals", "1", "enables decals (bullet holes, blood, etc)"};
cvar_t cl_decals_visculling{CVAR_SAVE, "cl_decals_visculling", "1",
                            "perform a very cheap check if each decal is visible before drawing"};
cvar_t cl_decals_bias{CVAR_SAVE, "cl_decals_bias", "0.125",
                      "distance to bias decals from surface to prevent depth fighting"};
// Turning this off stops the queueing in R_DrawParticles; particles go on moving, colliding and
// dying.
cvar_t r_drawparticles{0, "r_drawparticles", "1", "enables drawing of particles"};
cvar_t r_drawparticles_drawdistance{CVAR_SAVE, "r_drawparticles_drawdistance", "2000",
                                    "particles further than drawdistance*size will not be drawn"};
cvar_t r_drawdecals{0, "r_drawdecals", "1", "enables drawing of decals"};
cvar_t r_drawdecals_drawdistance{CVAR_SAVE, "r_drawdecals_drawdistance", "500",
                                 "decals further than drawdistance*size will not be drawn"};

// Picks a random colour between the two ends. One weight serves all three channels, so the result
// stays on the line between the ends instead of drifting in hue.
particle_color_t CL_MixColors(color_range_t range)
{
    const auto unpack = [](int color) -> particle_color_t {
        return {uint8_t(color >> 16), uint8_t(color >> 8), uint8_t(color)};
    };
    // The weights sum to 256, which lets the shift by 8 below do the division. With l2 = 64 and
    // reds of 0 and 200, the result is (0 * 192 + 200 * 64) >> 8 = 50; two equal ends give back
    // the same colour.
    const int l2 = int(Random_Float(0, 1) * 256 + 0.5f), l1 = 256 - l2;
    const particle_color_t a = unpack(range.first), b = unpack(range.second);
    return {uint8_t((a.r * l1 + b.r * l2) >> 8), uint8_t((a.g * l1 + b.g * l2) >> 8),
            uint8_t((a.b * l1 + b.b * l2) >> 8)};
}

namespace {

// Snow shares this mask with rain, both for its path and for the contents it may not float in.
constexpr int MASK_RAIN = SUPERCONTENTS_SOLID | SUPERCONTENTS_LIQUIDSMASK | SUPERCONTENTS_BODY;
constexpr int MASK_IMPACT = SUPERCONTENTS_SOLID | SUPERCONTENTS_BODY;
// A bubble outside these contents dies in Survives, so lava does not keep one alive.
constexpr int MASK_BUBBLE_LIVES = SUPERCONTENTS_WATER | SUPERCONTENTS_SLIME;
constexpr int MASK_BLOOD_DIES = SUPERCONTENTS_SOLID | SUPERCONTENTS_LAVA | SUPERCONTENTS_NODROP;
// A drop that would fall forever is traced this far.
constexpr float MAX_RAIN_TRACE = 65536;

// Allocated at module start, before the textures are built into it, and freed at module shutdown.
texture_pool_t* particle_texture_pool;

// A stain colour of 0x808080 leaves the particle's own; invmod particles darken by the inverse.
particle_color_t StainColor(const particle_spawn_t& spawn, particle_color_t own, particle_blend_t blend)
{
    // A negative end of the range means that no stain colour was given.
    if (spawn.staincolor.first < 0 || spawn.staincolor.second < 0)
        return own;
    const particle_color_t mix = CL_MixColors(spawn.staincolor);
    auto channel = [&](uint8_t m, uint8_t c) {
        // A factor of 128 is neutral, since 128 * 256 / 32768 is 1. For c = 200, m = 128 gives 200
        // when adding and 55 for invmod; m = 255 would give 398 when adding and is clamped to 255.
        const int base = blend == particle_blend_t::invmod ? 255 - c : c;
        return uint8_t(std::min(m * 256 * base / 32768, 255));
    };
    return {channel(mix.r, own.r), channel(mix.g, own.g), channel(mix.b, own.b)};
}

// Checks what will be used as a table index or an enum value. A negative type becomes a huge
// size_t and fails the bound. The blend and orientation tests rest on the order of their
// enumerators, so a value declared after the ones named here would be refused.
bool Exists(const particle_spawn_t& spawn, particle_blend_t blend, particle_orientation_t orientation)
{
    return spawn.type != particle_type_t::none && size_t(spawn.type) < particle_types.size() &&
           blend <= particle_blend_t::invmod && orientation <= particle_orientation_t::horizontal_beam;
}

// For beams the texture decides the direction, whichever of the two was asked for, so a particle's
// orientation agrees with how its image is laid out. Other orientations pass through.
particle_orientation_t BeamOrientation(particle_orientation_t orientation, int tex)
{
    if (orientation != particle_orientation_t::vertical_beam && orientation != particle_orientation_t::horizontal_beam)
        return orientation;
    return R_ParticleTexture(tex).spans_height() ? particle_orientation_t::vertical_beam
                                                 : particle_orientation_t::horizontal_beam;
}

// Copies the description into a slot and derives the rest. The colour has to be set before the
// stain colour, which is computed from the random mix just chosen rather than from a second one.
void FillParticle(particle_t& p, const particle_spawn_t& spawn, particle_blend_t blend,
                  particle_orientation_t orientation)
{
    // Without a group origin the unjittered spawn point is used, so particles spawned at one point
    // share it despite their jitter.
    p.grouporigin = spawn.grouporigin.value_or(spawn.origin);
    p.type = spawn.type;
    p.blendmode = blend;
    p.orientation = BeamOrientation(orientation, spawn.tex);
    p.color = CL_MixColors(spawn.color);
    // Values 0 to 127 survive the narrowing and name a stain texture; -1 becomes 255 and then -1
    // again. Impact reads negative values as having no texture of their own.
    p.staintex = int8_t(uint8_t(spawn.staintex));
    p.staincolor = StainColor(spawn, p.color, blend);
    p.stainsize = spawn.size * spawn.stainsize;
    p.size = spawn.size;
    p.sizeincrease = spawn.sizeincrease;
    p.alpha = spawn.alpha;
    p.alphafade = spawn.alphafade;
    p.gravity = spawn.gravity;
    p.bounce = spawn.bounce;
    p.stretch = spawn.stretch;
    p.airfriction = spawn.airfriction;
    p.liquidfriction = spawn.liquidfriction;
    p.tex = uint8_t(spawn.tex);
    // A spawn.stainalpha of 256 leaves the particle's opacity as it is: 200 * 256 / 256 = 200.
    p.stainalpha = spawn.alpha * spawn.stainalpha / 256;

    // The same random vector offsets both position and velocity, so particles that start further
    // from the centre also fly outwards faster and a burst opens up instead of crossing itself.
    const vec3_t jitter = Random_InUnitSphere();
    p.origin = spawn.origin + jitter * spawn.originjitter;
    p.velocity = spawn.velocity + jitter * spawn.velocityjitter;
    p.auxtime = 0;
    // A lifetime of 0 derives one from the fade. With alpha 100 and alphafade 0.5 that is 200
    // seconds, just when the opacity runs out. Fades above 1 are counted as 1, so this limit comes
    // late and Simulate ends the particle by opacity instead. An alphafade of 0 gives infinity:
    // the particle has no time limit.
    const float life = spawn.lifetime != 0 ? spawn.lifetime : spawn.alpha / std::min(spawn.alphafade, 1.0f);
    p.dietime = cl.time + life;
    // Angle and spin are stored in 16 bits, so out-of-range values are clamped instead of wrapping
    // round.
    p.angle = SaturateToInt<int16_t>(spawn.angle);
    p.spin = SaturateToInt<int16_t>(spawn.spin);
}

// A splash and a few sparks wait, hidden, where the drop will land.
void AddRainSplash(const particle_t& drop, const particle_spawn_t& spawn, const client_trace_t& trace)
{
    const vec3_t hit = trace.endpos, normal = trace.plane.normal;
    // One unit off the surface, so the splash does not start inside what the drop hit.
    const vec3_t start = hit + normal;
    // This needs the drop's shortened dietime, so StartRain must set that before calling here.
    const double delay = drop.dietime - cl.time;
    auto hide_until_landing = [&](particle_t* p) {
        if (!p)
            return false;
        // R_DrawParticles neither steps nor queues a particle until this time. Its dietime was
        // counted from now, so it is moved by the same delay to keep the full life after landing.
        p->delayspawn = drop.dietime;
        p->dietime += delay;
        return true;
    };

    // The fade takes 0.4 seconds, in which the ring grows by 20 * 0.4 = 8 times its size: a drop
    // of size 2 ends as a splash of size 18.
    particle_spawn_t splash{.type = particle_type_t::raindecal,
                            .color = spawn.color,
                            .tex = PARTICLETEX_RAIN_SPLASH,
                            .size = spawn.size,
                            .sizeincrease = spawn.size * 20,
                            .alpha = spawn.alpha,
                            .alphafade = spawn.alpha / 0.4f,
                            .origin = start,
                            .velocity = normal,
                            .blendmode = particle_blend_t::add,
                            .orientation = particle_orientation_t::oriented,
                            .grouporigin = hit};
    // If the splash got no slot, the sparks are not tried either.
    if (!cl_particles || !hide_until_landing(CL_NewParticle(splash)))
        return;

    // Twice the drop's opacity fading at four times it per second lasts half a second. The upward
    // part of the velocity cancels the first 0.04 seconds of fall, 32 units per second at a
    // gravity of 800, whatever the gravity is.
    const particle_spawn_t spark{.type = particle_type_t::spark,
                                 .color = spawn.color,
                                 .tex = PARTICLETEX_PLAIN,
                                 .size = 0.25f,
                                 .alpha = spawn.alpha * 2,
                                 .alphafade = spawn.alpha * 4,
                                 .gravity = 1,
                                 .origin = start,
                                 .velocity = normal * 16 + vec3_t{0, 0, CL_ParticleWorldGravity() * 0.04f},
                                 .velocityjitter = 32,
                                 .blendmode = particle_blend_t::add,
                                 .orientation = particle_orientation_t::spark,
                                 .grouporigin = hit};
    // Starting at a random 0 to 7 gives 3 to 10 sparks. The result is ignored: when slots run out
    // there are just fewer.
    for (int i = Random_Int() & 7; i < 10 && cl_particles; i++)
        hide_until_landing(CL_NewParticle(spark));
}

// The drop becomes a spark that ends where its fall is stopped.
void StartRain(particle_t& drop, const particle_spawn_t& spawn)
{
    // From here on the drop is stepped as a spark. A bounce of 0 keeps Move from tracing it every
    // frame; the single trace below takes the place of those.
    drop.type = particle_type_t::spark;
    drop.bounce = 0;
    // Caps the traced distance, including for an infinite life: at 800 units per second the life
    // is cut to 65536 / 800 = 81.92 seconds. The test for speed also avoids dividing by zero.
    float life = float(drop.dietime - cl.time);
    const float speed = Length(drop.velocity);
    if (speed > 0 && life * speed > MAX_RAIN_TRACE)
        life = MAX_RAIN_TRACE / speed;
    const client_trace_t trace = CL_Trace(
        {.start = drop.origin, .end = drop.origin + drop.velocity * life, .type = MOVE_NOMONSTERS, .mask = MASK_RAIN},
        CLHIT_BRUSH_MODELS);
    // The fraction of the path that was clear is also the fraction of the life that is left: 2
    // seconds with a fraction of 0.25 land after 0.5. That holds for a drop that keeps its
    // starting velocity.
    drop.dietime = cl.time + life * trace.fraction;
    if (cl_particles)
        AddRainSplash(drop, spawn, trace);
}

// A trace of no length, made for the contents at its start. The mask is 0 because nothing has to
// stop it. The setting decides whether brush models count besides the world, so that water made
// from a moving brush is found.
client_trace_t TracePoint(const vec3_t& point)
{
    const int type = sv_gameplayfix_swiminbmodels ? MOVE_NOMONSTERS : MOVE_WORLDONLY;
    return CL_Trace({.start = point, .end = point, .type = type, .mask = 0}, CLHIT_BRUSH_MODELS);
}

int PointContents(const vec3_t& point)
{
    return TracePoint(point).startcontents;
}

// Takes off a linear share of the velocity: friction 4 over 0.05 seconds leaves 80%. On a long
// frame the share could pass 1 and turn the particle round, so from 1 on it stops dead instead.
void ApplyFriction(particle_t& p, float frametime, float friction)
{
    const float loss = frametime * friction;
    p.velocity *= loss >= 1 ? 0.0f : 1 - loss;
}

// The particle must already stand at the point of impact, since both marks are placed at p.origin.
// The first mark is made even when decals are off.
void LeaveStain(const particle_t& p, const client_trace_t& trace)
{
    // The strength grows with size and opacity: a stain of size 40 and alpha 256 gives about 64.
    const vec4_t color = Vec4(p.staincolor.floats(), float(SaturateToInt(p.stainsize * p.stainalpha * 0.00625f)));
    R_Stain(p.origin, 16, color, color);
    if (!cl_decals)
        return;
    // Flips all three channels, 0x102030 to 0xEFDFCF, because decals blend with invmod by default
    // and darken by the inverse of their colour.
    const int inverted = ((p.staincolor.r << 16) | (p.staincolor.g << 8) | p.staincolor.b) ^ 0xFFFFFF;
    CL_SpawnSurfaceDecal({.entity = trace.network_entity,
                          .origin = p.origin,
                          .normal = trace.plane.normal,
                          .color = {inverted, inverted},
                          .tex = p.staintex,
                          .size = p.stainsize,
                          .alpha = p.stainalpha});
}

// The default mark for blood without a stain texture of its own. Its colour is passed on
// uninverted, unlike in LeaveStain, because blood is itself an invmod particle by default and its
// colour is already the inverse.
void LeaveBloodStain(const particle_t& p, const client_trace_t& trace)
{
    const float intensity = float(SaturateToInt(p.alpha * p.size * 0.0125f));
    R_Stain(p.origin, 16, {64, 16, 16, intensity}, {64, 32, 32, intensity});
    if (!cl_decals)
        return;
    const int own = (p.color.r << 16) | (p.color.g << 8) | p.color.b;
    // One of the eight blood decal images is picked at random, and the decal is scaled between the
    // two settings, 1.5 to 2 times the particle's size by default.
    CL_SpawnSurfaceDecal({.entity = trace.network_entity,
                          .origin = p.origin,
                          .normal = trace.plane.normal,
                          .color = {own, own},
                          .tex = PARTICLETEX_BLOOD_DECAL + (Random_Int() & 7),
                          .size = p.size * Random_Float(cl_particles_blood_decal_scalemin.value,
                                                        cl_particles_blood_decal_scalemax.value),
                          .alpha = cl_particles_blood_decal_alpha.value * 768});
}

// False when the impact ends the particle.
bool Impact(particle_t& p, const client_trace_t& trace)
{
    // Surfaces with this flag take no stain or decal, but particles still bounce off them or end
    // there.
    const bool nomarks = trace.hitz3surfaceflags & Z3SURFACEFLAG_NOMARKS;
    const bool blood = p.type == particle_type_t::blood;
    // The stain texture has three cases: 0 and up is a stain of its own, -1 asks for the default
    // blood mark if the particle is blood, and lower values leave nothing.
    if (p.staintex >= 0) {
        if (!nomarks)
            LeaveStain(p, trace);
        else if (blood)
            return false;
    }
    // Blood ends at its first impact whatever its bounce.
    if (blood) {
        if (p.staintex == -1 && !nomarks)
            LeaveBloodStain(p, trace);
        return false;
    }
    // A negative bounce means that the particle collides but ends on contact.
    if (p.bounce < 0)
        return false;
    const vec3_t normal = trace.plane.normal;
    // Bounce 1 removes the speed into the surface and lets the particle slide, and 2 mirrors it.
    // Falling at -100 onto a floor with bounce 1.5 adds 150, so it rises at 50.
    p.velocity += normal * (-p.bounce * Dot(p.velocity, normal));
    // Below a speed of about 0.17 the particle is put to rest, which ends endless tiny bounces.
    if (LengthSquared(p.velocity) < 0.03f)
        p.velocity = {};
    return true;
}

// False when the move ends the particle.
bool Collide(particle_t& p, const vec3_t& from)
{
    // Snow is stopped by liquids as well, while others pass through the surface and may be slowed
    // inside.
    const int mask = p.type == particle_type_t::snow ? MASK_RAIN : MASK_IMPACT;
    const client_trace_t trace =
        CL_Trace({.start = from, .end = p.origin, .type = MOVE_NOMONSTERS, .mask = mask}, CLHIT_BRUSH_MODELS);
    // These end the particle before Impact, so it leaves no mark: surfaces that take no impacts,
    // no-drop volumes, and a start already inside something solid.
    if ((trace.hitz3surfaceflags & Z3SURFACEFLAG_NOIMPACT) ||
        ((trace.startcontents | trace.hitcontents) & SUPERCONTENTS_NODROP) || trace.startsolid)
        return false;
    // Pulled back to the contact point first, because the stains made in Impact use p.origin. A
    // fraction of 1 means the path was clear.
    p.origin = trace.endpos;
    return trace.fraction >= 1 || Impact(p, trace);
}

// False when it ends the particle.
bool Move(particle_t& p, float frametime, float gravitystep)
{
    // The contents lookup costs a trace, so it comes last and is skipped for particles without
    // liquid friction. Those fall in water as they do in air.
    const bool in_liquid =
        p.liquidfriction != 0 && cl_particles_collisions && (PointContents(p.origin) & SUPERCONTENTS_LIQUIDSMASK);
    if (in_liquid) {
        // Blood spreads by 8 units of size per second in liquid and no longer sinks under gravity.
        if (p.type == particle_type_t::blood)
            p.size += frametime * 8;
        else
            p.velocity.z -= gravitystep * p.gravity;
        ApplyFriction(p, frametime, p.liquidfriction);
    } else {
        p.velocity.z -= gravitystep * p.gravity;
        if (p.airfriction != 0)
            ApplyFriction(p, frametime, p.airfriction);
    }
    // The old position is kept as the start of the trace: testing just the new one would let fast
    // particles skip through thin walls.
    const vec3_t from = p.origin;
    p.origin += p.velocity * frametime;
    // A bounce of 0 means no collision at all, which is also the cheapest case.
    return p.bounce == 0 || !cl_particles_collisions || Collide(p, from);
}

// False when the particle's type ends it where it is now.
bool Survives(particle_t& p)
{
    switch (p.type) {
    case particle_type_t::snow:
        // The drift changes at random intervals of 0 to 0.3 seconds. Keeping 90% of the old
        // sideways speed holds the sum of the random pushes within bounds.
        if (cl.time > p.auxtime) {
            p.auxtime = cl.time + 0.1 * (Random_Int() & 3);
            p.velocity.x = p.velocity.x * 0.9f + Random_Float(-32, 32);
            p.velocity.y = p.velocity.y * 0.9f + Random_Float(-32, 32);
        }
        return !(PointContents(p.origin) & MASK_RAIN);
    case particle_type_t::bubble: return PointContents(p.origin) & MASK_BUBBLE_LIVES;
    case particle_type_t::blood: return !(PointContents(p.origin) & MASK_BLOOD_DIES);
    // The first step finds the 0 set at spawning and leaves 1, so the second step ends the
    // particle: it is seen for one step.
    case particle_type_t::entityparticle: return std::exchange(p.auxtime, 1.0) == 0;
    default: return true;
    }
}

// False when it dies in this step.
bool Simulate(particle_t& p, float frametime, float gravitystep)
{
    p.alpha -= frametime * p.alphafade;
    // Kept to tell shrinking to nothing from having been spawned without a positive size, which
    // does not end the particle here.
    const float before = p.size;
    p.size += frametime * p.sizeincrease;
    // Past nothing its quad would turn inside out and grow again until it had faded.
    const bool shrunk_away = before > 0 && p.size <= 0;
    // An opacity or a time of no number would never fade or come due: it ends the particle too.
    if (!(p.alpha > 0) || !(p.dietime > cl.time) || shrunk_away)
        return false;
    // Beams stay where they were spawned: gravity, friction and collision do not apply, and they
    // end by fade, time or size.
    const bool beam = p.orientation == particle_orientation_t::vertical_beam ||
                      p.orientation == particle_orientation_t::horizontal_beam;
    if (!beam && !Move(p, frametime, gravitystep))
        return false;
    return p.type == particle_type_t::still || Survives(p);
}

// Answers false whenever visibility is unknown, so that a doubtful particle is drawn rather than
// lost: no world, no leaf, a cluster of -1 or one beyond the bit set.
bool HiddenByVisibility(const particle_t& p)
{
    const model_t* world = r_refresh.scene.world_model;
    if (!cl_particles_visculling || r_refresh.view_cache.world_no_vis || !world || !world->ops.point_in_leaf)
        return false;
    const bsp_leaf_t* leaf = world->ops.point_in_leaf(*world, p.origin);
    const int cluster = leaf ? leaf->clusterindex : -1;
    const auto& bits = r_refresh.view_cache.world_pvs_bits;
    // One bit per cluster, eight to a byte: cluster 19 is bit 3 of byte 2.
    return cluster >= 0 && size_t(cluster >> 3) < bits.size() && !(bits[cluster >> 3] & (1 << (cluster & 7)));
}

// Beams skip the culling, since their origin alone does not say whether the rest of them is in
// view.
void Queue(const particle_t& p, int slot)
{
    const render_view_t& view = r_refresh.view;
    if (p.type != particle_type_t::beam) {
        // Drops particles behind the viewer or less than 4 units in front along the view
        // direction, where they would fill the screen.
        if (HiddenByVisibility(p) || Dot(p.origin, view.forward) < Dot(view.origin, view.forward) + 4)
            return;
        // Larger particles are seen from further away: size 2 with a draw distance of 2000 and
        // quality 1 reaches 4000 units. The negated comparison below also drops a distance that is
        // not a number.
        const float reach = p.size * r_drawparticles_drawdistance.value * view.quality;
        if (!(DistanceSquared(p.origin, view.origin) < reach * reach))
            return;
    }
    // Queued at the group origin, so particles sharing one are given the same place among the
    // transparent surfaces. The slot number tells R_Particles_DrawBatch which particle it is.
    R_MeshQueue_AddTransparent(p.grouporigin, R_Particles_DrawBatch, nullptr, slot);
}

void R_Particles_Start()
{
    for (size_t i = 0; i < particle_palette.size(); i++)
        particle_palette[i] = (palette_rgb[i].r << 16) | (palette_rgb[i].g << 8) | palette_rgb[i].b;
    particle_texture_pool = R_AllocTexturePool();
    R_Particles_BuildTextures(particle_texture_pool);
    CL_Particles_LoadEffectScripts();
}

// The pool's textures are gone after the first call, so the table that still points at them is
// emptied right after.
void R_Particles_Shutdown()
{
    R_FreeTexturePool(particle_texture_pool);
    R_Particles_ForgetTextures();
}

// Effects are read again because a map may bring its own effectinfo file.
void R_Particles_NewMap()
{
    R_Particles_MarkTexturesUsed();
    CL_Particles_LoadEffectScripts();
}

} // namespace

// Created on first use, so callers need no particular start-up order.
mem_pool_t* CL_ParticlePool()
{
    static mem_pool_t* pool = Mem_AllocPool("particles");
    return pool;
}

float CL_ParticleWorldGravity()
{
    return cl.move_vars.gravity;
}

// Returns null for a description that names no valid type, blend or orientation, and when there is
// no free slot; callers have to check. It does not look at cl_particles, which
// CL_NewParticleIfEnabled does.
particle_t* CL_NewParticle(const particle_spawn_t& spawn)
{
    // A type that does not exist reads some row here, and is refused below.
    const particletype_t& defaults = particle_types[size_t(spawn.type) % particle_types.size()];
    // A blend or orientation given in the description wins over the type's row in the table.
    const particle_blend_t blend = spawn.blendmode.value_or(defaults.blendmode);
    const particle_orientation_t orientation = spawn.orientation.value_or(defaults.orientation);
    if (!Exists(spawn, blend, orientation))
        return nullptr;
    particle_t* p = cl_particle_system.particles.take();
    if (!p)
        return nullptr;
    FillParticle(*p, spawn, blend, orientation);
    // Needs the filled slot, because it works from the drop's velocity and dietime. The particle
    // handed back is then of type spark.
    if (spawn.type == particle_type_t::rain)
        StartRain(*p, spawn);
    return p;
}

bool CL_ParticlesFull()
{
    return cl_particle_system.particles.full();
}

particle_t* CL_NewParticleIfEnabled(const particle_spawn_t& spawn)
{
    return cl_particles ? CL_NewParticle(spawn) : nullptr;
}

// Runs the simulation and the queueing in one pass, so it has to be called each frame even when
// drawing is disabled by r_drawparticles.
void R_DrawParticles()
{
    slot_array_t<particle_t>& particles = cl_particle_system.particles;
    // Taken before the check for an empty array, so the clock moves on in frames without particles
    // too.
    const float frametime = particles.advance(cl.time);
    const float gravitystep = frametime * CL_ParticleWorldGravity();
    if (particles.count == 0)
        return;

    for (int i = 0; i < particles.count; i++) {
        particle_t& p = particles.slots[i];
        if (particles.IsFree(p)) {
            // Keeps the hint at the lowest free slot met, where the search for the next one can
            // begin.
            particles.freehint = std::min(particles.freehint, i);
            continue;
        }
        // When no time has passed, as in a pause, particles are queued where they stand. One still
        // waiting for its delay stays hidden.
        if (frametime <= 0) {
            if (p.delayspawn != 0)
                continue;
        } else {
            if (p.delayspawn > cl.time)
                continue;
            // Cleared once due, because the branch for a stopped clock takes any other value as
            // still waiting. While waiting, the particle neither fades nor moves.
            p.delayspawn = 0;
            if (!Simulate(p, frametime, gravitystep)) {
                particles.release(i);
                continue;
            }
        }
        if (r_drawparticles)
            Queue(p, i);
    }
    particles.end_frame(CL_ParticlePool());
}

// Resets particles and decals together, and restarts the decal numbering, which has no older
// decals left to follow.
void CL_Particles_Clear()
{
    cl_particle_system.particles.reset(CL_ParticlePool());
    cl_particle_system.decals.reset(CL_ParticlePool());
    cl_particle_system.decal_sequence = 0;
}

void CL_Particles_Init()
{
    Cvar_RegisterVariables({&cl_particles,
                            &cl_particles_quality,
                            &cl_particles_alpha,
                            &cl_particles_size,
                            &cl_particles_zorva,
                            &cl_particles_blood,
                            &cl_particles_blood_alpha,
                            &cl_particles_blood_decal_alpha,
                            &cl_particles_blood_decal_scalemin,
                            &cl_particles_blood_decal_scalemax,
                            &cl_particles_blood_bloodhack,
                            &cl_particles_bulletimpacts,
                            &cl_particles_explosions_sparks,
                            &cl_particles_explosions_shell,
                            &cl_particles_rain,
                            &cl_particles_snow,
                            &cl_particles_smoke,
                            &cl_particles_smoke_alpha,
                            &cl_particles_smoke_alphafade,
                            &cl_particles_sparks,
                            &cl_particles_bubbles,
                            &cl_particles_visculling,
                            &cl_particles_collisions,
                            &cl_decals,
                            &cl_decals_visculling,
                            &cl_decals_bias});
    Cmd_AddCommand("pointfile", CL_PointFile_f,
                   "display point file produced by the map compiler when a leak was detected in the map (a line "
                   "leading through the leak hole, to an entity inside the level)");
    Cmd_AddCommand("cl_particles_reloadeffects", CL_Particles_LoadEffectScripts,
                   "reloads effectinfo.txt and maps/levelname_effectinfo.txt (where levelname is the current map)");
    // Puts both slot arrays into their starting state before anything is spawned.
    CL_Particles_Clear();
}

void CL_Particles_Shutdown() {}

void R_Particles_Init()
{
    R_Particles_BuildElements();
    Cvar_RegisterVariables(
        {&r_drawparticles, &r_drawparticles_drawdistance, &r_drawdecals, &r_drawdecals_drawdistance});
    // Registers the three functions for the renderer to call: the textures exist from start to
    // shutdown, and a new map marks them as used.
    R_RegisterModule("R_Particles", R_Particles_Start, R_Particles_Shutdown, R_Particles_NewMap);
}
