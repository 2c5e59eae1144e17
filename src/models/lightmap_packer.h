// Finds room for rectangles in a lightmap texture. Blocks of equal height share a row.
#pragma once

#include "core/memory.h"

#include <optional>

struct lightmap_packer_t {
    struct row_t {
        int start = -1; // -1 while no row of this height is open
        int used_width = 0;
    };

    int width = 0, height = 0;
    int next_free_row = 0;
    pool_vector_t<row_t> rows{tempmempool}; // by block height
};

struct lightmap_position_t {
    int x = 0, y = 0;
};

lightmap_packer_t Mod_LightmapPacker_Init(int width, int height);
void Mod_LightmapPacker_Reset(lightmap_packer_t& packer);
// Nothing when there is no room. A block must be lower than the packer, and no wider.
std::optional<lightmap_position_t> Mod_LightmapPacker_Place(lightmap_packer_t& packer, int width, int height);
