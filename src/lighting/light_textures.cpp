/*
 * Samples R_Shadow_Attenuation into a lookup table and into 1D, 2D and optionally 3D textures, and
 * makes the corona image. R_Shadow_MakeTextures frees the old set, notes the settings it builds
 * from and fills everything anew; R_Shadow_UpdateTextures compares those noted settings with the
 * cvars and rebuilds only on a difference. The textures share one pool, so they are freed together
 * and their pointers are cleared with it.
 */
#include "lighting/light_textures.h"

#include "lighting/shading_state.h"
#include "platform/vid.h"
#include "render/textures/skin_frame.h"
#include "render/textures/texture.h"

#include <cmath>

render_texture_t* r_shadow_attenuation2dtexture;
render_texture_t* r_shadow_attenuation3dtexture;
skin_frame_t* r_shadow_coronaskin;

namespace {

constexpr int TABLE_STEPS = 256;
// Stretches the textures past the light's reach, so that their clamped edges are black.
constexpr double OVERSCAN = 16.0 / 15;

struct texture_settings_t {
    float linear_scale, divide_bias;
    bool volume;

    // A falloff that is no number is the same each time it is asked for, though it is equal to nothing.
    bool operator==(const texture_settings_t& other) const
    {
        const auto same = [](float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); };
        return same(linear_scale, other.linear_scale) && same(divide_bias, other.divide_bias) && volume == other.volume;
    }
};

texture_pool_t* r_shadow_texturepool;
texture_settings_t built_settings;
std::array<float, TABLE_STEPS> r_shadow_attenuationtable;

texture_settings_t WantedSettings()
{
    return {r_shadow_lightattenuationlinearscale.value, r_shadow_lightattenuationdividebias.value,
            r_shadow_texture3d && vid.caps.ext_texture_3d};
}

// Of texel `index`, when `count` of them span 0..1, and -1..1.
float RadialPosition(int index, int count)
{
    // Of 256 steps, the first lies at about 0.002 and the last at about 1.065. Steps from 240 on
    // are at or past 1, where the falloff is 0.
    return static_cast<float>((index + 0.5) / count * OVERSCAN);
}

float CenteredPosition(int index, int count)
{
    // Of 64 texels, the first lies at -1.05 and the last at 1.05, with the centre between texels
    // 31 and 32.
    return static_cast<float>(((index + 0.5) * 2 / count - 1) * OVERSCAN);
}

render_texture_t* MakeAttenuationTexture(const char* name, texture_size_t size, float (*position)(int, int))
{
    // An axis of a single texel counts as 0, so one loop serves all three shapes: for the 1D
    // texture only x adds to the distance.
    const auto coordinate = [&](int index, int count) { return count > 1 ? position(index, count) : 0; };
    pool_vector_t<bgra_t> texels(tempmempool);
    texels.reserve(size.texels());
    for (int z = 0; z < size.depth; z++) {
        for (int y = 0; y < size.height; y++) {
            for (int x = 0; x < size.width; x++) {
                const vec3_t point{coordinate(x, size.width), coordinate(y, size.height), coordinate(z, size.depth)};
                // A falloff of 0.5 becomes 128, and 1 or more saturates at 255.
                const uint8_t value = SaturateToInt<uint8_t>(R_Shadow_Attenuation(Length(point)) * 256);
                // Opaque: the light passes blend by the source alpha, which would apply the falloff twice.
                texels.push_back({value, value, value, 255});
            }
        }
    }

    constexpr int flags = TEXFLAG_ALPHA | TEXFLAG_CLAMP | TEXFLAG_FORCELINEAR;
    if (size.depth > 1)
        return R_LoadTexture3D(r_shadow_texturepool, name, size, Image_Bytes(texels), PIXELTYPE_BGRA, flags);
    return R_LoadTexture2D(r_shadow_texturepool, name, {size.width, size.height, texels}, flags);
}

void R_Shadow_MakeCoronaTexture()
{
    constexpr int size = 32;
    // Texel centres, from the middle of the square, where the edges are at 1.
    constexpr float middle = (size - 1) / 2.0f, half_size = size / 2.0f;
    // The value of 1 / (d * d + 0.2) at d = 1. Subtracting it brings the image to 0 at the edge of
    // the circle; the corners go negative and saturate to 0. The middle texels come to about 158,
    // and half way out it is about 53.
    constexpr double at_edge = 1 / 1.2;
    std::array<bgra_t, size * size> texels;
    for (int row = 0; row < size; row++) {
        for (int column = 0; column < size; column++) {
            const float x = (column - middle) / half_size, y = (row - middle) / half_size;
            const uint8_t value = SaturateToInt<uint8_t>((1 / (x * x + y * y + 0.2f) - at_edge) * 32 / at_edge);
            texels[row * size + column] = {value, value, value, 255};
        }
    }
    r_shadow_coronaskin = R_SkinFrame_Load32bit("lightcorona", TEXFLAG_FORCELINEAR, {size, size, texels});
}

} // namespace

float R_Shadow_TableAttenuation(float distance)
{
    // The test keeps the index at 255 or below, and NaN fails it and gives 0. The entries are
    // stretched by OVERSCAN: with the default cvars, a distance of 0.5 reads entry 128, made for
    // about 0.535, and gives about 0.72 where the function itself gives 0.8.
    return distance < 1 ? r_shadow_attenuationtable[static_cast<int>(distance * TABLE_STEPS)] : 0;
}

void R_Shadow_MakeTextures()
{
    R_Shadow_FreeTextures();
    r_shadow_texturepool = R_AllocTexturePool();
    built_settings = WantedSettings();

    for (int i = 0; i < TABLE_STEPS; i++)
        r_shadow_attenuationtable[i] = Clamp(R_Shadow_Attenuation(RadialPosition(i, TABLE_STEPS)), 0, 1);
    r_shading.attenuation = MakeAttenuationTexture("attenuation1d", {32}, RadialPosition);
    r_shadow_attenuation2dtexture = MakeAttenuationTexture("attenuation2d", {64, 64}, CenteredPosition);
    if (built_settings.volume)
        r_shadow_attenuation3dtexture = MakeAttenuationTexture("attenuation3d", {32, 32, 32}, CenteredPosition);
    R_Shadow_MakeCoronaTexture();
}

void R_Shadow_UpdateTextures()
{
    if (WantedSettings() != built_settings)
        R_Shadow_MakeTextures();
}

void R_Shadow_FreeTextures()
{
    R_FreeTexturePool(r_shadow_texturepool);
    r_shading.attenuation = r_shadow_attenuation2dtexture = r_shadow_attenuation3dtexture = nullptr;
    // The skin does not come from the pool freed above, so only the pointer is dropped here.
    r_shadow_coronaskin = nullptr;
}
