// Deferred lighting: the scene's normals are drawn once, then each light adds itself to two light buffers.

#if (defined(MODE_DEFERREDGEOMETRY) || defined(MODE_DEFERREDLIGHTSOURCE)) && defined(VERTEX_SHADER)
uniform mat4 ModelViewMatrix;
#endif

#ifdef MODE_DEFERREDGEOMETRY
#ifdef VERTEX_SHADER
void main()
{
    PassMaterial();
    VectorS = (ModelViewMatrix * vec4(gl_MultiTexCoord1.xyz, 0.0)).xyz;
    VectorT = (ModelViewMatrix * vec4(gl_MultiTexCoord2.xyz, 0.0)).xyz;
    VectorR = (ModelViewMatrix * vec4(gl_MultiTexCoord3.xyz, 0.0)).xyz;
    gl_Position = ModelViewProjectionMatrix * gl_Vertex;
}
#endif

#ifdef FRAGMENT_SHADER
void main()
{
    vec2 coord = SurfaceCoord();
    float blend = LayerBlend(BaseColor(coord).a);
    vec3 normal = ReadLayers(Texture_Normal, Texture_SecondaryNormal, coord, blend).rgb - 0.5;
    float exponentScale = ReadLayers(Texture_Gloss, Texture_SecondaryGloss, coord, blend).a;
    gl_FragColor = vec4(normalize(FromTangentSpace(normal)) * 0.5 + 0.5, exponentScale);
}
#endif
#endif // MODE_DEFERREDGEOMETRY

#ifdef MODE_DEFERREDLIGHTSOURCE
varying vec3 ViewRay; // a point of the light's box, in view space

#ifdef VERTEX_SHADER
void main()
{
    ViewRay = (ModelViewMatrix * gl_Vertex).xyz;
    gl_Position = ModelViewProjectionMatrix * gl_Vertex;
}
#endif

#ifdef FRAGMENT_SHADER
uniform sampler2D Texture_ScreenDepth;
uniform sampler2D Texture_ScreenNormalMap;
uniform vec4 DepthProjection;  // the row of the projection that gives clip z
uniform vec4 DepthProjectionW; // and the one that gives clip w: minus the view z with perspective, 1 without
uniform mat4 ViewToLight;
uniform vec3 LightPosition; // in view space
uniform vec3 DeferredColor_Ambient;
uniform vec3 DeferredColor_Diffuse;
uniform vec3 DeferredColor_Specular;

void main()
{
    vec2 screen = gl_FragCoord.xy * PixelToScreenTexCoord;
    // The point of the pixel's line of sight that the depth buffer holds. The lines of sight start at the eye with
    // perspective, and run along z through the light's box without. The whole rows count, as a water plane tilts the
    // near plane.
    float depth = texture2D(Texture_ScreenDepth, screen).r * 2.0 - 1.0;
    vec3 start = ViewRay * DepthProjectionW.w;
    vec3 along = ViewRay * -DepthProjectionW.z + vec3(0.0, 0.0, DepthProjectionW.w);
    float reach = (depth * (dot(DepthProjectionW.xyz, start) + DepthProjectionW.w) - dot(DepthProjection.xyz, start) -
                   DepthProjection.w) /
                  (dot(DepthProjection.xyz, along) - depth * dot(DepthProjectionW.xyz, along));
    vec3 position = start + along * reach;
    vec4 surface = texture2D(Texture_ScreenNormalMap, screen);
    vec3 normal = normalize(surface.rgb - 0.5);
    vec3 toLight = normalize(LightPosition - position);

    vec3 diffuse = DeferredColor_Ambient;
    vec3 specular = vec3(0.0);
#ifdef USEDIFFUSE
    diffuse += DeferredColor_Diffuse * DiffuseTerm(normal, toLight);
#endif
#ifdef USESPECULAR
    specular = DeferredColor_Specular * SpecularTerm(normal, toLight, normalize(-position), surface.a);
#endif

    vec3 light = LightReaching((ViewToLight * vec4(position, 1.0)).xyz);
    gl_FragData[0] = vec4(diffuse * light, 1.0);
    gl_FragData[1] = vec4(specular * light, 1.0);
}
#endif
#endif // MODE_DEFERREDLIGHTSOURCE
