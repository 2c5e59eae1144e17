// The pictures that need no file: pointer, crosshairs, the dither pattern and the character set.
#pragma once

#include "core/text/string.h"
#include "fs/images/image.h"

#include <string>
#include <string_view>

struct render_texture_t;

// A new texture in draw_texture_pool, or r_tex_notexture for any other name.
render_texture_t* Draw_BuiltinPic(zstring_t name, bool quiet);

// The palette indices (digits, '.' for clear) of a built-in picture of that size, row by row; all clear for any other
// name or size.
std::string Draw_BuiltinPicPixels(std::string_view name, int size);

// 16 by 16 characters of 16 by 16 pixels.
image_t Draw_BuiltinCharacters();
