/*
 * Holds the settings for how images are scaled, filtered, compressed, cached and converted to
 * linear colour on their way to becoming textures, and registers them together. Two limits on size
 * come first, one for textures in general and one for lightmaps. Compression has a master switch
 * with a cvar for each kind of texture below it. The two dds cvars concern files on the player's
 * disk and carry an extra flag for that reason.
 */
#include "render/cvars/textures.h"

// An upper bound only: the hardware may allow less, and then its limit holds.
cvar_t gl_max_size{CVAR_SAVE, "gl_max_size", "2048",
                   "maximum allowed texture size, can be used to reduce video memory usage, limited by hardware "
                   "capabilities (typically 2048, 4096, or 8192)"};
// Each step halves both sides. A texture of 1024 by 1024 becomes 512 by 512 at 1, a quarter of the
// memory, and 256 by 256 at 2, a sixteenth.
cvar_t gl_picmip{CVAR_SAVE, "gl_picmip", "0",
                 "reduces resolution of textures by powers of 2, for example 1 will halve width/height, reducing "
                 "texture memory usage by 75%"};
// Larger textures hold the lightmaps of more surfaces, so that more of them can be drawn without
// changing textures.
cvar_t gl_max_lightmapsize{
    CVAR_SAVE, "gl_max_lightmapsize", "1024",
    "maximum allowed texture size for lightmap textures, use larger values to improve rendering speed, as long as "
    "there is enough video memory available (setting it too high for the hardware will cause very bad performance)"};
// Matters for images whose sides aren't powers of 2: one that is 100 pixels wide is scaled up to
// 128, and mode 0 does so without blending between pixels.
cvar_t r_lerpimages{
    CVAR_SAVE, "r_lerpimages", "1",
    "bilinear filters images when scaling them up to power of 2 size (mode 1), looks better than glzorva (mode 0)"};
// Counts samples, so 1 means off. More samples keep surfaces sharp that are seen at a shallow
// angle.
cvar_t gl_texture_anisotropy{CVAR_SAVE, "gl_texture_anisotropy", "1",
                             "anisotropic filtering quality (if supported by hardware), 1 sample (no anisotropy) and 8 "
                             "sample (8 tap anisotropy) are recommended values"};
cvar_t gl_nopartialtextureupdates{
    CVAR_SAVE, "gl_nopartialtextureupdates", "1",
    "use alternate path for dynamic lightmap updates that avoids a possibly slow code path in the driver"};

// The master switch. While it is 0 the cvars below have no effect, so their defaults of 1 compress
// nothing until this is raised. The choice between 1 and 2 is one of startup time against quality,
// and applies to all the kinds that are enabled.
cvar_t gl_texturecompression{
    CVAR_SAVE, "gl_texturecompression", "0",
    "whether to compress textures, a value of 0 disables compression (even if the individual cvars are 1), 1 enables "
    "fast (low quality) compression at startup, 2 enables slow (high quality) compression at startup"};
cvar_t gl_texturecompression_color{CVAR_SAVE, "gl_texturecompression_color", "1",
                                   "whether to compress colormap (diffuse) textures"};
// Compression loses detail, and errors in a normal map bend the lighting, where they show more
// than in a colour map.
cvar_t gl_texturecompression_normal{CVAR_SAVE, "gl_texturecompression_normal", "0",
                                    "whether to compress normalmap (normalmap) textures"};
cvar_t gl_texturecompression_gloss{CVAR_SAVE, "gl_texturecompression_gloss", "1",
                                   "whether to compress glossmap (specular) textures"};
cvar_t gl_texturecompression_glow{CVAR_SAVE, "gl_texturecompression_glow", "1",
                                  "whether to compress glowmap (luma) textures"};
// Compression works on blocks of pixels, whose edges are easy to see in flat pictures with sharp
// lines.
cvar_t gl_texturecompression_2d{CVAR_SAVE, "gl_texturecompression_2d", "0",
                                "whether to compress 2d (hud/menu) textures other than the font"};
cvar_t gl_texturecompression_z3bsplightmaps{CVAR_SAVE, "gl_texturecompression_z3bsplightmaps", "0",
                                            "whether to compress lightmaps in z3bsp format levels"};
// Like normal maps, deluxemaps hold directions and not colours, so compression errors turn into
// lighting errors.
cvar_t gl_texturecompression_z3bspdeluxemaps{
    CVAR_SAVE, "gl_texturecompression_z3bspdeluxemaps", "0",
    "whether to compress deluxemaps in z3bsp format levels (only levels compiled with z3map2 -deluxe have these)"};
cvar_t gl_texturecompression_sky{CVAR_SAVE, "gl_texturecompression_sky", "0", "whether to compress sky textures"};
cvar_t gl_texturecompression_lightcubemaps{
    CVAR_SAVE, "gl_texturecompression_lightcubemaps", "1",
    "whether to compress light cubemaps (spotlights and other light projection images)"};
cvar_t gl_texturecompression_reflectmask{CVAR_SAVE, "gl_texturecompression_reflectmask", "1",
                                         "whether to compress reflection cubemap masks (mask of which areas of the "
                                         "texture should reflect the generic shiny cubemap)"};

// The player's own: each cache file that it looks for and lacks is a line in ddstexturefailures.log, once a run, which
// stays on the player's disk.
cvar_t r_texture_dds_load{
    CVAR_SAVE | CVAR_PLAYERS_OWN, "r_texture_dds_load", "0",
    "load compressed dds/filename.dds texture instead of filename.tga, if the file exists (requires driver support)"};
// The player's own: the cache outlasts the game, and a texture of a few kilobytes in a server's pack can leave
// megabytes of it on the player's disk, tens of them under a larger gl_max_size.
cvar_t r_texture_dds_save{
    CVAR_SAVE | CVAR_PLAYERS_OWN, "r_texture_dds_save", "0",
    "save compressed dds/filename.dds texture when filename.tga is loaded, so that it can be loaded instead next time"};

// The sRGB curve isn't linear: a stored value of 0.5 stands for about 0.21 of full light. Lighting
// math on unconverted values therefore comes out wrong in the middle tones. Each kind of image has
// its own switch, and all are off by default.
cvar_t r_texture_convertsRGB_2d{0, "r_texture_convertsRGB_2d", "0",
                                "load textures as sRGB and convert to linear for proper shading"};
// Covers world and model textures alike, so the two can't be switched apart.
cvar_t r_texture_convertsRGB_skin{0, "r_texture_convertsRGB_skin", "0",
                                  "converts the textures of maps and models from sRGB to linear"};
cvar_t r_texture_convertsRGB_cubemap{0, "r_texture_convertsRGB_cubemap", "0", "converts cube maps from sRGB to linear"};
cvar_t r_texture_convertsRGB_skybox{0, "r_texture_convertsRGB_skybox", "0", "converts sky boxes from sRGB to linear"};
cvar_t r_texture_convertsRGB_particles{0, "r_texture_convertsRGB_particles", "0",
                                       "converts particle images from sRGB to linear"};

// A cvar for a new kind of texture has to be added here as well as defined above, or this call
// passes it over without a warning.
void R_RegisterTexturesCvars()
{
    // clang-format off
    Cvar_RegisterVariables({
        &gl_max_size, &gl_picmip, &gl_max_lightmapsize, &r_lerpimages, &gl_texture_anisotropy,
        &gl_nopartialtextureupdates, &gl_texturecompression, &gl_texturecompression_color,
        &gl_texturecompression_normal, &gl_texturecompression_gloss, &gl_texturecompression_glow,
        &gl_texturecompression_2d, &gl_texturecompression_z3bsplightmaps, &gl_texturecompression_z3bspdeluxemaps,
        &gl_texturecompression_sky, &gl_texturecompression_lightcubemaps, &gl_texturecompression_reflectmask,
        &r_texture_dds_load, &r_texture_dds_save, &r_texture_convertsRGB_2d, &r_texture_convertsRGB_skin,
        &r_texture_convertsRGB_cubemap, &r_texture_convertsRGB_skybox, &r_texture_convertsRGB_particles,
    });
    // clang-format on
}
