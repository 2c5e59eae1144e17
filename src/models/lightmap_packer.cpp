/*
 * Packs blocks into rows, with one open row for each block height, and falls back on the spare
 * width of taller rows once no new row fits.
 */
#include "models/lightmap_packer.h"

lightmap_packer_t Mod_LightmapPacker_Init(int width, int height)
{
    lightmap_packer_t packer{width, height};
    Mod_LightmapPacker_Reset(packer);
    return packer;
}

void Mod_LightmapPacker_Reset(lightmap_packer_t& packer)
{
    packer.next_free_row = 0;
    packer.rows.assign(packer.height, {});
}

std::optional<lightmap_position_t> Mod_LightmapPacker_Place(lightmap_packer_t& packer, int width, int height)
{
    if (height < 0 || height >= packer.height || width > packer.width)
        return std::nullopt;

    const auto has_room = [&](const lightmap_packer_t::row_t& row) {
        return row.start >= 0 && row.used_width + width <= packer.width;
    };
    // A full row is replaced by a new one of the same height, and its leftover width is given up.
    if (!has_room(packer.rows[height]) && packer.next_free_row + height <= packer.height) {
        packer.rows[height] = {packer.next_free_row, 0};
        packer.next_free_row += height;
    }
    // Starts at the block's own height, so a row that is found is never too low.
    for (lightmap_packer_t::row_t& row : std::span(packer.rows).subspan(height)) {
        if (has_room(row))
            return lightmap_position_t{std::exchange(row.used_width, row.used_width + width), row.start};
    }
    return std::nullopt;
}
