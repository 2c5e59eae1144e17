// Reading a material: its coordinates, offset mapping, and the blend of its two texture sets.

#if defined(SURFACE_MODE) || defined(MODE_DEFERREDGEOMETRY)
#if defined(MODE_LIGHTDIRECTIONMAP_MODELSPACE) || defined(MODE_DEFERREDGEOMETRY) || defined(USEREFLECTCUBE)
#  define USETANGENTFRAME
varying vec3 VectorS;
varying vec3 VectorT;
varying vec3 VectorR;
#endif
varying vec2 TexCoord;
#ifdef USEVERTEXTEXTUREBLEND
varying vec2 SecondaryTexCoord;
#endif
#ifdef USEEYEVECTOR
varying vec3 EyeVector; // in tangent space
#endif

#ifdef VERTEX_SHADER
uniform mat4 TexMatrix;
uniform mat4 BackgroundTexMatrix;
uniform vec3 EyePosition;

void PassMaterial()
{
#if defined(MODE_VERTEXCOLOR) || defined(USEVERTEXTEXTUREBLEND)
    gl_FrontColor = gl_Color;
#endif
    TexCoord = (TexMatrix * gl_MultiTexCoord0).xy;
#ifdef USEVERTEXTEXTUREBLEND
    SecondaryTexCoord = (BackgroundTexMatrix * gl_MultiTexCoord0).xy;
#endif
#ifdef USEEYEVECTOR
    EyeVector = ToTangentSpace(EyePosition - gl_Vertex.xyz);
#endif
}
#endif // VERTEX_SHADER

#ifdef FRAGMENT_SHADER
uniform sampler2D Texture_Normal; // alpha is the height
uniform sampler2D Texture_Color;
uniform sampler2D Texture_Gloss; // alpha scales the specular exponent
uniform sampler2D Texture_Glow;

#ifdef USEVERTEXTEXTUREBLEND
uniform sampler2D Texture_SecondaryNormal;
uniform sampler2D Texture_SecondaryColor;
uniform sampler2D Texture_SecondaryGloss;
uniform sampler2D Texture_SecondaryGlow;
#  define ReadLayers(top, under, coord, blend) mix(texture2D(under, SecondaryTexCoord), texture2D(top, coord), blend)
#else
#  define ReadLayers(top, under, coord, blend) texture2D(top, coord)
#endif

// How much of the first texture set shows.
float LayerBlend(float alpha)
{
#ifdef USEVERTEXTEXTUREBLEND
    return clamp(gl_Color.a * alpha * 2.0 - 0.5, 0.0, 1.0);
#else
    return 1.0;
#endif
}

vec4 BaseColor(vec2 coord)
{
    vec4 color = texture2D(Texture_Color, coord);
#ifdef USEALPHAKILL
    if (color.a < 0.5)
        discard;
#endif
    return color;
}

#ifdef USEOFFSETMAPPING
uniform float OffsetMapping_Scale;

float Height(vec2 coord)
{
    return texture2D(Texture_Normal, coord).a;
}

vec2 SurfaceCoord()
{
    vec2 offset = normalize(EyeVector).xy * OffsetMapping_Scale * vec2(-1.0, 1.0);
#ifdef USEOFFSETMAPPING_RELIEFMAPPING
    // Walk into the height field until below its surface, then close in on the crossing.
    vec3 ray = vec3(TexCoord, 1.0);
    vec3 stride = vec3(offset, -1.0) * 0.1;
    for (int i = 0; i < 9; ++i)
        ray += stride * step(Height(ray.xy), ray.z);
    for (int i = 0; i < 5; ++i) {
        ray += stride * (step(Height(ray.xy), ray.z) - 0.5);
        stride *= 0.5;
    }
    return ray.xy;
#else
    vec2 coord = TexCoord + offset;
    for (int i = 0; i < 3; ++i)
        coord -= offset * (0.333 * Height(coord));
    return coord;
#endif
}
#else
vec2 SurfaceCoord()
{
    return TexCoord;
}
#endif // USEOFFSETMAPPING

#ifdef USETANGENTFRAME
vec3 FromTangentSpace(vec3 v)
{
    return v.x * VectorS + v.y * VectorT + v.z * VectorR;
}
#endif
#endif // FRAGMENT_SHADER
#endif
