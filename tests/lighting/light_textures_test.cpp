// The falloff textures and table, and the corona, against values worked out by hand from their formulas.
#include "gl_support/chamber.h"
#include "gl_support/flat_drawing.h"
#include "lighting/light_textures.h"
#include "lighting/shading_state.h"
#include "render/textures/skin_frame.h"
#include "support/allocations.h"

using namespace test;

namespace {

class LightTextures : public chamber_test_t {
protected:
    LightTextures() { open(); }
    ~LightTextures() override
    {
        Cvar_SetQuick(r_shadow_lightattenuationlinearscale, r_shadow_lightattenuationlinearscale.default_string);
        R_Shadow_UpdateTextures();
    }

    static std::vector<int> Row(const image_t& image, int y)
    {
        std::vector<int> values;
        for (int x = 0; x < image.width; x++)
            values.push_back(image.at(x, y).g);
        return values;
    }
};

TEST_F(LightTextures, FallOffToBlackJustShortOfTheRadius)
{
    // (1 - d) * 2 / (d * d + 1) * 256 at d = (i + 0.5) / 32 * 16 / 15, clamped to 255.
    const std::vector<int> expected = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 254, 234, 214, 195,
                                       176, 159, 142, 125, 110, 95,  81,  68,  56,  44,  33,  23,  13,  4,   0,   0};
    EXPECT_EQ(Row(TextureImage(r_shading.attenuation), 0), expected);

    const image_t flat = TextureImage(r_shadow_attenuation2dtexture);
    EXPECT_EQ(flat.at(31, 31).g, 255);
    EXPECT_EQ(flat.at(0, 0).g, 0);
    EXPECT_EQ(flat.at(32, 1).g, 0) << "beyond 15/16 of the half-width";
    EXPECT_GT(flat.at(32, 2).g, 0);
    EXPECT_NE(r_shadow_attenuation3dtexture, nullptr);

    const struct {
        int entry;
        float value;
    } table[] = {{0, 1}, {128, 0.7221f}, {239, 0.0021f}, {240, 0}, {255, 0}};
    for (const auto& row : table)
        EXPECT_NEAR(R_Shadow_TableAttenuation((row.entry + 0.5f) / 256), row.value, 1e-4f) << row.entry;
    EXPECT_EQ(R_Shadow_TableAttenuation(1), 0);
}

TEST_F(LightTextures, AreMadeAgainWhenTheFalloffChanges)
{
    constexpr int texel = 12; // d = 0.41667
    ASSERT_EQ(TextureImage(r_shading.attenuation).at(texel, 0).g, 254);
    Cvar_SetValueQuick(r_shadow_lightattenuationlinearscale, 1);
    R_Shadow_UpdateTextures();
    EXPECT_EQ(TextureImage(r_shading.attenuation).at(texel, 0).g, 127);
    Cvar_SetValueQuick(r_shadow_lightattenuationlinearscale, 2);
    R_Shadow_UpdateTextures();
    EXPECT_EQ(TextureImage(r_shading.attenuation).at(texel, 0).g, 254);

    // A falloff that is no number is never equal to itself, but is still the one the textures were made with.
    Cvar_SetQuick(r_shadow_lightattenuationlinearscale, "nan");
    R_Shadow_UpdateTextures();
    EXPECT_EQ(test::CountAllocations(R_Shadow_UpdateTextures), 0);
}

TEST_F(LightTextures, TheCoronaIsBrightestInTheMiddleAndBlackInTheCorners)
{
    const image_t corona = TextureImage(r_shadow_coronaskin->base);
    const std::vector<int> half = {1, 5, 10, 15, 21, 28, 37, 47, 59, 72, 88, 105, 122, 138, 151, 158};
    std::vector<int> expected = half;
    expected.insert(expected.end(), half.rbegin(), half.rend());
    EXPECT_EQ(Row(corona, 15), expected);
    EXPECT_EQ(corona.at(0, 0).g, 0);
    EXPECT_EQ(corona.at(16, 0).g, 1);
    EXPECT_EQ(corona.at(16, 0).a, 255);
}

} // namespace
