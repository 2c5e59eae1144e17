/*
 * Supplies a handful of pictures out of tables and code compiled into the program. Draw_BuiltinPic
 * looks the name up in the table, then tries two special names, and uploads what it finds as a
 * texture. Draw_BuiltinPicPixels gives the same table entries as text and makes no texture. Both
 * pass through Pixels, which pads the stored rows to a full square, so a table entry can leave out
 * blank rows at its top and bottom.
 */
#include "render/draw/builtin_pictures.h"

#include "core/console.h"
#include "fs/images/palette.h"
#include "render/draw/picture.h"
#include "render/textures/builtin.h"
#include "render/textures/texture.h"

namespace {

// A square picture, blank above `first_row` and after its pixels. The digits are ever more opaque white.
struct embedded_picture_t {
    std::string_view name;
    int size;
    int first_row;
    // The rows are joined without separators, so each must be exactly `size` characters long: one
    // character missing shifts everything after it. `first_row` plus the number of rows must not
    // exceed `size`, or Pixels returns more than a square.
    std::string_view pixels;
};

// clang-format off
constexpr std::string_view POINTER =
    "477777774......."
    "77.....6........"
    "7.....6........."
    "7....6.........."
    "7.....6........."
    "7..6...6........"
    "7.6.6...6......."
    "76...6...6......"
    "4.....6.6......."
    ".......6........";

constexpr embedded_picture_t embedded_pictures[] = {
    {"gfx/velkorcursor001", 16, 0, POINTER},
    {"ui/mousepointer", 16, 0, POINTER},
    {"gfx/crosshair1", 16, 3,
     "...33......33..."
     "...355....553..."
     "....577..775...."
     ".....77..77....."
     "................"
     "................"
     ".....77..77....."
     "....577..775...."
     "...355....553..."
     "...33......33..."},
    {"gfx/crosshair2", 16, 3,
     "...3........3..."
     "....5......5...."
     ".....7....7....."
     "......7..7......"
     "................"
     "................"
     "......7..7......"
     ".....7....7....."
     "....5......5...."
     "...3........3..."},
    {"gfx/crosshair3", 16, 1,
     ".......77......."
     ".......77......."
     "................"
     "................"
     ".......44......."
     ".......44......."
     ".77..44..44..77."
     ".77..44..44..77."
     ".......44......."
     ".......44......."
     "................"
     "................"
     ".......77......."
     ".......77......."},
    {"gfx/crosshair4", 16, 8,
     "........7777777."
     "........752....."
     "........72......"
     "........7......."
     "........7......."
     "........7......."
     "........7......."},
    {"gfx/crosshair5", 8, 2,
     "....7..."
     "........"
     "..7.7.7."
     "........"
     "....7..."},
    {"gfx/crosshair6", 2, 0,
     "77"
     "77"},
    {"gfx/crosshair7", 16, 1,
     ".3............3."
     "..5...2332...5.."
     "...7.3....3.7..."
     "....7......7...."
     "...3.7....7.3..."
     "..2...7..7...2.."
     "..3..........3.."
     "..3..........3.."
     "..2...7..7...2.."
     "...3.7....7.3..."
     "....7......7...."
     "...7.3....3.7..."
     "..5...2332...5.."
     ".3............3."},
};
// clang-format on

const embedded_picture_t* FindEmbedded(std::string_view name)
{
    for (const embedded_picture_t& picture : embedded_pictures) {
        // The match is exact, so upper case or a file extension in `name` finds nothing.
        if (picture.name == name)
            return &picture;
    }
    return nullptr;
}

std::string Pixels(const embedded_picture_t& picture)
{
    std::string pixels(picture.size * picture.size, '.');
    // For gfx/crosshair4 the start is 8 * 16 = 128 and the seven rows fill 112 characters, up to
    // 240. The last 16 characters, row 15, stay clear.
    pixels.replace(picture.first_row * picture.size, picture.pixels.size(), picture.pixels);
    return pixels;
}

image_t DitherPattern()
{
    image_t image(8, 8);
    for (int y = 0; y < image.height; y++) {
        // Two quarters on a diagonal share an entry: (1, 1) and (5, 5) take entry 0, (5, 1) and
        // (1, 5) take entry 254.
        for (int x = 0; x < image.width; x++)
            image.at(x, y) = palette_bgra_transparent[(x < 4) == (y < 4) ? 0 : 254];
    }
    return image;
}

} // namespace

render_texture_t* Draw_BuiltinPic(zstring_t name, bool quiet)
{
    if (const embedded_picture_t* picture = FindEmbedded(name)) {
        // The string from Pixels lives until the end of this statement, so nothing may go on
        // pointing into it afterwards.
        const image_t image =
            Image_FromIndices(AsBytes(Pixels(*picture)), picture->size, picture->size, palette_bgra_embeddedpic);
        return R_LoadTexture2D(draw_texture_pool, name, image, TEXFLAG_ALPHA);
    }
    if (name == "gfx/conchars")
        return R_LoadTexture2D(draw_texture_pool, "conchars", Draw_BuiltinCharacters(), TEXFLAG_ALPHA);
    // Nearest filtering keeps the edges between the 4 by 4 blocks hard.
    if (name == "gfx/colorcontrol/ditherpattern")
        return R_LoadTexture2D(draw_texture_pool, "ditherpattern", DitherPattern(), TEXFLAG_FORCENEAREST);
    if (!quiet)
        Con_DevPrintf("Draw_CachePic: failed to load %s\n", name.c_str());
    // This is an existing texture, not a new one, so a caller that frees its textures has to tell
    // the two apart.
    return r_tex_notexture;
}

std::string Draw_BuiltinPicPixels(std::string_view name, int size)
{
    const embedded_picture_t* picture = FindEmbedded(name);
    // Nothing is scaled to fit, but the result has size * size characters either way, so callers
    // can index it without a check. Asking for gfx/crosshair6, which is 2 by 2, at size 16 gives
    // 256 dots.
    return picture && picture->size == size ? Pixels(*picture) : std::string(size * size, '.');
}
