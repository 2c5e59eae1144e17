/*
 * Defines the console variables for screen effects, water, fog and decals, registers them
 * together, and supplies the decal times in a form that callers can calculate with. The
 * definitions hold a default but no range, so limits named in the help texts are not enforced
 * here. Only the two decal times get a checked accessor, R_DecalLifeTime and R_DecalFadeTime,
 * which replace unusable values each time they are called and leave the variable itself unchanged.
 */
#include "render/cvars/effects.h"

#include "core/text/string.h"

#include <cmath>

cvar_t r_motionblur{CVAR_SAVE, "r_motionblur", "0", "motionblur value scale - 0.5 recommended"};
cvar_t r_motionblur_maxblur{CVAR_SAVE, "r_motionblur_maxblur", "0.88", "cap for motionblur alpha value"};
cvar_t r_motionblur_bmin{CVAR_SAVE, "r_motionblur_bmin", "0.5",
                         "velocity at which there is no blur yet (may be negative to always have some blur)"};
cvar_t r_motionblur_vmin{CVAR_SAVE, "r_motionblur_vmin", "300", "minimum influence from velocity"};
cvar_t r_motionblur_vmax{CVAR_SAVE, "r_motionblur_vmax", "600", "maximum influence from velocity"};
cvar_t r_motionblur_vcoeff{CVAR_SAVE, "r_motionblur_vcoeff", "0.05", "sliding average reaction time for velocity"};
cvar_t r_motionblur_randomize{CVAR_SAVE, "r_motionblur_randomize", "0.1",
                              "randomizing coefficient to workaround ghosting"};
cvar_t r_damageblur{CVAR_SAVE, "r_damageblur", "0", "motionblur based on damage"};

cvar_t r_bloom{CVAR_SAVE, "r_bloom", "0", "enables bloom effect (makes bright pixels affect neighboring pixels)"};
cvar_t r_bloom_colorscale{CVAR_SAVE, "r_bloom_colorscale", "1", "how bright the glow is"};
cvar_t r_bloom_brighten{CVAR_SAVE, "r_bloom_brighten", "2", "how much the glow is brightened while it is blurred"};
cvar_t r_bloom_blur{CVAR_SAVE, "r_bloom_blur", "4", "how large the glow is"};
cvar_t r_bloom_resolution{CVAR_SAVE, "r_bloom_resolution", "320",
                          "width in pixels of the image in which the glow is blurred"};
cvar_t r_bloom_colorexponent{CVAR_SAVE, "r_bloom_colorexponent", "1",
                             "higher values leave only the brightest pixels glowing"};
cvar_t r_bloom_colorsubtract{CVAR_SAVE, "r_bloom_colorsubtract", "0.125",
                             "amount taken off the glow, so that dim areas have none"};

cvar_t r_hdr{CVAR_SAVE, "r_hdr", "0", "enables High Dynamic Range bloom effect (higher quality version of r_bloom)"};
cvar_t r_hdr_scenebrightness{CVAR_SAVE, "r_hdr_scenebrightness", "1", "global rendering brightness"};
cvar_t r_hdr_glowintensity{CVAR_SAVE, "r_hdr_glowintensity", "1", "how bright light emitting textures should appear"};
// By the equivalence in the help text, the defaults (range 4, brighten 2, colorscale 1) act like a
// brighten of 8 with a colorscale of 0.25: the gain is the same overall, but the two steps share
// it differently.
cvar_t r_hdr_range{CVAR_SAVE, "r_hdr_range", "4",
                   "how much dynamic range to render bloom with (equivilant to multiplying r_bloom_brighten by this "
                   "value and dividing r_bloom_colorscale by this value)"};

cvar_t r_glsl_postprocess{CVAR_SAVE, "r_glsl_postprocess", "0", "use a GLSL postprocessing shader"};
// All four components sit in one string, so a reader has to parse the text; the variable's single
// number cannot hold them. The same goes for the three vectors below.
cvar_t r_glsl_postprocess_uservec1{CVAR_SAVE, "r_glsl_postprocess_uservec1", "0 0 0 0",
                                   "a 4-component vector to pass as uservec1 to the postprocessing shader (only useful "
                                   "if default.glsl has been customized)"};
cvar_t r_glsl_postprocess_uservec2{CVAR_SAVE, "r_glsl_postprocess_uservec2", "0 0 0 0",
                                   "a 4-component vector to pass as uservec2 to the postprocessing shader (only useful "
                                   "if default.glsl has been customized)"};
cvar_t r_glsl_postprocess_uservec3{CVAR_SAVE, "r_glsl_postprocess_uservec3", "0 0 0 0",
                                   "a 4-component vector to pass as uservec3 to the postprocessing shader (only useful "
                                   "if default.glsl has been customized)"};
cvar_t r_glsl_postprocess_uservec4{CVAR_SAVE, "r_glsl_postprocess_uservec4", "0 0 0 0",
                                   "a 4-component vector to pass as uservec4 to the postprocessing shader (only useful "
                                   "if default.glsl has been customized)"};
cvar_t r_glsl_saturation{CVAR_SAVE, "r_glsl_saturation", "1", "saturation multiplier (only working in glsl!)"};

cvar_t r_waterwarp{CVAR_SAVE, "r_waterwarp", "1", "warp view while underwater"};
cvar_t gl_polyblend{CVAR_SAVE, "gl_polyblend", "1", "tints view while underwater, hurt, etc"};
cvar_t gl_dither{CVAR_SAVE, "gl_dither", "1", "enables OpenGL dithering (16bit looks bad with this off)"};

cvar_t r_wateralpha{CVAR_SAVE, "r_wateralpha", "1", "opacity of water polygons"};
// Turning this on is not enough by itself: r_wateralpha defaults to 1, and the help text asks for
// less than 1.
cvar_t r_water{CVAR_SAVE, "r_water", "0",
               "whether to use reflections and refraction on water surfaces (note: r_wateralpha must be set below 1)"};
// If applied to both width and height, 0.5 leaves a quarter of the pixels: a 1024 by 768 view
// would be rendered at 512 by 384.
cvar_t r_water_resolutionmultiplier{CVAR_SAVE, "r_water_resolutionmultiplier", "0.5",
                                    "multiplier for screen resolution when rendering refracted/reflected scenes, 1 is "
                                    "full quality, lower values are faster"};
cvar_t r_water_clippingplanebias{CVAR_SAVE, "r_water_clippingplanebias", "1",
                                 "a rather technical setting which avoids black pixels around water edges"};
cvar_t r_water_refractdistort{CVAR_SAVE, "r_water_refractdistort", "0.01",
                              "how much ripples distort what is seen through water"};
cvar_t r_water_reflectdistort{CVAR_SAVE, "r_water_reflectdistort", "0.01",
                              "how much ripples distort what water reflects"};
cvar_t r_waterscroll{CVAR_SAVE, "r_waterscroll", "1", "makes water scroll around, value controls how much"};

// GL_EXP keeps e^-(density * distance) of the surface colour, GL_EXP2 squares that product first.
// Where the product is 0.5 they keep about 0.61 and 0.78, and where it is 2 about 0.14 and 0.02,
// so GL_EXP2 is clearer close by and thicker far off. Unlike r_drawfog, this one is without
// CVAR_SAVE.
cvar_t r_fog_exp2{0, "r_fog_exp2", "0", "uses GL_EXP2 fog (as in Morvena) rather than realistic GL_EXP fog"};
cvar_t r_drawfog{CVAR_SAVE, "r_drawfog", "1", "allows one to disable fog rendering"};

// A factor of 0 leaves the slope of the polygon out of the bias, so by default decals rely on the
// constant offset below alone.
cvar_t r_polygonoffset_decals_factor{0, "r_polygonoffset_decals_factor", "0",
                                     "biases depth values of decals to prevent z-fighting artifacts"};
// Under glPolygonOffset this counts the smallest depth steps the buffer can resolve, and negative
// values bring decals nearer to the viewer, in front of the surface they lie on.
cvar_t r_polygonoffset_decals_offset{0, "r_polygonoffset_decals_offset", "-14",
                                     "biases depth values of decals to prevent z-fighting artifacts"};
cvar_t cl_decals_newsystem{CVAR_SAVE, "cl_decals_newsystem", "0", "enables new advanced decal system"};
cvar_t cl_decals_newsystem_intensitymultiplier{
    CVAR_SAVE, "cl_decals_newsystem_intensitymultiplier", "2",
    "boosts intensity of decals (because the distance fade can make them hard to see otherwise)"};
// Needs cl_decals_newsystem as well, and both default to 0.
cvar_t cl_decals_models{CVAR_SAVE, "cl_decals_models", "0",
                        "enables decals on animated models (if newsystem is also 1)"};
// Code that needs the time should call R_DecalLifeTime, since reading the value directly bypasses
// its NaN check. With the defaults a decal stays for 20, then fades over 1, and so is gone after
// 21.
cvar_t cl_decals_time{CVAR_SAVE, "cl_decals_time", "20", "how long before decals start to fade away"};
cvar_t cl_decals_fadetime{CVAR_SAVE, "cl_decals_fadetime", "1", "how long decals take to fade away"};
cvar_t cl_decals_max{CVAR_SAVE, "cl_decals_max", "4096",
                     "maximum number of decals allowed to exist in the world at once"};

// Falls back to the default text, "20", when the variable holds NaN. Anything else is passed on as
// it is, including zero and negative numbers.
float R_DecalLifeTime()
{
    // NaN makes every ordered comparison false, so a decal's age tested against it would never
    // count as past its time. Parsing default_string keeps the fallback in step with the
    // definition above.
    return std::isnan(cl_decals_time.value) ? COM_ToFloat(cl_decals_time.default_string) : cl_decals_time.value;
}

// The result is at least 0.001, so a caller may divide by it to get the fraction of the fade that
// has passed.
float R_DecalFadeTime()
{
    // The comparison is written so that NaN fails it and takes the floor too. Thus 0, -5 and NaN
    // all give 0.001, while the default of 1 comes back unchanged.
    return cl_decals_fadetime.value > 0.001f ? cl_decals_fadetime.value : 0.001f;
}

// A new variable needs both a definition above and an entry here, as nothing ties the two
// together. The accessors read the globals directly, so they return the registered settings only
// once this has run.
void R_RegisterEffectsCvars()
{
    // clang-format off
    Cvar_RegisterVariables({
        &r_motionblur, &r_motionblur_maxblur, &r_motionblur_bmin, &r_motionblur_vmin, &r_motionblur_vmax,
        &r_motionblur_vcoeff, &r_motionblur_randomize, &r_damageblur, &r_bloom, &r_bloom_colorscale,
        &r_bloom_brighten, &r_bloom_blur, &r_bloom_resolution, &r_bloom_colorexponent, &r_bloom_colorsubtract, &r_hdr,
        &r_hdr_scenebrightness, &r_hdr_glowintensity, &r_hdr_range, &r_glsl_postprocess, &r_glsl_postprocess_uservec1,
        &r_glsl_postprocess_uservec2, &r_glsl_postprocess_uservec3, &r_glsl_postprocess_uservec4, &r_glsl_saturation,
        &r_waterwarp, &gl_polyblend, &gl_dither, &r_wateralpha, &r_water, &r_water_resolutionmultiplier,
        &r_water_clippingplanebias, &r_water_refractdistort, &r_water_reflectdistort, &r_waterscroll, &r_fog_exp2,
        &r_drawfog, &r_polygonoffset_decals_factor, &r_polygonoffset_decals_offset, &cl_decals_newsystem,
        &cl_decals_newsystem_intensitymultiplier, &cl_decals_models, &cl_decals_time, &cl_decals_fadetime,
        &cl_decals_max,
    });
    // clang-format on
}
