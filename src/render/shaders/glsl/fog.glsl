// Fog fills the space under a plane and thins out towards it.

#if defined(SURFACE_MODE) && defined(USEFOG)
varying vec4 FogRay; // xyz: towards the eye in model space, w: height above the fog plane

#ifdef FRAGMENT_SHADER
uniform sampler2D Texture_FogMask;
uniform sampler2D Texture_FogHeightTexture;
uniform vec3 FogColor;
uniform float FogRangeRecip;
uniform float FogPlaneViewDist; // the eye's height above the fog plane
uniform float FogHeightFade;    // negative

vec3 ApplyFog(vec3 color)
{
    vec3 fog = FogColor;
    float under = min(0.0, FogRay.w);
#if defined(USEFOGHEIGHTTEXTURE)
    vec4 layer = texture2D(Texture_FogHeightTexture, 1.0 + vec2(FogRay.w, FogPlaneViewDist) * (-2.0 * FogHeightFade));
    fog *= layer.rgb;
    float fraction = layer.a;
#elif defined(USEFOGOUTSIDE)
    // Above the plane the fraction is 0 anyway; `under` in the divisor keeps a point as high as the eye from dividing
    // zero by zero.
    float fraction = under / (under - max(FogPlaneViewDist, 1e-6)) * min(1.0, under * FogHeightFade);
#else
    float fraction = FogPlaneViewDist / (FogPlaneViewDist - max(0.0, FogRay.w)) *
                     min(1.0, (under + FogPlaneViewDist) * FogHeightFade);
#endif
    return mix(fog, color, texture2D(Texture_FogMask, vec2(length(FogRay.xyz) * fraction * FogRangeRecip, 0.0)).r);
}
#endif
#endif
