// Effects of a fixed form: explosions, cubes, rain and snow, the bright field and the point file.
#include "client/client.h"
#include "core/console.h"
#include "core/game_mode.h"
#include "core/math/random.h"
#include "core/text/file_name.h"
#include "fs/file.h"
#include "models/animation/morph.h"
#include "models/collision/contents.h"
#include "models/model.h"
#include "presentation/particles/decals.h"
#include "presentation/particles/runner.h"
#include "presentation/particles/state.h"
#include "render/effects/explosion.h"
#include "render/world/world.h"

#include <cmath>
#include <cstdio>

namespace {

// Palette indices for ClassicExplosion, which gives this ramp to its odd particles and ramp2 to
// the even ones. The entry it picks also sets how long the particle lives.
constexpr std::array<int, 8> ramp1 = {111, 109, 107, 105, 103, 101, 99, 97};
constexpr std::array<int, 8> ramp2 = {111, 110, 109, 108, 107, 106, 104, 102};

// One point of the field about each of the mesh format's vertex normals.
constexpr int BRIGHTFIELD_POINTS = int(std::tuple_size_v<decltype(vertex_normal_table)>);
// The point file's markers last as long as the level.
constexpr float FOREVER = 1073741824.0f;

// Gives both ends of the colour range the same value, so a palette colour is kept exactly. Nothing
// is spawned here; callers fill in the remaining fields and hand the result on.
particle_spawn_t Plain(const vec3_t& origin, int color)
{
    return {.type = particle_type_t::alphastatic, .color = {color, color}, .tex = PARTICLETEX_PLAIN, .origin = origin};
}

void ExplosionMark(const vec3_t& origin)
{
    R_Stain(origin, 96, {40, 40, 40, 64}, {88, 88, 88, 64});
    // The low three random bits pick one of eight consecutive bullet hole textures.
    CL_SpawnPointDecal(
        {.origin = origin, .tex = PARTICLETEX_BULLET_HOLE + (Random_Int() & 7), .size = 48, .alpha = 255}, 40);
}

// Sparks fly along rays that reach at least a tenth of their way before a wall. A full array would refuse them, so
// their rays are not traced.
void ExplosionSparks(const vec3_t& origin, float quality)
{
    for (int i = EffectLoopTurns(512 * quality); i > 0 && !CL_ParticlesFull(); i--) {
        client_trace_t trace;
        // Up to 16 random rays are tried. If all of them are cut short, the last trace still
        // stands, so an explosion in a tight corner throws short, slow sparks rather than none.
        for (int k = 0; k < 16; k++) {
            const vec3_t end = origin + Random_InUnitSphere() * 128;
            trace = CL_Trace({.start = origin, .end = end, .type = MOVE_NOMONSTERS, .mask = SUPERCONTENTS_SOLID},
                             CLHIT_BRUSH_MODELS);
            if (trace.fraction >= 0.1)
                break;
        }
        // Speed follows from the free distance: a ray that ran 100 units gives a velocity of 200,
        // one stopped after 20 gives 40.
        CL_NewParticle({.type = particle_type_t::spark,
                        .color = {0x903010, 0xFFD030},
                        .size = 1,
                        .alpha = Random_Float(0, 255),
                        .alphafade = 512,
                        .origin = origin,
                        .velocity = (trace.endpos - origin) * 2,
                        .blendmode = particle_blend_t::add,
                        .orientation = particle_orientation_t::spark});
    }
}

// The underwater counterpart of ExplosionSparks. It tests its own settings in the loop condition,
// whereas the spark settings are tested by the caller.
void ExplosionBubbles(const vec3_t& origin, float quality)
{
    for (int i = EffectLoopTurns(128 * quality); i > 0 && cl_particles && cl_particles_bubbles && !CL_ParticlesFull();
         i--)
        CL_NewParticle({.type = particle_type_t::bubble,
                        .color = {0x404040, 0x808080},
                        .tex = PARTICLETEX_BUBBLE,
                        .size = 2,
                        .alpha = Random_Float(128, 255),
                        .alphafade = 128,
                        .gravity = -0.125f,
                        .bounce = 1.5f,
                        .origin = origin,
                        .airfriction = 0.0625f,
                        .liquidfriction = 0.25f,
                        .originjitter = 16,
                        .velocityjitter = 96,
                        .blendmode = particle_blend_t::add,
                        .orientation = particle_orientation_t::billboard});
}

void ClassicExplosion(const vec3_t& origin)
{
    // The count is fixed at 1024 and does not scale with quality; only a full array ends the loop
    // sooner.
    for (int i = 0; i < 1024 && !CL_ParticlesFull(); i++) {
        const int r = Random_Int() & 3;
        const bool even = i % 2 == 0;
        particle_spawn_t p = Plain(origin, CL_PaletteColor(even ? ramp2[r] : ramp1[r]));
        p.size = 1.5f;
        // Even and odd particles form two groups with friction of opposite sign, so the two parts
        // of the cloud spread differently.
        p.airfriction = p.liquidfriction = even ? 1.0f : -4.0f;
        // A higher ramp entry means a shorter life. Even particles last from 8 * 0.0669 = 0.54 s
        // at r = 0 down to 0.33 s at r = 3, odd ones from 0.80 s down to 0.50 s.
        p.lifetime = (8 - r) * (even ? 0.0669f : 0.1006f);
        p.originjitter = 16;
        p.velocityjitter = 256;
        CL_SpawnIfEnabled(p);
    }
}

// Long enough to cross the whole level vertically, measured from the box side the particles start
// at. With the box top at 512, the world's bottom at -512 and a fall of 800 per second, that is
// 1024 / 800 = 1.28 s.
float RainLifetime(const box_t& box, const vec3_t& velocity)
{
    const model_t* world = cl.world_model;
    if (!world)
        return 30;
    if (velocity.z < 0)
        return (box.maxs.z - world->normal_mins.z) / std::max(-velocity.z, 1.0f);
    // Zero vertical speed also lands here; the floor of 1 on the divisor keeps it from dividing by
    // zero.
    return (world->normal_maxs.z - box.mins.z) / std::max(velocity.z, 1.0f);
}

// Each drop or flake gets an opacity of its own, between the two.
void SpawnPrecipitation(const box_t& box, const vec3_t& velocity, int first_color, int count, particle_spawn_t look,
                        std::pair<float, float> alpha)
{
    // Falling particles start in a thin layer under the top of the box, as deep as a tenth of a
    // second of fall: at -800 per second, the upper 80 units. The box's lower side plays no part
    // for them.
    const float low = velocity.z < 0 ? box.maxs.z + 0.1f * velocity.z : box.mins.z;
    const float high = velocity.z < 0 ? box.maxs.z : box.maxs.z + 0.1f * velocity.z;
    look.velocity = velocity;
    look.bounce = -1;
    look.tex = PARTICLETEX_PLAIN;
    look.lifetime = RainLifetime(box, velocity);
    look.blendmode = particle_blend_t::add;
    // The cap applies to the count as passed in, so rain, which asks for four times as many as
    // snow, reaches it earlier.
    for (int i = std::min(count, MAX_EFFECT_LOOP); i > 0 && cl_particles; i--) {
        const int color = CL_PaletteColor(first_color + (Random_Int() & 3));
        look.color = {color, color};
        look.origin = {Random_Float(box.mins.x, box.maxs.x), Random_Float(box.mins.y, box.maxs.y),
                       Random_Float(low, high)};
        // The same look is reused for each turn, so this has to follow the new origin. Each drop
        // is its own group, unlike the cube's particles, which share the box centre.
        look.grouporigin = look.origin;
        look.alpha = Random_Float(alpha.first, alpha.second);
        if (!CL_NewParticle(look))
            break; // the array stays full until the frame ends
    }
}

// Running totals for one point file. The leak is the first point read and stays at zero if there
// is none.
struct point_file_t {
    int read = 0, spawned = 0;
    vec3_t leak{};
};

void ShowLeakPoint(point_file_t& file, const vec3_t& point)
{
    // Must be tested before the count goes up, since a count of zero is what marks the first
    // point.
    if (file.read == 0)
        file.leak = point;
    file.read++;
    auto& particles = cl_particle_system.particles;
    // Leaves three slots free for the beams CrossLeak adds afterwards. Points beyond that are
    // still counted as read.
    if (particles.count >= particles.capacity() - 3)
        return;
    file.spawned++;
    // Steps down through the first 16 palette entries and wraps: point 1 gets 15, point 2 gets 14,
    // point 16 gets 0, point 17 gets 15 again. Neighbouring points can thus be told apart along
    // the trail.
    const int color = CL_PaletteColor((-file.read) & 15);
    particle_spawn_t marker = Plain(point, color);
    marker.size = 2;
    marker.lifetime = FOREVER;
    CL_SpawnIfEnabled(marker);
}

// Marks the spot with three long beams, red along x, green along y and blue along z. For these,
// the velocity field carries the far end point rather than a speed, so each beam spans 8192 units
// centred on the leak.
void CrossLeak(const vec3_t& leak)
{
    const std::pair<vec3_t, int> axes[] = {
        {{4096, 0, 0}, 0xFF0000}, {{0, 4096, 0}, 0x00FF00}, {{0, 0, 4096}, 0x0000FF}};
    for (const auto& [reach, color] : axes)
        CL_SpawnIfEnabled({.type = particle_type_t::beam,
                           .color = {color, color},
                           .tex = PARTICLETEX_BEAM,
                           .size = 64,
                           .origin = leak - reach,
                           .velocity = leak + reach,
                           .lifetime = FOREVER,
                           .blendmode = particle_blend_t::add,
                           .orientation = particle_orientation_t::horizontal_beam});
}

} // namespace

// The mark on the surroundings and the shell do not depend on the quality; an empty quality only
// drops the particles. The classic look is chosen before the water test, so it is the same above
// and below the surface.
void CL_ParticleExplosion(const vec3_t& origin)
{
    ExplosionMark(origin);
    const std::optional<float> quality = EffectQuality();
    if (cl_particles_zorva) {
        if (quality)
            ClassicExplosion(origin);
    } else if (quality && !CL_EffectUnderWater(origin)) {
        if (cl_particles && cl_particles_sparks && cl_particles_explosions_sparks)
            ExplosionSparks(origin, *quality);
    } else if (quality) {
        ExplosionBubbles(origin, *quality);
    }
    if (cl_particles_explosions_shell)
        R_NewExplosion(origin);
}

void CL_ParticleExplosion2(const vec3_t& origin, int first_color, int color_count)
{
    const std::optional<float> quality = EffectQuality();
    // At least one colour, because the loop takes a remainder by this number. With first_color 96
    // and 8 colours, particle 10 gets 96 + 2 = 98.
    const int colors = std::max(color_count, 1);
    const int turns = quality ? EffectLoopTurns(512 * *quality) : 0;
    for (int i = 0; i < turns && cl_particles && !CL_ParticlesFull(); i++) {
        particle_spawn_t p = Plain(origin, CL_PaletteColor(first_color + i % colors));
        if (cl_particles_zorva) {
            p.airfriction = p.liquidfriction = -4;
            p.originjitter = 16;
            p.velocityjitter = 256;
            p.lifetime = 0.3f;
        } else {
            p.size = Random_Float(0.5, 1.5);
            p.alphafade = 512;
            p.airfriction = Random_Float(1.5, 3);
            p.liquidfriction = Random_Float(1.5, 3);
            p.originjitter = 8;
            p.velocityjitter = 192;
        }
        CL_NewParticle(p);
    }
}

void CL_ParticleCube(const box_t& box, const vec3_t& velocity, int count, int first_color, float gravity,
                     float velocity_jitter)
{
    const std::optional<float> quality = EffectQuality();
    // Saturating before the cap keeps a huge product from overflowing the int. A zero or negative
    // count gives no turns.
    const int turns = quality ? std::min(SaturateToInt(count * *quality), MAX_EFFECT_LOOP) : 0;
    for (int i = 0; i < turns && cl_particles; i++) {
        particle_spawn_t p = Plain(RandomInBox(box), CL_PaletteColor(first_color + (Random_Int() & 3)));
        p.size = 2;
        p.alphafade = 128;
        p.gravity = gravity;
        p.velocity = velocity;
        p.velocityjitter = velocity_jitter;
        // The particles share the box centre as their group origin, though each starts at a random
        // place in the box.
        p.grouporigin = box.center();
        if (!CL_NewParticle(p))
            break; // the array stays full until the frame ends
    }
}

void CL_ParticleRain(const box_t& box, const vec3_t& velocity, int count, int first_color, precipitation_t kind)
{
    const std::optional<float> quality = EffectQuality();
    if (!cl_particles || !quality)
        return;
    // This is the base count: 100 at quality 0.5 gives 50, which asks for 50 flakes of snow or 200
    // drops of rain.
    const int n = std::min(SaturateToInt(count * *quality), MAX_EFFECT_LOOP);
    const bool large = Game_Has(GAMETRAIT_LARGE_PARTICLES);
    switch (kind) {
    case precipitation_t::rain:
        if (cl_particles_rain)
            SpawnPrecipitation(box, velocity, first_color, 4 * n,
                               {.type = particle_type_t::rain,
                                .size = large ? 20.0f : 0.5f,
                                .orientation = particle_orientation_t::spark},
                               {32, 64});
        break;
    case precipitation_t::snow:
        if (cl_particles_snow)
            SpawnPrecipitation(box, velocity, first_color, n,
                               {.type = particle_type_t::snow,
                                .size = large ? 20.0f : 1.0f,
                                .orientation = particle_orientation_t::billboard},
                               {64, 128});
        break;
    default: Con_Printf("CL_ParticleRain: unknown type %i (0 = rain, 1 = snow)\n", int(kind));
    }
}

void CL_EntityParticles(const client_entity_t& entity)
{
    // Turning rates in radians per second, one yaw and pitch pair for each point. They are shared
    // by all entities and kept between calls, so the points move smoothly instead of jumping each
    // frame.
    static std::array<std::pair<float, float>, BRIGHTFIELD_POINTS> rates{};
    // While the clock stands still no new points are added.
    if (!cl_particles || !(cl.time > cl.oldtime))
        return;
    // A zero in the first rate marks the table as not yet filled, so the random draw is made on
    // first use.
    if (rates[0].first == 0)
        for (auto& [yaw, pitch] : rates)
            yaw = Random_Float(0, 2.55), pitch = Random_Float(0, 2.55);

    const vec3_t origin = Matrix4x4_OriginFromMatrix(entity.render.matrix);
    for (int i = 0; i < BRIGHTFIELD_POINTS; i++) {
        const double a = cl.time * rates[i].first, b = cl.time * rates[i].second;
        const vec3_t forward{float(std::cos(b) * std::cos(a)), float(std::cos(b) * std::sin(a)), float(-std::sin(b))};
        // Each point sits 64 along its normal from the entity and circles that place at a distance
        // of 16, in the direction given by its two angles.
        particle_spawn_t p = Plain(origin + vertex_normal_table[i] * 64 + forward * 16, CL_PaletteColor(111));
        p.type = particle_type_t::entityparticle;
        CL_NewParticle(p);
    }
}

void CL_PointFile_f()
{
    const model_t* world = cl.world_model;
    if (!world)
        return;
    // The file lies beside the map under the same name: maps/a.bsp looks for maps/a.pts.
    const std::string name = FS_StripExtension(world->name.view()) + ".pts";
    const fs_blob_t file = FS_LoadFile(name, true);
    if (!file) {
        Con_Printf("Could not open %s\n", name.c_str());
        return;
    }
    Con_Printf("Reading %s...\n", name.c_str());

    point_file_t points;
    std::string_view text = file.text();
    while (!text.empty()) {
        // Without a line break left, the search yields npos and the clamp takes the rest of the
        // text. For "1 2 3\r\n" the line ends at 5 and six characters are removed; the "\n" left
        // over then makes an empty line, which is skipped.
        const size_t end = std::min(text.find_first_of("\r\n"), text.size());
        // A copy, because sscanf needs a terminating zero and a view into the text has none at the
        // line's end.
        const std::string line(text.substr(0, end));
        text.remove_prefix(std::min(end + 1, text.size()));
        if (line.empty())
            continue;
        vec3_t point;
        // The first line that does not hold three numbers ends the reading; the points before it
        // are kept.
        if (std::sscanf(line.c_str(), "%f %f %f", &point.x, &point.y, &point.z) != 3)
            break;
        ShowLeakPoint(points, point);
    }
    Con_Printf("%i points read (%i particles spawned)\nLeak at %f %f %f\n", points.read, points.spawned,
               double(points.leak.x), double(points.leak.y), double(points.leak.z));
    CrossLeak(points.leak);
}
