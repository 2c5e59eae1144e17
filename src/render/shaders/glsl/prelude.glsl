// The one source of every program. The engine puts a stage macro, a mode macro and a macro for each feature in front
// of it, so no version line is possible: this is GLSL 1.10.
//
// Surfaces arrive with texture coordinates in set 0, the s tangent, t tangent and normal in sets 1 to 3, and lightmap
// coordinates in set 4.

#if defined(USEFOGINSIDE) || defined(USEFOGOUTSIDE) || defined(USEFOGHEIGHTTEXTURE)
#  define USEFOG
#endif
#if defined(MODE_LIGHTDIRECTIONMAP_MODELSPACE) || defined(MODE_LIGHTDIRECTIONMAP_TANGENTSPACE)
#  define USEDELUXEMAP
#endif
#if defined(MODE_LIGHTMAP) || defined(USEDELUXEMAP)
#  define USELIGHTMAP
#endif
#if defined(USESPECULAR) || defined(USEOFFSETMAPPING) || defined(USEREFLECTCUBE)
#  define USEEYEVECTOR
#endif
#if defined(USESHADOWMAPRECT) || defined(USESHADOWMAP2D) || defined(USESHADOWMAPCUBE)
#  define USESHADOWMAP
#endif

// The modes that draw a material in its final colours.
#if defined(MODE_FLATCOLOR) || defined(MODE_VERTEXCOLOR) || defined(USELIGHTMAP)
#  define SURFACE_MODE
#elif defined(MODE_LIGHTDIRECTION) || defined(MODE_LIGHTSOURCE)
#  define SURFACE_MODE
#endif

#if defined(USESHADOWMAPRECT) || defined(MODE_DEFERREDLIGHTSOURCE) || defined(USEDEFERREDLIGHTMAP)
#  extension GL_ARB_texture_rectangle : enable
#endif
#if (defined(USESHADOWMAP2D) || defined(USESHADOWMAPCUBE)) && defined(GL_EXT_gpu_shader4)
#  extension GL_EXT_gpu_shader4 : enable
#endif
#ifdef USESHADOWMAP2D
#  if defined(GL_ARB_texture_gather)
#    extension GL_ARB_texture_gather : enable
#    define GatherBlock textureGather
#  elif defined(GL_AMD_texture_texture4)
#    extension GL_AMD_texture_texture4 : enable
#    define GatherBlock texture4
#  endif
#endif

#ifdef VERTEX_SHADER
uniform mat4 ModelViewProjectionMatrix;

vec3 ToTangentSpace(vec3 v)
{
    return vec3(dot(v, gl_MultiTexCoord1.xyz), dot(v, gl_MultiTexCoord2.xyz), dot(v, gl_MultiTexCoord3.xyz));
}
#endif
