// Rendering the glyph maps of a scalable font.
#include "core/console.h"
#include "fs/file.h"
#include "fs/images/allocate.h"
#include "render/draw/scalable/font.h"
#include "render/draw/scalable/postprocess.h"
#include "render/textures/texture.h"

#include <algorithm>
#include <ft2build.h>
#include FT_FREETYPE_H

namespace {

constexpr int CELLS_ACROSS = 16;
// Coverage goes into alpha alone. With white in the empty pixels too, filtering at the edge of a
// glyph brings in no dark colour.
constexpr bgra_t CLEAR_WHITE{255, 255, 255, 0};

// Text decides which maps beyond the first of each size are built, and text comes from peers: together those maps may
// take this many texels, a quarter of a gigabyte in RGBA. That is a whole plane of Unicode at 16 pixels.
constexpr size_t MAX_ON_DEMAND_TEXELS = size_t(64) << 20;
// Font_EnsureCharMap adds to it and the destructor of font_map_t takes away; both must count the
// same maps, or the limit drifts.
size_t on_demand_texels; // of the maps that hold characters from 256 on and have a texture

size_t Texels(const font_map_t& map)
{
    // The cast makes the product a size_t, so large cells do not overflow an int. A cell of 32
    // gives 512 * 512 = 262144 texels, and 256 such maps reach the limit.
    return size_t(CELLS_ACROSS * map.cell_size) * (CELLS_ACROSS * map.cell_size);
}

struct pixel_mode_t {
    int mode;
    int bits;
    const char* name;
};

// The formats that Unpack can read, all with one channel of coverage. A bitmap in any other format
// makes its whole map fail.
constexpr pixel_mode_t pixel_modes[] = {{FT_PIXEL_MODE_MONO, 1, "MONO"},
                                        {FT_PIXEL_MODE_GRAY, 8, "GRAY"},
                                        {FT_PIXEL_MODE_GRAY2, 2, "GRAY2"},
                                        {FT_PIXEL_MODE_GRAY4, 4, "GRAY4"}};

// FT_LOAD_RENDER has the bitmap made along with the outline. The defaults, antialias 1 and hinting
// 3, add nothing to it, which leaves hinting to FreeType's normal choice. Hinting 1 and 2 force
// the automatic hinter, 1 with the light target unless antialiasing is off, and 0 turns hinting
// off.
FT_Int32 LoadFlags(const font_settings_t& settings)
{
    FT_Int32 flags = FT_LOAD_RENDER;
    if (!settings.antialias)
        flags |= FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME;
    else if (settings.hinting == 1)
        flags |= FT_LOAD_TARGET_LIGHT;

    if (settings.hinting == 0)
        flags |= FT_LOAD_NO_HINTING | FT_LOAD_NO_AUTOHINT;
    else if (settings.hinting == 1 || settings.hinting == 2)
        flags |= FT_LOAD_FORCE_AUTOHINT;
    return flags;
}

// From the first face that has the character, or else the main face's sign for a missing one.
FT_GlyphSlot RenderGlyph(freetype_font_t& font, float size, char32_t character)
{
    // Fallbacks are rendered with the main font's settings and at the same character size, so that
    // their glyphs match.
    const auto render = [&](freetype_font_t& source, FT_UInt index) {
        const bool loaded =
            Font_SetSize(source, size) && FT_Load_Glyph(source.face, index, LoadFlags(*font.settings)) == 0;
        // The glyph belongs to the face and is overwritten by the next load from it, so it has to
        // be used before another character is rendered.
        return loaded ? source.face->glyph : nullptr;
    };
    freetype_font_t& main = font.image_font ? *font.next : font;
    for (freetype_font_t* source = &main; source; source = source->next.get()) {
        const FT_UInt index = FT_Get_Char_Index(source->face, character);
        // Index 0 means that the face lacks the character. A glyph that fails to load is looked
        // for in the next face too.
        if (const FT_GlyphSlot glyph = index ? render(*source, index) : nullptr)
            return glyph;
    }
    return render(main, 0);
}

void Clear(image_t& image)
{
    std::fill(image.pixels.begin(), image.pixels.end(), CLEAR_WHITE);
}

image_t ClearImage(int width, int height)
{
    image_t image(width, height);
    Clear(image);
    return image;
}

// The top left `width` by `height` pixels of the bitmap, with the padding around them.
image_t Unpack(const FT_Bitmap& bitmap, int bits, int width, int height, const glyph_padding_t& padding)
{
    image_t image = ClearImage(width + padding.width(), height + padding.height());
    // The highest level: 1 for one bit, 3 for two, 15 for four and 255 for eight. Dividing by it
    // spreads the levels over 0 to 255.
    const int full = (1 << bits) - 1;
    for (int y = 0; y < height; y++) {
        // The pitch is the distance between rows in bytes, which can be more than the pixels take.
        const uint8_t* row = bitmap.buffer + y * bitmap.pitch;
        for (int x = 0; x < width; x++) {
            // The leftmost pixel is in the highest bits. With two bits, pixel 5 is in byte 10 / 8
            // = 1, shifted down by 8 - 2 - 2 = 4. A level of 2 then becomes 2 * 255 / 3 = 170.
            const int level = row[x * bits / 8] >> (8 - bits - x * bits % 8) & full;
            image.at(padding.left + x, padding.top + y).a = level * 255 / full;
        }
    }
    return image;
}

void PrintGlyph(const font_glyph_t& glyph, unsigned long character)
{
    Con_DevPrintf("glyphinfo:   Glyph: %lu   at (%i, %i)\n", character, int(character % 16), int(character / 16 % 16));
    // Y is negated here to read upwards from the baseline; the vertex lines below print it as
    // stored.
    Con_DevPrintf("glyphinfo:   %f, %f, %lu\n", glyph.min.x, -glyph.min.y, character);
    if (character >= 32 && character <= 128)
        Con_DevPrintf("glyphinfo:   Character: %c\n", int(character));
    Con_DevPrint("glyphinfo:   Vertex info:\n");
    Con_DevPrintf("glyphinfo:     X: ( %f  --  %f )\n", glyph.min.x, glyph.max.x);
    Con_DevPrintf("glyphinfo:     Y: ( %f  --  %f )\n", glyph.min.y, glyph.max.y);
    Con_DevPrint("glyphinfo:   Texture info:\n");
    Con_DevPrintf("glyphinfo:     S: ( %f  --  %f )\n", glyph.tex_min.x, glyph.tex_max.x);
    Con_DevPrintf("glyphinfo:     T: ( %f  --  %f )\n", glyph.tex_min.y, glyph.tex_max.y);
    Con_DevPrintf("glyphinfo:   Advance: %f, %f\n", glyph.advance, 0.0);
}

// Fills one map: add_glyph for each of its 256 indices, then upload once. It holds references to
// the font and the map, so both must outlive it.
class map_builder_t {
public:
    // `sheet` is 16 cells square.
    map_builder_t(freetype_font_t& font, font_map_t& map, image_t&& sheet)
        : font(font), map(map), padding(Font_PostprocessSetup(*font.settings)), sheet(std::move(sheet))
    {
        // The plain name would be the parameter, whose pixels have been moved out by now.
        Clear(this->sheet);
    }

    // False means that the whole map has to be given up. A character that cannot be rendered is
    // not such a case: its entry stays empty, without an advance.
    bool add_glyph(int index)
    {
        const unsigned long character = map.start + index;
        if (developer_font)
            Con_DevPrint("glyphinfo: ------------- GLYPH INFO -----------------\n");
        // Characters 128 to 255 of an image font are not marked, and come from the fallbacks like
        // those of later maps.
        if (font.image_font && character < 128) {
            map.glyphs[index].image = true;
            return true;
        }

        const FT_GlyphSlot rendered = RenderGlyph(font, map.set_size, character);
        if (!rendered) {
            Con_DevPrintf("failed to load glyph for char %lx from font %s\n", character, font.name.c_str());
            return true;
        }
        auto image = padded_image(rendered->bitmap, character);
        if (!image)
            return false;
        // Alpha textures go without the effects, but the cells and glyphs keep the padding that
        // was set up for them.
        if (!r_font_use_alpha_textures)
            Font_Postprocess(*image);
        place(index, *image, *rendered);
        if (developer_font)
            PrintGlyph(map.glyphs[index], character);
        return true;
    }

    bool upload()
    {
        // The map that starts at character 1024 is number 4.
        const unsigned number = map.start / 256;
        const std::string name = COM_Format("%s_%u", font.name.c_str(), number);

        // The pixels are grey, so they read the same as RGBA.
        bytes_t pixels = std::as_const(sheet).bytes();
        // Declared out here because `pixels` may point into it until the texture is loaded. It
        // also tells the format below: it is empty only when the sheet goes up as RGBA.
        std::vector<uint8_t> alphas;
        if (r_font_use_alpha_textures) {
            for (const bgra_t& pixel : sheet.pixels)
                alphas.push_back(pixel.a);
            pixels = alphas;
        }
        if (developer_font.integer > 100)
            FS_WriteFile(name + ".rgba", pixels);

        map.texture = R_LoadTexture2D(font_texture_pool, name, sheet.width, sheet.height, pixels,
                                      alphas.empty() ? PIXELTYPE_RGBA : PIXELTYPE_ALPHA, TEXFLAG_ALPHA);
        if (!map.texture)
            Con_Printf("ERROR: Failed to generate texture for font %s size %f map %lu\n", font.name.c_str(), map.size,
                       static_cast<unsigned long>(number));
        return map.texture;
    }

private:
    std::optional<image_t> padded_image(const FT_Bitmap& bitmap, unsigned long character) const
    {
        // A glyph too large for its cell is cropped at the right and bottom, with a warning, so
        // that it cannot spill into its neighbours. A cell of 64 with 4 pixels of padding across
        // leaves 60 for the glyph.
        const int width = std::min<int>(bitmap.width, map.cell_size - padding.width());
        const int height = std::min<int>(bitmap.rows, map.cell_size - padding.height());
        if (width < int(bitmap.width) || height < int(bitmap.rows)) {
            Con_Printf("WARNING: Glyph %lu is too big in font %s, size %g: %i x %i\n", character, font.name.c_str(),
                       map.size, int(bitmap.width), int(bitmap.rows));
        }
        for (const pixel_mode_t& mode : pixel_modes) {
            if (mode.mode != bitmap.pixel_mode)
                continue;
            if (developer_font)
                Con_DevPrintf("glyphinfo:   Pixel Mode: %s\n", mode.name);
            return Unpack(bitmap, mode.bits, width, height, padding);
        }
        if (developer_font)
            Con_DevPrintf("glyphinfo:   Pixel Mode: Unknown: %i\n", bitmap.pixel_mode);
        Con_Printf("ERROR: Unrecognized pixel mode for font %s size %f: %i\n", font.name.c_str(), map.size,
                   bitmap.pixel_mode);
        // Empty makes add_glyph fail, and with it the map.
        return {};
    }

    void place(int index, image_view_t image, const FT_GlyphSlotRec& rendered)
    {
        // With cells of 64, index 37 is in column 5 and row 2, so its corner is at 320, 128.
        const int left = index % CELLS_ACROSS * map.cell_size, top = index / CELLS_ACROSS * map.cell_size;
        for (int y = 0; y < image.height; y++)
            std::copy_n(image.row(y).begin(), image.width, sheet.row(top + y).begin() + left);

        const vec2_t extent{float(image.width), float(image.height)};
        // Texture coordinates are fractions of the sheet, while positions are in units of the
        // requested size, not of the smaller character size that may have been set.
        const float pixel = 1 / map.size, texel = 1.0f / sheet.width;
        font_glyph_t& glyph = map.glyphs[index];
        glyph.tex_min = vec2_t{float(left), float(top)} * texel;
        glyph.tex_max = glyph.tex_min + extent * texel;
        // FreeType counts bitmap_top upwards from the baseline, so it is negated; the padding
        // moves the corner further out. At size 16 without padding, a left of 1 and a top of 12
        // give 0.0625, -0.75.
        glyph.min =
            vec2_t{float(rendered.bitmap_left - padding.left), float(-rendered.bitmap_top - padding.top)} * pixel;
        glyph.max = glyph.min + extent * pixel;
        // Advances come in 64ths of a pixel and are rounded to whole ones. At size 16, 600 is
        // 9.375 pixels, which becomes 9 / 16 = 0.5625.
        glyph.advance = Font_SnapTo(rendered.advance.x / 64.0f * pixel, pixel);
    }

    freetype_font_t& font;
    font_map_t& map;
    glyph_padding_t padding;
    image_t sheet;
};

} // namespace

font_map_t::~font_map_t()
{
    // The first map of a size starts at 0 and a failed map has no texture; neither was counted, so
    // neither is taken off.
    if (texture && start != 0)
        on_demand_texels -= Texels(*this);
    R_PurgeTexture(texture);
}

// Besides the start and both sizes, cell_size must be set, as the sheet is allocated from it.
bool Font_BuildMap(freetype_font_t& font, font_map_t& map)
{
    if (!Font_SetSize(font, map.set_size)) {
        Con_Printf("ERROR: can't set sizes for font %s: %f\n", font.name.c_str(), map.size);
        return false;
    }
    // A large size takes a sheet of a gigabyte, which the machine may not have.
    auto sheet = Image_TryAllocate(CELLS_ACROSS * map.cell_size, CELLS_ACROSS * map.cell_size);
    if (!sheet) {
        Con_Printf("ERROR: Failed to allocate memory for font %s size %g\n", font.name.c_str(), map.size);
        return false;
    }
    map_builder_t builder(font, map, std::move(*sheet));
    for (int index = 0; index < std::ssize(map.glyphs); index++) {
        if (!builder.add_glyph(index))
            return false;
    }
    // The texture is set last, so a map that has one is complete, and one without has failed.
    return builder.upload();
}

font_map_t* Font_CharMap(font_map_t* first, char32_t character)
{
    // For a character below `start`, the unsigned subtraction in holds() wraps to a huge number,
    // so its single comparison covers both ends.
    while (first && !first->holds(character))
        first = first->next.get();
    return first;
}

font_map_t* Font_EnsureCharMap(freetype_font_t& font, int size_index, char32_t character)
{
    font_map_t* before = Font_SizeMap(font, size_index);
    if (!before)
        return nullptr;
    // A map that failed stays in the chain without a texture, and is not tried again.
    if (font_map_t* known = Font_CharMap(before, character))
        return known->texture ? known : nullptr;
    if (!Font_HasRoomForMap(font, size_index))
        return nullptr;

    // Stops at the last map that starts below the character. In a chain of 0, 1024 and 8192,
    // character 5000 gets a map starting at 19 * 256 = 4864, placed after 1024.
    while (before->next && before->next->start < character)
        before = before->next.get();
    auto map = Mem_MakeOwned<font_map_t>(font_mempool);
    map->start = character / 256 * 256;
    map->size = before->size;
    map->set_size = before->set_size;
    map->cell_size = before->cell_size;
    // The rest of the chain has to move into the new map first, since the next assignment would
    // destroy it.
    map->next = std::move(before->next);
    before->next = std::move(map);
    font_map_t& built = *before->next;
    // The map is in the chain before it is built, so a failure leaves the entry that stops further
    // attempts.
    if (!Font_BuildMap(font, built))
        return nullptr;
    on_demand_texels += Texels(built);
    return &built;
}

bool Font_HasRoomForMap(freetype_font_t& font, int size_index)
{
    const font_map_t* first = Font_SizeMap(font, size_index);
    // The limit is shared by all fonts and sizes. Maps with cells of 64 take 1024 * 1024 texels,
    // so 64 of them fill it. Destroying maps makes room again.
    if (first && on_demand_texels + Texels(*first) <= MAX_ON_DEMAND_TEXELS)
        return true;
    // An index without a size returns false silently and does not use up the font's one warning.
    if (first && !std::exchange(font.maps_full_reported, true))
        Con_Printf("WARNING: no room for more glyph maps of font %s size %g: text leaves out the characters that "
                   "they would hold\n",
                   font.name.c_str(), first->size);
    return false;
}
