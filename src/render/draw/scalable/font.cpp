/*
 * Opens font files through FreeType, attaches the result to the font slots and answers questions
 * about sizes and kerning. Font_LoadScalable drives a load: it opens the main face, chains the
 * fallbacks through `next`, then makes the first glyph map of each requested size. slot_fonts owns
 * the finished font, while the slot's ft2 only points to it. A font without a face of its own is
 * an image font and works through the face of its first fallback. A face has one current character
 * size, so Font_SetSize has to come before glyphs or kerning are read from it. Fonts have to be
 * unloaded before Font_CloseLibrary, which takes their faces and memory away.
 */
#include "render/draw/scalable/font.h"

#include "core/console.h"
#include "fs/file.h"
#include "platform/vid.h"
#include "render/draw/draw.h"
#include "render/draw/scalable/postprocess.h"
#include "render/textures/texture.h"

#include <algorithm>
#include <cmath>
#include <ft2build.h>
#include FT_FREETYPE_H

// Looked at while a map is built, so maps that exist already keep their format when it changes.
cvar_t r_font_use_alpha_textures{CVAR_SAVE, "r_font_use_alpha_textures", "0",
                                 "use alpha-textures for font rendering, this should safe memory"};
// Above 100, the pixels of each map are also written to a file.
cvar_t developer_font{CVAR_SAVE, "developer_font", "0", "prints debug messages about fonts"};

mem_pool_t* font_mempool;
texture_pool_t* font_texture_pool;

cvar_t r_font_disable_freetype{CVAR_SAVE, "r_font_disable_freetype", "1",
                               "disable freetype support for fonts entirely"};

namespace {

// The value is also the largest distance in pixels at which Font_PickSizeIndex still changes a
// cell to the loaded size.
cvar_t r_font_size_snapping{
    CVAR_SAVE, "r_font_size_snapping", "1",
    "stick to good looking font sizes whenever possible - bad when the mod doesn't support it!"};
cvar_t r_font_kerning{CVAR_SAVE, "r_font_kerning", "1", "Use kerning if available"};

constexpr float DEFAULT_SIZE = 16;

FT_Library library;
std::array<pool_ptr_t<freetype_font_t>, MAX_FONTS> slot_fonts; // what each slot's ft2 points to

// Gives the extension of the file that was found.
const char* LoadFiles(zstring_t name, freetype_font_t& font)
{
    const auto load = [name](const char* extension) {
        return FS_LoadFile(COM_Format("%s%s", name.c_str(), extension), false, font_mempool);
    };
    // The order is the preference: with both a .ttf and an .otf of that name, the .ttf is taken.
    for (const zstring_t extension : {".ttf", ".otf", ".pfb"}) {
        if (!(font.file = load(extension.c_str())))
            continue;
        // A .pfb has its kerning pairs in a separate .afm. Without one, metrics_file stays empty
        // and Font_OpenFace attaches nothing.
        if (extension == ".pfb")
            font.metrics_file = load(".afm");
        return extension.c_str();
    }
    return nullptr;
}

// A failure is only reported, since the face can be used without the extra metrics.
void AttachMetrics(freetype_font_t& font)
{
    FT_Open_Args source{};
    source.flags = FT_OPEN_MEMORY;
    source.memory_base = font.metrics_file.data();
    source.memory_size = font.metrics_file.size();
    if (FT_Attach_Stream(font.face, &source) != 0)
        Con_Printf("Failed to add attachment %u to %s\n", 0u, font.name.c_str());
}

// NaN fails both comparisons and so becomes 16 as well, as do 0 and 1000. A size of 0.5 passes
// here and is turned down by Font_LoadSize.
float SensibleSize(float size)
{
    return size > 0.001f && size < 1000 ? size : DEFAULT_SIZE;
}

// The place that holds the size, else the first free one, else null.
pool_ptr_t<font_map_t>* PlaceOfSize(freetype_font_t& font, float size)
{
    // Places are filled from the front, so the first empty one proves that no later one holds the
    // size.
    for (pool_ptr_t<font_map_t>& map : font.font_maps) {
        if (!map || map->size == size)
            return &map;
    }
    return nullptr;
}

// FreeType gives 64ths of a pixel. At size 16, a kerning of -64 is one pixel to the left and gives
// -64 / (64 * 16) = -0.0625, which is already a multiple of 1/16.
vec2_t GlyphKerning(const freetype_font_t& font, float size, FT_UInt left, FT_UInt right)
{
    FT_Vector kerning;
    if (FT_Get_Kerning(font.face, left, right, FT_KERNING_DEFAULT, &kerning) != 0)
        return {};
    return {Font_SnapTo(kerning.x / (64 * size), 1 / size), Font_SnapTo(kerning.y / (64 * size), 1 / size)};
}

// Needs the face at the map's character size, which building the map has just set. Glyph indices
// are looked up once for each character, not for each of the 65536 pairs. The pair "AV" is at 65 *
// 256 + 86 = 16726.
void TabulateKerning(const freetype_font_t& font, font_map_t& map)
{
    std::array<FT_UInt, 256> glyphs;
    for (size_t character = 0; character < glyphs.size(); character++)
        glyphs[character] = FT_Get_Char_Index(font.face, character);
    map.kerning = pool_vector_t<vec2_t>(256 * 256, font_mempool);
    for (size_t pair = 0; pair < map.kerning.size(); pair++)
        map.kerning[pair] = GlyphKerning(font, map.size, glyphs[pair / 256], glyphs[pair % 256]);
}

// `start` is still 0 here, so this map holds characters 0 to 255. An image font takes the
// requested size as it is; a font with a face takes the character size whose lines fit.
bool BuildFirstMap(freetype_font_t& font, font_map_t& map)
{
    const auto set_size = font.image_font ? map.size : Font_FitSize(font, map.size);
    if (!set_size)
        return false;
    Con_DevPrintf("Using size: %f for requested size %f\n", *set_size, map.size);
    map.set_size = *set_size;
    return Font_BuildMap(font, map);
}

// For how many of the slot's sizes the action succeeds.
int CountSizes(const draw_font_t& slot, freetype_font_t& font, bool (*action)(freetype_font_t&, float))
{
    int count = 0;
    // The default list of 0 followed by -1 makes one call, with size 0, which then means 16
    // pixels.
    for (const float size : slot.req_sizes) {
        if (size < 0)
            break;
        count += action(font, Font_VirtualToRealSize(size));
    }
    return count;
}

// Fallbacks get no maps of their own: their glyphs are rendered into the maps of the main font.
// The first fallback that fails ends the list, so later ones are not tried, but those already
// chained stay.
void LoadFallbacks(const draw_font_t& slot, freetype_font_t& font)
{
    freetype_font_t* last = &font;
    for (int i = 0; i < MAX_FONT_FALLBACKS && !slot.fallbacks[i].empty(); i++) {
        auto fallback = Mem_MakeOwned<freetype_font_t>(font_mempool);
        if (!Font_OpenFace(slot.fallbacks[i], slot.fallback_faces[i], slot.settings, *fallback) ||
            CountSizes(slot, *fallback, Font_CanLoadSize) == 0)
            return Con_Printf("Failed to allocate font for fallback %i of font %s\n", i, font.name.c_str());
        last->next = std::move(fallback);
        last = last->next.get();
    }
}

// An image font must have a fallback here. Font_LoadScalable gives up on one without before it
// loads any size.
freetype_font_t& FaceOwner(freetype_font_t& font)
{
    return font.image_font ? *font.next : font;
}

} // namespace

freetype_font_t::~freetype_font_t()
{
    // Covers this font's maps and face only. The fallbacks go after it, when the member `next` is
    // destroyed.
    Font_Release(*this);
}

void Font_Init()
{
    Cvar_RegisterVariables({&r_font_disable_freetype, &r_font_use_alpha_textures, &r_font_size_snapping,
                            &r_font_kerning, &developer_font});
}

void Font_OpenLibrary()
{
    if (FT_Init_FreeType(&library) != 0) {
        // Font_LoadScalable and Font_CloseLibrary both take null to mean that there is no library.
        library = nullptr;
        return Con_Print("ERROR: Failed to initialize the FreeType2 library!\n");
    }
    font_mempool = Mem_AllocPool("FONT");
    font_texture_pool = R_AllocTexturePool();
    if (!font_texture_pool)
        Con_Print("ERROR: Failed to allocate FONT texture pool!\n");
}

void Font_CloseLibrary()
{
    // This also destroys faces that are still open. A font released afterwards would hand FreeType
    // a dead face.
    if (library)
        FT_Done_FreeType(std::exchange(library, nullptr));
    R_FreeTexturePool(font_texture_pool);
    Mem_FreePool(font_mempool);
}

bool Font_LoadScalable(zstring_t name, draw_font_t& slot)
{
    // Comes first so that each failure below leaves the slot without a scalable font, not with the
    // previous one.
    Font_Unload(slot);
    if (!library)
        return false;

    auto font = Mem_MakeOwned<freetype_font_t>(font_mempool);
    // A name without a usable face is no failure yet: with a fallback, the font goes on as an
    // image font.
    font->image_font = !Font_OpenFace(name, slot.req_face, slot.settings, *font);
    LoadFallbacks(slot, *font);
    if (font->image_font && !font->next)
        return false;
    // A size whose first map cannot be made releases the font with the sizes loaded before it, so what counts is what
    // the font holds at the end, not how many sizes loaded on the way.
    CountSizes(slot, *font, Font_LoadSize);
    if (!Font_SizeMap(*font, 0))
        return false;
    // Has to be read before the move, which leaves `font` null.
    slot.ft2 = font.get();
    // The index is the slot's distance from the start of draw_fonts, so `slot` must be an element
    // of that array and not a copy.
    slot_fonts[&slot - draw_fonts.data()] = std::move(font);
    return true;
}

void Font_Unload(draw_font_t& slot)
{
    slot.ft2 = nullptr;
    slot_fonts[&slot - draw_fonts.data()].reset();
}

void Font_UnloadSlotFonts()
{
    for (draw_font_t& slot : draw_fonts)
        Font_Unload(slot);
}

bool Font_OpenFace(zstring_t name, int face_number, const font_settings_t& settings, freetype_font_t& font)
{
    Font_Release(font);
    font.name = name;
    // Name and settings are set before anything can fail, because a font that gets no face may
    // live on as an image font, and building its maps reads both. The settings are not copied, so
    // they must outlive the font.
    font.settings = &settings;
    const char* extension = LoadFiles(name, font);
    if (!extension)
        return false;

    const auto open = [&font](int number) {
        return FT_New_Memory_Face(library, font.file.data(), font.file.size(), number, &font.face);
    };
    Con_Printf("Loading font %s face %i...\n", COM_FormatTemp("%s%s", name.c_str(), extension).c_str(), face_number);
    // To FreeType a negative number is a query, which gives a face without glyphs.
    FT_Error error = face_number < 0 ? FT_Err_Invalid_Argument : open(face_number);
    // Face 5 of a file with two faces ends up as face 0, and so does a negative number. When face
    // 0 itself was asked for, there is nothing else to try.
    if (error && face_number != 0) {
        Con_Printf("Failed to load face %i of %s. Falling back to face 0\n", face_number, name.c_str());
        error = open(0);
    }
    if (error) {
        Con_Printf("ERROR: can't create face for %s\nError %i\n", name.c_str(), error);
        font.face = nullptr;
        Font_Release(font);
        return false;
    }

    if (font.metrics_file)
        AttachMetrics(font);
    // Read after the metrics are attached, since an .afm can add kerning to a face that had none.
    font.has_kerning = FT_HAS_KERNING(font.face);
    return true;
}

void Font_Release(freetype_font_t& font)
{
    // The face goes before the file data that it reads from.
    font.font_maps = {};
    if (font.face)
        FT_Done_Face(std::exchange(font.face, nullptr));
    font.file = {};
    font.metrics_file = {};
    font.has_kerning = false;
    // Font_SetSize skips a size that is already set. An old value here would leave a newly opened
    // face without any size.
    font.set_size = 0;
}

// A size that is already loaded counts as success and costs nothing, while one below 2 pixels, or
// a ninth different one, fails. When the first map cannot be built, the whole font is released,
// including the sizes loaded before.
bool Font_LoadSize(freetype_font_t& font, float size)
{
    size = SensibleSize(size);
    pool_ptr_t<font_map_t>* place = PlaceOfSize(font, size);
    if (size < 2 || !place)
        return false;
    if (*place)
        return true;

    const glyph_padding_t padding = Font_PostprocessSetup(*font.settings);
    auto map = Mem_MakeOwned<font_map_t>(font_mempool);
    map->size = size;
    // A cell has room for twice the size plus the padding. Size 17 without padding needs 34
    // pixels, so the cell is 64 and the texture 16 * 64 = 1024 pixels across.
    map->cell_size = Math_CeilPowerOf2(int(2 * size) + std::max(padding.width(), padding.height()));
    if (16u * map->cell_size > vid.max_tex_2d) {
        Con_Printf("ERROR: size %g of font %s is too large for a texture\n", size, font.name.c_str());
        return false;
    }
    if (!BuildFirstMap(font, *map)) {
        Con_Printf("ERROR: can't load the first character map for %s\nThis is fatal\n", font.name.c_str());
        Font_Release(font);
        return false;
    }
    if (font.has_kerning)
        TabulateKerning(font, *map);
    *place = std::move(map);
    return true;
}

// Tries the size on the face without building a map, which is all that a fallback needs. It may
// leave the face at another character size.
bool Font_CanLoadSize(freetype_font_t& font, float size)
{
    size = SensibleSize(size);
    const pool_ptr_t<font_map_t>* place = PlaceOfSize(font, size);
    return place && (*place || Font_FitSize(font, size));
}

std::optional<float> Font_FitSize(freetype_font_t& font, float size)
{
    // Goes down a pixel at a time. If lines are 19 pixels high at 16, 18 at 15 and 16 at 14, a
    // request for 16 gives 14. The face is left at the size returned.
    for (float tried = size;; tried--) {
        if (!Font_SetSize(font, tried)) {
            Con_Printf("ERROR: can't set size for font %s: %f ((%f))\n", font.name.c_str(), size, tried);
            return {};
        }
        if (FaceOwner(font).face->size->metrics.height / 64 <= size)
            return tried;
        if (tried < 2) {
            Con_Printf("ERROR: no appropriate size found for font %s: %f\n", font.name.c_str(), size);
            return {};
        }
    }
}

bool Font_SetSize(freetype_font_t& font, float size)
{
    freetype_font_t& owner = FaceOwner(font);
    const int pixels = SaturateToInt<int16_t>(size);
    if (!owner.face || pixels < 1)
        return false;
    // At 72 dots per inch a point is a pixel, and FreeType counts in 64ths, so 16 pixels are
    // passed as 1024. After a failure set_size keeps its old value.
    if (pixels != owner.set_size && FT_Set_Char_Size(owner.face, pixels * 64, pixels * 64, 72, 72) != 0)
        return false;
    owner.set_size = pixels;
    return true;
}

float Font_VirtualToRealSize(float size)
{
    // With a screen 1080 high and vid_conheight 480, size 8 becomes 8 * 1080 / 480 = 18 pixels.
    // The cvar stands in while vid.height is 0. Negative sizes pass unchanged, as they mark the
    // end of a list.
    const float screen_height = vid.height > 0 ? vid.height : vid_height.value;
    return size < 0 ? size : Font_SnapTo(size * screen_height / vid_conheight.value, 1);
}

int Font_PickSizeIndex(const freetype_font_t& font, float size, vec2_t* cell)
{
    const vec2_t pixels = Draw_PixelsPerUnit();
    float width = cell && cell->x != 0 ? cell->x * pixels.x : size * pixels.y;
    float height = (cell && cell->y != 0 ? cell->y : size) * pixels.y;
    // A negative side takes the length of the other one; when both are negative, both become 16.
    if (width < 0)
        width = height < 0 ? DEFAULT_SIZE : height;
    if (height < 0)
        height = width;

    int best = -1;
    float best_distance = INFINITY, best_size = 0;
    for (int i = 0; i < MAX_FONT_SIZES && font.font_maps[i] && best_distance != 0; i++) {
        const float loaded = font.font_maps[i]->size;
        // The mean of both differences in whole pixels. On a tie the larger size wins: for a cell
        // of 14 by 14, sizes 12 and 16 are both 2 away, and 16 is taken.
        const float distance =
            std::trunc((std::trunc(std::abs(loaded - width)) + std::trunc(std::abs(loaded - height))) / 2);
        if (distance < best_distance || (distance == best_distance && loaded > best_size)) {
            best = i;
            best_distance = distance;
            best_size = loaded;
        }
    }
    // With the default of 1, a cell of 15 by 15 pixels becomes 16 by 16 when size 16 is loaded,
    // converted back to virtual units.
    if (cell && best >= 0 && best_distance <= r_font_size_snapping.value)
        *cell = {best_size / pixels.x, best_size / pixels.y};
    return best;
}

font_map_t* Font_SizeMap(const freetype_font_t& font, int size_index)
{
    return IsValidIndex(size_index, font.font_maps) ? font.font_maps[size_index].get() : nullptr;
}

vec2_t Font_PairKerning(freetype_font_t& font, int size_index, char32_t left, char32_t right)
{
    const font_map_t* map = Font_SizeMap(font, size_index);
    if (!map || !font.has_kerning || !r_font_kerning)
        return {};
    // The table is only in the first map of a size, which is the one that Font_SizeMap gives.
    if (left < 256 && right < 256)
        return map->kerning[left * 256 + right];
    // The face may have been left at another size by other text, and FreeType scales kerning to
    // the current one.
    if (!Font_SetSize(font, map->set_size)) {
        Con_Printf("Failed to get kerning for %s\n", font.name.c_str());
        return {};
    }
    return GlyphKerning(font, map->size, FT_Get_Char_Index(font.face, left), FT_Get_Char_Index(font.face, right));
}
