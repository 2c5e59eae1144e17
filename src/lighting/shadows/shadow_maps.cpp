#include "lighting/shadows/shadow_maps.h"

#include "lighting/cvars.h"
#include "lighting/framebuffer.h"
#include "lighting/lighting.h"
#include "lighting/passes/render_mode.h"
#include "platform/vid.h"
#include "render/backend/state.h"
#include "render/shaders/setup.h"

#include <algorithm>

shadow_method_t r_shadow_method;

namespace {

constexpr int MAX_BORDER = 16;
constexpr int CUBE_SIZE_COUNT = 8; // each half as large as the one before

// A side of an atlas keeps its border on either hand and at least a pixel of view between them; any smaller, and the
// view inside the border shrinks to nothing or turns inside out.
constexpr int SmallestSide(int border)
{
    return 2 * border + 1;
}

// Red and green choose the axes across the face. Blue and alpha, times 2.5, are the centre of its cell in the atlas.
constexpr uint8_t r_shadow_vsdcttexels[] = {
    0xFF, 0x00, 0x33, 0x33, 0xFF, 0x00, 0x99, 0x33, 0x00, 0xFF, 0x33, 0x99,
    0x00, 0xFF, 0x99, 0x99, 0x00, 0x00, 0x33, 0xFF, 0x00, 0x00, 0x99, 0xFF,
};

texture_pool_t* shadow_map_pool;
std::array<shadow_map_t, CUBE_SIZE_COUNT> shadow_maps; // an atlas is the first
render_texture_t* r_shadow_shadowmapvsdcttexture;

struct filter_t {
    bool compare_sampler;
    int pcf;
};

filter_t automatic_filter;

bool DriverSays(GLenum name, const char* word)
{
    const auto* text = reinterpret_cast<const char*>(glGetString(name));
    return text && Contains(text, word);
}

filter_t FastestGoodFilter()
{
    if (vid.caps.arb_texture_gather)
        return {false, 1};
    if (DriverSays(GL_VENDOR, "NVIDIA") || DriverSays(GL_RENDERER, "Radeon HD"))
        return {vid.caps.arb_shadow, 1};
    if (DriverSays(GL_VENDOR, "ATI"))
        return {false, 1};
    return {vid.caps.arb_shadow, 0};
}

filter_t ChooseFilter(int quality)
{
    const bool can_compare = vid.caps.arb_shadow;
    const filter_t filters[] = {{false, 0}, {can_compare, 0}, {can_compare, 1}, {false, 1}, {false, 2}};
    return quality < 0 ? automatic_filter : filters[IsValidIndex(quality, filters) ? quality : 0];
}

shadow_mode_t ChooseTextureType(int type, filter_t filter)
{
    constexpr shadow_mode_t modes[] = {SHADOWMODE_MAP2D, SHADOWMODE_MAPRECT, SHADOWMODE_MAPCUBE};
    if (IsValidIndex(type, modes))
        return modes[type];
    const bool gathers = vid.caps.arb_texture_gather && filter.pcf && !filter.compare_sampler;
    return gathers || !vid.caps.arb_texture_rectangle ? SHADOWMODE_MAP2D : SHADOWMODE_MAPRECT;
}

shadow_method_t WantedMethod()
{
    shadow_method_t method;
    method.border = Clamp(r_shadow_shadowmapping_bordersize.integer, 0, MAX_BORDER);
    method.max_size = std::max(Clamp(r_shadow_shadowmapping_maxsize.integer, 1, static_cast<int>(vid.max_tex_2d / 4)),
                               SmallestSide(method.border));
    method.depth_bits = r_shadow_shadowmapping_depthbits.integer;
    // The cube of sides is a cube texture: without them each pixel finds its side in the atlas itself.
    method.vsdct = r_shadow_shadowmapping_vsdct.integer && vid.caps.arb_texture_cube_map;
    if (vid.glpath == GLPATH_20 && vid.caps.ext_framebuffer_object && (r_shadow_shadowmapping || r_shadow_deferred)) {
        const filter_t filter = ChooseFilter(r_shadow_shadowmapping_filterquality.integer);
        method.compare_sampler = filter.compare_sampler;
        method.pcf = filter.pcf;
        method.mode = ChooseTextureType(r_shadow_shadowmapping_texturetype.integer, filter);
        // GLSL compares with a cube's depths only by the extension; without it the shader could not be built, and the
        // one built in its place would read the results of the comparison as depths.
        if (method.mode == SHADOWMODE_MAPCUBE && !vid.caps.ext_gpu_shader4)
            method.compare_sampler = false;
    }
    return method;
}

// The smallest cube that is larger than `size`, or the largest.
int CubeIndex(int size)
{
    int index = CUBE_SIZE_COUNT - 1;
    while (index > 0 && size >= r_shadow_method.max_size >> index)
        index--;
    return index;
}

render_texture_t* MakeDepthTexture(int cube_size)
{
    const int bits = r_shadow_method.depth_bits;
    const bool filter = r_shadow_method.compare_sampler;
    if (r_shadow_method.mode == SHADOWMODE_MAPCUBE)
        return R_LoadTextureShadowMapCube(shadow_map_pool, "shadowmapcube", cube_size, bits, filter);

    const int size = r_shadow_method.max_size;
    if (r_shadow_method.mode == SHADOWMODE_MAPRECT)
        return R_LoadTextureShadowMapRectangle(shadow_map_pool, "shadowmap", 2 * size, 3 * size, bits, filter);
    const int rows = vid.caps.arb_texture_non_power_of_two ? 3 : 4;
    return R_LoadTextureShadowMap2D(shadow_map_pool, "shadowmap", 2 * size, rows * size, bits, filter);
}

render_texture_t* ProjectionCube()
{
    if (!r_shadow_shadowmapvsdcttexture) {
        r_shadow_shadowmapvsdcttexture =
            R_LoadTextureCubeMap(shadow_map_pool, "shadowmapvsdct", 1, r_shadow_vsdcttexels, PIXELTYPE_RGBA,
                                 TEXFLAG_ALPHA | TEXFLAG_CLAMP | TEXFLAG_FORCENEAREST);
    }
    return r_shadow_shadowmapvsdcttexture;
}

} // namespace

void R_Shadow_StartShadowMaps()
{
    automatic_filter = FastestGoodFilter();
    R_Shadow_ChooseShadowMode();
}

void R_Shadow_ChooseShadowMode()
{
    const shadow_method_t wanted = WantedMethod();
    if (std::exchange(r_shadow_method, wanted) != wanted)
        R_Shadow_FreeShadowMaps();
}

bool R_Shadow_ShadowMappingEnabled()
{
    return r_shadow_method.mode != SHADOWMODE_STENCIL;
}

int R_Shadow_FitShadowMapSize(int size)
{
    if (r_shadow_method.mode == SHADOWMODE_MAPCUBE)
        return std::max(1, r_shadow_method.max_size >> CubeIndex(size));
    return std::min(std::max(size, SmallestSide(r_shadow_method.border)), r_shadow_method.max_size);
}

const shadow_map_t& R_Shadow_MakeShadowMap(int size)
{
    shadow_map_t& map = shadow_maps[r_shadow_method.mode == SHADOWMODE_MAPCUBE ? CubeIndex(size - 1) : 0];
    // After a failure the method changes with the next scene.
    if (map.texture || !(r_shadow_shadowmapping || r_shadow_deferred))
        return map;

    if (!shadow_map_pool)
        shadow_map_pool = R_AllocTexturePool();
    map.texture = MakeDepthTexture(size);
    map.framebuffer = R_Framebuffer_Create(map.texture);
    if (!R_Framebuffer_CheckComplete("R_Shadow_MakeShadowMap")) {
        R_Framebuffer_Free(map.framebuffer);
        Cvar_SetValueQuick(r_shadow_shadowmapping, 0);
        Cvar_SetValueQuick(r_shadow_deferred, 0);
    }
    R_Framebuffer_BindView();
    return map;
}

shadow_map_state_t R_Shadow_ShadowMapState(const shadow_map_t& map)
{
    shadow_map_state_t state;
    state.mode = r_shadow_method.mode;
    state.texture = map.texture;
    state.compare_sampler = r_shadow_method.compare_sampler;
    state.pcf = r_shadow_method.pcf;
    // A driver without textures of any size pads the atlas, whose sides keep their places in texels.
    if (state.mode == SHADOWMODE_MAP2D && map.texture)
        state.texture_scale = {1.0f / map.texture->upload_size.width, 1.0f / map.texture->upload_size.height};
    else if (state.mode == SHADOWMODE_MAPRECT)
        state.texture_scale = {1, 1};
    if (state.mode != SHADOWMODE_MAPCUBE && r_shadow_method.vsdct)
        state.vsdct = ProjectionCube();
    return state;
}

void R_Shadow_BeginShadowMap(const shadow_map_t& map)
{
    R_Shadow_RenderMode_Reset();
    R_Framebuffer_Bind(map.framebuffer);
    R_SetupShader_DepthOrShadow();
    GL_PolygonOffset(r_shadow_shadowmapping_polygonfactor.value, r_shadow_shadowmapping_polygonoffset.value);
    GL_DepthMask(true);
    glClearDepth(1);
    r_shadow_rendermode = r_shadow_method.mode == SHADOWMODE_MAP2D     ? RENDERMODE_SHADOWMAP2D
                          : r_shadow_method.mode == SHADOWMODE_MAPRECT ? RENDERMODE_SHADOWMAPRECTANGLE
                                                                       : RENDERMODE_SHADOWMAPCUBESIDE;
}

void R_Shadow_FreeShadowMaps()
{
    for (shadow_map_t& map : shadow_maps) {
        R_Framebuffer_Free(map.framebuffer);
        map = {};
    }
    R_FreeTexturePool(shadow_map_pool);
    r_shadow_shadowmapvsdcttexture = nullptr;
    r_shading.shadow_map = {};
}
