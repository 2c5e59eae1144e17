#include "client/client.h"
#include "gl_support/chamber.h"
#include "presentation/particles/decals.h"
#include "presentation/particles/effects.h"
#include "presentation/particles/particles.h"
#include "presentation/particles/scripts.h"
#include "presentation/particles/state.h"
#include "render/backend/mesh.h"
#include "render/hooks.h"
#include "support/allocations.h"

using namespace test;

namespace {

// The grey room, with the client's particles and decals drawn in it. The eye is at the origin, looking along +x at
// the far wall, 256 units away.
class ParticlePictures : public chamber_test_t {
protected:
    ParticlePictures() { [[maybe_unused]] static const bool once = (R_Particles_Init(), CL_Particles_Init(), true); }

    ~ParticlePictures() override
    {
        cl.world_model = nullptr;
        cl.model_name[1] = "";
    }

    void enter_room(gl_path_t path = GLPATH_20)
    {
        enter({}, path);
        render_hooks.draw_particles = R_DrawParticles;
        render_hooks.draw_particle_decals = R_DrawDecals;
        render_hooks.decal_skin = [] { return particle_font_skinframe; };
        cl.world_model = r_refresh.client.world_model;
        cl.entities = {};
        cl.entities.grow_to_hold(0, r_refresh.client.level_pool);
        cl.entities[0].render = world;
        cl.entities[0].render.allow_decals = true;
        cl.time = cl.oldtime = 1;
        CL_Particles_LoadEffectScripts();
        clear();
        look({0, 0, 0});
    }

    // A new level, whose particles and decals are up to the client's time.
    static void clear()
    {
        CL_Particles_Clear();
        cl_particle_system.particles.updatetime = cl_particle_system.decals.updatetime = cl.time;
    }

    // Moves the client's clock on, and draws a frame at that time.
    void advance(double seconds)
    {
        cl.oldtime = cl.time;
        cl.time += seconds;
        r_refresh.scene.time = cl.time;
        render();
    }

    // Of the window's pixels, those for which `test` holds.
    template <typename Test>
    int count_pixels(Test test) const
    {
        const image_t image = screen();
        return int(std::count_if(image.pixels.begin(), image.pixels.end(), test));
    }

    static int count_live(particle_type_t type)
    {
        int n = 0;
        for (const particle_t& p : cl_particle_system.particles.used())
            n += p.type == type;
        return n;
    }

    static effect_request_t at(int number, const box_t& origin, const box_t& velocity = {})
    {
        return {.number = number, .origin = origin, .velocity = velocity, .lights = false};
    }
};

TEST_F(ParticlePictures, EveryBuiltInEffectShows)
{
    enter_room();
    const box_t point{{128, 0, 0}, {128, 0, 0}}, across{{128, -48, 0}, {128, 48, 0}};
    const box_t upwards{{-20, -20, 40}, {20, 20, 80}};
    for (int number = EFFECT_TE_GUNSHOT; number < EFFECT_TOTAL; number++) {
        if (number == EFFECT_TE_SMALLFLASH || number == EFFECT_TE_PLASMABURN)
            continue; // light and marks only
        clear();
        const bool along = number == EFFECT_TE_TEI_G3 || (number >= EFFECT_TR_ROCKET && number <= EFFECT_TR_GLOWTRAIL);
        // Blood comes in thirds of its count, and the fraction left over carries on to the next call.
        const bool counted = number == EFFECT_SVC_PARTICLE || number == EFFECT_TE_SPARK || number == EFFECT_TE_BLOOD;
        CL_ParticleEffect({.number = number,
                           .count = counted ? 40.0f : 1.0f,
                           .origin = along ? across : point,
                           .velocity = upwards,
                           .palette_color = 15 * 16,
                           .lights = false});
        advance(0.05);
        const char* name = builtin_effect_names[number];
        EXPECT_GT(count_other_than(GREY), 20) << name;
        shoot(name);
    }
}

TEST_F(ParticlePictures, AScriptedEffectTakesTheBuiltInsPlace)
{
    enter_room();
    game.write("effectinfo.txt", "effect TE_EXPLOSION\ncountabsolute 1\ntype static\ncolor 0x00ff00 0x00ff00\n"
                                 "size 40 40\nalpha 256 256 0\n");
    CL_Particles_LoadEffectScripts();
    CL_ParticleEffect(at(EFFECT_TE_EXPLOSION, {{128, 0, 0}, {128, 0, 0}}));
    advance(0.01);
    shoot("green");
    const bgra_t middle = center();
    EXPECT_GT(middle.g, 200);
    EXPECT_LT(middle.r, 120);
    EXPECT_EQ(count_pixels([](bgra_t p) { return p.r > 110; }), 0); // none of the built-in sparks
}

class ParticlePaths : public ParticlePictures, public testing::WithParamInterface<gl_path_t> {};
INSTANTIATE_TEST_SUITE_P(Paths, ParticlePaths, testing::ValuesIn(all_gl_paths));

TEST_P(ParticlePaths, ParticlesFaceTheEyeAndBlendByTheirMode)
{
    enter_room(GetParam());
    const auto dot = [](particle_blend_t blend, int color, float y) {
        CL_NewParticle({.type = particle_type_t::still,
                        .color = {color},
                        .size = 12,
                        .alpha = 256,
                        .origin = {128, y, 0},
                        .blendmode = blend,
                        .orientation = particle_orientation_t::billboard});
    };
    dot(particle_blend_t::add, 0x808080, 40);       // brighter
    dot(particle_blend_t::alpha, 0xFF0000, 0);      // red over grey
    dot(particle_blend_t::invmod, 0xFFFFFF, -40);   // darker
    CL_NewParticle({.type = particle_type_t::spark, // a streak along its way
                    .color = {0xFFFFFF},
                    .size = 2,
                    .origin = {128, 0, 40},
                    .velocity = {0, 500, 0},
                    .blendmode = particle_blend_t::add});
    advance(0.001);
    shoot("blends");
    const bgra_t brighter = seen_at({128, 40, 0}), red = seen_at({128, 0, 0}), darker = seen_at({128, -40, 0});
    EXPECT_GT(brighter.g, 150);
    EXPECT_TRUE(IsNear(red, {255, 0, 0}, 40)) << testing::PrintToString(red);
    EXPECT_LT(darker.g, 40);
    EXPECT_TRUE(IsNear(seen_at({128, 50, 10}), GREY)); // the round dot leaves its corners clear
    EXPECT_GT(seen_at({128, 8, 40}).g, 120);           // the spark's streak
    EXPECT_GT(seen_at({128, -8, 40}).g, 120);
}

TEST_F(ParticlePictures, OneDrawCallForEachRunOfABlendAndAnImage)
{
    enter_room();
    advance(0.01);
    const int without = r_refresh.stats.meshes;
    const vec3_t group{128, 0, 0};
    for (const particle_blend_t blend : {particle_blend_t::add, particle_blend_t::add, particle_blend_t::alpha})
        CL_NewParticle({.origin = group, .blendmode = blend, .grouporigin = group});
    advance(0.01);
    EXPECT_EQ(r_refresh.stats.meshes - without, 2);
    EXPECT_EQ(r_refresh.stats.particles, 3);
}

TEST_P(ParticlePaths, DecalsMarkTheWallAndFadeAway)
{
    enter_room(GetParam());
    CL_SpawnPointDecal({.origin = {250, 0, 0}, .color = {0xFFFFFF}, .tex = PARTICLETEX_BULLET_HOLE, .size = 24}, 16);
    CL_SpawnSurfaceDecal({.origin = {256, 60, 0},
                          .normal = {-1, 0, 0},
                          .color = {0x00FFFF},
                          .tex = PARTICLETEX_BLOOD_DECAL,
                          .size = 24,
                          .alpha = 256});
    CL_SpawnPointDecal({.origin = {128, 0, 0}, .size = 24}, 16); // nothing in reach
    EXPECT_EQ(cl_particle_system.decals.count, 2);
    advance(0.01);
    shoot("marks");
    EXPECT_GT(count_other_than(GREY), 200);
    EXPECT_GT(count_pixels([](bgra_t p) { return p.r > p.g + 10; }), 20); // the blood keeps its red

    while (cl.time < 20.9)
        advance(0.5);
    const int marked = count_other_than(GREY);
    advance(0.3); // past cl_decals_time, and fading for a second
    EXPECT_GT(count_other_than(GREY), 0);
    EXPECT_LT(count_other_than(GREY), marked);
    advance(0.8);
    EXPECT_EQ(count_other_than(GREY), 0);
    EXPECT_EQ(cl_particle_system.decals.count, 0);
}

// A mark on a door is drawn with the door: once the door has left the game (broken, or gone out of sight) it is not
// drawn where the door was last, and it shows again when the door comes back.
TEST_F(ParticlePictures, AMarkIsNotDrawnWhereItsEntityWasOnceThatHasGone)
{
    enter_room();
    constexpr int DOOR = 5;
    cl.entities.grow_to_hold(DOOR, r_refresh.client.level_pool);
    client_entity_t& door = cl.entities[DOOR];
    door.render = world;
    door.render.allow_decals = true;
    door.current_state.active = ACTIVE_NETWORK;
    CL_SpawnSurfaceDecal({.entity = DOOR,
                          .origin = {256, 0, 0},
                          .normal = {-1, 0, 0},
                          .tex = PARTICLETEX_BULLET_HOLE,
                          .size = 24,
                          .alpha = 256});
    advance(0.01);
    EXPECT_GT(count_other_than(GREY), 200);

    door.current_state.active = ACTIVE_NOT;
    advance(0.01);
    EXPECT_EQ(count_other_than(GREY), 0);
    EXPECT_EQ(cl_particle_system.decals.count, 1);

    door.current_state.active = ACTIVE_NETWORK;
    advance(0.01);
    EXPECT_GT(count_other_than(GREY), 200);
}

TEST_F(ParticlePictures, RainLandsAndSplashes)
{
    enter_room();
    look({0, 0, 0}, {30, 0, 0}); // down at the floor
    CL_ParticleRain({{100, -40, 20}, {140, 40, 60}}, {0, 0, -400}, 40, 12, precipitation_t::rain);
    for (const particle_t& p : cl_particle_system.particles.used())
        EXPECT_NE(p.type, particle_type_t::rain); // each drop is a spark, with its splash waiting below
    EXPECT_GT(count_live(particle_type_t::raindecal), 100);
    advance(0.05);
    shoot("falling");
    const int splashes = count_live(particle_type_t::raindecal);
    EXPECT_GT(count_other_than(GREY), 50);

    for (const particle_t& p : cl_particle_system.particles.used()) {
        if (p.type == particle_type_t::raindecal) {
            EXPECT_GT(p.delayspawn, cl.time); // hidden until the drop lands
        }
    }
    auto splashed = [&] { return count_pixels([](bgra_t p) { return p.g > 110; }); };
    while (cl.time < 1.3)
        advance(0.05);
    shoot("splashing");
    EXPECT_GT(splashed(), 50);
    while (cl.time < 2.2)
        advance(0.05);
    EXPECT_EQ(count_live(particle_type_t::raindecal), 0);
    EXPECT_LT(count_live(particle_type_t::raindecal), splashes);
}

// cl_particles_quality scales the particles of an effect; the holes, scorches and decals it leaves stay.
TEST_F(ParticlePictures, MarksStayWhenQualityLeavesNoParticles)
{
    enter_room();
    game.write("effectinfo.txt", "effect SPLAT\ntype decal\noriginjitter 16 16 16\nsize 8 8\nalpha 255 255 0\n");
    CL_Particles_LoadEffectScripts();
    const struct {
        int number;
        vec3_t origin; // the far wall is at x 256, and each mark reaches it in nearly every try
    } cases[] = {
        {EFFECT_TE_GUNSHOT, {254.5f, 0, 0}},
        {EFFECT_TE_SPIKE, {254.5f, 0, 0}},
        {EFFECT_TE_PLASMABURN, {254.5f, 0, 0}},
        {EFFECT_TE_EXPLOSION, {245, 0, 0}},
        {EFFECT_SVC_PARTICLE, {245, 0, 0}}, // of 1,024: an explosion
        {CL_ParticleEffectIndexForName("SPLAT"), {252, 0, 0}},
    };
    for (const float quality : {1.0f, 0.0f}) {
        Cvar_SetValueQuick(cl_particles_quality, quality);
        for (const auto& c : cases) {
            clear();
            CL_ParticleEffect({.number = c.number,
                               .count = c.number == EFFECT_SVC_PARTICLE ? 1024.0f : 1.0f,
                               .origin = {c.origin, c.origin},
                               .lights = false});
            int decals = 0;
            for (const particledecal_t& decal : cl_particle_system.decals.used())
                decals += decal.type != 0;
            EXPECT_EQ(decals, 1) << c.number << " at quality " << quality;
        }
    }
    Cvar_SetValueQuick(cl_particles_quality, 1);
}

TEST_F(ParticlePictures, FiftyThousandParticlesTakeNoMemoryInAFrame)
{
    enter_room();
    int made = 0;
    while (made < 50000) {
        for (int i = 0; i < 8192 && made < 50000; i++)
            made += CL_NewParticle({.type = particle_type_t::still,
                                    .size = 0.5f,
                                    .origin = {128, float(made % 200 - 100), float(made / 200 % 150 - 75)},
                                    .velocityjitter = 4,
                                    .blendmode = particle_blend_t::add}) != nullptr;
        advance(0.01); // lets the array grow
    }
    advance(0.01);
    // The driver copies the arrays it is given as it pleases; what the engine does in the frame is counted.
    Cvar_SetValueQuick(r_render, 0);
    EXPECT_EQ(CountAllocations([&] { advance(0.01); }), 0);
    Cvar_SetValueQuick(r_render, 1);
    EXPECT_EQ(r_refresh.stats.particles, 50000);
    shoot("crowd");
}

} // namespace
