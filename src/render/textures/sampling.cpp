// How textures are filtered and wrapped.
#include "render/textures/manager.h"

#include "core/cmd.h"
#include "core/console.h"
#include "core/numeric.h"
#include "platform/vid.h"
#include "render/cvars/textures.h"

namespace {

// Chooses how GL filters and wraps textures, both when one is made and when a setting changes
// later. R_ApplyTextureSampling sets up the one texture that is being edited, while the console
// command and R_Textures_Frame walk r_textures and bind each texture they change themselves. Both
// paths use the filter last chosen by the command, and both bound the anisotropy cvar through
// BoundedAnisotropy.
struct filter_mode_t {
    const char* name;
    GLint minification;
    GLint magnification;
};

constexpr filter_mode_t filter_modes[] = {
    {"GL_NEAREST", GL_NEAREST, GL_NEAREST},
    {"GL_LINEAR", GL_LINEAR, GL_LINEAR},
    {"GL_NEAREST_MIPMAP_NEAREST", GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST},
    {"GL_LINEAR_MIPMAP_NEAREST", GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR},
    {"GL_NEAREST_MIPMAP_LINEAR", GL_NEAREST_MIPMAP_LINEAR, GL_NEAREST},
    {"GL_LINEAR_MIPMAP_LINEAR", GL_LINEAR_MIPMAP_LINEAR, GL_LINEAR},
};

// Element 5 is GL_LINEAR_MIPMAP_LINEAR, so the order of the table decides the default.
filter_mode_t texture_filter = filter_modes[5];
bool texture_filter_forced; // also on the textures that ask for a filter of their own
int applied_anisotropy;

filter_mode_t FilterFor(int flags)
{
    if (texture_filter_forced || !(flags & (TEXFLAG_FORCENEAREST | TEXFLAG_FORCELINEAR)))
        return texture_filter;
    // Tested before the linear case, so a texture with both flags is filtered as nearest.
    if (flags & TEXFLAG_FORCENEAREST)
        return {"", GL_NEAREST_MIPMAP_NEAREST, GL_NEAREST};
    // A texture that asks for linear still takes from the chosen mode whether to blend between
    // levels: under GL_NEAREST it gets GL_LINEAR_MIPMAP_NEAREST, under GL_NEAREST_MIPMAP_LINEAR it
    // gets GL_LINEAR_MIPMAP_LINEAR.
    const bool between_levels = texture_filter.minification == GL_NEAREST_MIPMAP_LINEAR ||
                                texture_filter.minification == GL_LINEAR_MIPMAP_LINEAR;
    return {"", between_levels ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST, GL_LINEAR};
}

int BoundedAnisotropy()
{
    // The inner max keeps the upper bound at 1 or more, so the range stays valid even when
    // vid.max_anisotropy is 0.
    const int anisotropy = Clamp(gl_texture_anisotropy.integer, 1, std::max<int>(vid.max_anisotropy, 1));
    if (anisotropy != gl_texture_anisotropy.integer)
        Cvar_CorrectValue(gl_texture_anisotropy, anisotropy);
    return anisotropy;
}

// A texture that asks for a filter of its own keeps whatever it was last given, also one that a forced mode gave it,
// until it is made again.
void ApplyFilterToAll()
{
    for (const render_texture_t& texture : r_textures) {
        if (!texture_filter_forced && (texture.flags & (TEXFLAG_FORCENEAREST | TEXFLAG_FORCELINEAR)))
            continue;
        const texture_edit_t edit(texture);
        const GLenum target = GL_TargetEnum(texture.target);
        // Without mipmaps the magnification filter, which is GL_NEAREST or GL_LINEAR, serves for
        // both: GL treats a texture as incomplete when its minification filter needs levels that
        // it lacks.
        glTexParameteri(target, GL_TEXTURE_MIN_FILTER,
                        texture.flags & TEXFLAG_MIPMAP ? texture_filter.minification : texture_filter.magnification);
        glTexParameteri(target, GL_TEXTURE_MAG_FILTER, texture_filter.magnification);
    }
}

void ApplyAnisotropyToAll(int anisotropy)
{
    if (!vid.caps.ext_texture_filter_anisotropic)
        return;
    for (const render_texture_t& texture : r_textures) {
        if (!(texture.flags & TEXFLAG_MIPMAP))
            continue;
        const texture_edit_t edit(texture);
        glTexParameteri(GL_TargetEnum(texture.target), GL_TEXTURE_MAX_ANISOTROPY_EXT, anisotropy);
    }
}

void GL_TextureMode_f()
{
    if (Cmd_Argc() == 1) {
        Con_Printf("Texture mode is %sforced\n", texture_filter_forced ? "" : "not ");
        Con_Printf("%s\n", texture_filter.name);
        return;
    }
    for (const filter_mode_t& mode : filter_modes) {
        if (EqualsNoCase(mode.name, Cmd_Argv(1))) {
            texture_filter = mode;
            texture_filter_forced = EqualsNoCase(Cmd_Argv(2), "force");
            ApplyFilterToAll();
            return;
        }
    }
    Con_Print("bad filter name\n");
}

} // namespace

void R_TextureSampling_Init()
{
    Cmd_AddCommand("gl_texturemode", GL_TextureMode_f,
                   "set texture filtering mode (GL_NEAREST, GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR, etc); an additional "
                   "argument 'force' forces the texture mode even in cases where it may not be appropriate");
}

void R_ApplyTextureSampling(const render_texture_t& texture)
{
    const GLenum target = GL_TargetEnum(texture.target);
    const bool mipmapped = texture.flags & TEXFLAG_MIPMAP;

    const GLint wrap = texture.flags & TEXFLAG_CLAMP ? GL_CLAMP_TO_EDGE : GL_REPEAT;
    glTexParameteri(target, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, wrap);
    if (texture.target == TEXTARGET_3D)
        glTexParameteri(target, GL_TEXTURE_WRAP_R, wrap);

    const filter_mode_t filter = FilterFor(texture.flags);
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, mipmapped ? filter.minification : filter.magnification);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, filter.magnification);
    if (mipmapped && vid.caps.ext_texture_filter_anisotropic)
        glTexParameteri(target, GL_TEXTURE_MAX_ANISOTROPY_EXT, BoundedAnisotropy());

    if (texture.type->pixel_type != PIXELTYPE_SHADOWMAP)
        return;
    glTexParameteri(target, GL_DEPTH_TEXTURE_MODE, GL_LUMINANCE);
    if (vid.caps.arb_shadow) {
        const bool compare = texture.flags & TEXFLAG_COMPARE;
        // With comparison on, a lookup tests the r coordinate against the stored depth and passes
        // when r is less than or equal to it; GL_NONE makes it return the depth itself.
        glTexParameteri(target, GL_TEXTURE_COMPARE_MODE, compare ? GL_COMPARE_R_TO_TEXTURE : GL_NONE);
        glTexParameteri(target, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    }
}

void R_Textures_Frame()
{
    // applied_anisotropy starts at 0, which BoundedAnisotropy never returns, so the second test
    // lets the first call through even when the cvar is 0. With a maximum of 16, a cvar set to 64
    // gives 16 here, and that is what all mipmapped textures receive.
    if (gl_texture_anisotropy.integer == applied_anisotropy && applied_anisotropy != 0)
        return;
    applied_anisotropy = BoundedAnisotropy();
    ApplyAnisotropyToAll(applied_anisotropy);
}
