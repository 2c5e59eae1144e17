// A material in its final colours. The modes differ in where the light comes from.

#ifdef SURFACE_MODE
#ifdef USELIGHTMAP
varying vec2 LightmapCoord;
#endif
#ifdef MODE_LIGHTSOURCE
varying vec3 CubeVector; // the position in the light's space
#endif
#if defined(USEDIFFUSE) && (defined(MODE_LIGHTSOURCE) || defined(MODE_LIGHTDIRECTION))
varying vec3 LightVector; // in tangent space; normalised per fragment, or it would not interpolate right
#endif
#if defined(USESHADOWMAPORTHO) && defined(USESHADOWMAP)
#  define USESUNSHADOW
varying vec3 SunShadowCoord;
#endif

#ifdef VERTEX_SHADER
uniform mat4 ModelToLight;
uniform mat4 ShadowMapMatrix;
uniform vec3 LightPosition;
uniform vec3 LightDir;
uniform vec4 FogPlane;

void main()
{
    PassMaterial();
#ifdef USELIGHTMAP
    LightmapCoord = gl_MultiTexCoord4.xy;
#endif
#ifdef MODE_LIGHTSOURCE
    CubeVector = (ModelToLight * gl_Vertex).xyz;
#endif
#if defined(USEDIFFUSE) && defined(MODE_LIGHTSOURCE)
    LightVector = ToTangentSpace(LightPosition - gl_Vertex.xyz);
#elif defined(USEDIFFUSE) && defined(MODE_LIGHTDIRECTION)
    LightVector = ToTangentSpace(LightDir);
#endif
#ifdef USEFOG
    FogRay = vec4(EyePosition - gl_Vertex.xyz, dot(FogPlane, gl_Vertex));
#endif
#ifdef USETANGENTFRAME
    VectorS = gl_MultiTexCoord1.xyz;
    VectorT = gl_MultiTexCoord2.xyz;
    VectorR = gl_MultiTexCoord3.xyz;
#endif
    gl_Position = ModelViewProjectionMatrix * gl_Vertex;
#ifdef USESUNSHADOW
    SunShadowCoord = (ShadowMapMatrix * gl_Position).xyz;
#endif
#ifdef USEREFLECTION
    ClipPosition = gl_Position;
#endif
}
#endif // VERTEX_SHADER

#ifdef FRAGMENT_SHADER
uniform sampler2D Texture_Pants;
uniform sampler2D Texture_Shirt;
uniform sampler2D Texture_Lightmap;
uniform sampler2D Texture_Deluxemap;
uniform sampler2D Texture_ReflectMask;
uniform samplerCube Texture_ReflectCube;
uniform sampler2D Texture_ScreenDiffuse;
uniform sampler2D Texture_ScreenSpecular;
uniform mat4 ModelToReflectCube;
uniform float Alpha;
uniform vec3 Color_Ambient;
uniform vec3 Color_Diffuse;
uniform vec3 Color_Specular;
uniform vec3 Color_Glow;
uniform vec3 Color_Pants;
uniform vec3 Color_Shirt;
uniform vec3 DeferredMod_Diffuse;
uniform vec3 DeferredMod_Specular;
uniform vec3 LightColor;

vec3 DirectLight(vec3 albedo, vec4 gloss, vec3 normal, vec3 toLight)
{
    vec3 color = albedo * Color_Diffuse * DiffuseTerm(normal, toLight);
#ifdef USESPECULAR
    color += gloss.rgb * Color_Specular * SpecularTerm(normal, toLight, normalize(EyeVector), gloss.a);
#endif
    return color;
}

vec3 Shade(vec3 albedo, vec4 gloss, vec3 normal)
{
    vec3 color = albedo * Color_Ambient;
#if defined(MODE_LIGHTSOURCE)
#  ifdef USEDIFFUSE
    color += DirectLight(albedo, gloss, normal, normalize(LightVector));
#  endif
    color *= LightColor * LightReaching(CubeVector);
#elif defined(MODE_LIGHTDIRECTION) && defined(USEDIFFUSE)
    color += DirectLight(albedo, gloss, normal, normalize(LightVector)) * LightColor;
#elif defined(USEDELUXEMAP) && defined(USEDIFFUSE)
    vec3 toLight = texture2D(Texture_Deluxemap, LightmapCoord).rgb * 2.0 - 1.0;
    vec3 light = texture2D(Texture_Lightmap, LightmapCoord).rgb;
#  ifdef MODE_LIGHTDIRECTIONMAP_MODELSPACE
    toLight = vec3(dot(toLight, VectorS), dot(toLight, VectorT), dot(toLight, VectorR));
#  endif
    // The lightmap already holds the angle of incidence on the flat surface, in either space; only the normal map's
    // own tilt is the shader's to add.
    light /= max(0.25, toLight.z);
    color += DirectLight(albedo, gloss, normal, toLight) * light;
#elif defined(MODE_LIGHTMAP)
    color += albedo * Color_Diffuse * texture2D(Texture_Lightmap, LightmapCoord).rgb;
#elif defined(MODE_VERTEXCOLOR)
    color += albedo * Color_Diffuse * gl_Color.rgb;
#endif
    return color;
}

void main()
{
    vec2 coord = SurfaceCoord();
    vec4 color = BaseColor(coord);
    color.a *= Alpha;
#ifdef USECOLORMAPPING
    color.rgb += texture2D(Texture_Pants, coord).rgb * Color_Pants + texture2D(Texture_Shirt, coord).rgb * Color_Shirt;
#endif
    float blend = LayerBlend(color.a);
#ifdef USEVERTEXTEXTUREBLEND
    color = vec4(mix(texture2D(Texture_SecondaryColor, SecondaryTexCoord).rgb, color.rgb, blend), 1.0);
#endif

    vec3 albedo = color.rgb;
    vec3 normal = normalize(ReadLayers(Texture_Normal, Texture_SecondaryNormal, coord, blend).rgb - 0.5);
    vec4 gloss = ReadLayers(Texture_Gloss, Texture_SecondaryGloss, coord, blend);
#ifdef USEREFLECTCUBE
    vec3 mirrored = (ModelToReflectCube * vec4(FromTangentSpace(reflect(-EyeVector, normal)), 0.0)).xyz;
    albedo += texture2D(Texture_ReflectMask, coord).rgb * textureCube(Texture_ReflectCube, mirrored).rgb;
#endif

    color.rgb = Shade(albedo, gloss, normal);
#ifdef USESUNSHADOW
    color.rgb *= ShadowFactor(SunShadowCoord);
#endif
#ifdef USEDEFERREDLIGHTMAP
    vec2 screen = gl_FragCoord.xy * PixelToScreenTexCoord;
    color.rgb += albedo * texture2D(Texture_ScreenDiffuse, screen).rgb * DeferredMod_Diffuse +
                 gloss.rgb * texture2D(Texture_ScreenSpecular, screen).rgb * DeferredMod_Specular;
#endif
#ifdef USEGLOW
    color.rgb += ReadLayers(Texture_Glow, Texture_SecondaryGlow, coord, blend).rgb * Color_Glow;
#endif
#ifdef USEFOG
    color.rgb = ApplyFog(color.rgb);
#endif
#ifdef USEREFLECTION
    // After the fog, because the reflected view holds its own.
    color.rgb = mix(color.rgb, Reflection(normalize(texture2D(Texture_Normal, coord).rgb - 0.5)).rgb, ReflectColor.a);
#endif
    gl_FragColor = color;
}
#endif // FRAGMENT_SHADER
#endif // SURFACE_MODE
