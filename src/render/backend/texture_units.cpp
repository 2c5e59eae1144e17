/*
 * Manages what each texture unit holds: textures, texture matrix and combine mode. Binding has two
 * stages: R_Mesh_TexBind records the wanted names and marks the unit pending, and
 * R_Mesh_BindPendingTextures, called by the draw, sends those that differ from what GL holds.
 * Matrices and combine modes go to GL at once, if changed. The fixed-function paths enable and
 * disable targets on each unit, while on GLPATH_20 the program picks the target, so several steps
 * differ between the two.
 */
#include "render/backend/texture_units.h"

#include "platform/vid.h"
#include "render/backend/cache.h"
#include "render/backend/mesh.h"
#include "render/textures/builtin.h"

#include <algorithm>
#include <bit>

namespace {

constexpr texture_target_t all_targets[] = {TEXTARGET_2D, TEXTARGET_3D, TEXTARGET_CUBEMAP, TEXTARGET_RECTANGLE};
// Rectangle textures are absent, so R_Mesh_TexBind leaves that target alone on these paths.
constexpr texture_target_t fixed_function_targets[] = {TEXTARGET_2D, TEXTARGET_3D, TEXTARGET_CUBEMAP};

auto& units = gl_backend_state.units;

bool IsFixedFunction()
{
    return vid.glpath != GLPATH_20;
}

// The bound for texture binds. Matrices and environment go by vid.tex_units and coordinate arrays
// by vid.texcoord_sets, so the three must not be mixed.
unsigned ImageUnitCount()
{
    return IsFixedFunction() ? vid.tex_units : vid.tex_image_units;
}

constexpr uint32_t UnitBit(unsigned unit)
{
    return 1u << unit;
}

// Only asks: the texture reaches GL when a draw samples the unit, so that a bind replaced before then costs nothing.
void Bind(unsigned unit, texture_target_t target, GLuint name)
{
    texture_unit_state_t& state = units[unit];
    state.wanted[target] = name;
    // The bit is not cleared if a later call asks for the bound texture again; SendBinding then
    // finds both equal and makes no call.
    if (state.bound[target] != name)
        gl_backend_state.units_pending |= UnitBit(unit);
}

void SendBinding(unsigned unit, texture_target_t target)
{
    GLuint& bound = units[unit].bound[target];
    const GLuint name = units[unit].wanted[target];
    if (bound == name)
        return;
    GL_SetActiveTextureUnit(unit);
    // The switch changes only when a name goes to or from 0: 0 to 5 enables the target, 5 to 7
    // merely binds, 7 to 0 disables it.
    if (IsFixedFunction() && (bound == 0 || name == 0))
        (name ? glEnable : glDisable)(GL_TargetEnum(target));
    bound = name;
    glBindTexture(GL_TargetEnum(target), name);
    GL_CheckError();
}

// Goes through all targets, because a unit that changes from a 2D texture to a cubemap has one to
// drop and one to take. The pending bit goes once they all agree.
void SendBindings(unsigned unit)
{
    for (texture_target_t target : all_targets)
        SendBinding(unit, target);
    gl_backend_state.units_pending &= ~UnitBit(unit);
}

void LoadTextureMatrix(unsigned unit, const matrix4x4_t& matrix)
{
    GL_SetActiveTextureUnit(unit);
    glMatrixMode(GL_TEXTURE);
    glLoadMatrixf(Matrix4x4_ToArrayColumnMajor16(matrix).data());
    // Leaves modelview as the current matrix mode, so that later matrix calls do not land on the
    // texture matrix.
    glMatrixMode(GL_MODELVIEW);
    GL_CheckError();
}

// True when the value was sent, which lets R_Mesh_TexCombine add a setting needed only on entering
// a mode.
bool SetEnvironment(unsigned unit, GLenum parameter, GLint& cached, GLint value)
{
    if (!GL_Changes(cached, value))
        return false;
    GL_SetActiveTextureUnit(unit);
    glTexEnvi(GL_TEXTURE_ENV, parameter, value);
    GL_CheckError();
    return true;
}

} // namespace

// Calls GL directly rather than through the cache, whose fresh defaults already claim this state:
// nothing bound, identity matrices, GL_MODULATE. Comparing against them would skip every call.
void R_Mesh_ResetUnits()
{
    for (unsigned unit = 0; unit < ImageUnitCount(); unit++) {
        GL_SetActiveTextureUnit(unit);
        for (texture_target_t target : all_targets) {
            if (!R_TextureTargetSupported(target))
                continue;
            glBindTexture(GL_TargetEnum(target), 0);
            if (IsFixedFunction())
                glDisable(GL_TargetEnum(target));
        }
    }
    for (unsigned unit = 0; unit < vid.tex_units; unit++) {
        LoadTextureMatrix(unit, identity_matrix);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    }
}

void R_Mesh_TexBind(unsigned unit, render_texture_t* texture)
{
    if (unit >= ImageUnitCount())
        return;
    // Must come before target and gl_name are read below.
    if (texture && texture->dirty) [[unlikely]]
        R_PrepareTexture(texture);

    if (IsFixedFunction()) {
        // Asks for 0 on the targets the texture does not use. With several enabled, fixed-function
        // GL prefers cubemap to 3D to 2D, so a leftover cubemap would hide a new 2D texture.
        for (texture_target_t target : fixed_function_targets)
            Bind(unit, target, texture && texture->target == target ? texture->gl_name : 0);
    } else {
        // A null texture becomes plain white here. Other targets of the unit keep their textures,
        // since the program's sampler decides which one is read.
        const render_texture_t& shown = texture ? *texture : *r_tex_blankwhite;
        Bind(unit, shown.target, shown.gl_name);
    }
}

void R_Mesh_BindPendingTextures()
{
    // A unit that the program does not sample changes nothing drawn; on the fixed-function paths every unit counts.
    uint32_t todo = gl_backend_state.units_pending & (IsFixedFunction() ? ~0u : gl_backend_state.units_sampled);
    // With units 0 and 2 pending (0b101) and units 0 and 1 sampled (0b011), only unit 0 is sent;
    // unit 2 stays pending until a program samples it.
    for (; todo; todo &= todo - 1)
        SendBindings(std::countr_zero(todo));
}

void R_Mesh_SetSampledUnits(uint32_t units_mask)
{
    gl_backend_state.units_sampled = units_mask;
}

// Tells what GL holds now, which may lag behind the last R_Mesh_TexBind until a draw.
GLuint R_Mesh_BoundTexture(unsigned unit, texture_target_t target)
{
    return unit < ImageUnitCount() ? units[unit].bound[target] : 0;
}

// GL may give a deleted name to a new texture, and a cache that still showed it as bound would
// then skip the new one's bind. Hence the unbinding is sent at once, not left to a draw.
void R_Mesh_ForgetTexture(GLuint gl_name)
{
    for (unsigned unit = 0; unit < ImageUnitCount(); unit++) {
        for (texture_target_t target : all_targets) {
            // Cleared first, because SendBinding sends whatever is wanted. If another texture was
            // already wanted, that one is bound instead of 0.
            if (units[unit].wanted[target] == gl_name)
                Bind(unit, target, 0);
            if (units[unit].bound[target] == gl_name)
                SendBinding(unit, target);
        }
    }
}

void R_Mesh_CopyToTexture(render_texture_t* texture, int to_x, int to_y, int from_x, int from_y, int width, int height)
{
    if (!texture)
        return;
    R_Mesh_TexBind(0, texture);
    // The copy is no draw, so the bind cannot wait, nor does it matter whether the program samples
    // unit 0.
    SendBindings(0);
    // Still needed when the texture was already bound, as SendBindings then selects no unit.
    GL_SetActiveTextureUnit(0);
    // A texture asked for beyond the driver's largest is held smaller, and GL refuses a copy past its edge.
    width = std::min(width, texture->upload_size.width - to_x);
    // For a texture held 1024 high, a copy of 100 rows to row 1000 is cut to 24.
    height = std::min(height, texture->upload_size.height - to_y);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, to_x, to_y, from_x, from_y, width, height);
    GL_CheckError();
}

void R_Mesh_TexMatrix(unsigned unit, const matrix4x4_t* matrix)
{
    if (unit >= vid.tex_units)
        return;
    texture_unit_state_t& cached = units[unit];
    // A matrix that was never filled in counts as none.
    const bool wanted = matrix && matrix->m[3][3] != 0;
    // The common case of no matrix before and none now ends without comparing matrices.
    if (!wanted && !cached.matrix_enabled)
        return;
    cached.matrix_enabled = wanted;
    if (GL_Changes(cached.matrix, wanted ? *matrix : identity_matrix))
        LoadTextureMatrix(unit, cached.matrix);
}

// Zero arguments stand for the defaults: GL_MODULATE and a scale of 1.
void R_Mesh_TexCombine(unsigned unit, GLenum combine_rgb, GLenum combine_alpha, int rgb_scale, int alpha_scale)
{
    if (!IsFixedFunction() || unit >= vid.tex_units)
        return;
    combine_rgb = combine_rgb ? combine_rgb : GL_MODULATE;
    combine_alpha = combine_alpha ? combine_alpha : GL_MODULATE;
    rgb_scale = rgb_scale ? rgb_scale : 1;
    alpha_scale = alpha_scale ? alpha_scale : 1;

    texture_unit_state_t& cached = units[unit];
    // One environment mode suffices if colour and alpha combine alike and unscaled. GL_MODULATE
    // for both with rgb_scale 2 needs the combiner. On GLPATH_11 the colour's mode is used alone,
    // and the alpha mode and scales are ignored.
    if (vid.glpath == GLPATH_11 || (combine_rgb == combine_alpha && rgb_scale == 1 && alpha_scale == 1)) {
        SetEnvironment(unit, GL_TEXTURE_ENV_MODE, cached.environment_mode, combine_rgb);
        return;
    }

    // The combiner has no decal mode. Interpolating by the texture's alpha gives the same colour.
    if (SetEnvironment(unit, GL_TEXTURE_ENV_MODE, cached.environment_mode, GL_COMBINE))
        glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE2_RGB, GL_TEXTURE);
    // These caches start at 0, which no argument is by now, so the first use sends each. They also
    // outlast a spell in a plain mode, since GL keeps the combiner's settings.
    SetEnvironment(unit, GL_COMBINE_RGB, cached.combine_rgb, combine_rgb == GL_DECAL ? GL_INTERPOLATE : combine_rgb);
    SetEnvironment(unit, GL_COMBINE_ALPHA, cached.combine_alpha,
                   combine_alpha == GL_DECAL ? GL_MODULATE : combine_alpha);
    SetEnvironment(unit, GL_RGB_SCALE, cached.rgb_scale, rgb_scale);
    SetEnvironment(unit, GL_ALPHA_SCALE, cached.alpha_scale, alpha_scale);
}

void R_Mesh_ResetTextureState()
{
    GL_Backend_RequireActive();
    for (unsigned unit = 0; unit < ImageUnitCount(); unit++) {
        // Uses Bind directly, as R_Mesh_TexBind would turn null into the white texture on
        // GLPATH_20. Nothing is unbound until a draw needs the unit.
        for (texture_target_t target : all_targets)
            Bind(unit, target, 0);
    }
    for (unsigned unit = 0; unit < vid.texcoord_sets; unit++) {
        if (units[unit].array_wanted)
            R_Mesh_TexCoordPointer(unit, nullptr);
    }
    for (unsigned unit = 0; unit < vid.tex_units; unit++) {
        R_Mesh_TexMatrix(unit, nullptr);
        // Leaving GL_COMBINE makes the combiner's scales and modes idle, so they need no reset.
        SetEnvironment(unit, GL_TEXTURE_ENV_MODE, units[unit].environment_mode, GL_MODULATE);
    }
}
