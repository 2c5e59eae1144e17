/*
 * Keeps the buffers of deferred lighting and fills them for a view. R_Shadow_UpdateDeferred makes,
 * remakes or drops them as the cvars and window size demand, and r_shading.prepass.active records
 * whether they are ready. R_Shadow_DrawPrepass, to be called only while that is set, first draws
 * world and models into the depth and normal buffers, then the lights into the diffuse and
 * specular ones. Both frame buffers share one depth texture.
 */
#include "lighting/passes/deferred.h"

#include "core/progress.h"
#include "lighting/cvars.h"
#include "lighting/framebuffer.h"
#include "lighting/lighting.h"
#include "lighting/shading_state.h"
#include "platform/vid.h"
#include "render/backend/mesh.h"
#include "render/backend/state.h"
#include "render/backend/texture_units.h"
#include "render/frame/visibility.h"

GLuint r_shadow_prepasslightingfbo;

namespace {

constexpr int DEPTH_BITS = 24;

texture_pool_t* deferred_pool;
GLuint r_shadow_prepassgeometryfbo;

render_texture_t* MakeColorBuffer(const char* name)
{
    return R_LoadTexture2D(deferred_pool, name, vid.width, vid.height, {}, PIXELTYPE_COLORBUFFER,
                           TEXFLAG_ALPHA | TEXFLAG_CLAMP | TEXFLAG_FORCENEAREST);
}

bool MakeBuffers()
{
    prepass_state_t& prepass = r_shading.prepass;
    deferred_pool = R_AllocTexturePool();
    prepass.depth =
        R_LoadTextureShadowMap2D(deferred_pool, "prepassgeometrydepthmap", vid.width, vid.height, DEPTH_BITS, false);
    prepass.normals = MakeColorBuffer("prepassgeometrynormalmap");
    prepass.diffuse = MakeColorBuffer("prepasslightingdiffuse");
    prepass.specular = MakeColorBuffer("prepasslightingspecular");

    r_shadow_prepassgeometryfbo = R_Framebuffer_Create(prepass.depth, {prepass.normals});
    if (!R_Framebuffer_CheckComplete("R_PrepareRTLights"))
        return false;
    // The same depth texture again, so that the lights are tested against the geometry already
    // drawn.
    r_shadow_prepasslightingfbo = R_Framebuffer_Create(prepass.depth, {prepass.diffuse, prepass.specular});
    return R_Framebuffer_CheckComplete("R_PrepareRTLights");
}

void BeginBuffer(GLuint framebuffer, bool write_depth, const vec4_t& clear_color)
{
    R_Framebuffer_Bind(framebuffer);
    // glClear obeys the depth and colour masks, so they are set before it.
    GL_DepthMask(write_depth);
    GL_DepthTest(true);
    GL_ColorMask(true, true, true, true);
    GL_Color(1, 1, 1, 1);
    glClearColor(clear_color.x, clear_color.y, clear_color.z, clear_color.w);
    GL_Clear(GL_COLOR_BUFFER_BIT | (write_depth ? GL_DEPTH_BUFFER_BIT : 0));
}

} // namespace

void R_Shadow_UpdateDeferred()
{
    prepass_state_t& prepass = r_shading.prepass;
    // Two draw buffers are needed because the lights write diffuse and specular at once.
    const bool wanted = r_shadow_deferred && R_Shadow_ShadowMappingEnabled() && vid.max_draw_buffers >= 2;
    const bool fits = R_TextureWidth(prepass.depth) == vid.width && R_TextureHeight(prepass.depth) == vid.height;
    // After a change of window size this frees the buffers and clears prepass.active, so the code
    // below builds new ones in the same call.
    if (prepass.active && !(wanted && fits))
        R_Shadow_FreeDeferred();
    if (!wanted || prepass.active)
        return;

    prepass.active = MakeBuffers();
    // MakeBuffers leaves its own frame buffer bound, whether it succeeds or not.
    R_Framebuffer_BindView();
    if (!prepass.active) {
        R_Shadow_FreeDeferred();
        // Without this, the failed build would be tried again for each scene.
        Cvar_SetValueQuick(r_shadow_deferred, 0);
    }
}

void R_Shadow_FreeDeferred()
{
    R_Framebuffer_Free(r_shadow_prepassgeometryfbo);
    R_Framebuffer_Free(r_shadow_prepasslightingfbo);
    R_FreeTexturePool(deferred_pool);
    r_shading.prepass = {};
}

void R_Shadow_DrawPrepass()
{
    GL_AlphaTest(false);
    R_Mesh_ColorPointer(nullptr);
    R_Mesh_ResetTextureState();
    GL_BlendFunc(GL_ONE, GL_ZERO);

    BeginBuffer(r_shadow_prepassgeometryfbo, true, {0.5f, 0.5f, 0.5f, 1});
    R_View_RunWorldPass(&model_draw_ops_t::DrawPrepass);
    Progress_TimeReport("prepassworld");
    R_View_RunEntityPass(&model_draw_ops_t::DrawPrepass);
    Progress_TimeReport("prepassmodels");

    // Depth is neither cleared nor written here, which keeps what the geometry pass left. The
    // colours start at zero.
    BeginBuffer(r_shadow_prepasslightingfbo, false, {});
    // Sets only the colour for later clears; this buffer has already been cleared.
    glClearColor(r_refresh.fog_color.x, r_refresh.fog_color.y, r_refresh.fog_color.z, 0);
    R_Shadow_DrawLights();
    Progress_TimeReport("prepasslights");
}
