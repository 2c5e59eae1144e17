/*
 * Defines the console settings of real-time lights, shadow maps, stencil shadow volumes and
 * coronas, and registers them together. Each object is built from its flags, console name, default
 * value as a string and help text, and is a global that other code reads directly. Nothing here
 * reacts to a change. The code that uses a setting looks at it when it runs; where something was
 * built from the setting, as with the attenuation textures or the deferred buffers, that code
 * compares and rebuilds.
 */
#include "lighting/cvars.h"

cvar_t r_shadow_usenormalmap{CVAR_SAVE, "r_shadow_usenormalmap", "1", "enables use of directional shading on lights"};
cvar_t r_shadow_debuglight{0, "r_shadow_debuglight", "-1",
                           "renders only one light, for level design purposes or debugging"};
// R_Shadow_UpdateDeferred acts on this for each scene, and only if R_Shadow_ShadowMappingEnabled()
// holds and the driver can draw into at least two colour buffers at once. Where those conditions
// fail, the value stays as set and lighting is not deferred. If the buffers turn out incomplete,
// the value is put back to 0.
cvar_t r_shadow_deferred{CVAR_SAVE, "r_shadow_deferred", "0",
                         "uses image-based lighting instead of geometry-based lighting, the method used renders a "
                         "depth image and a normalmap image, renders lights into separate diffuse and specular images, "
                         "and then combines this into the normal rendering, requires r_shadow_shadowmapping"};
// The constant part of the divisor in R_Shadow_Attenuation: (1 - d) * linearscale / (d * d +
// dividebias), with d in radii. It keeps the divisor above 0 at the centre, where d * d is 0. A
// larger value dims the light, chiefly near its centre. A change makes R_Shadow_UpdateTextures
// build the textures anew.
cvar_t r_shadow_lightattenuationdividebias{0, "r_shadow_lightattenuationdividebias", "1",
                                           "changes attenuation texture generation"};
// A plain multiplier on that falloff. With 2 here and a bias of 1, the result is 2 at the centre,
// 0.5 * 2 / 1.25 = 0.8 at half the radius, and 0 at the radius. The textures hold at most 1, so
// with these defaults a light is evenly bright out to about 0.41 of its radius.
cvar_t r_shadow_lightattenuationlinearscale{0, "r_shadow_lightattenuationlinearscale", "2",
                                            "changes attenuation texture generation"};
cvar_t r_shadow_lightintensityscale{0, "r_shadow_lightintensityscale", "1",
                                    "renders all world lights brighter or darker"};
cvar_t r_shadow_lightradiusscale{0, "r_shadow_lightradiusscale", "1", "renders all world lights larger or smaller"};
cvar_t r_shadow_projectdistance{0, "r_shadow_projectdistance", "0", "how far to cast shadows"};
cvar_t r_shadow_frontsidecasting{
    0, "r_shadow_frontsidecasting", "1",
    "whether to cast shadows from illuminated triangles (front side of model) or unlit triangles (back side of model)"};
// R_PrepareRTLights and R_Shadow_DrawLights do not read this themselves: they go by
// r_refresh.scene.rt_dlight.
cvar_t r_shadow_realtime_dlight{CVAR_SAVE, "r_shadow_realtime_dlight", "1",
                                "enables rendering of dynamic lights such as explosions and rocket light"};
cvar_t r_shadow_realtime_dlight_shadows{CVAR_SAVE, "r_shadow_realtime_dlight_shadows", "1",
                                        "enables rendering of shadows from dynamic lights"};
cvar_t r_shadow_realtime_dlight_svbspculling{0, "r_shadow_realtime_dlight_svbspculling", "0",
                                             "enables svbsp optimization on dynamic lights (very slow!)"};
cvar_t r_shadow_realtime_dlight_portalculling{0, "r_shadow_realtime_dlight_portalculling", "0",
                                              "enables portal optimization on dynamic lights (slow!)"};
cvar_t r_shadow_realtime_world{CVAR_SAVE, "r_shadow_realtime_world", "0",
                               "enables rendering of full world lighting (whether loaded from the map, or a .rtlights "
                               "file, or a .ent file, or a .lights file produced by tarnel)"};
// A factor rather than a switch: at the default of 0 the lightmaps add nothing under full world
// lighting.
cvar_t r_shadow_realtime_world_lightmaps{
    CVAR_SAVE, "r_shadow_realtime_world_lightmaps", "0",
    "brightness to render lightmaps when using full world lighting, try 0.5 for a ossivane-like appearance"};
cvar_t r_shadow_realtime_world_shadows{CVAR_SAVE, "r_shadow_realtime_world_shadows", "1",
                                       "enables rendering of shadows from world lights"};
cvar_t r_shadow_realtime_world_compile{0, "r_shadow_realtime_world_compile", "1",
                                       "enables compilation of world lights for higher performance rendering"};
cvar_t r_shadow_realtime_world_compileshadow{
    0, "r_shadow_realtime_world_compileshadow", "1",
    "enables compilation of shadows from world lights for higher performance rendering"};
cvar_t r_shadow_realtime_world_compilesvbsp{
    0, "r_shadow_realtime_world_compilesvbsp", "1",
    "enables svbsp optimization during compilation (slower than compileportalculling but more exact)"};
cvar_t r_shadow_realtime_world_compileportalculling{
    0, "r_shadow_realtime_world_compileportalculling", "0",
    "enables portal-based culling optimization during compilation (overrides compilesvbsp)"};
cvar_t r_shadow_scissor{0, "r_shadow_scissor", "1",
                        "use scissor optimization of light rendering (restricts rendering to the portion of the screen "
                        "affected by the light)"};
cvar_t r_shadow_shadowmapping{
    CVAR_SAVE, "r_shadow_shadowmapping", "0",
    "enables use of shadowmapping (depth texture sampling) instead of stencil shadow volumes, requires gl_fbo 1"};
cvar_t r_shadow_shadowmapping_vsdct{CVAR_SAVE, "r_shadow_shadowmapping_vsdct", "1",
                                    "enables use of virtual shadow depth cube texture"};
cvar_t r_shadow_shadowmapping_texturetype{
    CVAR_SAVE, "r_shadow_shadowmapping_texturetype", "-1",
    "shadowmap texture types: -1 = auto-select, 0 = 2D, 1 = rectangle, 2 = cubemap"};
cvar_t r_shadow_shadowmapping_filterquality{
    CVAR_SAVE, "r_shadow_shadowmapping_filterquality", "-1",
    "shadowmap filter modes: -1 = auto-select, 0 = no filtering, 1 = bilinear, 2 = bilinear 2x2 blur (fast), 3 = 3x3 "
    "blur (moderate), 4 = 4x4 blur (slow)"};
// Does not govern the depth buffer of deferred lighting, which asks for a constant 24 bits of its
// own.
cvar_t r_shadow_shadowmapping_depthbits{CVAR_SAVE, "r_shadow_shadowmapping_depthbits", "24",
                                        "requested minimum shadowmap texture depth bits"};
// Works together with the two size limits below. At precision 1, a light of radius 200 asks for
// 200 pixels, which lies between 32 and 512 and stands; one of radius 1000 asks for 1000 and is
// held to 512.
cvar_t r_shadow_shadowmapping_precision{
    CVAR_SAVE, "r_shadow_shadowmapping_precision", "1",
    "makes shadowmaps have a maximum resolution of this number of pixels per light source radius unit such that, for "
    "example, at precision 0.5 a light with radius 200 will have a maximum resolution of 100 pixels"};
cvar_t r_shadow_shadowmapping_maxsize{CVAR_SAVE, "r_shadow_shadowmapping_maxsize", "512", "shadowmap size limit"};
cvar_t r_shadow_shadowmapping_minsize{CVAR_SAVE, "r_shadow_shadowmapping_minsize", "32", "shadowmap size limit"};
cvar_t r_shadow_shadowmapping_bordersize{CVAR_SAVE, "r_shadow_shadowmapping_bordersize", "4",
                                         "shadowmap size bias for filtering"};
cvar_t r_shadow_shadowmapping_nearclip{CVAR_SAVE, "r_shadow_shadowmapping_nearclip", "1",
                                       "shadowmap nearclip in world units"};
// By the formula in the help text, the defaults give 0.03 * 1 * 1024 / 512 = 0.06 for a map of 512
// pixels and 0.96 for one of 32, so small maps get a larger bias. Changing
// r_shadow_shadowmapping_nearclip shifts the bias in proportion.
cvar_t r_shadow_shadowmapping_bias{CVAR_SAVE, "r_shadow_shadowmapping_bias", "0.03",
                                   "shadowmap bias parameter (this is multiplied by nearclip * 1024 / lodsize)"};
// This and the next one bias shadow maps. r_shadow_polygonfactor and r_shadow_polygonoffset are
// the like for stencil shadow volumes, so tune the pair that belongs to the method in use.
cvar_t r_shadow_shadowmapping_polygonfactor{CVAR_SAVE, "r_shadow_shadowmapping_polygonfactor", "2",
                                            "slope-dependent shadowmapping bias"};
cvar_t r_shadow_shadowmapping_polygonoffset{CVAR_SAVE, "r_shadow_shadowmapping_polygonoffset", "0",
                                            "constant shadowmapping bias"};
cvar_t r_shadow_polygonfactor{0, "r_shadow_polygonfactor", "0",
                              "how much to enlarge shadow volume polygons when rendering (should be 0!)"};
cvar_t r_shadow_polygonoffset{0, "r_shadow_polygonoffset", "1",
                              "how much to push shadow volumes into the distance when rendering, to reduce chances of "
                              "zfighting artifacts (should not be less than 0)"};
// Takes effect only where the driver has 3D textures. Otherwise, or at 0,
// r_shadow_attenuation3dtexture stays null and its users must cope with that. Switching it
// rebuilds the whole set of attenuation textures, not the 3D one alone.
cvar_t r_shadow_texture3d{
    0, "r_shadow_texture3d", "1",
    "use 3D voxel textures for spherical attenuation rather than cylindrical (does not affect OpenGL 2.0 render path)"};
cvar_t r_coronas{CVAR_SAVE, "r_coronas", "1",
                 "brightness of corona flare effects around certain lights, 0 disables corona effects"};
cvar_t r_coronas_occlusionsizescale{
    CVAR_SAVE, "r_coronas_occlusionsizescale", "0.1",
    "size of light source for corona occlusion checksm the proportion of hidden pixels controls corona intensity"};
cvar_t r_coronas_occlusionquery{
    CVAR_SAVE, "r_coronas_occlusionquery", "1",
    "use GL_ARB_occlusion_query extension if supported (fades coronas according to visibility)"};
// R_PrepareRTLights looks at this only when the scene's dynamic lights are not drawn in real time.
// It then updates each light's colour and skips the rest of the preparation.
cvar_t gl_flashblend{CVAR_SAVE, "gl_flashblend", "0",
                     "render bright coronas for dynamic lights instead of actual lighting, fast but ugly"};
cvar_t gl_ext_separatestencil{0, "gl_ext_separatestencil", "1",
                              "make use of OpenGL 2.0 glStencilOpSeparate or GL_ATI_separate_stencil extension"};
cvar_t gl_ext_stenciltwoside{0, "gl_ext_stenciltwoside", "1",
                             "make use of GL_EXT_stenciltwoside extension (NVIDIA only)"};

// The list holds each setting defined above, in the same order. A new one must be added here as
// well as defined, since defining the object does not by itself pass it to Cvar_RegisterVariables.
void R_Shadow_RegisterCvars()
{
    Cvar_RegisterVariables({&r_shadow_usenormalmap,
                            &r_shadow_debuglight,
                            &r_shadow_deferred,
                            &r_shadow_lightattenuationdividebias,
                            &r_shadow_lightattenuationlinearscale,
                            &r_shadow_lightintensityscale,
                            &r_shadow_lightradiusscale,
                            &r_shadow_projectdistance,
                            &r_shadow_frontsidecasting,
                            &r_shadow_realtime_dlight,
                            &r_shadow_realtime_dlight_shadows,
                            &r_shadow_realtime_dlight_svbspculling,
                            &r_shadow_realtime_dlight_portalculling,
                            &r_shadow_realtime_world,
                            &r_shadow_realtime_world_lightmaps,
                            &r_shadow_realtime_world_shadows,
                            &r_shadow_realtime_world_compile,
                            &r_shadow_realtime_world_compileshadow,
                            &r_shadow_realtime_world_compilesvbsp,
                            &r_shadow_realtime_world_compileportalculling,
                            &r_shadow_scissor,
                            &r_shadow_shadowmapping,
                            &r_shadow_shadowmapping_vsdct,
                            &r_shadow_shadowmapping_texturetype,
                            &r_shadow_shadowmapping_filterquality,
                            &r_shadow_shadowmapping_depthbits,
                            &r_shadow_shadowmapping_precision,
                            &r_shadow_shadowmapping_maxsize,
                            &r_shadow_shadowmapping_minsize,
                            &r_shadow_shadowmapping_bordersize,
                            &r_shadow_shadowmapping_nearclip,
                            &r_shadow_shadowmapping_bias,
                            &r_shadow_shadowmapping_polygonfactor,
                            &r_shadow_shadowmapping_polygonoffset,
                            &r_shadow_polygonfactor,
                            &r_shadow_polygonoffset,
                            &r_shadow_texture3d,
                            &r_coronas,
                            &r_coronas_occlusionsizescale,
                            &r_coronas_occlusionquery,
                            &gl_flashblend,
                            &gl_ext_separatestencil,
                            &gl_ext_stenciltwoside});
}
