// The baked light of a Z3BSP map: lightmaps for its surfaces, and a grid of samples for everything else.
#include "core/console.h"
#include "core/error.h"
#include "core/host_state.h"
#include "core/text/file_name.h"
#include "fs/images/load.h"
#include "models/animation/morph.h"
#include "models/hooks.h"
#include "models/maps/z3bsp.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

// ChooseMergeCells shifts 128 left by this, clamped to 0 through 16, so the default of 4 asks for
// 128 * 16 = 2048. It only limits merging: a lightmap that is already larger still gets a texture
// of its own.
cvar_t mod_z3bsp_lightmapmergepower{
    CVAR_SAVE, "mod_z3bsp_lightmapmergepower", "4",
    "merges the zorva3 128x128 lightmap textures into larger lightmap group textures to speed up rendering, 1 = "
    "256x256, 2 = 512x512, 3 = 1024x1024, 4 = 2048x2048, 5 = 4096x4096, ..."};
cvar_t mod_z3bsp_nolightmaps{CVAR_SAVE, "mod_z3bsp_nolightmaps", "0",
                             "do not load lightmaps in Z3BSP maps (to save video RAM, but be warned: it looks ugly)"};

namespace {

constexpr int INTERNAL_LIGHTMAP_SIZE = 128;
constexpr int MAX_EXTERNAL_LIGHTMAPS = 10000;
constexpr float MIN_GRID_WEIGHT = 0.001f;
// A grid byte of 128 becomes 1.0, so the largest byte, 255, gives about 1.99.
constexpr float GRID_FULL_BRIGHTNESS = 128;

using images_t = std::vector<image_t>;

void ReadGridSize(model_t& model, zstring_t value)
{
    // Starts from the default cell size, because sscanf leaves the numbers it can't read
    // untouched: a value with one number sets x and keeps the default y and z.
    vec3_t size = lightgrid_t().cell_size;
    if (std::sscanf(value.c_str(), "%f %f %f", &size.x, &size.y, &size.z) != 3)
        Con_Printf("Mod_Z3BSP_LoadEntities: funny gridsize \"%s\" in %s, interpreting as \"%f %f %f\" to match "
                   "z3map2's parsing\n",
                   value.c_str(), model.name.c_str(), size.x, size.y, size.z);
    // Mod_Z3BSP_LoadLightGrid divides by each of these, so one zero rejects the whole value and
    // the model keeps the cell size it had.
    if (size.x != 0 && size.y != 0 && size.z != 0)
        model.brush.lightgrid.cell_size = size;
}

images_t ReadInternalLightmaps(const model_t& model, bytes_t lump)
{
    if (developer_loading)
        Con_Printf("Using internal lightmaps\n");
    auto [in, count] =
        Mod_OpenLump(model, lump, 3 * INTERNAL_LIGHTMAP_SIZE * INTERNAL_LIGHTMAP_SIZE, "Mod_Z3BSP_LoadLightmaps");
    images_t images(count, image_t(INTERNAL_LIGHTMAP_SIZE, INTERNAL_LIGHTMAP_SIZE));
    for (image_t& image : images) {
        const bytes_t rgb = in.bytes(3 * image.pixels.size());
        // The lump holds red, green, blue, while a pixel is laid out blue, green, red, alpha.
        // Pixel 1 therefore takes bytes 5, 4 and 3, in that order.
        for (size_t i = 0; i < image.pixels.size(); i++)
            image.pixels[i] = {rgb[3 * i + 2], rgb[3 * i + 1], rgb[3 * i], 255};
    }
    return images;
}

images_t LoadExternalLightmaps(const model_t& model)
{
    if (developer_loading)
        Con_Printf("Using external lightmaps\n");
    const std::string directory = FS_StripExtension(model.name.view());
    images_t images;
    // Files are numbered from lm_0000 in a directory named after the map, and the first number
    // that fails to load ends the list, so images after a gap are not found.
    for (int i = 0; i < MAX_EXTERNAL_LIGHTMAPS; i++) {
        std::optional<image_t> image = Image_LoadPixelsBGRA(COM_Format("%s/lm_%04d", directory.c_str(), i));
        if (!image)
            break;
        // The first image sets the size for the rest and must be a square with a power of two for
        // its side: a width of 100 rounds up to 128, which it doesn't match. Later images are held
        // to the first one's width, because merging copies them all into cells of one size.
        const int size = i == 0 ? static_cast<int>(Math_CeilPowerOf2(image->width)) : images[0].width;
        if (image->width != size || image->height != size) {
            if (i == 0)
                Host_Error("Mod_Z3BSP_LoadLightmaps: invalid external lightmap size in %s", model.name.c_str());
            Con_Printf("Mod_Z3BSP_LoadLightmaps: mismatched lightmap size in %s - external lightmap %s/lm_%04d does "
                       "not match earlier ones\n",
                       model.name.c_str(), directory.c_str(), i);
            break;
        }
        for (bgra_t& pixel : image->pixels)
            pixel.a = 255;
        images.push_back(std::move(*image));
    }
    return images;
}

// Deluxe maps are the odd lightmaps, which no face uses.
bool LooksDeluxemapped(const images_t& images, bytes_t faces)
{
    // Deluxe maps come in pairs with lightmaps, so an odd count rules them out. The caller has
    // already turned away an empty list, so an even count also means that images[1] exists below.
    const int count = static_cast<int>(images.size());
    if (count % 2 != 0)
        return false;
    int highest = -1;
    for (; faces.size() >= Z3_FACE_SIZE; faces = faces.subspan(Z3_FACE_SIZE)) {
        const int lightmap = byte_reader_t(faces.subspan(Z3_FACE_LIGHTMAP_OFFSET)).i32();
        // A face that uses an odd number, or one past the end, shows that the images are not
        // paired. Negative numbers are passed over.
        if (lightmap >= 0 && (lightmap % 2 != 0 || lightmap >= count))
            return false;
        highest = std::max(highest, lightmap);
    }
    // Some compilers pad a single lightmap with a black one.
    const auto is_lit = [](const bgra_t& pixel) { return pixel.r || pixel.g || pixel.b; };
    // When the faces use nothing above lightmap 0, image 1 could be a deluxe map or mere padding;
    // a single pixel that isn't black decides for the deluxe map.
    return highest != 0 || std::any_of(images[1].pixels.begin(), images[1].pixels.end(), is_lit);
}

// How many lightmaps go side by side in a merged texture.
int ChooseMergeCells(int size, int lightmap_count)
{
    const int64_t wanted = int64_t{INTERNAL_LIGHTMAP_SIZE} << Clamp(mod_z3bsp_lightmapmergepower.integer, 0, 16);
    int cells = 1;
    // Doubles the side until the square holds every lightmap or the next step would pass a limit.
    // With 128-pixel lightmaps and a limit of 2048, 10 of them give 1, 2, 4 and stop, as 16 cells
    // are enough, while 100 go on to 16 cells a side. Lightmaps smaller than 128 count as 128
    // against the cvar, but with their true size against the hardware's limit.
    while (cells * cells < lightmap_count && 2 * cells * std::max(size, INTERNAL_LIGHTMAP_SIZE) <= wanted &&
           2 * cells * size <= model_hooks.max_texture_size())
        cells *= 2;
    return cells;
}

// One merged texture: `images` are its lightmaps, each followed by its deluxe map when the stride is 2.
struct merge_t {
    std::span<const image_t> images;
    // `number` is the texture's place in the model's arrays and in its name; columns and rows
    // count cells, not pixels.
    int number, stride, columns, rows;
};

render_texture_t* UploadMerged(model_t& model, const merge_t& merge, bool deluxe)
{
    const int size = merge.images[0].width;
    image_t merged(merge.columns * size, merge.rows * size);
    // `deluxe` serves as the first index, 0 or 1. With a stride of 2, images 4 and 5 both come to
    // cell 2, so a lightmap and its deluxe map lie at the same place in their two textures and can
    // share coordinates.
    for (size_t i = deluxe; i < merge.images.size(); i += merge.stride) {
        const int cell = static_cast<int>(i) / merge.stride;
        // Copies row by row, since a row of the merged texture spans several cells. With 4
        // columns, cell 5 starts at column 1, row 1, which is pixel (size, size).
        for (int y = 0; y < size; y++)
            std::copy_n(&merge.images[i].at(0, y), size,
                        &merged.at(cell % merge.columns * size, cell / merge.columns * size + y));
    }
    const bool compress = Cvar_VariableValue(deluxe ? "gl_texturecompression_z3bspdeluxemaps"
                                                    : "gl_texturecompression_z3bsplightmaps") != 0;
    return Mod_CreateLightmapTexture(model, COM_Format(deluxe ? "deluxemap%04i" : "lightmap%04i", merge.number),
                                     merged.width, merged.height, merged.bytes(), compress ? TEXFLAG_COMPRESS : 0);
}

// Returns one entry for each image, in the images' order, so that entry i tells where image i
// went. It fills the model's texture arrays on the way, and needs map.deluxemapping settled and at
// least one image.
std::vector<z3_lightmap_t> MergeLightmaps(model_t& model, std::span<const image_t> images)
{
    model_brush_t& map = model.brush;
    const int stride = map.deluxemapping ? 2 : 1, size = images[0].width;
    // Counts lightmaps without their deluxe maps, rounding up: 7 images with a stride of 2 make 4,
    // the last of them without a partner.
    const int count = (static_cast<int>(images.size()) + stride - 1) / stride;
    const int cells = ChooseMergeCells(size, count), capacity = cells * cells;
    const int texture_count = (count + capacity - 1) / capacity;
    map.lightmap_textures = Mem_AllocArray<render_texture_t*>(model.pool, texture_count);
    map.deluxemap_textures = Mem_AllocArray<render_texture_t*>(model.pool, map.deluxemapping ? texture_count : 0);

    std::vector<z3_lightmap_t> placed;
    for (int number = 0; number < texture_count; number++) {
        // The last texture is no larger than what is left needs.
        const int used = std::min(capacity, count - number * capacity);
        // Rounding up to a power of two keeps the texture's sides powers of two. With 4 cells a
        // side and 5 lightmaps left, room is 8, which makes 4 columns and 2 rows.
        const int room = static_cast<int>(Math_CeilPowerOf2(used));
        const int columns = std::min(cells, room), rows = room / columns;
        // The smaller of the two counts matters when the last pair lacks its deluxe map, where
        // used * stride is one more than the images left.
        const merge_t merge{images.first(std::min<size_t>(images.size(), used * stride)), number, stride, columns,
                            rows};
        images = images.subspan(merge.images.size());
        if (developer_loading && cells > 1)
            Con_Printf("lightmap merge texture #%i is %ix%i (%i of %i used)\n", number, columns * size, rows * size,
                       used, room);

        z3_lightmap_t lightmap{.scale = {1.0f / columns, 1.0f / rows}};
        lightmap.texture = map.lightmap_textures[number] = UploadMerged(model, merge, false);
        if (map.deluxemapping)
            lightmap.deluxemap = map.deluxemap_textures[number] = UploadMerged(model, merge, true);
        for (int i = 0; i < static_cast<int>(merge.images.size()); i++) {
            // Both images of a pair get the same origin. With a stride of 2, 4 columns and 2 rows,
            // images 8 and 9 are in cell 4, at (0, 0.5).
            lightmap.origin = {i / stride % columns * lightmap.scale.x, i / stride / columns * lightmap.scale.y};
            placed.push_back(lightmap);
        }
    }
    return placed;
}

vec3_t ToColor(const std::array<uint8_t, 3>& bytes)
{
    return vec3_t{float(bytes[0]), float(bytes[1]), float(bytes[2])} / GRID_FULL_BRIGHTNESS;
}

} // namespace

// Has to run before the lightmaps and the grid are loaded, as these read the cell size and the
// deluxemapping flags that it sets.
void Mod_Z3BSP_LoadEntities(model_t& model, bytes_t lump)
{
    Mod_StoreEntityText(model, lump);
    Mod_ForEachWorldspawnKey(model.brush.entity_text, [&](std::string_view key, zstring_t value) {
        if (EqualsNoCase(key, "gridsize")) {
            ReadGridSize(model, value);
        } else if (key == "deluxeMaps" && (value == "1" || value == "2")) {
            // The value "1" stands for directions in model space; "2" turns deluxemapping on
            // without that.
            model.brush.deluxemapping = true;
            model.brush.deluxemapping_modelspace = value == "1";
        }
    });
}

std::vector<z3_lightmap_t> Mod_Z3BSP_LoadLightmaps(model_t& model, bytes_t lump, bytes_t faces_lump)
{
    if (host_dedicated || mod_z3bsp_nolightmaps)
        return {};
    const images_t images = lump.empty() ? LoadExternalLightmaps(model) : ReadInternalLightmaps(model, lump);
    if (images.empty())
        return {};

    model_brush_t& map = model.brush;
    // The worldspawn key has the last word. Only without it are the images examined, and then
    // model space is assumed.
    if (!map.deluxemapping) {
        map.deluxemapping = LooksDeluxemapped(images, faces_lump);
        map.deluxemapping_modelspace = true;
    }
    Con_DevPrintf("%s is %sdeluxemapped\n", model.name.c_str(), map.deluxemapping ? "" : "not ");
    return MergeLightmaps(model, images);
}

void Mod_Z3BSP_LoadLightGrid(model_t& model, bytes_t lump, const box_t& world_bounds)
{
    constexpr int CELL_BYTES = 8;
    auto [in, count] = Mod_OpenLump(model, lump, CELL_BYTES);
    lightgrid_t& grid = model.brush.lightgrid;
    vec3_t scale, first;
    // A double, because the product of three large sizes could overflow an int.
    double needed = 1;
    for (int axis = 0; axis < 3; axis++) {
        scale[axis] = 1 / grid.cell_size[axis];
        // Samples lie at whole multiples of the cell size inside the world's bounds. With cells of
        // 64 and bounds from -100 to 200, first is ceil(-1.56) = -1 and the last is floor(3.125) =
        // 3, which makes 3 + 1 + 1 = 5 samples, from -64 to 192.
        first[axis] = std::ceil(world_bounds.mins[axis] * scale[axis]);
        grid.imins[axis] = SaturateToInt(first[axis]);
        grid.isize[axis] =
            std::max(0, SaturateToInt(std::floor(world_bounds.maxs[axis] * scale[axis]) - first[axis] + 1));
        needed *= grid.isize[axis];
    }
    grid.index_matrix = Matrix4x4_CreateScale3(scale);
    // The matrix first moves a point by the grid's origin and then scales it, so that the first
    // sample gets index 0: in the example above, (-64 + 64) / 64 = 0.
    Matrix4x4_ConcatTranslate(grid.index_matrix, -first * grid.cell_size);
    if (count == 0)
        return;

    const int length = count * CELL_BYTES, needed_length = SaturateToInt(needed * CELL_BYTES);
    // A lump that is too short leaves the grid without cells, and sampling then falls back to
    // plain ambient light. One that is too long only draws a warning, and its tail goes unread.
    if (count < needed) {
        Con_Printf("Mod_Z3BSP_LoadLightGrid: invalid lightgrid lump size %i bytes, should be %i bytes (%ix%ix%i)\n",
                   length, needed_length, grid.isize[0], grid.isize[1], grid.isize[2]);
        return;
    }
    if (count > needed)
        Con_Printf("Mod_Z3BSP_LoadLightGrid: Warning: calculated lightgrid size %i bytes does not match lump size %i\n",
                   needed_length, length);
    grid.cells = Mem_AllocArray<lightgrid_cell_t>(model.pool, static_cast<size_t>(needed));
    // Braces guarantee evaluation from left to right, so the bytes are taken in the lump's order.
    // Plain function arguments would not guarantee that.
    for (lightgrid_cell_t& cell : grid.cells)
        cell = {{in.u8(), in.u8(), in.u8()}, {in.u8(), in.u8(), in.u8()}, in.u8(), in.u8()};
}

light_sample_t Mod_Z3BSP_SampleLightGrid(const model_t& model, vec3_t point)
{
    const lightgrid_t& grid = model.brush.lightgrid;
    const float brightness = model_hooks.rtlightstyle_value(0);
    if (grid.cells.empty())
        return {.ambient = vec3_t::all(brightness)};

    vec3_t fraction = Matrix4x4_Transform(grid.index_matrix, point);
    std::array<int, 3> base;
    for (int axis = 0; axis < 3; axis++) {
        // A point outside the grid takes the light at its nearest edge. A position of 2.25 splits
        // into base 2 and fraction 0.25, so sample 2 gets 0.75 of the weight on that axis and
        // sample 3 the rest.
        const float position = Clamp(fraction[axis], 0, grid.isize[axis] - 1);
        base[axis] = static_cast<int>(position);
        fraction[axis] = position - base[axis];
    }

    light_sample_t light;
    // Blends the eight samples around the point. The bits of `corner` choose the upper neighbour
    // along x (bit 0), y (bit 1) and z (bit 2): corner 5 steps along x and z.
    for (int corner = 0; corner < 8; corner++) {
        // A corner's share is tested as it is built up, along z, then y, then x and the style, so that a style above 1
        // does not bring back a corner too far off along z or y.
        float weight = 1;
        bool kept = true;
        size_t index = 0;
        for (int axis = 2; axis >= 0 && kept; axis--) {
            const int step = corner >> axis & 1;
            weight *= step ? fraction[axis] : 1 - fraction[axis];
            if (axis == 0)
                weight *= brightness;
            kept = weight >= MIN_GRID_WEIGHT;
            // Samples run along x first, then y, then z. In a grid of 5 by 4 by 3, the sample (1,
            // 2, 1) builds up as 1, then 1 * 4 + 2 = 6, then 6 * 5 + 1 = 31. The min keeps the
            // upper neighbour inside the grid at its far edge. If the loop stops early the index
            // is incomplete, so it may be used only when `kept` holds.
            index = index * grid.isize[axis] + std::min(base[axis] + step, grid.isize[axis] - 1);
        }
        if (!kept)
            continue;
        const lightgrid_cell_t& cell = grid.cells[index];
        light.ambient += ToColor(cell.ambient) * weight;
        light.diffuse += ToColor(cell.diffuse) * weight;
        light.direction += Mod_DirectionFromAngles(cell.polar, cell.azimuth) * weight;
    }
    // The sum's length depends on the weights and on how far the directions agree, so only its
    // direction is kept.
    light.direction = Normalized(light.direction);
    return light;
}
