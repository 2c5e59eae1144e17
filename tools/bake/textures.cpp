/*
 * Paints wall, liquid and skin materials into tiles of texels, and splits each tile into TGA files
 * for colour, normals, gloss and, where there is some, glow. BakeTextures works on the walls in
 * parallel and also hands back 8-bit copies, with a sky, through its argument; BakeSkins goes
 * through the skins in turn.
 */
#include "bake/bake.h"
#include "bake/materials.h"
#include "bake/palette.h"
#include "bake/sculpt.h"
#include "mapbuilder/parallel.h"

namespace tools {
namespace {

constexpr int WALL_SIZE = 256, SKIN_SIZE = 128;
constexpr int LIQUID_SIZE = 128;

using tile_t = raster_t<texel_t>;

tile_t PaintTile(const material_t& material, int size)
{
    tile_t tile = tile_t::Filled(size, size);
    for (int i = 0; i < size * size; i++)
        tile.pixels[i] = material.paint((i % size + 0.5) / size, (i / size + 0.5) / size);
    return tile;
}

canvas_t Layer(const tile_t& tile, const auto& channel)
{
    return PaintCanvas(tile.width, tile.height, [&](int x, int y) { return channel(tile.at(x, y)); });
}

// The height goes into alpha, for offset mapping.
canvas_t NormalMap(const tile_t& tile)
{
    const int size = tile.width;
    // Wraps round the edges, so that the tile joins itself without a seam. Adding size first keeps
    // the remainder from going negative: -1 becomes 255 in a tile of 256.
    const auto height = [&](int x, int y) { return tile.at((x + size) % size, (y + size) % size).height; };
    return PaintCanvas(size, size, [&](int x, int y) {
        // Tilts away from the higher neighbour. The y difference is the other way about because
        // rows run downward. A flat spot gives (0, 0, 1), stored as (0.5, 0.5, 1).
        const xyz_t normal = {height(x - 1, y) - height(x + 1, y), height(x, y + 1) - height(x, y - 1), 0.4};
        return pixel_t{normal.unit() / 2 + xyz_t{0.5, 0.5, 0.5}, 0.4 + 0.6 * height(x, y)};
    });
}

files_t TileFiles(const std::string& name, const tile_t& tile)
{
    // The colour has to stay first: BakeSkins replaces layers[0].
    files_t files = {
        {name + ".tga", ToTGA(Layer(tile, [](const texel_t& texel) { return texel.colour; }))},
        {name + "_norm.tga", ToTGA(NormalMap(tile))},
        {name + "_gloss.tga", ToTGA(Layer(tile, [](const texel_t& texel) { return Rgb(0xFFFFFF) * texel.gloss; }))},
    };
    if (std::any_of(tile.pixels.begin(), tile.pixels.end(), [](auto& texel) { return texel.glow.largest() > 0; }))
        files.push_back({name + "_glow.tga", ToTGA(Layer(tile, [](const texel_t& texel) { return texel.glow; }))});
    return files;
}

indexed_t EightBitCopy(const tile_t& tile)
{
    const bitmap_t bitmap = ToBitmap(Layer(tile, [](const texel_t& texel) { return texel.colour + texel.glow; }));
    indexed_t copy = {tile.width, tile.height};
    for (size_t i = 0; i < bitmap.pixels.size(); i++)
        copy.pixels.push_back(PaletteIndex(bitmap.pixels[i], tile.pixels[i].glow.largest() > 0.3));
    return copy;
}

indexed_t EightBitSky()
{
    const bitmap_t bitmap = ToBitmap(Shrunk(CloudLayers(), 2));
    indexed_t sky = {bitmap.width, bitmap.height};
    // Index 0 is kept for pixels less than half opaque, so an opaque one that would match it takes
    // 1.
    for (const rgba8_t pixel : bitmap.pixels)
        sky.pixels.push_back(pixel.a < 128 ? 0 : std::max<uint8_t>(1, PaletteIndex(pixel)));
    return sky;
}

} // namespace

files_t BakeTextures(std::vector<mip_texture_t>& embedded)
{
    const std::span<const material_t> materials = WallMaterials();
    // Both lists get their full size before the parallel work, so each call writes to its own slot
    // and nothing moves in memory. The sky is appended only afterwards.
    std::vector<files_t> made(materials.size());
    embedded.resize(materials.size());
    ForEachIndex(materials.size(), [&](size_t i) {
        const std::string name(materials[i].name);
        const bool liquid = name[0] == '*';
        const tile_t tile = PaintTile(materials[i], liquid ? LIQUID_SIZE : WALL_SIZE);
        made[i] = TileFiles("textures/" + (liquid ? "#" + name.substr(1) : name), tile);
        embedded[i] = {name, EightBitCopy(tile)};
    });
    embedded.push_back({"sky1", EightBitSky()});

    files_t files;
    for (const files_t& some : made)
        files.insert(files.end(), some.begin(), some.end());
    return files;
}

files_t BakeSkins()
{
    files_t files;
    for (const material_t& material : SkinMaterials()) {
        const std::string name = std::string(SKIN_FOLDER).append(material.name);
        const tile_t tile = PaintTile(material, SKIN_SIZE);
        files_t layers = TileFiles(name, tile);
        if (material.name == "shirt" || material.name == "pants") { // the player's colour is added to a dim base
            // Copies the full colour before the next line dims it to 6 percent.
            layers.push_back({name + "_" + std::string(material.name) + ".tga", layers[0].content});
            layers[0].content = ToTGA(Layer(tile, [](const texel_t& texel) { return texel.colour * 0.06; }));
        }
        files.insert(files.end(), layers.begin(), layers.end());
    }
    return files;
}

} // namespace tools
