/*
 * Holds the cached copy of GL's drawing state and the setters that keep the two in step. Most
 * setters store the new value and call GL only if it differed, so the cache must match GL from the
 * start: the module's start resets the cache first and then sends the same values to GL, and its
 * shutdown resets it again. The mirrored flag lies outside that cache and swaps the cull face
 * before it is stored.
 */
#include "render/backend/cache.h"

#include "core/console.h"
#include "core/error.h"
#include "platform/vid.h"
#include "render/backend/viewport.h"
#include "render/modules.h"

#include <cmath>

gl_backend_state_t gl_backend_state;
bool gl_mirrored;

namespace {

gl_backend_state_t& state = gl_backend_state;

// `cached` must be the field that mirrors `capability`, since it alone decides whether GL is
// called.
void SetEnabled(GLenum capability, bool& cached, bool on)
{
    if (!GL_Changes(cached, on))
        return;
    (on ? glEnable : glDisable)(capability);
    GL_CheckError();
}

// Other values, such as GL_FRONT_AND_BACK, come back unchanged.
GLenum OppositeFace(GLenum face)
{
    return face == GL_FRONT ? GL_BACK : face == GL_BACK ? GL_FRONT : face;
}

// The literal values repeat the defaults of gl_backend_state_t; change one and the other must
// follow, or the first setter call may be skipped wrongly. The cull face is read from the cache
// because mirroring may have swapped it.
void SendCachedState()
{
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glColor4f(1, 1, 1, 1);
    // GL_AlphaTest only switches the test, so its threshold is set here.
    glAlphaFunc(GL_GEQUAL, 0.5f);
    glDisable(GL_ALPHA_TEST);
    glBlendFunc(state.blend_source, state.blend_destination);
    glDisable(GL_BLEND);
    glCullFace(state.cull_face);
    glEnable(GL_CULL_FACE);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glDepthRange(0, 1);
    glPolygonOffset(0, 0);
    glDisable(GL_SCISSOR_TEST);
    // Without the extension these entry points may not exist.
    if (vid.caps.arb_vertex_buffer_object) {
        glBindBufferARB(GL_ARRAY_BUFFER, 0);
        glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER, 0);
    }
    if (vid.caps.ext_framebuffer_object) {
        glBindRenderbufferEXT(GL_RENDERBUFFER, 0);
        glBindFramebufferEXT(GL_FRAMEBUFFER, 0);
    }
}

void GL_Backend_Start()
{
    Con_DevPrint("OpenGL backend started.\n");
    GL_CheckError();

    // Comes first because the resets below select units through the cache. The default unit
    // numbers match no real unit, so the first selection is not skipped.
    state = {.active = true};
    // gl_mirrored survives a restart while the cached face returns to its default, so the swap is
    // applied anew.
    if (gl_mirrored)
        state.cull_face = OppositeFace(state.cull_face);
    SendCachedState();
    R_Mesh_ResetArrays();
    R_Mesh_ResetUnits();
    GL_CheckError();
}

void GL_Backend_Shutdown()
{
    Con_DevPrint("OpenGL Backend shutting down\n");
    // Empties the list of buffers without deleting them in GL.
    R_Mesh_ForgetBuffers();
    state = {};
}

} // namespace

void GL_Backend_Init()
{
    Cvar_RegisterVariable(v_flipped);
    R_Mesh_Init();
    R_RegisterModule("GL_Backend", GL_Backend_Start, GL_Backend_Shutdown);
}

void GL_Backend_RequireActive()
{
    if (!state.active)
        Sys_Error("GL backend function called when backend is not active");
}

void GL_BlendFunc(GLenum source, GLenum destination)
{
    if (source == state.blend_source && destination == state.blend_destination)
        return;
    state.blend_source = source;
    state.blend_destination = destination;
    glBlendFunc(source, destination);
    GL_CheckError();
    // One times the source plus zero times the destination is plain overwriting, so blending can
    // be off for that pair.
    SetEnabled(GL_BLEND, state.blend_enabled, source != GL_ONE || destination != GL_ZERO);
}

void GL_DepthMask(bool write)
{
    if (GL_Changes(state.depth_mask, write))
        glDepthMask(write);
}

void GL_DepthTest(bool on)
{
    SetEnabled(GL_DEPTH_TEST, state.depth_test, on);
}

void GL_DepthRange(float near, float far)
{
    if (GL_Changes(state.depth_range, {near, far}))
        glDepthRange(near, far);
}

void GL_PolygonOffset(float factor, float units)
{
    // A term of no number or without end would put the polygon at no depth, and so draw it nowhere; it counts as none.
    factor = std::isfinite(factor) ? factor : 0;
    units = std::isfinite(units) ? units : 0;
    if (GL_Changes(state.polygon_offset, {factor, units}))
        glPolygonOffset(factor, units);
}

void GL_CullFace(GLenum face)
{
    // GL_NONE leaves the cached face alone, so culling can resume with it.
    SetEnabled(GL_CULL_FACE, state.cull_enabled, face != GL_NONE);
    // The cache holds the face as GL has it, after the swap: while mirrored, GL_FRONT is stored as
    // GL_BACK.
    if (face != GL_NONE && GL_Changes(state.cull_face, gl_mirrored ? OppositeFace(face) : face)) {
        glCullFace(state.cull_face);
        GL_CheckError();
    }
}

void GL_SetMirrored(bool mirrored)
{
    if (GL_Changes(gl_mirrored, mirrored)) {
        // The stored face is already in GL's terms, so flipping it is right in both directions. It
        // is sent even while culling is off, ready for when it is switched on.
        state.cull_face = OppositeFace(state.cull_face);
        glCullFace(state.cull_face);
    }
}

void GL_AlphaTest(bool on)
{
    SetEnabled(GL_ALPHA_TEST, state.alpha_test, on);
}

void GL_ColorMask(bool red, bool green, bool blue, bool alpha)
{
    if (GL_Changes(state.color_mask, {red, green, blue, alpha}))
        glColorMask(red, green, blue, alpha);
}

void GL_Color(const vec4_t& color)
{
    // Drawing with a colour array leaves GL's own colour undefined.
    if (GL_Changes(state.color, color) || state.color_array_enabled)
        glColor4f(color.x, color.y, color.z, color.w);
}

// Not cached: each call reaches GL.
void GL_Scissor(int x, int y, int width, int height)
{
    glScissor(x, y, width, height);
    GL_CheckError();
}

void GL_ScissorTest(bool on)
{
    SetEnabled(GL_SCISSOR_TEST, state.scissor_test, on);
}

// GL applies the colour mask, depth mask and scissor test to clears too, so depth is not cleared
// while GL_DepthMask is false.
void GL_Clear(GLbitfield mask)
{
    glClear(mask);
    GL_CheckError();
}

// Selects the unit for binds, environment and texture matrices; GL_SetClientTextureUnit selects,
// separately, the one for coordinate arrays. Without multitexture the number is noted but no call
// is made.
void GL_SetActiveTextureUnit(unsigned unit)
{
    if (GL_Changes(state.active_unit, unit) && vid.caps.arb_multitexture) {
        glActiveTextureARB(GL_TEXTURE0 + unit);
        GL_CheckError();
    }
}

void GL_SetClientTextureUnit(unsigned unit)
{
    if (GL_Changes(state.client_unit, unit) && vid.caps.arb_multitexture) {
        glClientActiveTextureARB(GL_TEXTURE0 + unit);
        GL_CheckError();
    }
}

// The cache starts at 0, so drawing purely from memory never reaches the extension's entry point.
void GL_BindVertexBuffer(GLuint buffer)
{
    if (GL_Changes(state.vertex_buffer, buffer)) {
        glBindBufferARB(GL_ARRAY_BUFFER, buffer);
        GL_CheckError();
    }
}

void GL_BindElementBuffer(GLuint buffer)
{
    if (GL_Changes(state.element_buffer, buffer)) {
        glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER, buffer);
        GL_CheckError();
    }
}
