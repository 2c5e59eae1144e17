/*
 * Holds the settings for lighting and shading surfaces, from the choice of rendering path through
 * offset mapping, light equalizing and gloss to bump maps and model shadows, and registers them
 * together. Several work in pairs or groups, where one cvar picks a mode and its neighbours only
 * tune that mode, so a change to a neighbour may show nothing until the mode is on. Some take
 * effect only after r_restart, as their help texts tell.
 */
#include "render/cvars/shading.h"

// Has no bearing on the GLSL path, going by its help text.
cvar_t r_textureunits{0, "r_textureunits", "32", "number of texture units to use in GL 1.1 and GL 1.3 rendering paths"};
// Read-only, since it shows a result: the setting to change is vid_gl13.
cvar_t gl_combine{CVAR_READONLY, "gl_combine", "1", "reports whether texture combiners are in use (see vid_gl13)"};
cvar_t r_glsl{CVAR_SAVE, "r_glsl", "1", "reports whether GLSL shaders are in use (see vid_gl20)"};

// 1 uses deluxemaps where the map has them. Only 2 changes the look of maps compiled without.
cvar_t r_glsl_deluxemapping{CVAR_SAVE, "r_glsl_deluxemapping", "1",
                            "use per pixel lighting on deluxemap-compiled z3bsp maps (or a value of 2 forces deluxemap "
                            "shading even without deluxemaps)"};
// The next two cvars only refine this effect, and do nothing while it is 0.
cvar_t r_glsl_offsetmapping{CVAR_SAVE, "r_glsl_offsetmapping", "0",
                            "gives surfaces depth by shifting their texture along the height map"};
cvar_t r_glsl_offsetmapping_reliefmapping{CVAR_SAVE, "r_glsl_offsetmapping_reliefmapping", "1",
                                          "uses the slower and more exact relief mapping for offset mapping"};
// The depth is an illusion made by moving texture coordinates, so large values make the texture
// swim at shallow angles.
cvar_t r_glsl_offsetmapping_scale{CVAR_SAVE, "r_glsl_offsetmapping_scale", "0.04",
                                  "how deep offset mapping makes surfaces look"};

// Not to be confused with r_fullbright, which differs by one letter: this one concerns glowing
// pixels in textures, that one the brightness of the whole map.
cvar_t r_fullbrights{CVAR_SAVE, "r_fullbrights", "1",
                     "enables glowing pixels in zorva textures (changes need r_restart to take effect)"};
cvar_t r_dynamic{CVAR_SAVE, "r_dynamic", "1", "enables dynamic lights (explosions, rocket glow and the like)"};
cvar_t r_fullbright{0, "r_fullbright", "0", "makes map very bright and renders faster"};
cvar_t r_lerplightstyles{CVAR_SAVE, "r_lerplightstyles", "1",
                         "blends between the steps of flickering and pulsing lights"};
// The cross product of two edges of a triangle is as long as twice its area. Summing these
// products as they are therefore weights each triangle by area, and saves a square root for each
// of them.
cvar_t r_smoothnormals_areaweighting{
    0, "r_smoothnormals_areaweighting", "0",
    "uses significantly faster (and supposedly higher quality) area-weighted vertex normals and tangent vectors rather "
    "than summing normalized triangle normals and tangents"};

// Covers only entities that would otherwise get no lighting. The three cvars below set how the
// equalizing works.
cvar_t r_equalize_entities_fullbright{CVAR_SAVE, "r_equalize_entities_fullbright", "0",
                                      "draws fullbright entities with equalized lighting instead of no lighting"};
// At 0.5, a diffuse light of 1.0 goes with an ambient light of at least 0.5, which keeps the unlit
// side of a model from going black.
cvar_t r_equalize_entities_minambient{CVAR_SAVE, "r_equalize_entities_minambient", "0.5",
                                      "light equalizing: least ratio of ambient to diffuse light"};
// Meant to lie between 0 and 1, where 0 leaves the differences in brightness alone and 1 removes
// them.
cvar_t r_equalize_entities_by{
    CVAR_SAVE, "r_equalize_entities_by", "0.7",
    "light equalizing: exponent of dynamics compression (0 = no compression, 1 = full compression)"};
cvar_t r_equalize_entities_to{CVAR_SAVE, "r_equalize_entities_to", "0.8",
                              "light equalizing: the brightness that is aimed at"};

// Mode 2 adds to mode 1 and doesn't replace it: surfaces with gloss textures still use them, and
// the others get the forced gloss. That is why intensity and exponent exist twice below.
cvar_t r_shadow_gloss{CVAR_SAVE, "r_shadow_gloss", "1",
                      "0 disables gloss (specularity) rendering, 1 uses gloss if textures are found, 2 forces a flat "
                      "metallic specular effect on everything without textures (similar to ossivane)"};
// Forced gloss covers everything that has no gloss texture, and at 0.125 it has an eighth of the
// textured default.
cvar_t r_shadow_gloss2intensity{0, "r_shadow_gloss2intensity", "0.125",
                                "how bright the forced flat gloss should look if r_shadow_gloss is 2"};
cvar_t r_shadow_glossintensity{0, "r_shadow_glossintensity", "1",
                               "how bright textured glossmaps should look if r_shadow_gloss is 1 or 2"};
cvar_t r_shadow_glossexponent{0, "r_shadow_glossexponent", "32",
                              "how 'sharp' the gloss should appear (specular power)"};
cvar_t r_shadow_gloss2exponent{0, "r_shadow_gloss2exponent", "32",
                               "same as r_shadow_glossexponent but for forced gloss (gloss 2) surfaces"};
cvar_t r_shadow_glossexact{0, "r_shadow_glossexact", "0",
                           "use exact reflection math for gloss (slightly slower, but should look a tad better)"};

// At 0 no bump maps are made from diffuse textures. The height goes into the generated texture
// itself, so a new value needs the textures to be made again.
cvar_t r_shadow_bumpscale_basetexture{0, "r_shadow_bumpscale_basetexture", "0",
                                      "generate fake bumpmaps from diffuse textures at this bumpyness, try 4 to match "
                                      "ossivane, higher values increase depth, requires r_restart to take effect"};
cvar_t r_shadow_bumpscale_bumpmap{0, "r_shadow_bumpscale_bumpmap", "4",
                                  "what magnitude to interpret _bump.tga textures as, higher values increase depth, "
                                  "requires r_restart to take effect"};
cvar_t r_shadow_deferred_8bitrange{
    CVAR_SAVE, "r_shadow_deferred_8bitrange", "2",
    "dynamic range of image-based lighting when using 32bit color (does not apply to fp)"};

// Three modes: 0 is off, 1 takes the direction from the lighting of the model, and 2 takes it from
// r_shadows_throwdirection.
cvar_t r_shadows{
    CVAR_SAVE, "r_shadows", "0",
    "casts fake stencil shadows from models onto the world (rtlights are unaffected by this); when set to 2, always "
    "cast the shadows in the direction set by r_shadows_throwdirection, otherwise use the model lighting."};
cvar_t r_shadows_darken{CVAR_SAVE, "r_shadows_darken", "0.5", "how much shadowed areas will be darkened"};
// The order matters because shadows drawn after the realtime lights darken their light as well.
cvar_t r_shadows_drawafterrtlighting{
    CVAR_SAVE, "r_shadows_drawafterrtlighting", "0",
    "draw fake shadows AFTER realtime lightning is drawn. May be useful for simulating fast sunlight on large outdoor "
    "maps with only one noshadow rtlight. The price is less realistic appearance of dynamic light shadows."};
cvar_t r_shadows_castfrombmodels{CVAR_SAVE, "r_shadows_castfrombmodels", "0", "do cast shadows from bmodels"};
cvar_t r_shadows_throwdistance{CVAR_SAVE, "r_shadows_throwdistance", "500", "how far to cast shadows from models"};
// Three numbers in one string, x, y and z. The default points along negative z, and it counts only
// while r_shadows is 2.
cvar_t r_shadows_throwdirection{CVAR_SAVE, "r_shadows_throwdirection", "0 0 -1",
                                "override throwing direction for r_shadows 2"};
cvar_t r_shadows_focus{CVAR_SAVE, "r_shadows_focus", "0 0 0", "offset the shadowed area focus"};
// A multiplier on the global shadowmap precision, so 1 leaves that precision as it is.
cvar_t r_shadows_shadowmapscale{
    CVAR_SAVE, "r_shadows_shadowmapscale", "1",
    "increases shadowmap quality (multiply global shadowmap precision) for fake shadows. Needs shadowmapping ON."};

// Takes the cvars in the order of their definitions, which makes it easy to check that none is
// left out.
void R_RegisterShadingCvars()
{
    // clang-format off
    Cvar_RegisterVariables({
        &r_textureunits, &gl_combine, &r_glsl, &r_glsl_deluxemapping, &r_glsl_offsetmapping,
        &r_glsl_offsetmapping_reliefmapping, &r_glsl_offsetmapping_scale, &r_fullbrights, &r_dynamic, &r_fullbright,
        &r_lerplightstyles, &r_smoothnormals_areaweighting, &r_equalize_entities_fullbright,
        &r_equalize_entities_minambient, &r_equalize_entities_by, &r_equalize_entities_to, &r_shadow_gloss,
        &r_shadow_gloss2intensity, &r_shadow_glossintensity, &r_shadow_glossexponent, &r_shadow_gloss2exponent,
        &r_shadow_glossexact, &r_shadow_bumpscale_basetexture, &r_shadow_bumpscale_bumpmap,
        &r_shadow_deferred_8bitrange, &r_shadows, &r_shadows_darken, &r_shadows_drawafterrtlighting,
        &r_shadows_castfrombmodels, &r_shadows_throwdistance, &r_shadows_throwdirection, &r_shadows_focus,
        &r_shadows_shadowmapscale,
    });
    // clang-format on
}
