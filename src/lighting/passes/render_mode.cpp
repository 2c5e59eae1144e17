/*
 * Puts OpenGL into the state that each stage of lighting needs: shadow volumes, shadow map sides,
 * additive light, a deferred light or a debug view. R_Shadow_RenderMode_Begin settles the modes
 * that suit the hardware and saves the view's culling, and R_Shadow_RenderMode_End puts back a
 * neutral state. In between, a new mode is normally built on R_Shadow_RenderMode_Reset, while a
 * repeated request for the same volume mode, or a further side of the same map, keeps what is set.
 * r_shadow_rendermode records the state now in force, so it must change together with it.
 */
#include "lighting/passes/render_mode.h"

#include "lighting/cvars.h"
#include "lighting/framebuffer.h"
#include "lighting/light_textures.h"
#include "lighting/passes/deferred.h"
#include "lighting/rtlight.h"
#include "lighting/shadows/shadow_maps.h"
#include "platform/vid.h"
#include "render/backend/state.h"
#include "render/backend/texture_units.h"
#include "render/batch.h"
#include "render/cvars/debug.h"
#include "render/cvars/shading.h"
#include "render/frame/render_state.h"
#include "render/refresh.h"
#include "render/shaders/setup.h"

#include <algorithm>
#include <array>

// Its values are compared by order as well as by equality, so the position of
// RENDERMODE_SHADOWMAP2D among them matters.
rendermode_t r_shadow_rendermode;
// Applied by each reset and stencil clear, so it confines the work on a light to its part of the
// view.
window_rect_t r_shadow_lightscissor;

namespace {

constexpr GLuint STENCIL_BITS = 255;

// The cube of the light's space; corner i lies toward +x, +y and +z for bits 0, 1 and 2 of i, as box_t::corner.
constexpr std::array<vec3_t, 8> r_shadow_lightboxpoints{
    {{-1, -1, -1}, {1, -1, -1}, {-1, 1, -1}, {1, 1, -1}, {-1, -1, 1}, {1, -1, 1}, {-1, 1, 1}, {1, 1, 1}}};
// Over r_shadow_lightboxpoints, facing inwards.
constexpr uint16_t r_shadow_lightboxelements[] = {5, 1, 3, 5, 3, 7, 6, 2, 0, 6, 0, 4, 7, 3, 2, 7, 2, 6,
                                                  4, 0, 1, 4, 1, 5, 4, 5, 7, 4, 7, 6, 1, 0, 2, 1, 2, 3};

// Settled by Begin.
rendermode_t r_shadow_zpassmode, r_shadow_zfailmode, r_shadow_lightingmode;
// The view's own culling, kept here because drawing map sides overwrites it in r_refresh.view.
GLenum r_shadow_cullfacefront, r_shadow_cullfaceback;

// The map that the current light's casters were drawn into.
shadow_map_state_t light_shadow_map;

// Whether the light's space is a mirror image of the world's, as a program may give it, or a negative radius scale
// makes it. Whatever is drawn through it then winds the other way.
bool IsMirrored(const rtlight_t& light)
{
    // The sign of the determinant of the three axes. Flipping z alone turns the product from 1 to
    // -1.
    const matrix4x4_t& axes = light.lighttoworld;
    return Dot(Cross(axes.column(0), axes.column(1)), axes.column(2)) < 0;
}

void SetScissor(const window_rect_t& rect)
{
    GL_Scissor(rect.x, rect.y, rect.width, rect.height);
}

void SetViewColorMask(bool alpha)
{
    const auto& mask = r_refresh.view.color_mask;
    GL_ColorMask(mask[0], mask[1], mask[2], alpha);
}

void SetVolumePolygonOffset()
{
    GL_PolygonOffset(r_refresh.shadow_polygon_factor, r_refresh.shadow_polygon_offset);
}

void ChooseStencilModes()
{
    // The first two choices handle both faces of a volume in one draw. The plain one, taken last,
    // has no such setup.
    if (gl_ext_separatestencil) {
        r_shadow_zpassmode = RENDERMODE_ZPASS_SEPARATESTENCIL;
        r_shadow_zfailmode = RENDERMODE_ZFAIL_SEPARATESTENCIL;
    } else if (gl_ext_stenciltwoside) {
        r_shadow_zpassmode = RENDERMODE_ZPASS_STENCILTWOSIDE;
        r_shadow_zfailmode = RENDERMODE_ZFAIL_STENCILTWOSIDE;
    } else {
        r_shadow_zpassmode = RENDERMODE_ZPASS_STENCIL;
        r_shadow_zfailmode = RENDERMODE_ZFAIL_STENCIL;
    }
}

rendermode_t ChooseLightingMode()
{
    if (vid.glpath == GLPATH_20)
        return RENDERMODE_LIGHT_GLSL;
    // The surface's image takes one unit, the attenuation texture a second and its z lookup a
    // third. One unit therefore leaves all falloff to the vertices, two leave z to them, and three
    // or more cover everything. A 3D texture needs just the second.
    const int units = std::min(r_textureunits.integer, static_cast<int>(vid.tex_units));
    if (units < 2)
        return RENDERMODE_LIGHT_VERTEX;
    if (r_shadow_texture3d && r_shadow_attenuation3dtexture)
        return RENDERMODE_LIGHT_VERTEX3DATTEN;
    return units == 2 ? RENDERMODE_LIGHT_VERTEX2DATTEN : RENDERMODE_LIGHT_VERTEX2D1DATTEN;
}

bool IsTwoSided(rendermode_t mode)
{
    return mode == RENDERMODE_ZPASS_STENCILTWOSIDE || mode == RENDERMODE_ZFAIL_STENCILTWOSIDE;
}

// Only the balance of the two faces counts, so a mirrored view needs no other operations. The front comes last, as
// plain stencil calls go to whichever face was made active.
void SetStencilOpsForBothFaces(bool zpass, bool two_sided)
{
    GL_CullFace(GL_NONE);
    if (two_sided)
        glEnable(GL_STENCIL_TEST_TWO_SIDE_EXT);
    for (const GLenum face : {GL_BACK, GL_FRONT}) {
        const GLenum count = face == GL_BACK ? GL_INCR : GL_DECR;
        // Say a surface lies inside a volume, behind its near wall and in front of its far one.
        // The depth-fail way counts just the far wall and the depth-pass way just the near one,
        // and either leaves the count off balance by one. Outside, the two walls cancel out.
        const GLenum on_fail = zpass ? GL_KEEP : count, on_pass = zpass ? count : GL_KEEP;
        if (two_sided) {
            glActiveStencilFaceEXT(face);
            glStencilMask(STENCIL_BITS);
            glStencilOp(GL_KEEP, on_fail, on_pass);
        } else {
            glStencilOpSeparate(face, GL_KEEP, on_fail, on_pass);
        }
    }
}

// Side s is the cell in column s % 2 and row s / 2.
window_rect_t AtlasRectAround(int sides, int size)
{
    // Gives the smallest block of cells that holds all the sides in the mask, which must not be 0.
    // Sides 2 and 3 at size 512 have mask 0b001100, which gives left 0, right 2, bottom 1 and top
    // 2, so the rectangle is at (0, 512) and measures 1024 by 512.
    const int left = sides & 0b010101 ? 0 : 1, right = sides & 0b101010 ? 2 : 1;
    const auto bits = static_cast<unsigned>(sides);
    const int bottom = std::countr_zero(bits) / 2, top = static_cast<int>(std::bit_width(bits) + 1) / 2;
    return {left * size, bottom * size, (right - left) * size, (top - bottom) * size};
}

// The far plane is at the light's radius, 1.
vec4_t ShadowMapParameters(int size, float near_clip)
{
    // Texels grow as the map shrinks, so half the size doubles the bias.
    const float bias = r_shadow_shadowmapping_bias.value * near_clip * (SHADOWMAP_BIAS_SIZE / size);
    const float depth_scale = -near_clip / (1 - near_clip) - 0.5f * bias;
    // Apart from the bias, depth_offset + depth_scale / d is the stored depth at distance d. For a
    // near plane of 0.1 the two are about 1.111 and -0.111, which gives 0 at d = 0.1 and 1 at d =
    // 1. The bias makes the scale more negative and so draws the compared depth nearer to the
    // light.
    const float depth_offset = 0.5f + 0.5f * (1 + near_clip) / (1 - near_clip);
    if (r_shadow_method.mode == SHADOWMODE_MAPCUBE)
        return {1, depth_scale, 1, depth_offset};
    return {0.5f * (size - r_shadow_method.border), depth_scale, (r_shadow_method.vsdct ? 2.5f : 1) * size,
            depth_offset};
}

void BeginAdditivePass(shadow_test_t shadows)
{
    // The reset reads the outgoing mode and clears the shadow map in r_shading, so both are set
    // after it.
    R_Shadow_RenderMode_Reset();
    GL_BlendFunc(GL_SRC_ALPHA, GL_ONE);
    if (shadows == shadow_test_t::stencil)
        R_Shadow_EnableStencilTest(true);
    else if (shadows == shadow_test_t::shadow_map)
        r_shading.shadow_map = light_shadow_map;
    r_shadow_rendermode = r_shadow_lightingmode;
}

void BeginDebugPass(rendermode_t mode, const cvar_t& setting, const vec3_t& color)
{
    R_Shadow_RenderMode_Reset();
    GL_BlendFunc(GL_ONE, GL_ONE);
    // At 2 or more the view is drawn through walls.
    GL_DepthTest(setting.integer < 2);
    GL_Color(Vec4(color * r_refresh.view.color_scale, 1));
    r_shadow_rendermode = mode;
}

} // namespace

void R_Shadow_ValidateCvars()
{
    const auto require = [](cvar_t& var, bool supported) {
        // Turning the cvar off lets later code test the cvar alone, without asking about the
        // hardware again.
        if (var && !supported)
            Cvar_SetValueQuick(var, 0);
    };
    require(r_shadow_texture3d, vid.caps.ext_texture_3d);
    require(gl_ext_separatestencil, vid.caps.separate_stencil);
    require(gl_ext_stenciltwoside, vid.caps.ext_stencil_two_side);
}

void R_Shadow_RenderMode_Begin()
{
    // The order counts: the stencil choice reads the checked cvars, and the lighting choice needs
    // to know whether the 3D texture exists.
    R_Shadow_ValidateCvars();
    R_Shadow_UpdateTextures();
    ChooseStencilModes();
    r_shadow_lightingmode = ChooseLightingMode();
    r_shadow_rendermode = RENDERMODE_NONE;
    r_shadow_lightscissor = r_refresh.view.viewport;
    r_shadow_cullfacefront = r_refresh.view.cull_face_front;
    r_shadow_cullfaceback = r_refresh.view.cull_face_back;
}

void R_Shadow_SetCurrentLight(const rtlight_t* light)
{
    r_batch.rtlight = light;
}

void R_Shadow_RenderMode_End()
{
    // Widened before the reset, which applies it, so that later drawing is not cut to the last
    // light's rectangle.
    r_shadow_lightscissor = r_refresh.view.viewport;
    R_Shadow_RenderMode_Reset();
    R_Shadow_SetCurrentLight(nullptr);
    // The reset leaves depth writes off, and they must be on again for what follows the lights.
    GL_DepthMask(true);
    r_shadow_rendermode = RENDERMODE_NONE;
}

void R_Shadow_RenderMode_Reset()
{
    // Has to look at the old mode, so callers assign the new one after the reset.
    if (IsTwoSided(r_shadow_rendermode))
        glDisable(GL_STENCIL_TEST_TWO_SIDE_EXT);
    glDisable(GL_STENCIL_TEST);
    glStencilMask(STENCIL_BITS);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    glStencilFunc(GL_ALWAYS, STENCIL_UNSHADOWED, STENCIL_BITS);

    // No other method ever leaves the view's frame buffer.
    if (r_shadow_method.mode != SHADOWMODE_STENCIL)
        R_Framebuffer_BindView();
    R_SetViewport(r_refresh.view.viewport);
    SetScissor(r_shadow_lightscissor);
    // Undoes the culling of a map side, in the view's fields as well as in OpenGL.
    r_refresh.view.cull_face_front = r_shadow_cullfacefront;
    r_refresh.view.cull_face_back = r_shadow_cullfaceback;
    GL_CullFace(r_shadow_cullfaceback);

    GL_DepthRange(0, 1);
    GL_DepthTest(true);
    // Lights and volumes are tested against the scene's depth, and must not change it.
    GL_DepthMask(false);
    glDepthFunc(GL_LEQUAL);
    GL_PolygonOffset(r_refresh.polygon_factor, r_refresh.polygon_offset);

    R_Mesh_ColorPointer(nullptr);
    R_Mesh_ResetTextureState();
    GL_Color(1, 1, 1, 1);
    SetViewColorMask(true);
    GL_AlphaTest(false);
    GL_BlendFunc(GL_ONE, GL_ZERO);
    R_SetupShader_Generic(nullptr);
    r_shading.shadow_map = {};
    GL_CheckError();
}

void R_Shadow_ClearStencil()
{
    // glClear obeys the scissor, so the clear costs no more than the light's rectangle.
    SetScissor(r_shadow_lightscissor);
    glClearStencil(STENCIL_UNSHADOWED);
    GL_Clear(GL_STENCIL_BUFFER_BIT);
    r_refresh.stats.light_clears++;
}

void R_Shadow_RenderMode_StencilShadowVolumes(bool zpass)
{
    const rendermode_t mode = zpass ? r_shadow_zpassmode : r_shadow_zfailmode;
    // A second request keeps the counts and the state. It is safe to make one before each group of
    // volumes, even if nothing was lit in between.
    if (mode == r_shadow_rendermode)
        return;

    R_Shadow_RenderMode_Reset();
    GL_ColorMask(false, false, false, false);
    SetVolumePolygonOffset();
    R_SetupShader_DepthOrShadow();
    glDepthFunc(GL_LESS);
    glEnable(GL_STENCIL_TEST);
    // In the plain modes the operations are not set here, as they differ between the two faces.
    if (mode != RENDERMODE_ZPASS_STENCIL && mode != RENDERMODE_ZFAIL_STENCIL)
        SetStencilOpsForBothFaces(zpass, IsTwoSided(mode));
    r_shadow_rendermode = mode;
    GL_CheckError();
}

void R_Shadow_EnableStencilTest(bool lit)
{
    glEnable(GL_STENCIL_TEST);
    // An untouched or balanced count still equals the cleared value and means lit. Passing false
    // selects the shadowed pixels instead.
    glStencilFunc(lit ? GL_EQUAL : GL_NOTEQUAL, STENCIL_UNSHADOWED, STENCIL_BITS);
}

// Changes the view's fields too, so that code which picks its culling from them while drawing
// casters follows the mirroring.
void R_Shadow_SetMirroredCulling(bool mirrored)
{
    r_refresh.view.cull_face_back = mirrored ? GL_BACK : GL_FRONT;
    r_refresh.view.cull_face_front = mirrored ? GL_FRONT : GL_BACK;
    GL_CullFace(r_refresh.view.cull_face_back);
}

bool R_Shadow_RenderMode_ShadowMap(int side, int clear_mask, int size)
{
    // In the light's space, where its reach is 1. A near plane at or beyond it, or behind the light, leaves the map no
    // depth to hold, and whatever it held would shadow all that the light reaches.
    const rtlight_t& light = *r_batch.rtlight;
    // The light's space is scaled by its radius, so a near clip of 1 on a light of radius 200
    // becomes 0.005.
    const float near_clip = r_shadow_shadowmapping_nearclip.value / light.radius;
    // Written as a negated test so that a NaN is turned away as well.
    if (!(near_clip > 0 && near_clip < 1))
        return false;
    const shadow_map_t& map = R_Shadow_MakeShadowMap(size);
    if (!map.framebuffer)
        return false;
    // A cube is read by direction, so each side is drawn whole at the size it is stored at, which a driver without
    // textures of any size pads to a power of two.
    if (r_shadow_method.mode == SHADOWMODE_MAPCUBE && map.texture)
        size = map.texture->upload_size.width;

    // True on the first side after another kind of mode, so the later sides of a map skip the
    // setup. The state is kept aside until a lighting pass puts it in r_shading.
    if (r_shadow_rendermode < RENDERMODE_SHADOWMAP2D) {
        light_shadow_map = R_Shadow_ShadowMapState(map);
        light_shadow_map.parameters = ShadowMapParameters(size, near_clip);
        R_Shadow_BeginShadowMap(map);
    }

    if (r_shadow_method.mode == SHADOWMODE_MAPCUBE) {
        R_SetViewport(R_Viewport_InitCubeSideView(light.lighttoworld, side, size, nullptr, near_clip, 1));
        R_Shadow_SetMirroredCulling(IsMirrored(light));
        R_Framebuffer_Attach(GL_DEPTH_ATTACHMENT_EXT, map.texture, side);
        // Each side of a cube is its own surface and is cleared alone, so here the mask is a mere
        // yes or no.
        if (clear_mask) {
            SetScissor(R_Viewport_Get());
            GL_Clear(GL_DEPTH_BUFFER_BIT);
        }
    } else {
        R_SetViewport(
            R_Viewport_InitRectSideView(light.lighttoworld, side, size, r_shadow_method.border, nullptr, near_clip, 1));
        // The first test holds for sides 1, 3 and 4, whose views in the atlas are mirrored. A
        // mirrored light turns the answer round for all six.
        R_Shadow_SetMirroredCulling(((side & 1) != side >> 2) != IsMirrored(light));
        // The whole block is cleared once, at the lowest side of the mask, so sides have to be
        // drawn in rising order. For a mask of 0 the count is 32, which matches no side, and
        // nothing is cleared.
        if (side == std::countr_zero(static_cast<unsigned>(clear_mask))) {
            SetScissor(AtlasRectAround(clear_mask, size));
            GL_Clear(GL_DEPTH_BUFFER_BIT);
        }
    }
    // Narrows the scissor from the cleared block to this side, so that casters cannot spill into
    // the neighbouring cells.
    SetScissor(R_Viewport_Get());
    return true;
}

void R_Shadow_RenderMode_Lighting(shadow_test_t shadows, bool transparent)
{
    if (transparent)
        r_shadow_lightscissor = r_refresh.view.viewport;
    BeginAdditivePass(shadows);
    // Opaque surfaces already have their depth in the buffer, and equality lights just the visible
    // ones. Transparent surfaces keep the less-or-equal test from the reset.
    if (!transparent)
        glDepthFunc(GL_EQUAL);
    if (r_shadow_rendermode == RENDERMODE_LIGHT_GLSL)
        SetViewColorMask(false);
}

void R_Shadow_RenderMode_DrawDeferredLight(shadow_test_t shadows)
{
    const rtlight_t& light = *r_batch.rtlight;
    BeginAdditivePass(shadows);
    // The corners are computed in world space below, so no entity matrix may apply.
    R_SetEntityMatrix(identity_matrix);
    // Must follow BeginAdditivePass, whose reset may bind the view's frame buffer.
    R_Framebuffer_Bind(r_shadow_prepasslightingfbo);
    R_SetupShader_DeferredLight(light);

    // The far walls of the light's box, wherever the scene is in front of them.
    std::array<vec3_t, 8> corners;
    for (unsigned i = 0; i < corners.size(); i++)
        corners[i] = Matrix4x4_Transform(light.lighttoworld, r_shadow_lightboxpoints[i]);
    GL_ColorMask(true, true, true, true);
    GL_PolygonOffset(0, 0);
    // A mirrored light space reverses the winding of the box, so the opposite faces are culled to
    // keep the far walls.
    if (IsMirrored(light))
        GL_CullFace(r_shadow_cullfacefront);
    // Far walls stay in sight when the eye is inside the box, where near walls would be clipped
    // away. The greater test passes where the wall is behind the scene.
    glDepthFunc(GL_GREATER);
    R_Mesh_VertexPointer(corners.data());
    R_Mesh_Draw(0, 8, 0, 12, {.element3s = r_shadow_lightboxelements});
}

void R_Shadow_RenderMode_VisibleShadowVolumes()
{
    BeginDebugPass(RENDERMODE_VISIBLEVOLUMES, r_showshadowvolumes, {0, 0.0125f, 0.1f});
    SetVolumePolygonOffset();
    // Both faces of the volumes are drawn, and overlapping ones add up to a brighter colour.
    GL_CullFace(GL_NONE);
}

void R_Shadow_RenderMode_VisibleLighting()
{
    BeginDebugPass(RENDERMODE_VISIBLELIGHTING, r_showlighting, {0.1f, 0.0125f, 0});
    glDepthFunc(GL_EQUAL);
}

// A light whose channels sum to less than 0 darkens: (-0.5, -0.5, 0) is drawn as (0.5, 0.5, 0) and
// subtracted from the frame. Without the extension the colour stays negative. The colour's
// initialiser reads subtracts, so that member must be declared first.
signed_light_t::signed_light_t(const vec3_t& color)
    : subtracts(color.x + color.y + color.z < 0 && vid.caps.ext_blend_subtract), color(subtracts ? -color : color)
{
    if (subtracts)
        glBlendEquationEXT(GL_FUNC_REVERSE_SUBTRACT_EXT);
}

signed_light_t::~signed_light_t()
{
    // Puts addition back, or all later blending would go on subtracting.
    if (subtracts)
        glBlendEquationEXT(GL_FUNC_ADD_EXT);
}
