#include "client/client.h"
#include "client/world/effects.h"
#include "core/cvar.h"
#include "core/host_state.h"
#include "models/model.h"
#include "presentation/particles/drawing.h"
#include "presentation/particles/effects.h"
#include "presentation/particles/particles.h"
#include "presentation/particles/runner.h"
#include "presentation/particles/scripts.h"
#include "presentation/particles/state.h"
#include "render/cvars/effects.h"
#include "render/refresh.h"
#include "render/surfaces/decal_queue.h"
#include "support/console.h"
#include "support/game_dir.h"

#include <gmock/gmock.h>

#include <limits>
#include <map>

// Spawns asked for from the other files of the particle system are counted on the way (the build wraps the symbol).
particle_t* RealNewParticle(const particle_spawn_t&) asm("__real__Z14CL_NewParticleRK16particle_spawn_t");
particle_t* CountedNewParticle(const particle_spawn_t&) asm("__wrap__Z14CL_NewParticleRK16particle_spawn_t");
int spawns_asked = 0;

particle_t* CountedNewParticle(const particle_spawn_t& spawn)
{
    spawns_asked++;
    return RealNewParticle(spawn);
}

namespace {

// The particle system of a level without a map, where nothing is drawn and time is set by hand.
class Particles : public testing::Test {
protected:
    Particles()
    {
        // The renderer's module registers the drawing switch; a suite run alone has none.
        [[maybe_unused]] static const bool once = (CL_Particles_Init(), Cvar_RegisterVariable(r_drawparticles), true);
        test::Console("r_drawparticles 0");
        cl.time = cl.oldtime = 0;
        cl.model_name[1] = "";
        CL_Particles_LoadEffectScripts();
        CL_Particles_Clear();
    }
    ~Particles() override { test::Console("cvar_resettodefaults_all"); }

    static std::span<particle_t> live()
    {
        auto& particles = cl_particle_system.particles;
        return particles.used();
    }
    static int count_live(particle_type_t type = particle_type_t::none)
    {
        int n = 0;
        for (const particle_t& p : live())
            n += p.type != particle_type_t::none && (type == particle_type_t::none || p.type == type);
        return n;
    }
    static void step(double seconds)
    {
        cl.oldtime = cl.time;
        cl.time += seconds;
        R_DrawParticles();
    }
    static effect_request_t at(int number, float count = 1, vec3_t origin = {})
    {
        return {.number = number, .count = count, .origin = {origin, origin}, .lights = false};
    }
    // The x of each puff of a glow trail of the entity's from one point to another, on its own.
    static std::vector<float> trail(client_entity_t& entity, vec3_t from, vec3_t to)
    {
        CL_Particles_Clear();
        CL_ParticleEffect({.number = EFFECT_TR_GLOWTRAIL, .origin = {from, to}, .entity = &entity, .lights = false});
        std::vector<float> at;
        for (const particle_t& p : live())
            at.push_back(p.origin.x);
        return at;
    }
    static std::vector<float> trail(client_entity_t& entity, float from, float to)
    {
        return trail(entity, {from, 0, 0}, {to, 0, 0});
    }

    test::game_dir_t game;
};

TEST_F(Particles, SpawningRefusesWhatDoesNotExistAndKeepsNumbersInRange)
{
    EXPECT_EQ(CL_NewParticle({.type = particle_type_t::none}), nullptr);
    EXPECT_EQ(CL_NewParticle({.type = particle_type_t(13)}), nullptr);
    EXPECT_EQ(CL_NewParticle({.blendmode = particle_blend_t(3)}), nullptr);
    EXPECT_EQ(CL_NewParticle({.orientation = particle_orientation_t(5)}), nullptr);

    const particle_t* p = CL_NewParticle({.color = {0x102030}, .tex = 300, .staintex = 200});
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->tex, 300 - 256);
    EXPECT_LT(p->staintex, 0); // no stain
    EXPECT_EQ(p->color.r, 0x10);
    EXPECT_EQ(p->color.b, 0x30);
    EXPECT_EQ(p->blendmode, particle_blend_t::alpha);
    EXPECT_EQ(CL_PaletteColor(256 + 5), CL_PaletteColor(5));

    Cvar_SetValueQuick(cl_particles, 0);
    EXPECT_EQ(CL_NewParticleIfEnabled({}), nullptr);
}

TEST_F(Particles, AFullArrayRefusesUntilTheFrameDoublesIt)
{
    const int capacity = cl_particle_system.particles.capacity();
    for (int i = 0; i < capacity; i++)
        ASSERT_NE(CL_NewParticle({}), nullptr);
    EXPECT_EQ(CL_NewParticle({}), nullptr);
    step(0.01);
    EXPECT_EQ(cl_particle_system.particles.capacity(), 2 * capacity);
    EXPECT_NE(CL_NewParticle({}), nullptr);
    EXPECT_EQ(count_live(), capacity + 1);
}

// Thousands of spawns into a full array of a million slots must not each search it from a free slot found low down.
TEST_F(Particles, ARefusedSpawnLeavesNothingToSearchUntilASlotIsFreed)
{
    auto& particles = cl_particle_system.particles;
    const int capacity = particles.capacity();
    for (int i = 0; i < capacity; i++)
        ASSERT_NE(CL_NewParticle({}), nullptr);
    particles.release(3);
    EXPECT_EQ(CL_NewParticle({}), &particles.slots[3]);
    EXPECT_EQ(CL_NewParticle({}), nullptr);
    EXPECT_EQ(particles.freehint, capacity);

    particles.release(capacity / 2);
    EXPECT_EQ(CL_NewParticle({}), &particles.slots[capacity / 2]);
}

TEST_F(Particles, LifetimesFadingDelaysAndOneFrameParticles)
{
    particle_t* forever = CL_NewParticle({.alphafade = 0, .lifetime = 0});
    particle_t* faded = CL_NewParticle({.alpha = 100, .alphafade = 100});
    particle_t* timed = CL_NewParticle({.alphafade = 0, .lifetime = 2});
    particle_t* once = CL_NewParticle({.type = particle_type_t::entityparticle});
    particle_t* later = CL_NewParticle({.velocity = {0, 0, 100}});
    later->delayspawn = float(cl.time + 5);
    EXPECT_TRUE(std::isinf(forever->dietime));

    step(0.5);
    EXPECT_NEAR(faded->alpha, 50, 0.01);
    EXPECT_EQ(once->type, particle_type_t::entityparticle);
    EXPECT_EQ(later->origin.z, 0); // waits, unmoved

    step(0); // paused: nothing moves or dies
    EXPECT_EQ(once->type, particle_type_t::entityparticle);
    step(0.6);
    EXPECT_EQ(faded->type, particle_type_t::none);
    EXPECT_EQ(once->type, particle_type_t::none);
    step(1);
    EXPECT_EQ(timed->type, particle_type_t::none);
    step(100);
    step(100);
    EXPECT_EQ(forever->type, particle_type_t::alphastatic);
    EXPECT_GT(later->origin.z, 0);
}

// The times of a ZW game are the client program's own, which may have run for weeks: a particle still lives the time it
// was given, and one held back shows when it is due, where times of a float's precision were up to half a second off.
TEST_F(Particles, LifetimesAndDelaysHoldAfterWeeksOfClientTime)
{
    cl.time = cl.oldtime = 50 * 86400 + 0.123;
    cl_particle_system.particles.updatetime = cl.time;
    std::vector<particle_t*> timed;
    for (int i = 0; i < 10; i++)
        timed.push_back(CL_NewParticle({.alphafade = 0, .lifetime = 0.1f + 0.02f * float(i)}));
    particle_t* later = CL_NewParticle({.alphafade = 0, .velocity = {0, 0, 100}, .lifetime = 9});
    later->delayspawn = cl.time + 0.2;

    step(0.01);
    for (const particle_t* p : timed)
        EXPECT_EQ(p->type, particle_type_t::alphastatic);
    step(0.1); // 0.11 seconds since the spawn
    for (size_t k = 0; k < timed.size(); k++) {
        for (size_t i = 0; i < timed.size(); i++)
            EXPECT_EQ(timed[i]->type == particle_type_t::none, i <= k) << k << " " << i;
        EXPECT_EQ(later->origin.z == 0, k < 5) << k; // due at 0.2 seconds
        step(0.02);
    }
}

// Air friction takes its share of the speed each second and never turns a particle round; a fade that reaches
// nothing ends it, though its lifetime is not over.
TEST_F(Particles, FrictionSlowsWithoutTurningAndAFadeToNothingEnds)
{
    particle_t* slowed = CL_NewParticle({.alphafade = 0, .velocity = {100, 0, 0}, .airfriction = 0.5f, .lifetime = 9});
    particle_t* stopped = CL_NewParticle({.alphafade = 0, .velocity = {100, 0, 0}, .airfriction = 4, .lifetime = 9});
    particle_t* faded = CL_NewParticle({.alpha = 100, .alphafade = 200, .lifetime = 9});
    step(0.5);
    EXPECT_FLOAT_EQ(slowed->velocity.x, 75);
    EXPECT_FLOAT_EQ(slowed->origin.x, 37.5f);
    EXPECT_EQ(stopped->velocity.x, 0) << "a loss of twice its speed stops it";
    EXPECT_EQ(stopped->origin.x, 0);
    EXPECT_EQ(faded->type, particle_type_t::none) << "an alpha of exactly 0";
}

// An opacity or a lifetime of no number, from a script's or a program's values, ends the particle at its first step:
// no fade or time ever reached one, and the array filled up for the rest of the level with particles that could not
// go, until every effect was refused.
TEST_F(Particles, AParticleOfNoOpacityOrLifetimeEnds)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const particle_spawn_t spawns[] = {
        {.alpha = nan, .alphafade = 0, .lifetime = 0},
        {.alpha = nan, .alphafade = 100, .lifetime = 9},
        {.alphafade = 0, .lifetime = nan},
        {.alphafade = nan, .lifetime = 0},
    };
    for (const particle_spawn_t& spawn : spawns) {
        CL_Particles_Clear();
        particle_t* p = CL_NewParticle(spawn);
        ASSERT_TRUE(p);
        step(0.1);
        EXPECT_EQ(p->type, particle_type_t::none) << spawn.alpha << " " << spawn.alphafade << " " << spawn.lifetime;
    }
}

// A particle that shrinks to nothing ends there, rather than growing again turned inside out until it has faded; one
// that starts from nothing grows.
TEST_F(Particles, AParticleThatShrinksToNothingEnds)
{
    particle_t* shrinking = CL_NewParticle({.size = 1, .sizeincrease = -2, .alphafade = 128, .lifetime = 9});
    particle_t* growing = CL_NewParticle({.size = 0, .sizeincrease = 2, .alphafade = 128, .lifetime = 9});
    particle_t* still = CL_NewParticle({.size = 0, .alphafade = 128, .lifetime = 9});
    step(0.25);
    EXPECT_FLOAT_EQ(shrinking->size, 0.5f);
    step(0.5);
    EXPECT_EQ(shrinking->type, particle_type_t::none);
    EXPECT_FLOAT_EQ(growing->size, 1.5f);
    EXPECT_EQ(still->type, particle_type_t::alphastatic);
}

// A stain colour multiplies the particle's own, 0x808080 leaving it as it is; an inverse-modulating particle's stain is
// of the inverse; a product past white stays white.
TEST_F(Particles, StainColourMultipliesTheParticlesOwnAndStopsAtWhite)
{
    const struct {
        int own, stain;
        particle_blend_t blend;
        particle_color_t expected;
    } cases[] = {
        {0x4080C0, 0x808080, particle_blend_t::alpha, {0x40, 0x80, 0xC0}},
        {0x4080C0, 0x404040, particle_blend_t::alpha, {0x20, 0x40, 0x60}},
        {0xFFFFFF, 0xFFFFFF, particle_blend_t::alpha, {255, 255, 255}},
        {0x4080C0, 0x808080, particle_blend_t::invmod, {0xBF, 0x7F, 0x3F}},
        {0x000000, 0xFF00FF, particle_blend_t::invmod, {255, 0, 255}},
    };
    for (const auto& c : cases) {
        const particle_t* p =
            CL_NewParticle({.color = {c.own, c.own}, .staincolor = {c.stain, c.stain}, .blendmode = c.blend});
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->staincolor.r, c.expected.r) << std::hex << c.own << " by " << c.stain;
        EXPECT_EQ(p->staincolor.g, c.expected.g) << std::hex << c.own << " by " << c.stain;
        EXPECT_EQ(p->staincolor.b, c.expected.b) << std::hex << c.own << " by " << c.stain;
    }
}

// Flakes start in a band that their first tenth of a second crosses, and live until they would have crossed the level.
TEST_F(Particles, SnowLivesUntilItCouldHaveCrossedTheLevel)
{
    model_t world;
    world.normal_mins = {-1000, -1000, -100};
    world.normal_maxs = {1000, 1000, 500};
    cl.world_model = &world;
    const struct {
        float speed, low, high, lifetime;
    } cases[] = {
        {-50, 45, 50, 3},       // from the top of the box to the floor of the level
        {10, 0, 51, 50},        // from the bottom of the box to its ceiling
        {0.5f, 0, 50.05f, 500}, // a speed under 1 counts as 1
    };
    for (const auto& c : cases) {
        CL_Particles_Clear();
        CL_ParticleRain({{0, 0, 0}, {10, 10, 50}}, {0, 0, c.speed}, 8, 37, precipitation_t::snow);
        ASSERT_GT(count_live(particle_type_t::snow), 0) << c.speed;
        for (const particle_t& p : live()) {
            EXPECT_GE(p.origin.z, c.low) << c.speed;
            EXPECT_LE(p.origin.z, c.high) << c.speed;
            EXPECT_NEAR(p.dietime, cl.time + c.lifetime, 1e-3) << c.speed;
        }
    }
    cl.world_model = nullptr;
}

TEST_F(Particles, ScriptCountsAccumulateAndAreCapped)
{
    game.write("effectinfo.txt", "effect TE_SPARK\ncount 0.3\neffect TE_SPIKE\ncount 100000\n");
    CL_Particles_LoadEffectScripts();

    std::vector<int> made;
    for (int call = 0; call < 10; call++) {
        const int before = count_live();
        CL_ParticleEffect(at(EFFECT_TE_SPARK));
        made.push_back(count_live() - before);
    }
    EXPECT_THAT(made, testing::ElementsAre(0, 0, 0, 1, 0, 0, 1, 0, 0, 1));

    cl_particle_system.particles.reset(CL_ParticlePool(), 4 * MAX_EFFECT_LOOP);
    CL_ParticleEffect(at(EFFECT_TE_SPIKE));
    CL_ParticleEffect(at(EFFECT_TE_SPARK)); // the fraction survives
    EXPECT_EQ(count_live(), MAX_EFFECT_LOOP);
}

// What a full array cannot take of a count is refused, and only its fraction waits for the next call.
TEST_F(Particles, AFullArrayTakesWhatFitsOfAScriptCountAndKeepsItsFraction)
{
    game.write("effectinfo.txt", "effect TE_SPIKE\ncountabsolute 100.5\nalpha 256 256 0\n");
    CL_Particles_LoadEffectScripts();
    auto& particles = cl_particle_system.particles;
    for (int i = particles.capacity() - 10; i > 0; i--)
        ASSERT_NE(CL_NewParticle({}), nullptr);

    CL_ParticleEffect(at(EFFECT_TE_SPIKE));
    EXPECT_EQ(count_live(), particles.capacity());
    EXPECT_DOUBLE_EQ(particleeffectinfo[0].particleaccumulator, 0.5);

    step(0.01);
    const int before = count_live();
    CL_ParticleEffect(at(EFFECT_TE_SPIKE));
    EXPECT_EQ(count_live() - before, 101);
    EXPECT_DOUBLE_EQ(particleeffectinfo[0].particleaccumulator, 0);
}

// Into a full array the blocks of an effect make no particle to be refused: a map's script of thousands of blocks drew
// each block's particle for nothing, and a server's few kilobytes a frame of that effect held the frame for a third of
// a second. The fraction of each block's count still waits for the next call.
TEST_F(Particles, ScriptBlocksIntoAFullArrayMakeNothingToRefuse)
{
    std::string script;
    for (int i = 0; i < 100; i++)
        script += "effect TE_SPIKE\ncountabsolute 2.5\neffect TE_SPIKE\ntype beam\n";
    game.write("effectinfo.txt", script);
    CL_Particles_LoadEffectScripts();
    while (CL_NewParticle({})) {
    }
    spawns_asked = 0;
    CL_ParticleEffect(at(EFFECT_TE_SPIKE));
    EXPECT_EQ(spawns_asked, 0);
    EXPECT_DOUBLE_EQ(particleeffectinfo[0].particleaccumulator, 0.5);
    EXPECT_DOUBLE_EQ(particleeffectinfo[198].particleaccumulator, 0.5);
}

// A server's cube or rain of the largest count into a full array stops at the first refusal: each such message of
// some forty bytes went on for thousands of turns, and a few hundred kilobytes of them took seconds.
TEST_F(Particles, ACubeOrRainIntoAFullArrayStopsAtTheFirstRefusal)
{
    auto& particles = cl_particle_system.particles;
    for (int i = particles.capacity() - 10; i > 0; i--)
        ASSERT_NE(CL_NewParticle({}), nullptr);
    const box_t box{{-100, -100, -100}, {100, 100, 100}};
    const std::pair<const char*, void (*)(const box_t&)> cases[] = {
        {"cube", [](const box_t& b) { CL_ParticleCube(b, {}, 65535, 0, 1, 0); }},
        {"rain",
         [](const box_t& b) {
             CL_ParticleRain(b, {0, 0, -100}, 65535, 0, precipitation_t::rain);
         }},
        {"snow",
         [](const box_t& b) {
             CL_ParticleRain(b, {0, 0, -100}, 65535, 0, precipitation_t::snow);
         }},
    };
    for (const auto& [name, spawn] : cases) {
        spawns_asked = 0;
        spawn(box);
        EXPECT_EQ(count_live(), particles.capacity()) << name;
        EXPECT_LE(spawns_asked, 11) << name;
    }
}

// The built-in effects of the largest counts into a full array end their loops at once: a server's few hundred
// kilobytes of them a second drew the random numbers (and traced the rays) of particles that were all refused. So do
// the trails of entities that a server moves a long way each frame.
TEST_F(Particles, BuiltInEffectsIntoAFullArrayEndAtOnce)
{
    auto& particles = cl_particle_system.particles;
    const std::pair<const char*, void (*)()> cases[] = {
        {"gunshot", [] { CL_ParticleEffect(at(EFFECT_TE_GUNSHOT, 65535)); }},
        {"spark", [] { CL_ParticleEffect(at(EFFECT_TE_SPARK, 65535)); }},
        {"flame jet", [] { CL_ParticleEffect(at(EFFECT_TE_FLAMEJET, 65535)); }},
        {"stardust", [] { CL_ParticleEffect(at(EFFECT_EF_STARDUST, 65535)); }},
        {"smoke", [] { CL_ParticleEffect(at(EFFECT_TE_TEI_SMOKE, 65535)); }},
        {"plasma hit", [] { CL_ParticleEffect(at(EFFECT_TE_TEI_PLASMAHIT, 65535)); }},
        {"blood", [] { CL_ParticleEffect(at(EFFECT_TE_BLOOD, 65535)); }},
        {"server particles", [] { CL_ParticleEffect(at(EFFECT_SVC_PARTICLE, 1000)); }},
        {"explosion", [] { CL_ParticleEffect(at(EFFECT_TE_EXPLOSION)); }},
        {"tar explosion", [] { CL_ParticleEffect(at(EFFECT_TE_TAREXPLOSION)); }},
        {"teleport", [] { CL_ParticleEffect(at(EFFECT_TE_TELEPORT)); }},
        {"lava splash", [] { CL_ParticleEffect(at(EFFECT_TE_LAVASPLASH)); }},
        {"coloured explosion", [] { CL_ParticleExplosion2({}, 0, 8); }},
        {"trail",
         [] {
             static client_entity_t entity;
             CL_ParticleEffect({.number = EFFECT_TR_ROCKET, .origin = {{}, {1e6f, 0, 0}}, .entity = &entity});
         }},
    };
    for (const auto& [name, spawn] : cases) {
        CL_Particles_Clear();
        for (int i = particles.capacity() - 10; i > 0; i--)
            ASSERT_NE(CL_NewParticle({}), nullptr);
        spawns_asked = 0;
        spawn();
        EXPECT_EQ(count_live(), particles.capacity()) << name;
        EXPECT_LE(spawns_asked, 11) << name; // the ten, and a flash after the loops
    }
    Cvar_SetValueQuick(cl_particles_zorva, 1);
    CL_Particles_Clear();
    for (int i = particles.capacity() - 10; i > 0; i--)
        ASSERT_NE(CL_NewParticle({}), nullptr);
    spawns_asked = 0;
    CL_ParticleEffect(at(EFFECT_TE_EXPLOSION));
    EXPECT_LE(spawns_asked, 10) << "classic explosion";
}

// Blood refused by a full array uses up its count as the refused drops would have: what comes after is the same.
TEST_F(Particles, BloodRefusedByAFullArrayLeavesTheSameFractionBehind)
{
    auto bleed_after = [&](bool full) {
        CL_Particles_Clear();
        CL_ParticleEffect(at(EFFECT_TE_BLOOD, 1e9f)); // the most at once, which leaves no fraction
        CL_Particles_Clear();
        for (int i = 0; i < 10; i++)
            CL_ParticleEffect(at(EFFECT_TE_BLOOD, 1)); // a third each: a fraction of a drop left over
        while (full && CL_NewParticle({})) {
        }
        CL_ParticleEffect(at(EFFECT_TE_BLOOD, 20));
        CL_Particles_Clear();
        std::vector<int> made;
        for (int call = 0; call < 5; call++) {
            const int before = count_live();
            CL_ParticleEffect(at(EFFECT_TE_BLOOD, 1));
            made.push_back(count_live() - before);
        }
        return made;
    };
    const std::vector<int> with_room = bleed_after(false);
    EXPECT_EQ(bleed_after(true), with_room);
    EXPECT_THAT(with_room, testing::Contains(1));
}

TEST_F(Particles, AScriptReplacesABuiltInEffectAndZorvaModeBringsItBack)
{
    CL_ParticleEffect(at(EFFECT_TE_GUNSHOT));
    EXPECT_GT(count_live(particle_type_t::spark), 0);
    EXPECT_GT(count_live(particle_type_t::smoke), 0);

    CL_Particles_Clear();
    game.write("effectinfo.txt", "effect TE_GUNSHOT\ncountabsolute 7\ntype bubble\ncolor 0x00ff00 0x00ff00\n"
                                 "effect TE_GUNSHOT\nnotunderwater\ncountabsolute 2\ntype snow\n");
    CL_Particles_LoadEffectScripts();
    CL_ParticleEffect(at(EFFECT_TE_GUNSHOT));
    EXPECT_EQ(count_live(), 9);
    EXPECT_EQ(count_live(particle_type_t::bubble), 7);
    EXPECT_EQ(live()[0].color.g, 255);

    CL_Particles_Clear();
    Cvar_SetValueQuick(cl_particles_zorva, 1);
    CL_ParticleEffect(at(EFFECT_TE_GUNSHOT));
    EXPECT_EQ(count_live(particle_type_t::bubble), 0);
    EXPECT_EQ(count_live(particle_type_t::alphastatic), 20); // through SVC_PARTICLE
}

TEST_F(Particles, UnknownNumbersAndServerMessages)
{
    Cvar_SetValueQuick(developer, 1);
    for (const int number : {0, -1, 4096, 600})
        EXPECT_EQ(test::Printed([&] { CL_ParticleEffect(at(number)); }),
                  COM_Format("Unknown effect number %i received from server\n", number))
            << number;
    EXPECT_EQ(count_live(), 0);

    // A count of 255 is an explosion: sparks.
    const uint8_t message[] = {0, 0, 0, 0, 0, 0, 0x10, 0xF0, 0, 255, 73};
    cl_static.protocol = PROTOCOL_ZORVA;
    msg_reader_t in = MSG_BeginReading(message);
    CL_ParseParticleEffect(in);
    EXPECT_EQ(count_live(particle_type_t::spark), 512);

    // Blood's colour, with a small count, is blood.
    CL_Particles_Clear();
    const uint8_t bleeding[] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 30, 73};
    in = MSG_BeginReading(bleeding);
    CL_ParseParticleEffect(in);
    EXPECT_EQ(count_live(particle_type_t::blood), 5); // 15 * 0.333
}

TEST_F(Particles, BuiltInBloodComesInThirds)
{
    auto bleed = [&] {
        const int before = count_live();
        CL_ParticleEffect(at(EFFECT_TE_BLOOD));
        return count_live() - before;
    };
    int calls = 1;
    while (bleed() == 0)
        ASSERT_LE(++calls, 4);
    std::vector<int> made;
    for (int call = 0; call < 6; call++)
        made.push_back(bleed());
    EXPECT_THAT(made, testing::ElementsAre(0, 0, 1, 0, 0, 1));

    // A program or a server may ask for a count below zero, or for one that is no number: that is no blood, now or
    // later.
    for (const float count : {-3e9f, NAN}) {
        CL_ParticleEffect(at(EFFECT_TE_BLOOD, count));
        made.clear();
        for (int call = 0; call < 3; call++)
            made.push_back(bleed());
        EXPECT_THAT(made, testing::ElementsAre(0, 0, 1)) << count;
    }
}

// Only the first particle of an effect may leave its stain at once; a later one does not stand in for it.
TEST_F(Particles, TheFirstParticleAloneDecidesTheImmediateStain)
{
    game.write("effectinfo.txt", "effect STAINED\ncountabsolute 4\nstaintex 0 2\n");
    CL_Particles_LoadEffectScripts();
    Cvar_SetValueQuick(cl_decals_newsystem, 1);
    const int number = CL_ParticleEffectIndexForName("STAINED");
    int later_only = 0;
    for (int call = 0; call < 64; call++) {
        CL_Particles_Clear();
        R_DecalSystem_TakeRequests();
        CL_ParticleEffect(at(number));
        ASSERT_EQ(count_live(), 4);
        const bool first_stains = live()[0].staintex != 0;
        later_only += !first_stains && std::any_of(live().begin(), live().end(), [](auto& p) { return p.staintex; });
        EXPECT_EQ(R_DecalSystem_TakeRequests().size(), first_stains ? 1u : 0u) << call;
    }
    EXPECT_GT(later_only, 0); // the case that matters did come up
    Cvar_SetValueQuick(cl_decals_newsystem, 0);
}

TEST_F(Particles, TrailsKeepTheirSpacingFromFrameToFrame)
{
    Cvar_SetValueQuick(cl_particles_bubbles, 0);
    client_entity_t entity;
    EXPECT_THAT(trail(entity, 0, 10), testing::ElementsAre(0, 3, 6, 9));
    EXPECT_FLOAT_EQ(entity.trail_remainder, -2);
    EXPECT_THAT(trail(entity, 10, 11), testing::IsEmpty()); // one unit short of the next puff
    EXPECT_FLOAT_EQ(entity.trail_remainder, -1);
    EXPECT_THAT(trail(entity, 11, 15), testing::ElementsAre(12, 15));
}

// An origin of no number (a hostile server or demo) draws nothing and leaves the entity's later trails whole.
TEST_F(Particles, ATrailOfNoNumberLeavesTheSpacingAlone)
{
    Cvar_SetValueQuick(cl_particles_bubbles, 0);
    client_entity_t entity;
    EXPECT_THAT(trail(entity, {0, 0, 0}, {10, 0, 0}), testing::ElementsAre(0, 3, 6, 9));
    for (const vec3_t& bad : {vec3_t{NAN, 0, 0}, vec3_t{INFINITY, 0, 0}, vec3_t{0, -INFINITY, 0}}) {
        EXPECT_THAT(trail(entity, {10, 0, 0}, bad), testing::IsEmpty());
        EXPECT_THAT(trail(entity, bad, {10, 0, 0}), testing::IsEmpty());
        EXPECT_FLOAT_EQ(entity.trail_remainder, -2);
    }
    EXPECT_THAT(trail(entity, {10, 0, 0}, {15, 0, 0}), testing::ElementsAre(12, 15));
}

// A trail longer than one effect may draw is cut short, and what it left undrawn is no spacing for the entity's later
// trails: they would begin that far back, out of sight, for good once it is past what a float can count down.
TEST_F(Particles, ATrailCutShortLeavesNoSpacingBehind)
{
    Cvar_SetValueQuick(cl_particles_bubbles, 0);
    client_entity_t entity;
    for (const float far : {1e6f, 1e18f}) {
        trail(entity, 0, far);
        EXPECT_THAT(trail(entity, 10, 15), testing::ElementsAre(10, 13)) << far;
        EXPECT_THAT(trail(entity, 15, 20), testing::ElementsAre(16, 19)) << far;
    }
}

// A rocket's light is no particle: it shines with the particles turned down to nothing, as the other effects' do.
TEST_F(Particles, ATrailsLightShinesWithoutParticles)
{
    if (!r_refresh.scene.temp_lights)
        r_refresh.scene.allocate(Mem_AllocPool("scene"), 1, 1);
    client_entity_t entity;
    for (const float quality : {1.0f, 0.0f}) {
        Cvar_SetValueQuick(cl_particles_quality, quality);
        r_refresh.scene.clear_lists();
        CL_ParticleEffect({.number = EFFECT_TR_ROCKET,
                           .origin = {{0, 0, 0}, {10, 0, 0}},
                           .entity = &entity,
                           .lights = true,
                           .particles = false});
        EXPECT_EQ(r_refresh.scene.light_count, 1) << quality;
    }
    r_refresh.scene.clear_lists();
}

// An effect's light of a radius beyond the floats, for a frame or as a flash that fades, reaches as far as a light may:
// its matrix came to no numbers, and it lit nothing.
TEST_F(Particles, AnEffectsLightOfAnEndlessRadiusReachesAsFarAsALightMay)
{
    if (!r_refresh.scene.temp_lights)
        r_refresh.scene.allocate(Mem_AllocPool("scene"), 1, 1);
    game.write("effectinfo.txt", "effect TE_SPARK\nlightradius 1e39\nlighttime 0\n"
                                 "effect TE_SPIKE\nlightradius 1e39\nlightradiusfade 100\nlighttime 1\n");
    CL_Particles_LoadEffectScripts();
    for (const int number : {EFFECT_TE_SPARK, EFFECT_TE_SPIKE}) {
        CL_Effects_Clear();
        r_refresh.scene.clear_lists();
        CL_ParticleEffect({.number = number, .origin = {{0, 0, 64}, {0, 0, 64}}, .lights = true, .particles = false});
        CL_RelinkLightFlashes();
        ASSERT_EQ(r_refresh.scene.light_count, 1) << number;
        const rtlight_t& light = *r_refresh.scene.lights()[0];
        EXPECT_NEAR(light.radius, MAX_LIGHT_RADIUS, MAX_LIGHT_RADIUS * 1e-6) << number;
        for (int column = 0; column < 4; column++)
            EXPECT_TRUE(IsFinite(light.lighttoworld.column(column))) << number << " " << column;
    }
    CL_Effects_Clear();
    r_refresh.scene.clear_lists();
}

// A flash whose radius fades endlessly fast is shown as it begins and gone a moment later, also when its radius is
// endless too: the radius lost at the start, the endless fade times no time, came to no number, and so did its radius.
TEST_F(Particles, AFlashOfAnEndlessFadeIsShownAsItBegins)
{
    if (!r_refresh.scene.temp_lights)
        r_refresh.scene.allocate(Mem_AllocPool("scene"), 1, 1);
    game.write("effectinfo.txt", "effect TE_SPARK\nlightradius 100\nlightradiusfade 1e39\nlighttime 1\n"
                                 "effect TE_SPIKE\nlightradius 1e39\nlightradiusfade 1e39\nlighttime 1\n");
    CL_Particles_LoadEffectScripts();
    for (const auto& [number, radius] : {std::pair{EFFECT_TE_SPARK, 100.0f}, {EFFECT_TE_SPIKE, MAX_LIGHT_RADIUS}}) {
        CL_Effects_Clear();
        r_refresh.scene.clear_lists();
        cl.time = 10;
        CL_ParticleEffect({.number = number, .origin = {{0, 0, 64}, {0, 0, 64}}, .lights = true, .particles = false});
        CL_RelinkLightFlashes();
        ASSERT_EQ(r_refresh.scene.light_count, 1) << number;
        const rtlight_t& light = *r_refresh.scene.lights()[0];
        EXPECT_NEAR(light.radius, radius, radius * 1e-6) << number;
        for (int column = 0; column < 4; column++)
            EXPECT_TRUE(IsFinite(light.lighttoworld.column(column))) << number << " " << column;
        r_refresh.scene.clear_lists();
        cl.time = 10.01;
        CL_RelinkLightFlashes();
        EXPECT_EQ(r_refresh.scene.light_count, 0) << number;
    }
    CL_Effects_Clear();
    r_refresh.scene.clear_lists();
}

TEST_F(Particles, NoQualityOrHugeNumbersMakeNoEndlessLoops)
{
    game.write("effectinfo.txt", "effect SCRIPTED\ncount 5\n");
    CL_Particles_LoadEffectScripts();
    client_entity_t entity;
    const box_t far_apart{{-1e30f, 0, 0}, {1e30f, 0, 0}};
    for (const float quality : {0.0f, -1.0f, 1e-30f, 1e30f, INFINITY, NAN}) {
        Cvar_SetValueQuick(cl_particles_quality, quality);
        CL_Particles_Clear();
        for (int number = 1; number < EFFECT_TOTAL; number++) {
            CL_ParticleEffect({.number = number, .count = 1e9f, .origin = far_apart, .lights = false});
            CL_ParticleEffect({.number = number, .origin = far_apart, .entity = &entity, .lights = false});
        }
        CL_ParticleEffect(at(CL_ParticleEffectIndexForName("SCRIPTED"), 1e30f));
        CL_ParticleExplosion2({}, 250, 0);
        CL_ParticleExplosion2({}, 0, -5);
        CL_ParticleCube({}, {}, 1 << 30, 0, 0, 0);
        CL_ParticleRain({}, {0, 0, -100}, 1 << 30, 0, precipitation_t::snow);
        if (!(quality > 0)) {
            EXPECT_EQ(count_live(), 0) << quality;
        }
    }
}

// Scripts may give a range of images up to the largest integer: all of it lies within one float's step of 2^31, to
// which half the draws round. Each image drawn stays within the range, whose low bytes are 128 to 254.
TEST_F(Particles, TextureRangesUpToTheLargestNumberStayInRange)
{
    game.write("effectinfo.txt", "effect HIGH\ncountabsolute 64\ntex 2147483520 2147483647\n"
                                 "staintex 2147483520 2147483647\n");
    CL_Particles_LoadEffectScripts();
    CL_ParticleEffect(at(CL_ParticleEffectIndexForName("HIGH")));
    ASSERT_EQ(count_live(), 64);
    for (const particle_t& p : live()) {
        EXPECT_GE(p.tex, 128);
        EXPECT_LT(p.staintex, 0); // as a byte, none
    }
}

// Whatever its speed, an oriented particle is a square of its size in the plane across its velocity.
TEST_F(Particles, AnOrientedQuadFacesItsVelocityAtAnySpeed)
{
    for (const float speed : {1.0f, 50.0f}) {
        particle_t p{};
        p.type = particle_type_t::alphastatic;
        p.orientation = particle_orientation_t::oriented;
        p.size = 2;
        p.stretch = 1;
        p.origin = {10, 20, 30};
        p.velocity = {0, 0, speed};
        for (const vec3_t& corner : R_Particles_Quad(p).corners) {
            EXPECT_NEAR(corner.z, 30, 1e-4) << speed;
            EXPECT_NEAR(Distance(corner, p.origin), 2 * std::sqrt(2.0f), 1e-4) << speed;
        }
    }
}

TEST_F(Particles, TheColouredExplosionCyclesItsColours)
{
    for (int i = 0; i < 256; i++)
        particle_palette[i] = i * 0x010101;
    std::map<int, int> seen;
    CL_ParticleExplosion2({}, 254, 4); // wraps round the palette
    for (const particle_t& p : live())
        seen[(p.color.r << 16) | (p.color.g << 8) | p.color.b]++;
    std::map<int, int> expected;
    for (int i = 0; i < 512; i++)
        expected[CL_PaletteColor(254 + i % 4)]++;
    EXPECT_EQ(seen, expected);
}

} // namespace

namespace {

TEST_F(Particles, ThePointFileMarksTheWayToTheLeakAsRoomAllows)
{
    model_t map;
    map.name = "maps/leaky.bsp";
    cl.world_model = &map;
    EXPECT_EQ(test::Console("pointfile"), "Could not open maps/leaky.pts\n");

    std::string points;
    for (int i = 0; i < 8000; i++)
        points += COM_Format("%d 2 3\r\n", i + 1);
    game.write("maps/leaky.pts", points + "\n7 8\n9 9 9\n");
    for (int i = 0; i < 1000; i++)
        CL_NewParticle({});
    EXPECT_EQ(test::Console("pointfile"), "Reading maps/leaky.pts...\n8000 points read (7189 particles spawned)\n"
                                          "Leak at 1.000000 2.000000 3.000000\n");
    EXPECT_EQ(count_live(), 1000 + 7189 + 3);
    EXPECT_EQ(count_live(particle_type_t::beam), 3);
    cl.world_model = nullptr;
}

} // namespace
