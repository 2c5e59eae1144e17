// How light fades with distance, as a function and as textures; and the image of a corona.
#pragma once

#include "lighting/cvars.h"

struct render_texture_t;
struct skin_frame_t;

// Across the light's space. The 3D one may be null; the 1D one is r_shading.attenuation.
extern render_texture_t* r_shadow_attenuation2dtexture;
extern render_texture_t* r_shadow_attenuation3dtexture;
extern skin_frame_t* r_shadow_coronaskin;

// `distance` is in radii, and not negative. Near the light the result may exceed 1.
inline float R_Shadow_Attenuation(float distance)
{
    if (!(distance < 1))
        return 0;
    return (1 - distance) * r_shadow_lightattenuationlinearscale.value /
           (distance * distance + r_shadow_lightattenuationdividebias.value);
}

// As the textures have it: at most 1, and 0 a little short of the radius.
float R_Shadow_TableAttenuation(float distance);

void R_Shadow_MakeTextures();
// Makes them anew if the cvars have changed.
void R_Shadow_UpdateTextures();
void R_Shadow_FreeTextures();
