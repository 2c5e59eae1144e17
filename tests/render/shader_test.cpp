/*
 * Draws a quad under chosen materials, lights, fog and shadow maps and compares pixels, mostly the
 * centre one, with colours worked out by hand. SetUp starts the renderer and calls Reset, which
 * brings material, r_batch and r_shading to a plain base. A test then changes a few fields and
 * calls Draw, which sets up the shader, binds further textures and reads the middle of the screen.
 * Other tests ask for shader permutations directly or replace the shader text in the game
 * directory. The batch and shading state are globals that point into the fixture, so they have to
 * be cleared before it goes.
 */
#include "fs/gamedir.h"
#include "gl_support/flat_drawing.h"
#include "gl_support/renderer.h"
#include "lighting/rtlight.h"
#include "lighting/shading_state.h"
#include "models/model.h"
#include "render/batch.h"
#include "render/cvars/shading.h"
#include "render/gl_main.h"
#include "render/refresh.h"
#include "render/shaders/programs.h"
#include "render/shaders/setup.h"
#include "render/textures/builtin.h"
#include "render/textures/manager.h"
#include "writers/archives.h"

#include <random>

using namespace test;
using testing::HasSubstr;

namespace {

// One entry per corner of the quad. Together they make tangent space the same as model space, with
// the flat normal (0, 0, 1) pointing at the eye, so expected colours can be worked out without a
// change of axes.
constexpr vec3_t along_x[4] = {{1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}};
constexpr vec3_t along_y[4] = {{0, 1, 0}, {0, 1, 0}, {0, 1, 0}, {0, 1, 0}};
constexpr vec3_t along_z[4] = {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}};
// The alpha of 0.5 is also the blend weight when a material mixes two sets of textures.
constexpr vec4_t vertex_colors[4] = {
    {0.25, 0.5, 0, 0.5}, {0.25, 0.5, 0, 0.5}, {0.25, 0.5, 0, 0.5}, {0.25, 0.5, 0, 0.5}};

// The batch is the screen quad in grey 200, facing an eye 10 units above its middle.
class Shaders : public renderer_test_t {
protected:
    void SetUp() override
    {
        // Reset creates a texture, so the renderer has to be running first.
        start();
        Reset();
    }

    void TearDown() override
    {
        // r_batch holds the addresses of the fixture's material and light, which are about to be
        // destroyed.
        r_batch = {};
        r_shading = {};
    }

    void Reset()
    {
        // Starts from empty structures, so a test that calls this in a loop carries no setting of
        // material, r_batch or r_shading from one round into the next. The light and the world are
        // left as they are.
        material = {};
        material.base_texture = Solid({200, 200, 200});
        material.nmap_texture = material.background_nmap_texture = r_tex_blankbump;
        material.current_texmatrix = material.current_background_texmatrix = identity_matrix;
        material.current_alpha = 1;
        // Baked light is multiplied by this, so a lightmap texel of 128 leaves the texture at
        // about its own brightness.
        material.lightmap_color = {2, 2, 2, 1};
        material.specular_power = 8;

        r_batch = {};
        r_batch.texture = &material;
        r_batch.texcoord = r_batch.model_lmcoord = screen_quad_texcoords;
        r_batch.svector = along_x;
        r_batch.tvector = along_y;
        r_batch.normal = along_z;
        r_batch.model_color = vertex_colors;
        r_batch.local_view_origin = {0.5, 0.5, 10};
        r_shading = {.attenuation = r_tex_blankwhite};
        r_refresh.fog_enabled = false;
    }

    // White, from far above, with the quad in the middle of its +z side.
    void AddLight()
    {
        light.currentcubemap = r_tex_whitecube;
        r_batch.rtlight = &light;
        r_batch.entity_light_origin = {0.5, 0.5, 1000};
        // Moves the middle of the quad from (0.5, 0.5, 0) to (0, 0, 0.5) in light space, straight
        // along +z from the light. That is the direction for which HalfShadowMap fills its cube
        // face.
        r_batch.entity_to_light = Matrix4x4_CreateTranslate({-0.5, -0.5, 0.5});
    }

    static render_texture_t* Texture(image_view_t image, int flags = 0)
    {
        return R_LoadTexture2D(r_renderer_texture_pool, "", image, TEXFLAG_ALPHA | flags);
    }
    // With a single texel the texture coordinates make no difference. Alpha serves as the height
    // when the image is used as a normal map.
    static render_texture_t* Solid(color_t color, int alpha = 255) { return Texture(SolidImage(1, 1, color, alpha)); }

    // The left half of each face is at depth 0.25, the right at 0.75.
    static render_texture_t* HalfShadowMap(shadow_mode_t mode, bool compare)
    {
        texture_pool_t* pool = r_renderer_texture_pool;
        const bool cube = mode == SHADOWMODE_MAPCUBE;
        // A flat map is 32 by 48, room for two by three faces of 16 by 16, while a cube has faces
        // of 16 by 16.
        render_texture_t* map = cube ? R_LoadTextureShadowMapCube(pool, "", 16, 24, compare)
                                : mode == SHADOWMODE_MAP2D
                                    ? R_LoadTextureShadowMap2D(pool, "", 32, 48, 24, compare)
                                    : R_LoadTextureShadowMapRectangle(pool, "", 32, 48, 24, compare);
        std::vector<float> depths(map->upload_size.texels());
        // Both widths are multiples of 16, so each row starts a new cycle and the pattern lines up
        // from row to row. In a map 32 wide, texel 20 of the first row gives 20 % 16 = 4, the left
        // half of the second face, and gets 0.25.
        for (size_t i = 0; i < depths.size(); i++)
            depths[i] = i % 16 < 8 ? 0.25 : 0.75;
        // glTexSubImage2D writes to the texture that is bound, so the edit has to stay in scope
        // until the upload is done. Of a cube only the +z face is filled, the one that the quad
        // looks at.
        const texture_edit_t edit(*map);
        glTexSubImage2D(cube ? GL_TEXTURE_CUBE_MAP_POSITIVE_Z : GL_TargetEnum(map->target), 0, 0, 0,
                        map->upload_size.width, map->upload_size.height, GL_DEPTH_COMPONENT, GL_FLOAT, depths.data());
        return map;
    }

    // Draws the quad once and returns the centre pixel. The extra textures are bound after the
    // set-up because the unit of a sampler depends on the program that the set-up chose, and
    // because they are to replace whatever it bound there.
    bgra_t Draw(shader_pass_t pass, light_scales_t scales = {},
                std::initializer_list<std::pair<sampler_t, render_texture_t*>> bound = {})
    {
        BeginFlat();
        R_SetupShader_Surface({1, 1, 1}, pass, scales);
        for (const auto& [sampler, texture] : bound)
            R_Shader_BindSampler(sampler, texture);
        R_Mesh_DrawQuads();
        return center();
    }

    texture_t material;
    rtlight_t light;
    model_t world;
};

TEST_F(Shaders, EveryModeCompilesWithEachFeatureAlone)
{
    for (int mode = 0; mode < SHADER_MODE_COUNT; mode++) {
        // Bit -1 stands for no feature at all, and bit 3 for the mask 8.
        for (int bit = -1; bit < SHADER_FEATURE_COUNT; bit++) {
            const uint32_t features = bit < 0 ? 0 : 1u << bit;
            // A driver's message about a shader is printed with "log:", so warnings fail the test
            // as well as errors.
            ASSERT_EQ(Printed([&] { R_Shader_SetPermutation(shader_mode_t(mode), features); }).find("log:"),
                      std::string::npos)
                << mode << " " << bit;
            ASSERT_NE(r_shader_current->program, 0u);
            // A permutation that does not compile falls back to one with fewer features, which
            // would still give a program. Comparing the mask shows that nothing was dropped.
            ASSERT_EQ(r_shader_current->permutation, features);
        }
    }
    R_Shader_SetPermutation(MODE_POSTPROCESS,
                            USEBLOOM | USEVIEWTINT | USEPOSTPROCESSING | USESATURATION | USEGAMMARAMPS);
}

TEST_F(Shaders, WhateverTheSetUpAsksForCompilesAndSharesNoUnit)
{
    // The seed is fixed and pick takes a plain remainder, so the same 300 set-ups are tried on
    // every run.
    std::mt19937 random(1);
    const auto pick = [&](int count) { return int(random() % count); };
    const auto maybe = [&](render_texture_t* texture) { return pick(2) ? texture : nullptr; };
    r_refresh.scene.world_model = &world;

    for (int i = 0; i < 300; i++) {
        Reset();
        AddLight();
        // 0 appears twice, so two set-ups in five have none of these special kinds of lighting.
        // The masked random bits then add any mix of the three other flags.
        const int kinds[] = {0, 0, MATERIAL_FULLBRIGHT, MATERIAL_MODELLIGHT, MATERIAL_MODELLIGHT_DIRECTIONAL};
        material.current_material_flags =
            kinds[pick(5)] | (random() & (MATERIAL_VERTEXTEXTUREBLEND | MATERIALS_WATERPLANE | MATERIAL_ALPHATEST));
        material.colormapping = pick(2);
        material.offset_mapping = offset_mapping_t(pick(4));
        material.glow_texture = maybe(r_tex_blankwhite);
        material.reflect_cube_texture = maybe(r_tex_whitecube);
        light.currentcubemap = maybe(r_tex_normalcube);
        light.specularscale = pick(2);
        r_batch.use_lightmap_texture = pick(4);
        world.brush.deluxemapping = pick(2);
        world.brush.deluxemapping_modelspace = pick(2);
        r_refresh.fog_enabled = pick(4);
        r_refresh.fog_plane_view_above = pick(2);
        r_refresh.fog_height_texture = maybe(r_tex_blankwhite);
        Cvar_SetValueQuick(r_glsl_offsetmapping, 1);
        Cvar_SetValueQuick(r_shadow_glossexact, pick(2));

        // The table weights the draw: out of nine, pass 0 has four chances, pass 2 three, and
        // passes 1 and 3 one each.
        const auto pass = shader_pass_t(std::array{0, 0, 0, 0, 1, 2, 2, 2, 3}[pick(9)]);
        const bool ortho = pass == SHADERPASS_BASE && pick(2);
        r_shading.prepass.active = pick(2);
        // An orthographic shadow map takes mode 1 or 2, and other set-ups any mode from 0 to 3.
        r_shading.shadow_map = {shadow_mode_t(ortho ? 1 + pick(2) : pick(4)),
                                ortho,
                                nullptr,
                                maybe(r_tex_whitecube),
                                bool(pick(2)),
                                pick(3)};
        // A third of the light source passes go through the deferred set-up instead, so both ways
        // of lighting share the random state.
        if (pass == SHADERPASS_LIGHTSOURCE && pick(3) == 0)
            R_SetupShader_DeferredLight(light);
        else
            R_SetupShader_Surface({1, 1, 1}, pass, {1, float(pick(2)), light.specularscale});

        // One bit per texture unit. A negative unit means that the program does not use the
        // sampler. With units 0 and 2 taken the mask is 5, and another sampler on unit 2 finds its
        // bit set: two textures would then overwrite each other.
        uint32_t units = 0;
        for (int unit : r_shader_current->sampler_units) {
            if (unit < 0)
                continue;
            ASSERT_FALSE(units >> unit & 1) << "unit " << unit << ", features " << r_shader_current->permutation;
            units |= 1u << unit;
        }
    }
}

TEST_F(Shaders, BakedLightReachesTheSurfaceInEachMode)
{
    // The grey 200 times the vertex colour times the lightmap colour of 2: 200 * 0.25 * 2 = 100
    // and 200 * 0.5 * 2 = 200.
    EXPECT_TRUE(IsNear(Draw(SHADERPASS_BASE), {100, 200, 0})) << "vertex colours";

    r_batch.use_lightmap_texture = true;
    // 64 / 255 is about a quarter, so 200 * 0.25 * 2 gives 100 again.
    const auto lightmap = std::pair(sampler_t::Texture_Lightmap, Solid({64, 64, 64}));
    EXPECT_TRUE(IsNear(Draw(SHADERPASS_BASE, {}, {lightmap}), {100, 100, 100}));

    // Light that arrives at 60 degrees, a loss that the lightmap holds already: a flat surface shows the lightmap as
    // it is, and one whose normal map turns it to the light gets twice as much.
    const auto slanted = std::pair(sampler_t::Texture_Deluxemap, Solid({238, 128, 191}));
    r_refresh.scene.world_model = &world;
    world.brush.deluxemapping = true;
    // The quad's tangent space and model space coincide, so a direction stored in either must give
    // the same picture.
    for (const bool model_space : {false, true}) {
        world.brush.deluxemapping_modelspace = model_space;
        material.nmap_texture = r_tex_blankbump;
        EXPECT_TRUE(IsNear(Draw(SHADERPASS_BASE, {}, {lightmap, slanted}), {100, 100, 100})) << model_space;
        material.nmap_texture = Solid({238, 128, 191});
        // The normal now points straight at the light, so the cosine is 1. Divided by the 0.5 that
        // the lightmap already holds, this doubles 100 to 200.
        EXPECT_TRUE(IsNear(Draw(SHADERPASS_BASE, {}, {lightmap, slanted}), {200, 200, 200})) << model_space;
    }
    material.nmap_texture = r_tex_blankbump;

    r_batch.light_ambient = {0.25, 0.25, 0.25};
    r_batch.light_diffuse = {1, 0, 0};
    r_batch.light_direction = {0.866, 0, 0.5};
    material.current_material_flags = MATERIAL_MODELLIGHT;
    // Without the directional flag only the ambient light counts: 200 * 0.25 = 50.
    EXPECT_TRUE(IsNear(Draw(SHADERPASS_BASE), {50, 50, 50}));
    material.current_material_flags |= MATERIAL_MODELLIGHT_DIRECTIONAL;
    // The red diffuse light arrives at 60 degrees and adds half of itself, so red becomes 200 *
    // (0.25 + 0.5) = 150 while the others stay at 50.
    EXPECT_TRUE(IsNear(Draw(SHADERPASS_BASE), {150, 50, 50}));
}

// A program keeps what it was given while others are in use, and one linked anew holds nothing until it is given it.
TEST_F(Shaders, EachProgramShowsWhatItWasLastGiven)
{
    r_batch.use_lightmap_texture = true;
    const auto lightmap = std::pair(sampler_t::Texture_Lightmap, Solid({64, 64, 64}));
    // Black glow adds nothing to the colour, but having a glow texture selects another program.
    const auto glow = std::pair(sampler_t::Texture_Glow, Solid({0, 0, 0}));
    material.lightmap_color = {1, 1, 1, 1};
    EXPECT_TRUE(IsNear(Draw(SHADERPASS_BASE, {}, {lightmap}), {50, 50, 50}));

    // The same uniform given to another program, then the first again with that value.
    material.lightmap_color = {2, 2, 2, 1};
    material.glow_texture = glow.second;
    // Has to be taken before the next Draw, which changes r_shader_current.
    const uint32_t first = r_shader_current->permutation;
    EXPECT_TRUE(IsNear(Draw(SHADERPASS_BASE, {}, {lightmap, glow}), {100, 100, 100}));
    ASSERT_NE(r_shader_current->permutation, first);
    material.glow_texture = nullptr;
    // The first program last drew with a lightmap colour of 1. If the value 2 were taken as known
    // because another program had received it, this would still show 50.
    EXPECT_TRUE(IsNear(Draw(SHADERPASS_BASE, {}, {lightmap}), {100, 100, 100}));
    ASSERT_EQ(r_shader_current->permutation, first);

    // The new programs start with empty uniforms although the values asked for have not changed,
    // so whatever was remembered about the old ones must go with them.
    R_Shader_Restart_f();
    EXPECT_TRUE(IsNear(Draw(SHADERPASS_BASE, {}, {lightmap}), {100, 100, 100}));
}

TEST_F(Shaders, MaterialLayersAddUp)
{
    material.current_material_flags = MATERIAL_FULLBRIGHT;
    material.base_texture = Solid({20, 20, 20});
    material.glow_texture = Solid({0, 0, 30});
    material.pants_texture = Solid({100, 100, 100});
    material.colormapping = true;
    r_batch.pants_color = {0.5, 0, 0};
    r_batch.shirt_color = {1, 1, 1};
    material.reflect_cube_texture = r_tex_normalcube; // straight up is (128, 128, 255)
    material.reflectmask_texture = Solid({0, 255, 0});
    // Red is the base 20 plus the pants 100 * 0.5. Green is 20 plus the reflection's 128, which
    // the mask lets through in that channel alone. Blue is 20 plus the glow's 30. The shirt colour
    // adds nothing because there is no shirt texture.
    EXPECT_TRUE(IsNear(Draw(SHADERPASS_BASE), {70, 148, 50}));

    // Half of each set, of which the second has no glow.
    material.current_material_flags |= MATERIAL_VERTEXTEXTUREBLEND;
    material.background_base_texture = Solid({220, 20, 20});
    // The vertex alpha of 0.5 gives each set half: red (20 + 220) / 2 = 120, and blue 20 plus half
    // of the glow's 30. Pants and reflection do not show in the blended material.
    EXPECT_TRUE(IsNear(Draw(SHADERPASS_BASE), {120, 20, 35}));
}

TEST_F(Shaders, FogGrowsWithTheDistanceTravelledUnderItsTop)
{
    image_t ramp(256, 1);
    for (int i = 0; i < 256; i++)
        ramp.pixels[i] = Pixel({255 - i, 255 - i, 255 - i});
    // Clamping keeps the two ends of the ramp apart. With wrapping, filtering at either end would
    // mix full visibility with none.
    r_refresh.fog_attenuation_texture = Texture(ramp, TEXFLAG_CLAMP);
    r_refresh.fog_enabled = true;
    r_refresh.fog_color = {1, 0, 0};
    r_batch.fog_range_recip = 1.0f / 20;
    r_batch.fog_height_fade = -4;
    material.current_material_flags = MATERIAL_FULLBRIGHT;

    const struct {
        float top;
        color_t expected;
    } cases[] = {{100, {227, 100, 100}}, {5, {214, 150, 150}}, {-1, {200, 200, 200}}};
    for (const auto& c : cases) {
        r_batch.fog_plane = {0, 0, 1, -c.top};
        r_batch.fog_plane_view_dist = 10 - c.top;
        // Tells the shader on which side of the top the eye is. It has to agree with the sign of
        // the distance set just before.
        r_refresh.fog_plane_view_above = c.top <= 10;
        EXPECT_TRUE(IsNear(Draw(SHADERPASS_BASE), c.expected)) << c.top;
    }
}

TEST_F(Shaders, OffsetMappingShiftsLowGroundAwayFromTheEye)
{
    image_t ramp(256, 1);
    for (int i = 0; i < 256; i++)
        ramp.pixels[i] = Pixel({i, 0, 0});
    material.base_texture = Texture(ramp);
    material.current_material_flags = MATERIAL_FULLBRIGHT;
    // The direction to the eye is (0.6, 0, 0.8), so the shift runs along the ramp and shows up as
    // a change in red.
    r_batch.local_view_origin = {600, 0, 800};
    Console("r_glsl_offsetmapping 1; r_glsl_offsetmapping_scale 0.25");

    // The whole offset is 0.6 * 0.25 of the ramp, or 38 levels.
    for (offset_mapping_t kind : {offset_mapping_t::LINEAR, offset_mapping_t::RELIEF}) {
        material.offset_mapping = kind;
        // The alpha of the normal map is the height. Full height stays at the middle of the ramp,
        // 129. Height 128 shifts by half of the 38 levels to 110, and height 0 by all of them to
        // 91.
        for (const auto& [height, red] : {std::pair(255, 129), std::pair(128, 110), std::pair(0, 91)}) {
            material.nmap_texture = Solid({128, 128, 255}, height);
            EXPECT_TRUE(IsNear(Draw(SHADERPASS_BASE), {red, 0, 0})) << height;
        }
    }
}

TEST_F(Shaders, WaterMixesItsTwoViewsByTheAngleOfSight)
{
    material.current_material_flags = MATERIAL_WATERSHADER;
    material.water.reflect_min = 0.25;
    const auto views = {std::pair(sampler_t::Texture_Refraction, Solid({200, 0, 0})),
                        std::pair(sampler_t::Texture_Reflection, Solid({0, 200, 0}))};
    // Looking straight down, reflection has its least share: 0.75 of the red 200 and 0.25 of the
    // green 200.
    EXPECT_TRUE(IsNear(Draw(SHADERPASS_BACKGROUND, {}, views), {150, 50, 0}));
    // With the eye level with the surface the line of sight only grazes it, and the reflection
    // takes over completely.
    r_batch.local_view_origin = {1000, 0, 0};
    EXPECT_TRUE(IsNear(Draw(SHADERPASS_BACKGROUND, {}, views), {0, 200, 0}));
}

TEST_F(Shaders, ALightAddsItsThreeTermsThroughAttenuationAndFilter)
{
    AddLight();
    material.gloss_texture = Solid({100, 0, 0});
    // The scales are for ambient, diffuse and specular light, in that order. Ambient alone gives
    // 200 * 0.25 = 50.
    EXPECT_TRUE(IsNear(Draw(SHADERPASS_LIGHTSOURCE, {0.25, 0, 0}), {50, 50, 50}));
    // Light and eye are both straight above the middle, so diffuse light and highlight reach full
    // strength there: 200 * 0.75 = 150, plus 100 of gloss in red. The highlight's base is 1, so
    // its exponent does not change the result.
    EXPECT_TRUE(IsNear(Draw(SHADERPASS_LIGHTSOURCE, {0.25, 0.5, 1}), {250, 150, 150}));
    // A server's gloss exponent, or a map's factor for it, may be no number; the highlight still shines.
    material.specular_power = NAN;
    EXPECT_TRUE(IsNear(Draw(SHADERPASS_LIGHTSOURCE, {0.25, 0.5, 1}), {250, 150, 150}));
    material.specular_power = 8;
    r_shading.attenuation = r_tex_blankgrey128;
    light.currentcubemap = r_tex_normalcube;
    // Grey attenuation halves the light and the cube map filters it by (128, 128, 255): red and
    // green come to about 200 / 4, blue to 200 / 2.
    EXPECT_TRUE(IsNear(Draw(SHADERPASS_LIGHTSOURCE, {0, 1, 0}), {51, 51, 100}));
}

TEST_F(Shaders, EveryShadowFilterPutsTheEdgeInTheSamePlace)
{
    AddLight();
    for (shadow_mode_t mode : {SHADOWMODE_MAP2D, SHADOWMODE_MAPRECT, SHADOWMODE_MAPCUBE}) {
        for (bool compare : {false, true}) {
            // The cube map is tried with one filter setting, the flat maps with three.
            for (int pcf = 0; pcf < (mode == SHADOWMODE_MAPCUBE ? 1 : 3); pcf++) {
                SCOPED_TRACE(testing::Message() << mode << " " << compare << " " << pcf);
                r_shading.shadow_map = {.mode = mode,
                                        .texture = HalfShadowMap(mode, compare),
                                        .compare_sampler = compare,
                                        .pcf = pcf,
                                        .texture_scale = {1.0f / 32, 1.0f / 48},
                                        .parameters = {8, 0, 16, 0.5}};
                Draw(SHADERPASS_LIGHTSOURCE, {1, 0, 0});
                const image_t picture = screen();
                // The stored depth of 0.25 is nearer to the light than the quad, which shades the
                // left side, while 0.75 lies behind the quad and leaves the right side lit. Shadow
                // takes away the ambient term too, the only one in use here.
                EXPECT_EQ(picture.at(18, 32).r, 0);
                EXPECT_EQ(picture.at(45, 32).r, 200);
                // The two sides mirror each other, and with a filter they meet gradually.
                EXPECT_NEAR(picture.at(31, 32).r + picture.at(32, 32).r, 200, 2);
                // Only a plain lookup without a filter gives a hard edge, 0 beside 200. Comparing
                // in the sampler already blends neighbouring texels, even with pcf at 0.
                EXPECT_EQ(picture.at(31, 32).r > 0, pcf > 0 || compare);
            }
        }
    }
}

TEST_F(Shaders, ADeferredLightFindsTheSurfaceFromItsDepth)
{
    // A wall 100 ahead, of which the middle is lit from 60 degrees by a light that fades out at twice that distance.
    r_shading.prepass.normals = r_tex_blankbump;
    image_t fade(256, 1);
    for (int i = 0; i < 256; i++)
        fade.pixels[i] = Pixel({255 - i, 255 - i, 255 - i});
    r_shading.attenuation = Texture(fade, TEXFLAG_CLAMP);
    // Seen from the wall's middle at (100, 0, 0) the light is at (-50, 86.6, 0): 100 units away,
    // which is half its radius of 200, and at 60 degrees to the wall's normal.
    light.origin = {50, 86.6, 0};
    light.lighttoworld = Matrix4x4_CreateFromOriginAnglesScale(light.origin, {}, 200);
    light.currentcolor = {2, 1, 0};

    // With and without perspective, the wall's depth between the clip planes at 50 and 200.
    const window_rect_t rect{0, 0, 64, 64};
    const struct {
        render_viewport_t viewport;
        // Stored depth is not linear in perspective: (1/50 - 1/100) / (1/50 - 1/200) = 2/3, or 170
        // of 255. In the orthographic view it is (100 - 50) / 150 = 1/3, or 85.
        int depth;
    } views[] = {{R_Viewport_InitPerspective(identity_matrix, rect, {0.01, 0.01}, 50, 200), 170},
                 {R_Viewport_InitOrthoView(identity_matrix, rect, {9, 9}, 50, 200), 85}};
    for (const auto& view : views) {
        r_refresh.view.viewport = view.viewport;
        r_shading.prepass.depth = Solid({view.depth, view.depth, view.depth});
        BeginFlat();
        R_SetViewport(r_refresh.view.viewport);
        // The quad that covers the screen is at 150, behind the wall, so the right colour can only
        // come from the stored depth and not from the geometry being drawn.
        const vec3_t cover[] = {{150, 9, 9}, {150, -9, 9}, {150, -9, -9}, {150, 9, -9}};
        R_Mesh_VertexPointer(cover);
        R_SetupShader_DeferredLight(light);
        R_Mesh_DrawQuads();
        // Half for the distance, half for the angle, and half again because a range of 2 is
        // squeezed into 8 bits: the light's red 2 becomes 255 * 2 / 8 = 64, its green 1 becomes
        // 32.
        EXPECT_TRUE(IsNear(center(), {64, 32, 0})) << view.viewport.kind;
    }

    // A range of no number, which a server may set, is the usual one.
    Cvar_SetQuick(r_shadow_deferred_8bitrange, "nan");
    BeginFlat();
    R_SetupShader_DeferredLight(light);
    R_Mesh_DrawQuads();
    EXPECT_TRUE(IsNear(center(), {64, 32, 0}));
    Cvar_SetQuick(r_shadow_deferred_8bitrange, "2");
}

TEST_F(Shaders, AGamesOwnTextIsUsedAndFallsBackFeatureByFeature)
{
    EXPECT_THAT(Console("r_glsl_dumpshader"), HasSubstr("glsl/default.glsl written"));
    // The text stays valid unless USEGLOW is defined, so the same file can serve both a failing
    // permutation and a working one.
    game.write("glsl/default.glsl", game.read("glsl/default.glsl") + "#ifdef USEGLOW\nbroken\n#endif\n");
    Console("r_glsl_restart");
    expect_driver_complaints = true;

    const auto ask = [] { R_Shader_SetPermutation(MODE_LIGHTMAP, USEDIFFUSE | USEGLOW | USESPECULAR); };
    const std::string printed = Printed(ask);
    EXPECT_THAT(printed, HasSubstr("GLSL shader glsl/default.glsl lightmap diffuse glow specular failed!"));
    EXPECT_THAT(printed, HasSubstr("(line offset for any above warnings/errors: 31)"));
    // Specular is gone along with glow although its code is intact: features are given up in turn
    // until a program compiles, with no search for the one at fault.
    EXPECT_EQ(r_shader_current->permutation, USEDIFFUSE);
    // Asking again prints nothing, so the failure is remembered and the broken text is not
    // compiled for every draw.
    EXPECT_EQ(Printed(ask), "");

    // With no program at all, drawing goes on without one.
    game.write("glsl/default.glsl", "broken");
    Console("r_glsl_restart");
    Draw(SHADERPASS_BASE);
    EXPECT_EQ(r_shader_current->program, 0u);
}

// A server's pack serves its textures and models, but its shader text would be compiled unchecked, and the same text
// left under the game's own name would be compiled at every start, for every game. A mod's own pack may bring one.
TEST_F(Shaders, OnlyTheGamesOwnPacksBringShaderText)
{
    // The same bytes serve both halves of the test, so only the place where the pack lies can make
    // the difference.
    const tools::bytes_t pack = tools::WritePk3({{"glsl/default.glsl", tools::ToBytes("broken")}});
    game.write_bytes("dlcache/server.pk3", pack);
    // If the pack were refused altogether, the check below would pass without showing anything
    // about shader text.
    ASSERT_EQ(FS_AddDownloadedPack("dlcache/server.pk3"), fs_addpack_t::added);
    Console("r_glsl_restart");
    Draw(SHADERPASS_BASE);
    EXPECT_NE(r_shader_current->program, 0u);

    // The counterpart: the broken text is now taken up, which shows that the pack can be read and
    // that the first result was not due to a faulty archive.
    game.write_bytes("pak0.pk3", pack);
    FS_Rescan();
    Console("r_glsl_restart");
    expect_driver_complaints = true;
    Draw(SHADERPASS_BASE);
    EXPECT_EQ(r_shader_current->program, 0u);
}

} // namespace
