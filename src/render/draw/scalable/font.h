// Scalable fonts, rendered by FreeType into glyph maps: textures of 256 consecutive characters in one size.
#pragma once

#include "core/cvar.h"
#include "core/math/vector.h"
#include "fs/blob.h"
#include "render/draw/font.h"

#include <cmath>
#include <optional>

struct FT_FaceRec_;
struct render_texture_t;
struct texture_pool_t;

// Lengths are in units of the size, from the pen on the baseline, with y downwards.
struct font_glyph_t {
    bool image = false; // is drawn from the slot's bitmap font instead
    vec2_t tex_min{}, tex_max{};
    vec2_t min{}, max{};
    float advance = 0;
};

struct font_map_t {
    ~font_map_t();
    bool holds(char32_t character) const { return character - start < glyphs.size(); }

    char32_t start = 0; // a multiple of 256
    float size = 0;     // pixels to a line, as requested
    float set_size = 0; // the character size whose lines fit into that
    int cell_size = 0;  // the texture is 16 cells square
    render_texture_t* texture = nullptr;
    std::array<font_glyph_t, 256> glyphs;
    pool_vector_t<vec2_t> kerning; // [left * 256 + right]; only in the first map of a font that has any
    pool_ptr_t<font_map_t> next;   // of the same size, in the order of `start`
};

struct freetype_font_t {
    ~freetype_font_t();

    fixed_string_t<64> name;
    const font_settings_t* settings = nullptr; // the slot's
    fs_blob_t file, metrics_file;              // FreeType reads them for as long as the face lives
    FT_FaceRec_* face = nullptr;
    bool has_kerning = false;
    bool image_font = false; // has no face: ASCII comes from the bitmap font, the rest from the fallbacks
    int set_size = 0;        // the face's character size
    bool maps_full_reported = false;
    std::array<pool_ptr_t<font_map_t>, MAX_FONT_SIZES> font_maps; // the first of each size; the empty ones come last
    pool_ptr_t<freetype_font_t> next;                             // fallback
};

extern cvar_t r_font_disable_freetype, r_font_use_alpha_textures, developer_font;

// Null while the library is closed.
extern mem_pool_t* font_mempool;
extern texture_pool_t* font_texture_pool;

void Font_Init();
void Font_OpenLibrary();
void Font_CloseLibrary();

// Gives one of draw_fonts a scalable font, with the faces, fallbacks and sizes that it asks for. `name` has no
// extension.
bool Font_LoadScalable(zstring_t name, draw_font_t& slot);
void Font_Unload(draw_font_t& slot);
void Font_UnloadSlotFonts();

bool Font_OpenFace(zstring_t name, int face_number, const font_settings_t& settings, freetype_font_t& font);
// Frees the maps and the face, but keeps the fallbacks.
void Font_Release(freetype_font_t& font);

// Sizes are in pixels; one that makes no sense means 16.
bool Font_LoadSize(freetype_font_t& font, float size);
bool Font_CanLoadSize(freetype_font_t& font, float size);
// The largest character size whose lines are at most `size` high.
std::optional<float> Font_FitSize(freetype_font_t& font, float size);
bool Font_SetSize(freetype_font_t& font, float size);
float Font_VirtualToRealSize(float size);

// The loaded size nearest to `size` virtual units, or to `cell` when there is one; -1 without any. A cell that is near
// enough is changed to that size exactly.
int Font_PickSizeIndex(const freetype_font_t& font, float size, vec2_t* cell);
// Null for an index that holds no size.
font_map_t* Font_SizeMap(const freetype_font_t& font, int size_index);
font_map_t* Font_CharMap(font_map_t* first, char32_t character);
// Builds the map if need be. Null when that fails, or when there is no room for another map.
font_map_t* Font_EnsureCharMap(freetype_font_t& font, int size_index, char32_t character);
// Whether the maps built for text so far leave room for another of that size. Says so, once a font, when not.
bool Font_HasRoomForMap(freetype_font_t& font, int size_index);
// Renders the glyphs of a map whose start and sizes are set.
bool Font_BuildMap(freetype_font_t& font, font_map_t& map);

// In units of the size, on whole pixels; zero when there is none.
vec2_t Font_PairKerning(freetype_font_t& font, int size_index, char32_t left, char32_t right);

inline float Font_SnapTo(float value, float step)
{
    return step * std::floor(value / step + 0.5f);
}
