// What the surface modes and the deferred light share.

#if (defined(SURFACE_MODE) || defined(MODE_DEFERREDLIGHTSOURCE)) && defined(FRAGMENT_SHADER)
uniform float SpecularPower;
uniform vec2 PixelToScreenTexCoord;

float DiffuseTerm(vec3 normal, vec3 toLight)
{
    return max(dot(normal, toLight), 0.0);
}

float SpecularTerm(vec3 normal, vec3 toLight, vec3 toEye, float exponentScale)
{
#ifdef USEEXACTSPECULARMATH
    float alignment = -dot(reflect(toLight, normal), toEye);
#else
    float alignment = dot(normal, normalize(toLight + toEye));
#endif
    return pow(max(alignment, 0.0), SpecularPower * exponentScale);
}

#if defined(MODE_LIGHTSOURCE) || defined(MODE_DEFERREDLIGHTSOURCE)
uniform sampler2D Texture_Attenuation;
uniform samplerCube Texture_Cube;

// How much of a light arrives at a point of its own space, where its radius is 1.
vec3 LightReaching(vec3 point)
{
    vec3 light = vec3(texture2D(Texture_Attenuation, vec2(length(point), 0.0)).r);
#ifdef USESHADOWMAP
    light *= ShadowFactor(point);
#endif
#ifdef USECUBEFILTER
    light *= textureCube(Texture_Cube, point).rgb;
#endif
    return light;
}
#endif
#endif
