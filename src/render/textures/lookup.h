// Tables that shaders read, as textures of one row.
#pragma once

#include "render/gl_main.h"
#include "render/textures/texture.h"

using lookup_row_t = std::array<bgra_t, 256>;

// Makes the texture in r_renderer_texture_pool if it is null, and else replaces its content.
inline void R_SetLookupTexture(render_texture_t*& texture, std::string_view name, const lookup_row_t& texels)
{
    constexpr int flags = TEXFLAG_CLAMP | TEXFLAG_FORCELINEAR | TEXFLAG_PERSISTENT | TEXFLAG_ALLOWUPDATES;
    const int width = int(texels.size());
    if (texture)
        R_UpdateTexture(texture, Image_Bytes(texels), 0, 0, width, 1);
    else
        texture = R_LoadTexture2D(r_renderer_texture_pool, name, {width, 1, texels}, flags);
}
