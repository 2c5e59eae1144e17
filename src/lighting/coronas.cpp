// The glow drawn over a light, as far as the light itself can be seen.
#include "lighting/billboard.h"
#include "lighting/light_textures.h"
#include "lighting/lighting.h"
#include "lighting/lights.h"
#include "lighting/passes/render_mode.h"
#include "lighting/world/world_lights.h"
#include "platform/vid.h"
#include "render/backend/state.h"
#include "render/backend/texture_units.h"
#include "render/entity.h"
#include "render/hooks.h"
#include "render/shaders/setup.h"
#include "render/water_state.h"

#include <algorithm>

namespace {

constexpr float MIN_BRIGHTNESS = 1.0f / 256;
// A corona begins to show this far ahead of the eye, and is whole at twice that.
constexpr float FADE_DEPTH = 32;
constexpr size_t QUERY_BATCH = 64;

std::array<GLuint, 4096> r_coronaqueries;
// A light takes its two queries from one batch, and the last batch ends where the array does.
static_assert(QUERY_BATCH % 2 == 0 && r_coronaqueries.size() % QUERY_BATCH == 0);
size_t r_coronaquerymax;   // how many exist
size_t r_coronaquerycount; // and are in use

// Two for each light, while they last.
bool ReserveQueryPair()
{
    if (r_coronaquerycount == r_coronaquerymax && r_coronaquerymax < r_coronaqueries.size()) {
        glGenQueriesARB(QUERY_BATCH, &r_coronaqueries[r_coronaquerymax]);
        r_coronaquerymax += QUERY_BATCH;
    }
    return r_coronaquerycount < r_coronaquerymax;
}

void BeginQueries()
{
    R_Surf_SetWorldEntity();
    GL_ColorMask(false, false, false, false);
    GL_BlendFunc(GL_ONE, GL_ZERO);
    GL_AlphaTest(false);
    GL_CullFace(GL_NONE);
    GL_DepthMask(false);
    GL_DepthRange(0, 1);
    GL_PolygonOffset(0, 0);
    GL_DepthTest(true);
    R_Mesh_ColorPointer(nullptr);
    R_Mesh_ResetTextureState();
    R_SetupShader_Generic(nullptr);
}

GLuint CountPixels(const vec3_t& center, float size, GLenum depth_function)
{
    const GLuint query = r_coronaqueries[r_coronaquerycount++];
    const quad_corners_t quad = R_Shadow_BillboardQuad(center, size);
    glDepthFunc(depth_function);
    glBeginQueryARB(GL_SAMPLES_PASSED_ARB, query);
    R_Mesh_VertexPointer(quad.data());
    R_Mesh_DrawQuads();
    glEndQueryARB(GL_SAMPLES_PASSED_ARB);
    GL_CheckError();
    return query;
}

// Waits for the graphics card.
float PixelCount(GLuint query)
{
    GLint count = 0;
    glGetQueryObjectivARB(query, GL_QUERY_RESULT_ARB, &count);
    return static_cast<float>(count);
}

void R_Shadow_QueryCoronaVisibility(rtlight_t& light, bool use_queries)
{
    const render_view_t& view = r_refresh.view;
    const float depth = Dot(light.origin - view.origin, view.forward);
    light.coronavisibility = Length(light.currentcolor) >= MIN_BRIGHTNESS ? Clamp(depth / FADE_DEPTH - 1, 0, 1) : 0;
    light.corona_total_query = light.corona_visible_query = 0;
    if (light.coronavisibility == 0 || !use_queries || !ReserveQueryPair())
        return;

    // The first square is straight ahead, where neither the scene nor the screen's edge takes any of it.
    const float size = light.radius * light.coronasizescale * r_coronas_occlusionsizescale.value;
    light.corona_total_query = CountPixels(view.origin + view.forward * depth, size, GL_ALWAYS);
    light.corona_visible_query = CountPixels(light.origin, size, GL_LEQUAL);
}

// A trace knows only all or nothing.
float VisibleShare(const rtlight_t& light)
{
    if (!light.corona_visible_query)
        return render_hooks.trace_line(r_refresh.view.origin, light.origin).fraction == 1 ? 1 : 0;
    const float total = PixelCount(light.corona_total_query);
    return total > 0 ? light.coronavisibility * Clamp(PixelCount(light.corona_visible_query) / total, 0, 1) : 0;
}

void R_Shadow_DrawOneCorona(const rtlight_t& light, float brightness, float size_scale)
{
    if (light.coronavisibility == 0)
        return;
    // Nothing seen of a light times an infinite strength is no number, and no glow.
    const vec3_t color = light.currentcolor * (light.corona * brightness * VisibleShare(light));
    if (!(Length(color) > MIN_BRIGHTNESS))
        return;

    const signed_light_t signed_light(color);
    R_Shadow_DrawBillboard(R_Shadow_BillboardQuad(light.origin, light.radius * light.coronasizescale * size_scale),
                           r_shadow_coronaskin, signed_light.color, MATERIAL_ADDITIVE, RENDER_NODEPTHTEST);
}

template <typename Visit>
void ForEachCorona(Visit visit)
{
    R_Shadow_ForEachActiveWorldLight([&](rtlight_t& light) {
        if (light.corona > 0)
            visit(light);
    });
    for (rtlight_t* light : r_refresh.scene.lights()) {
        if (light->corona > 0 && (light->flags & R_Shadow_ModeFlag()))
            visit(*light);
    }
}

} // namespace

void R_Shadow_DrawCoronas()
{
    if ((r_coronas.value < MIN_BRIGHTNESS && !gl_flashblend) || water_state.rendering_scene)
        return;

    // Every query is under way before the first result is waited for.
    const bool use_queries = vid.caps.arb_occlusion_query && r_coronas_occlusionquery;
    r_coronaquerycount = 0;
    if (use_queries)
        BeginQueries();
    ForEachCorona([&](rtlight_t& light) { R_Shadow_QueryCoronaVisibility(light, use_queries); });
    const auto& mask = r_refresh.view.color_mask;
    GL_ColorMask(mask[0], mask[1], mask[2], true);

    ForEachCorona([](const rtlight_t& light) {
        if (gl_flashblend && !light.isstatic)
            R_Shadow_DrawOneCorona(light, 1, 2);
        else
            R_Shadow_DrawOneCorona(light, r_coronas.value * 0.25f, 1);
    });
}

void R_Shadow_FreeCoronaQueries()
{
    if (r_coronaquerymax > 0)
        glDeleteQueriesARB(static_cast<GLsizei>(r_coronaquerymax), r_coronaqueries.data());
    r_coronaquerymax = 0;
}
