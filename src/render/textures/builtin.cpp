/*
 * Fills the global texture pointers at start with single-colour blanks, a checkerboard and, where
 * the driver has cube maps, two cubes computed texel by texel. The start makes them in
 * r_renderer_texture_pool, so that pool has to exist first. The shutdown frees nothing itself: it
 * only clears the pointers, including r_tex_gammaramps, which is not made here.
 */
#include "render/textures/builtin.h"

#include "core/math/vector.h"
#include "platform/vid.h"
#include "render/gl_main.h"
#include "render/textures/texture.h"

render_texture_t* r_tex_blankwhite;
render_texture_t* r_tex_blankgrey128;
render_texture_t* r_tex_blankblack;
render_texture_t* r_tex_blankbump;
render_texture_t* r_tex_notexture;
render_texture_t* r_tex_whitecube;
render_texture_t* r_tex_normalcube;
render_texture_t* r_tex_gammaramps;

namespace {

constexpr bgra_t Grey(uint8_t level)
{
    return {level, level, level, 255};
}

render_texture_t* MakeBlank(const char* name, bgra_t color)
{
    return R_LoadTexture2D(r_renderer_texture_pool, name, {1, 1, {&color, 1}}, TEXFLAG_PERSISTENT);
}

render_texture_t* R_Main_MakeNoTexture()
{
    image_t image(16, 16);
    for (int y = 0; y < image.height; y++) {
        // Squares of 8 by 8 texels: (0, 0) and (8, 8) get 64, (8, 0) and (0, 8) get 128.
        for (int x = 0; x < image.width; x++)
            image.at(x, y) = Grey((x < 8) == (y < 8) ? 64 : 128);
    }
    return R_LoadTexture2D(r_renderer_texture_pool, "notexture", image, TEXFLAG_PERSISTENT | TEXFLAG_MIPMAP);
}

// `color` is asked for the unit direction of each texel.
render_texture_t* MakeCube(const char* name, int size, bgra_t (*color)(vec3_t direction))
{
    image_t faces(size, size * 6);
    for (int y = 0; y < size; y++) {
        for (int x = 0; x < size; x++) {
            // Texel centres on a face that runs from -1 to 1. At size 64 the first is 1/64 - 1,
            // about -0.98; at size 1 it is 0, the middle of the face.
            const float s = (2 * x + 1.0f) / size - 1, t = (2 * y + 1.0f) / size - 1;
            const vec3_t directions[6] = {{1, -t, -s}, {-1, -t, s}, {s, 1, t}, {s, -1, -t}, {s, -t, 1}, {-s, -t, -1}};
            for (int face = 0; face < 6; face++)
                faces.at(x, face * size + y) = color(Normalized(directions[face]));
        }
    }
    return R_LoadTextureCubeMap(r_renderer_texture_pool, name, size, faces.bytes(), PIXELTYPE_BGRA,
                                TEXFLAG_PERSISTENT | TEXFLAG_CLAMP);
}

bgra_t EncodeDirection(vec3_t direction)
{
    // Maps -1 to 1, 0 to 128 and 1 to 255, so no component leaves the range of a byte. The
    // direction must be of unit length.
    const vec3_t color = vec3_t::all(128) + direction * 127;
    return {static_cast<uint8_t>(color.z), static_cast<uint8_t>(color.y), static_cast<uint8_t>(color.x), 255};
}

} // namespace

void R_BuiltinTextures_Start()
{
    // In the order b, g, r, a: the direction (0, 0, 1) as EncodeDirection would write it, but with
    // an alpha of 128.
    r_tex_blankbump = MakeBlank("blankbump", {255, 128, 128, 128});
    r_tex_blankwhite = MakeBlank("blankwhite", Grey(255));
    r_tex_blankgrey128 = MakeBlank("blankgrey128", Grey(128));
    r_tex_blankblack = MakeBlank("blankblack", Grey(0));
    r_tex_notexture = R_Main_MakeNoTexture();
    if (vid.caps.arb_texture_cube_map) {
        r_tex_whitecube = MakeCube("whitecube", 1, [](vec3_t) { return Grey(255); });
        r_tex_normalcube = MakeCube("normalcube", 64, EncodeDirection);
    }
}

void R_BuiltinTextures_Shutdown()
{
    r_tex_blankwhite = r_tex_blankgrey128 = r_tex_blankblack = r_tex_blankbump = r_tex_notexture = nullptr;
    r_tex_whitecube = r_tex_normalcube = r_tex_gammaramps = nullptr;
}
