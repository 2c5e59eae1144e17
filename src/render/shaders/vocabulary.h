// The names that the engine and the shader text share. A game's own glsl/default.glsl relies on every one of them,
// and on the units.
#pragma once

#include <cstdint>

// Gives the renderer and the GLSL text one set of names: a mode for the kind of program, bits for
// its optional features, and lists of its samplers and uniforms. The features are separate powers
// of two, so a permutation's whole set fits in one uint32_t. The two lists are macros that apply a
// macro X to their entries, so the same list can be expanded for more than one purpose; here they
// become sampler_t and uniform_t.
enum shader_mode_t {
    MODE_GENERIC,
    MODE_POSTPROCESS,
    MODE_DEPTH_OR_SHADOW,
    MODE_FLATCOLOR,
    MODE_VERTEXCOLOR,
    MODE_LIGHTMAP,
    MODE_LIGHTDIRECTIONMAP_MODELSPACE,
    MODE_LIGHTDIRECTIONMAP_TANGENTSPACE,
    MODE_LIGHTDIRECTION,
    MODE_LIGHTSOURCE,
    MODE_REFRACTION,
    MODE_WATER,
    MODE_SHOWDEPTH,
    MODE_DEFERREDGEOMETRY,
    MODE_DEFERREDLIGHTSOURCE,
    // Not a mode but their number, 15, since the values start at 0 and have no gaps. A new mode
    // has to go above it.
    SHADER_MODE_COUNT,
};

// The features of a permutation. When one does not compile, they are given up from the last.
inline constexpr uint32_t USEDIFFUSE = 1 << 0;
inline constexpr uint32_t USEVERTEXTEXTUREBLEND = 1 << 1;
inline constexpr uint32_t USEVIEWTINT = 1 << 2;
inline constexpr uint32_t USECOLORMAPPING = 1 << 3;
inline constexpr uint32_t USESATURATION = 1 << 4;
inline constexpr uint32_t USEFOGINSIDE = 1 << 5;
inline constexpr uint32_t USEFOGOUTSIDE = 1 << 6;
inline constexpr uint32_t USEFOGHEIGHTTEXTURE = 1 << 7;
inline constexpr uint32_t USEGAMMARAMPS = 1 << 8;
inline constexpr uint32_t USECUBEFILTER = 1 << 9;
inline constexpr uint32_t USEGLOW = 1 << 10;
inline constexpr uint32_t USEBLOOM = 1 << 11;
inline constexpr uint32_t USESPECULAR = 1 << 12;
inline constexpr uint32_t USEPOSTPROCESSING = 1 << 13;
inline constexpr uint32_t USEEXACTSPECULARMATH = 1 << 14;
inline constexpr uint32_t USEREFLECTION = 1 << 15;
inline constexpr uint32_t USEOFFSETMAPPING = 1 << 16;
inline constexpr uint32_t USEOFFSETMAPPING_RELIEFMAPPING = 1 << 17;
// The samplers for the rectangle, cube and 2D shadow maps all sit on unit 11, so a permutation can
// use one of the three at most.
inline constexpr uint32_t USESHADOWMAPRECT = 1 << 18;
inline constexpr uint32_t USESHADOWMAPCUBE = 1 << 19;
inline constexpr uint32_t USESHADOWMAP2D = 1 << 20;
inline constexpr uint32_t USESHADOWMAPPCF = 1 << 21;
inline constexpr uint32_t USESHADOWMAPPCF2 = 1 << 22;
inline constexpr uint32_t USESHADOWSAMPLER = 1 << 23;
inline constexpr uint32_t USESHADOWMAPVSDCT = 1 << 24;
inline constexpr uint32_t USESHADOWMAPORTHO = 1 << 25;
inline constexpr uint32_t USEDEFERREDLIGHTMAP = 1 << 26;
inline constexpr uint32_t USEALPHAKILL = 1 << 27;
inline constexpr uint32_t USEREFLECTCUBE = 1 << 28;
// One more than the highest shift above, 28, so it has to grow with a new feature. The uint32_t
// leaves room for three more. Because features are given up from the last, the place of a bit is
// also its priority.
inline constexpr int SHADER_FEATURE_COUNT = 29;

// clang-format off
// Each with its texture unit. Samplers that share a unit are never used together.
#define SHADER_SAMPLERS(X) \
    X(Texture_First, 0) X(Texture_Second, 1) X(Texture_GammaRamps, 2) X(Texture_Normal, 0) X(Texture_Color, 1) \
    X(Texture_Gloss, 2) X(Texture_Glow, 3) X(Texture_SecondaryNormal, 4) X(Texture_SecondaryColor, 5) \
    X(Texture_SecondaryGloss, 6) X(Texture_SecondaryGlow, 7) X(Texture_Pants, 4) X(Texture_Shirt, 7) \
    X(Texture_FogHeightTexture, 14) X(Texture_FogMask, 8) X(Texture_Lightmap, 9) X(Texture_Deluxemap, 10) \
    X(Texture_Attenuation, 9) X(Texture_Cube, 10) X(Texture_Refraction, 3) X(Texture_Reflection, 7) \
    X(Texture_ShadowMapRect, 11) X(Texture_ShadowMapCube, 11) X(Texture_ShadowMap2D, 11) \
    X(Texture_CubeProjection, 12) X(Texture_ScreenDepth, 13) X(Texture_ScreenNormalMap, 14) \
    X(Texture_ScreenDiffuse, 11) X(Texture_ScreenSpecular, 12) X(Texture_ReflectMask, 5) X(Texture_ReflectCube, 6)

// Names alone, without the unit that the samplers carry. A backslash has to end all lines of the
// list but the last.
#define SHADER_UNIFORMS(X) \
    X(Alpha) X(BloomBlur_Parameters) X(ClientTime) X(Color_Ambient) X(Color_Diffuse) X(Color_Specular) X(Color_Glow) \
    X(Color_Pants) X(Color_Shirt) X(DeferredColor_Ambient) X(DeferredColor_Diffuse) X(DeferredColor_Specular) \
    X(DeferredMod_Diffuse) X(DeferredMod_Specular) X(DistortScaleRefractReflect) X(EyePosition) X(FogColor) \
    X(FogHeightFade) X(FogPlane) X(FogPlaneViewDist) X(FogRangeRecip) X(LightColor) X(LightDir) X(LightPosition) \
    X(OffsetMapping_Scale) X(PixelSize) X(ReflectColor) X(ReflectFactor) X(ReflectOffset) X(RefractColor) \
    X(Saturation) X(ScreenCenterRefractReflect) X(ScreenScaleRefractReflect) X(ScreenToDepth) \
    X(ShadowMap_Parameters) X(ShadowMap_TextureScale) X(SpecularPower) X(UserVec1) X(UserVec2) X(UserVec3) \
    X(UserVec4) X(ViewTintColor) X(ViewToLight) X(ModelToLight) X(TexMatrix) X(BackgroundTexMatrix) \
    X(ModelViewProjectionMatrix) X(ModelViewMatrix) X(PixelToScreenTexCoord) X(ModelToReflectCube) \
    X(ShadowMapMatrix) X(DepthProjection) X(DepthProjectionW)
// clang-format on

#define SHADER_ENUMERATOR(name, ...) name,
// The values are places in the list and not texture units, which the enumerator macro drops:
// Texture_Normal is 3 here, though its unit is 0. COUNT comes out as the number of samplers.
enum class sampler_t { SHADER_SAMPLERS(SHADER_ENUMERATOR) COUNT };
// Reordering the list renumbers these, so a table indexed by them has to be built from the same
// list.
enum class uniform_t { SHADER_UNIFORMS(SHADER_ENUMERATOR) COUNT };
#undef SHADER_ENUMERATOR
