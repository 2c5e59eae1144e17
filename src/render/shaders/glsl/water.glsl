// Surfaces that show another view of the scene, rippled by their normal map.

#if defined(MODE_REFRACTION) || defined(MODE_WATER) || (defined(SURFACE_MODE) && defined(USEREFLECTION))
varying vec4 ClipPosition;

#ifdef FRAGMENT_SHADER
uniform sampler2D Texture_Refraction;
uniform sampler2D Texture_Reflection;
uniform vec4 RefractColor;
uniform vec4 ReflectColor;

// xy is for the refraction, zw for the reflection.
uniform vec4 DistortScaleRefractReflect;
uniform vec4 ScreenScaleRefractReflect;
uniform vec4 ScreenCenterRefractReflect;

float Coverage(sampler2D view, vec2 coord)
{
    return min(1.0, length(texture2D(view, coord).rgb) / 0.05);
}

// The picture is black where nothing was rendered, so the ripple fades out when it would read from there.
vec4 RippledView(sampler2D view, vec2 scale, vec2 center, vec2 ripple)
{
    vec2 safe = ClipPosition.xy * (scale / ClipPosition.w) + center;
    vec2 rippled = safe + ripple;
    float fade = Coverage(view, rippled + vec2(0.01, 0.01)) * Coverage(view, rippled + vec2(0.01, -0.01)) *
                 Coverage(view, rippled + vec2(-0.01, 0.01)) * Coverage(view, rippled + vec2(-0.01, -0.01));
    return texture2D(view, mix(safe, rippled, fade));
}

vec4 Refraction(vec3 normal)
{
    return RefractColor * RippledView(Texture_Refraction, ScreenScaleRefractReflect.xy, ScreenCenterRefractReflect.xy,
                                      normal.xy * DistortScaleRefractReflect.xy);
}

vec4 Reflection(vec3 normal)
{
    return ReflectColor * RippledView(Texture_Reflection, ScreenScaleRefractReflect.zw, ScreenCenterRefractReflect.zw,
                                      normal.xy * DistortScaleRefractReflect.zw);
}
#endif
#endif

#if defined(MODE_REFRACTION) || defined(MODE_WATER)
varying vec2 TexCoord;
varying vec3 EyeVector;

#ifdef VERTEX_SHADER
uniform mat4 TexMatrix;
uniform vec3 EyePosition;

void main()
{
    TexCoord = (TexMatrix * gl_MultiTexCoord0).xy;
#ifdef MODE_WATER
    EyeVector = ToTangentSpace(EyePosition - gl_Vertex.xyz);
#endif
    gl_Position = ModelViewProjectionMatrix * gl_Vertex;
    ClipPosition = gl_Position;
}
#endif

#ifdef FRAGMENT_SHADER
uniform sampler2D Texture_Normal;
uniform float ReflectFactor;
uniform float ReflectOffset;

void main()
{
    vec3 normal = normalize(texture2D(Texture_Normal, TexCoord).rgb - 0.5);
#ifdef MODE_WATER
    float grazing = min(1.0, 1.0 - normalize(EyeVector).z);
    gl_FragColor = mix(Refraction(normal), Reflection(normal), grazing * grazing * ReflectFactor + ReflectOffset);
#else
    gl_FragColor = Refraction(normal);
#endif
}
#endif
#endif // MODE_REFRACTION || MODE_WATER
