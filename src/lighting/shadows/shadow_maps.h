// How shadows are drawn, given the cvars and the driver; and the depth textures of shadow mapping.
#pragma once

#include "lighting/shading_state.h"
#include "platform/gl.h"

struct shadow_method_t {
    shadow_mode_t mode = SHADOWMODE_STENCIL;
    int max_size = 1, border = 0; // of one side, in pixels
    int depth_bits = 0;
    bool vsdct = false; // an atlas is addressed through a small cube map
    bool compare_sampler = false;
    int pcf = 0;

    bool operator==(const shadow_method_t&) const = default;
};

extern shadow_method_t r_shadow_method;

// The side of a map for which r_shadow_shadowmapping_bias is given; a smaller map takes a larger bias.
inline constexpr float SHADOWMAP_BIAS_SIZE = 1024;

// Sizes up the driver, and chooses for the first time.
void R_Shadow_StartShadowMaps();
// Follows the cvars. When that changes the method, the shadow maps are freed.
void R_Shadow_ChooseShadowMode();

struct shadow_map_t {
    render_texture_t* texture = nullptr;
    GLuint framebuffer = 0; // 0 when the driver refused it
};

// The nearest size of a side that the method offers.
int R_Shadow_FitShadowMapSize(int size);
// The map for sides of such a size, made on first use. An atlas serves all sizes, from its corner.
const shadow_map_t& R_Shadow_MakeShadowMap(int size);
// What the shaders need to read it, but for the parameters and the matrix.
shadow_map_state_t R_Shadow_ShadowMapState(const shadow_map_t& map);
// Depth alone, into the map, with the bias that the cvars ask for.
void R_Shadow_BeginShadowMap(const shadow_map_t& map);

void R_Shadow_FreeShadowMaps();
