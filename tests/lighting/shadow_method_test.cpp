// How shadows are drawn for each setting and driver, pretending the driver has or lacks a feature.
#include "gl_support/chamber.h"
#include "lighting/cvars.h"
#include "lighting/shadows/shadow_maps.h"

using namespace test;

namespace {

// Pretends to be one driver after another by overwriting fields of the global vid, then checks
// which shadow method is chosen from those fields and the console variables. Each test sets its
// variables, calls chosen(), which starts the shadow maps anew, and compares the outcome with a
// table of expected values. Both vid and the variables are shared with the rest of the program, so
// the fixture copies vid once the chamber is open and puts everything back when the test ends.
class ShadowMethod : public chamber_test_t {
protected:
    ShadowMethod()
    {
        open();
        real_vid = vid;
        Cvar_SetValueQuick(r_shadow_shadowmapping, 1);
    }
    ~ShadowMethod() override
    {
        // A test that sets a further variable must add it to this list, or its value leaks into
        // the tests that run after it.
        for (cvar_t* var :
             {&r_shadow_shadowmapping, &r_shadow_shadowmapping_maxsize, &r_shadow_shadowmapping_bordersize,
              &r_shadow_shadowmapping_filterquality, &r_shadow_shadowmapping_texturetype})
            Cvar_SetQuick(*var, var->default_string);
        // The real driver state and the default settings must both be back before the restart,
        // since the restart chooses from them.
        vid = real_vid;
        R_Shadow_StartShadowMaps();
    }

    // The driver's name is that of the one the tests run on, which names no vendor the choice knows.
    shadow_method_t chosen(bool gather, bool compare, bool rectangle)
    {
        vid.caps.arb_texture_gather = gather;
        vid.caps.arb_shadow = compare;
        vid.caps.arb_texture_rectangle = rectangle;
        // A changed setting or capability shows in r_shadow_method only after this call.
        // Capabilities other than the three above keep whatever the test gave them.
        R_Shadow_StartShadowMaps();
        return r_shadow_method;
    }

    video_state_t real_vid;
};

TEST_F(ShadowMethod, TheAutomaticFilterAndTextureFollowTheDriver)
{
    // Gathering wins even where comparison is on offer, and brings the 2D texture with it. Without
    // gathering the rectangle is preferred, and 2D is taken only where rectangles are lacking.
    const struct {
        bool gather, compare, rectangle;
        shadow_mode_t mode;
        bool compare_sampler;
        int pcf;
    } drivers[] = {
        {true, true, true, SHADOWMODE_MAP2D, false, 1},
        {false, true, true, SHADOWMODE_MAPRECT, true, 0},
        {false, false, true, SHADOWMODE_MAPRECT, false, 0},
        {false, true, false, SHADOWMODE_MAP2D, true, 0},
    };
    for (const auto& driver : drivers) {
        const shadow_method_t method = chosen(driver.gather, driver.compare, driver.rectangle);
        EXPECT_EQ(method.mode, driver.mode) << driver.gather << driver.compare << driver.rectangle;
        EXPECT_EQ(method.compare_sampler, driver.compare_sampler) << driver.gather << driver.compare;
        EXPECT_EQ(method.pcf, driver.pcf) << driver.gather << driver.compare;
    }
}

TEST_F(ShadowMethod, AFilterOrTextureAskedForIsTaken)
{
    // The texture gathers only for a filter that blurs without the driver's comparison.
    const struct {
        int quality;
        bool compare_sampler;
        int pcf;
        shadow_mode_t mode;
    } filters[] = {
        {0, false, 0, SHADOWMODE_MAPRECT}, {1, true, 0, SHADOWMODE_MAPRECT}, {2, true, 1, SHADOWMODE_MAPRECT},
        {3, false, 1, SHADOWMODE_MAP2D},   {4, false, 2, SHADOWMODE_MAP2D},  {5, false, 0, SHADOWMODE_MAPRECT},
    };
    for (const auto& filter : filters) {
        Cvar_SetValueQuick(r_shadow_shadowmapping_filterquality, filter.quality);
        // All three features are on offer, so only the quality decides: 2 and 3 both give a pcf of
        // 1, but 2 compares in the sampler on a rectangle while 3 does neither.
        const shadow_method_t method = chosen(true, true, true);
        EXPECT_EQ(method.compare_sampler, filter.compare_sampler) << filter.quality;
        EXPECT_EQ(method.pcf, filter.pcf) << filter.quality;
        EXPECT_EQ(method.mode, filter.mode) << filter.quality;
    }

    const shadow_mode_t types[] = {SHADOWMODE_MAP2D, SHADOWMODE_MAPRECT, SHADOWMODE_MAPCUBE};
    for (int type = 0; type < 3; type++) {
        Cvar_SetValueQuick(r_shadow_shadowmapping_texturetype, type);
        // The index is the setting's own value. With every feature denied, a type asked for by
        // number is still taken.
        EXPECT_EQ(chosen(false, false, false).mode, types[type]) << type;
    }
}

// Only cubes need the extension for the driver's comparison: the shader could not read one with it otherwise.
TEST_F(ShadowMethod, CubesAreComparedByTheDriverOnlyWhereShadersCanAskForIt)
{
    const struct {
        int type;
        bool extension, compare_sampler;
    } cases[] = {{2, true, true}, {2, false, false}, {0, false, true}, {1, false, true}};
    Cvar_SetValueQuick(r_shadow_shadowmapping_filterquality, 2);
    for (const auto& c : cases) {
        Cvar_SetValueQuick(r_shadow_shadowmapping_texturetype, c.type);
        vid.caps.ext_gpu_shader4 = c.extension;
        const shadow_method_t method = chosen(false, true, true);
        EXPECT_EQ(method.compare_sampler, c.compare_sampler) << c.type << c.extension;
        EXPECT_EQ(method.pcf, 1) << c.type << c.extension;
    }
    // The last case asked for type 1, so this shows that the type really reached the choice.
    EXPECT_EQ(r_shadow_method.mode, SHADOWMODE_MAPRECT);
}

TEST_F(ShadowMethod, SizesAreKeptWithinWhatTheDriverAllows)
{
    vid.max_tex_2d = 8192;
    // A side keeps its border on both hands and a pixel between them.
    const struct {
        // The least size is twice the border plus one: a border of 16 gives 33, so 8 is raised to
        // 33 and 33 stays. At the other end, 4096 comes out as 2048 under the limit set above.
        int asked, border, size;
    } sizes[] = {{0, 0, 1}, {-5, 0, 1}, {512, 4, 512}, {4096, 4, 2048}, {0, 4, 9}, {8, 16, 33}, {33, 16, 33}};
    for (const auto& row : sizes) {
        Cvar_SetValueQuick(r_shadow_shadowmapping_maxsize, row.asked);
        Cvar_SetValueQuick(r_shadow_shadowmapping_bordersize, row.border);
        EXPECT_EQ(chosen(true, true, true).max_size, row.size) << row.asked << " " << row.border;
    }

    // So does the side of each light, in an atlas.
    Cvar_SetValueQuick(r_shadow_shadowmapping_maxsize, 512);
    Cvar_SetValueQuick(r_shadow_shadowmapping_bordersize, 16);
    // Gathering is denied so that the automatic choice falls on the rectangle, as the next line
    // requires. The fitting below then works from the sizes of this start.
    chosen(false, true, true);
    ASSERT_EQ(r_shadow_method.mode, SHADOWMODE_MAPRECT);
    const struct {
        int wanted, size;
    } fits[] = {{1, 33}, {20, 33}, {100, 100}, {5000, 512}};
    for (const auto& row : fits)
        EXPECT_EQ(R_Shadow_FitShadowMapSize(row.wanted), row.size) << row.wanted;

    // Borders are held between 0 and 16. The size of 512 set above leaves ample room, so it does
    // not affect them.
    const struct {
        int asked, border;
    } borders[] = {{20, 16}, {-3, 0}, {4, 4}};
    for (const auto& row : borders) {
        Cvar_SetValueQuick(r_shadow_shadowmapping_bordersize, row.asked);
        EXPECT_EQ(chosen(true, true, true).border, row.border) << row.asked;
    }
}

TEST_F(ShadowMethod, StencilsWithoutShadersOrFramebuffersOrWhenNotAskedFor)
{
    // Maps are chosen to begin with, so each stencil result below comes from the one thing taken
    // away. Each is given back before the next goes.
    EXPECT_NE(chosen(true, true, true).mode, SHADOWMODE_STENCIL);
    vid.glpath = GLPATH_13;
    EXPECT_EQ(chosen(true, true, true).mode, SHADOWMODE_STENCIL);
    vid.glpath = real_vid.glpath;
    vid.caps.ext_framebuffer_object = false;
    EXPECT_EQ(chosen(true, true, true).mode, SHADOWMODE_STENCIL);
    vid.caps.ext_framebuffer_object = true;
    Cvar_SetValueQuick(r_shadow_shadowmapping, 0);
    EXPECT_EQ(chosen(true, true, true).mode, SHADOWMODE_STENCIL);
    EXPECT_EQ(chosen(true, true, true).pcf, 0);
}

} // namespace
