// Materials on a custom mesh: what they work out to, and what they do to its vertices.
#include "gl_support/renderer.h"
#include "net/protocol/effects.h"
#include "render/cvars/scene.h"
#include "render/refresh.h"
#include "render/surfaces/current_texture.h"
#include "render/surfaces/draw_list.h"
#include "render/surfaces/entity_setup.h"
#include "render/water_state.h"

namespace {

// 2 wide and 8 tall, at x 10 and facing the origin.
constexpr vec3_t strip[] = {{10, 1, 4}, {10, -1, 4}, {10, -1, -4}, {10, 1, -4}};
constexpr vec2_t strip_texcoords[] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};

testing::AssertionResult IsNear(vec3_t a, vec3_t b)
{
    return testing::AssertionResult(Distance(a, b) < 1e-3f) << a.x << " " << a.y << " " << a.z;
}

class Material : public test::renderer_test_t {
protected:
    Material()
    {
        start();
        surface.vertex_count = 4;
        surface.triangle_count = 2;
        texture.base_material_flags = MATERIAL_WALL;
    }

    const texture_t& evaluate(uint32_t flags = 0, float alpha = 1)
    {
        R_Surf_SetCustomEntity({.color = {1, 1, 1, alpha},
                                .flags = flags,
                                .positions = strip,
                                .texcoords = strip_texcoords,
                                .triangle_count = 2,
                                .elements = quad_elements});
        return *(r_batch.texture = R_GetCurrentTexture(&texture));
    }

    void prepare()
    {
        evaluate();
        const model_surface_t* list[] = {&surface};
        R_Surf_PrepareBatch(NEED_POSITIONS, list);
    }

    texture_t texture;
    model_surface_t surface;
};

TEST_F(Material, FlagsFollowTheEntityAndTheView)
{
    constexpr int UNLIT = MATERIAL_WALL | MATERIAL_FULLBRIGHT;
    const struct {
        int base;
        uint32_t entity;
        float alpha;
        bool water;
        int expected;
    } cases[] = {
        {0, 0, 1, false, UNLIT},
        {0, RENDER_LIGHT, 1, false, MATERIAL_WALL | MATERIAL_MODELLIGHT},
        {0, 0, 0.5f, false, UNLIT | MATERIALS_TRANSLUCENT | MATERIAL_DEPTHFIRST},
        {MATERIALS_TRANSLUCENT, 0, 0.5f, false, UNLIT | MATERIALS_TRANSLUCENT},
        {0, RENDER_ADDITIVE, 0.5f, false, UNLIT | MATERIALS_GLOWING | MATERIAL_DEPTHFIRST},
        {0, RENDER_VIEWMODEL, 1, false, UNLIT | MATERIAL_SHORTDEPTHRANGE},
        {MATERIAL_WATERSHADER, 0, 0.5f, true, UNLIT | MATERIAL_WATERSHADER | MATERIAL_ALPHABLEND | MATERIAL_NOSHADOW},
        {MATERIAL_WATERSHADER, 0, 0.5f, false, UNLIT | MATERIALS_TRANSLUCENT | MATERIAL_DEPTHFIRST},
        {MATERIAL_REFLECTION | MATERIAL_REFRACTION, 0, 1, true, UNLIT | MATERIAL_REFLECTION},
    };
    Cvar_SetValueQuick(r_transparentdepthmasking, 1);
    for (const auto& c : cases) {
        texture.base_material_flags = MATERIAL_WALL | c.base;
        water_state.enabled = c.water;
        EXPECT_EQ(evaluate(c.entity, c.alpha).current_material_flags, c.expected) << &c - cases;
        EXPECT_EQ(texture.current_alpha, c.alpha);
    }
}

TEST_F(Material, AnimationRunsOnAtNegativeTimes)
{
    texture_t frames[3];
    texture.animated = true;
    texture.anim_total[0] = 3;
    texture.anim_frames[0] = {&frames[0], &frames[1], &frames[2]};
    for (const auto& [time, frame] : {std::pair{0.3, 1}, {0.7, 0}, {-0.3, 2}, {1e30, 1}}) {
        r_refresh.scene.time = time;
        EXPECT_EQ(&evaluate(), &frames[frame]) << time;
    }
}

TEST_F(Material, Waves)
{
    using enum wave_func_t;
    const struct {
        wave_func_t func;
        float phase, expected;
    } cases[] = {
        {SQUARE, 0.5f, -1}, {TRIANGLE, 0.125f, 0.5f}, {TRIANGLE, 0.625f, -0.5f},       {TRIANGLE, -0.125f, -0.5f},
        {SIN, 0.25f, 1},    {SAWTOOTH, 1.25f, 0.25f}, {INVERSESAWTOOTH, 0.25f, 0.75f}, {NOISE, 0.3f, 0}};
    r_refresh.scene.time = 3;
    for (const auto& c : cases)
        EXPECT_NEAR(R_Wave_Evaluate({c.func, 10, 2, c.phase, 1}), 10 + 2 * c.expected, 1e-5) << &c - cases;

    // Without a place in the period, the wave stands at its phase, or else at its start.
    constexpr float INF = std::numeric_limits<float>::infinity(),
                    NOT_A_NUMBER = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float phase, frequency, expected;
    } still[] = {{0.25f, INF, 0.25f},  {0.25f, -INF, 0.25f}, {0.25f, NOT_A_NUMBER, 0.25f},
                 {NOT_A_NUMBER, 1, 0}, {INF, 1, 0},          {INF, -INF, 0}};
    for (const auto& c : still)
        EXPECT_EQ(R_Wave_Evaluate({SAWTOOTH, 10, 2, c.phase, c.frequency}), 10 + 2 * c.expected) << &c - still;
}

TEST_F(Material, ModifiersMoveTheTextureInTurn)
{
    using enum tcmod_kind_t;
    constexpr float INF = std::numeric_limits<float>::infinity(),
                    NOT_A_NUMBER = std::numeric_limits<float>::quiet_NaN();
    const struct {
        tcmods_t tcmods;
        vec3_t expected; // of (1, 0), at time 0.65
    } cases[] = {
        {{{{SCROLL, {2, 0}}, {SCALE, {10, 1}}}}, {23, 0, 0}},
        {{{{ROTATE, {90 / 0.65f}}}}, {1, 1, 0}},
        {{{{STRETCH, {}, {wave_func_t::NONE, 2}}}}, {0.75f, 0.25f, 0}},
        {{{{TRANSFORM, {1, 2, 3, 4, 5, 6}}}}, {6, 8, 0}},
        {{{{PAGE, {4, 3, 0.1f}}}}, {1.5f, 1 / 3.0f, 0}},
        {{{{PAGE, {0, 3, 0.1f}}}}, {1, 0, 0}},
        {{{{PAGE, {4, 3, 0}}}}, {1, 0, 0}},
        // Rates of no number or without end, and a stretch to nothing, which a map's shader script may give, leave
        // the texture where it stands.
        {{{{ROTATE, {INF}}}}, {1, 0, 0}},
        {{{{ROTATE, {NOT_A_NUMBER}}}}, {1, 0, 0}},
        {{{{SCROLL, {-INF, 2}}}}, {1, 1.3f, 0}},
        {{{{SCROLL, {2, NOT_A_NUMBER}}}}, {2.3f, 0, 0}},
        {{{{STRETCH, {}, {wave_func_t::NONE, 0}}}}, {1, 0, 0}},
    };
    r_refresh.scene.time = 0.65;
    for (const auto& c : cases) {
        texture.tcmods = c.tcmods;
        EXPECT_TRUE(IsNear(Matrix4x4_Transform(evaluate().current_texmatrix, {1, 0, 0}), c.expected)) << &c - cases;
    }
    // A rate that is a number, but has gone past the floats by now, is as one without end.
    r_refresh.scene.time = 2;
    texture.tcmods = {{{SCROLL, {std::numeric_limits<float>::max(), 0}}}};
    EXPECT_TRUE(IsNear(Matrix4x4_Transform(evaluate().current_texmatrix, {1, 0, 0}), {1, 0, 0}));
}

TEST_F(Material, DeformsMoveTheVertices)
{
    using enum deform_kind_t;
    const deform_t swell{WAVE, {100}, {wave_func_t::SIN, 3}};
    const deform_t rise{MOVE, {0, 0, 2}, {wave_func_t::SQUARE, 0, 1}};
    const struct {
        deforms_t deforms;
        vec3_t expected; // of the corner (10, -1, 4)
    } cases[] = {
        {{swell}, {7, -1, 4}},
        {{swell, rise}, {7, -1, 6}},
        {{swell, {}, rise}, {7, -1, 4}},
        {{{{WAVE, {52}, {wave_func_t::SIN, 0, 2, 0, 1}}}}, {8, -1, 4}},
        {{{{BULGE, {float(PI / 2), 5, 0}}}}, {5, -1, 4}},
        // A speed or width of no number, or without end, which a map's shader script may give, gives no place on the
        // bulge: it stands as at a speed of 0, or else at its start.
        {{{{BULGE, {float(PI / 2), 5, std::numeric_limits<float>::quiet_NaN()}}}}, {5, -1, 4}},
        {{{{BULGE, {float(PI / 2), 5, std::numeric_limits<float>::infinity()}}}}, {5, -1, 4}},
        {{{{BULGE, {std::numeric_limits<float>::infinity(), 5, 0}}}}, {10, -1, 4}},
        // A height, base or amplitude without end moves nothing.
        {{{{WAVE, {100}, {wave_func_t::SIN, 0, std::numeric_limits<float>::infinity()}}}}, {10, -1, 4}},
        {{{{WAVE, {100}, {wave_func_t::SIN, std::numeric_limits<float>::infinity()}}}}, {10, -1, 4}},
        {{{{BULGE, {float(PI / 2), std::numeric_limits<float>::infinity(), 0}}}}, {10, -1, 4}},
        {{{{MOVE, {0, 0, std::numeric_limits<float>::infinity()}, {wave_func_t::SQUARE, 0, 1}}}}, {10, -1, 4}},
        {{{{NORMAL, {1, 1}}}}, {10, -1, 4}},
    };
    for (const auto& c : cases) {
        texture.deforms = c.deforms;
        prepare();
        EXPECT_TRUE(IsNear(r_batch.position[1], c.expected)) << &c - cases;
    }
    EXPECT_FALSE(IsNear(r_batch.normal[1], {-1, 0, 0}));

    // A speed of no number or without end stirs the normals as at a speed of 0.
    texture.deforms = {{{deform_kind_t::NORMAL, {1, 0}}}};
    prepare();
    const vec3_t still = r_batch.normal[1];
    for (float speed : {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
        texture.deforms = {{{deform_kind_t::NORMAL, {1, speed}}}};
        prepare();
        EXPECT_TRUE(IsNear(r_batch.normal[1], still)) << speed;
    }
}

TEST_F(Material, SpritesTurnToTheEye)
{
    // From the side, looking along +y.
    r_refresh.view.origin = {10, -50, 0};
    r_refresh.view.forward = {0, 1, 0};
    r_refresh.view.right = {1, 0, 0};
    for (deform_kind_t kind : {deform_kind_t::AUTOSPRITE, deform_kind_t::AUTOSPRITE2}) {
        texture.deforms = {{{kind}}};
        prepare();
        const vertex_stream_t<vec3_t>& p = r_batch.position;
        EXPECT_TRUE(IsNear(Abs(p[1] - vec3_t{10, 0, 0}), {1, 0, 4})) << int(kind);
        EXPECT_TRUE(IsNear(Normalized(Cross(p[0] - p[1], p[2] - p[1])), {0, -1, 0})) << int(kind);
    }
}

TEST_F(Material, GeneratedTexcoords)
{
    const auto texcoord = [this] {
        prepare();
        return vec3_t{r_batch.texcoord[1].x, r_batch.texcoord[1].y, 0};
    };
    texture.tcgen = {tcgen_kind_t::VECTOR, {1, 0, 0, 0, 2, 1}};
    EXPECT_TRUE(IsNear(texcoord(), {10, 2, 0}));
    // A speed of no number or without end, which a map's shader script may give, sways as at a speed of 0.
    for (float speed : {0.0f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
        texture.tcmods[0] = {tcmod_kind_t::TURBULENT, {0, 0.5f, 0.25f, speed}};
        EXPECT_TRUE(IsNear(texcoord(), {10.498f, 2.5f, 0})) << speed;
    }
    // An amplitude of no number or without end sways nothing.
    for (float amplitude : {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
        texture.tcmods[0] = {tcmod_kind_t::TURBULENT, {0, amplitude, 0.25f, 0}};
        EXPECT_TRUE(IsNear(texcoord(), {10, 2, 0})) << amplitude;
    }

    // The eye's ray (10, -1, 4) comes back as (-10, -1, 4), which is 10.817 long.
    texture.tcmods = {};
    texture.tcgen = {tcgen_kind_t::ENVIRONMENT};
    EXPECT_TRUE(IsNear(texcoord(), {0.4538f, 0.3151f, 0}));
}

TEST_F(Material, AnUnknownLayerIsSkippedWithAMessage)
{
    for (gl_path_t path : {GLPATH_13, GLPATH_11}) {
        start({.path = path});
        evaluate();
        texture_t& current = *r_batch.texture;
        current.layers[1] = current.layers[0];
        current.layers[0].type = texture_layer_type_t(9);
        current.layer_count = 2;
        EXPECT_EQ(test::Printed([&] { R_DrawCustomSurfaceTexture(&current); }),
                  "R_DrawTextureSurfaceList: unknown layer type 9\n")
            << int(path);
    }
}

} // namespace
