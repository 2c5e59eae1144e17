// Wads: gfx.wad (WAD2) with its small pictures, and the texture wads (WAD3) that maps name.
// Lump names are compared in any case, over their first 16 characters.
#pragma once

#include "fs/images/image.h"

#include <optional>
#include <string_view>

// A lump of gfx.wad, valid until the search path is rebuilt; empty when there is none.
bytes_t W_GetLumpName(std::string_view name);

void W_LoadTextureWadFile(std::string_view name, bool complain);
// From the first texture wad that has it.
std::optional<image_t> W_GetTexture(std::string_view name);
// `miptex` starts at the texture's header and reaches at least to the end of the palette behind its mip levels.
std::optional<image_t> W_ConvertWAD3TextureBGRA(bytes_t miptex);

void W_UnloadAll();
// Closes the texture wads alone, so that the next map sees only those that it names.
void W_UnloadTextureWads();
