#include "render/draw/text.h"

#include "core/text/utf8.h"
#include "render/backend/texture_units.h"
#include "render/draw/scalable/font.h"
#include "render/shaders/setup.h"

#include <cmath>

cvar_t r_textshadow{CVAR_SAVE, "r_textshadow", "0",
                    "draws a shadow on all text to improve readability (note: value controls offset, 1 = 1 pixel, 1.5 "
                    "= 1.5 pixels, etc)"};
cvar_t r_textbrightness{CVAR_SAVE, "r_textbrightness", "0",
                        "additional brightness for text color codes (0 keeps colors as is, 1 makes them all white)"};
cvar_t r_textcontrast{CVAR_SAVE, "r_textcontrast", "1",
                      "additional contrast for text color codes (1 keeps colors as is, 0 makes them all black)"};

namespace {

// A colour index with this bit holds four bits each of red, green, blue and alpha below it.
constexpr int COLOR_INDEX_RGBA = 0x10000;
constexpr float BASELINE = 0.75f; // from the top of a cell

constexpr vec4_t CODE_COLORS[] = {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, {1, 1, 0, 1},    {0, 0, 1, 1},
                                  {0, 1, 1, 1}, {1, 0, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 0.5f}, {0.5f, 0.5f, 0.5f, 1}};

vec4_t CodeColor(int index)
{
    if (IsValidIndex(index, CODE_COLORS))
        return CODE_COLORS[index];
    const auto level = [index](int shift) { return (index >> shift & 15) / 15.0f; };
    return index & COLOR_INDEX_RGBA ? vec4_t{level(12), level(8), level(4), level(0)} : DRAW_WHITE;
}

vec2_t Scaled(vec2_t v, vec2_t scale)
{
    return {v.x * scale.x, v.y * scale.y};
}

// A style's font and size, worked out.
struct text_metrics_t {
    explicit text_metrics_t(const text_style_t& style)
        : font(draw_fonts[IsValidIndex(style.font, draw_fonts) ? style.font : FONT_DEFAULT]),
          sized(style.size != vec2_t{})
    {
        vec2_t cell = sized ? vec2_t{style.size.x, style.size.y != 0 ? style.size.y : style.size.x} : vec2_t{1, 1};
        rise = (font.scale - 1) * cell.y * 0.5f;
        cell = cell * font.scale;
        if (font.ft2) {
            size_index = Font_PickSizeIndex(*font.ft2, cell.y, sized ? &cell : nullptr);
            first_map = Font_SizeMap(*font.ft2, size_index);
        }
        step = Scaled(cell, style.stretch);
    }

    const draw_font_t& font;
    bool sized;
    float rise;  // keeps a scaled font centred on its line
    vec2_t step; // virtual units to a cell
    int size_index = -1;
    font_map_t* first_map = nullptr; // null for a bitmap font
};

// No face has a letter for a control character: the text means the bitmap font's glyph of that number, as a bitmap
// font draws it, such as the status bar's small digits and the scoreboard's arrow.
constexpr bool IsControl(char32_t code)
{
    return code < 32 || (code >= 127 && code < 160);
}

// Lengths are in cells.
struct glyph_t {
    const font_map_t* map = nullptr; // null: from the bitmap font
    uint8_t index = 0;
    bool visible = false;
    vec2_t kerning{};
    float advance = 0;
};

// Turns a text into glyphs, following its colour codes on the way.
class glyph_reader_t {
public:
    glyph_reader_t(std::string_view text, const text_metrics_t& metrics, const text_style_t& style, const int* color)
        : color_index(color && *color != -1 ? *color : COLOR_DEFAULT), text(text), metrics(metrics),
          obey_codes(!style.ignore_color_codes), map(metrics.first_map)
    {
    }

    std::optional<glyph_t> next()
    {
        const char32_t code = next_character();
        if (code == 0)
            return {};
        if (code > UTF8_FONT_BASE && code < UTF8_FONT_BASE + 256)
            return bitmap_glyph(code - UTF8_FONT_BASE);
        if (code < 256 && (!map || IsControl(code) || metrics.first_map->glyphs[code].image))
            return bitmap_glyph(code);
        return map ? map_glyph(code) : glyph_t();
    }

    int color_index;
    size_t consumed = 0; // the bytes before the latest glyph, or before the end

private:
    // 0 at the end.
    char32_t next_character()
    {
        for (;;) {
            if (obey_codes)
                take_color_codes();
            const std::string_view rest = text.substr(consumed = cursor);
            const uint8_t byte = CharAt(rest, 0);
            if (byte < 128 || !utf8_enable) {
                cursor += obey_codes && rest.starts_with("^^") ? 2 : 1;
                const bool stands_for_itself = utf8_enable || byte == 0 || (byte >= 32 && byte < 128);
                return stands_for_itself ? byte : UTF8_FONT_BASE + byte;
            }
            // Bytes that begin no character draw nothing, however many there are, and take no room: they belong to
            // the text before them, or the word wrapper would give each of them a row of its own. What follows them
            // is read afresh, so that a colour code there is a code.
            const auto decoded = UTF8_GetChar(rest);
            if (decoded && decoded->start > 0) {
                cursor += decoded->start;
                continue;
            }
            if (decoded) {
                cursor += decoded->end();
                return decoded->code;
            }
            if (!HasUndecodableRun(rest)) {
                consumed = cursor += std::min(rest.find('\0'), rest.size());
                return 0;
            }
            cursor++;
        }
    }

    // The decoder gives up on a run longer than it looks ahead; the end of the text or a zero byte is the real end.
    static bool HasUndecodableRun(std::string_view rest)
    {
        constexpr size_t LOOK_AHEAD = 7;
        return rest.size() > LOOK_AHEAD && rest.substr(0, LOOK_AHEAD).find('\0') == std::string_view::npos;
    }

    void take_color_codes()
    {
        while (CharAt(text, cursor) == COLOR_TAG) {
            const color_code_t code = COM_ParseColorCode(text.substr(cursor));
            if (code.kind == color_code_t::kind_t::indexed)
                color_index = code.index;
            else if (code.kind == color_code_t::kind_t::rgb)
                color_index = COLOR_INDEX_RGBA | code.rgb[0] << 12 | code.rgb[1] << 8 | code.rgb[2] << 4 | 15;
            else
                return;
            cursor += code.length;
        }
    }

    glyph_t bitmap_glyph(uint8_t index)
    {
        previous = 0;
        const float width = metrics.font.width_of[index];
        return {.index = index, .visible = index != ' ', .advance = map ? Font_SnapTo(width, 1 / map->size) : width};
    }

    std::optional<glyph_t> map_glyph(char32_t code)
    {
        freetype_font_t& font = *metrics.font.ft2;
        if (!map->holds(code)) {
            // A character whose map there is no room for takes no room either, so that the rest of the text stays.
            if (!Font_CharMap(metrics.first_map, code) && !Font_HasRoomForMap(font, metrics.size_index)) {
                previous = 0;
                return glyph_t();
            }
            if (!(map = Font_EnsureCharMap(font, metrics.size_index, code)))
                return {};
        }
        glyph_t glyph{.map = map, .index = uint8_t(code - map->start), .visible = true};
        glyph.advance = map->glyphs[glyph.index].advance;
        if (const char32_t left = std::exchange(previous, code))
            glyph.kerning = Font_PairKerning(font, metrics.size_index, left, code);
        return glyph;
    }

    std::string_view text;
    const text_metrics_t& metrics;
    bool obey_codes;
    size_t cursor = 0;
    const font_map_t* map;
    char32_t previous = 0; // for kerning
};

// Gathers quads for as long as they share a texture.
class glyph_batch_t {
public:
    void begin()
    {
        R_Mesh_ResetTextureState();
        R_Mesh_VertexPointer(vertices);
        R_Mesh_ColorPointer(colors);
        R_Mesh_TexCoordPointer(0, texcoords);
    }

    void add(render_texture_t* glyph_texture, vec2_t min, vec2_t max, vec2_t tex_min, vec2_t tex_max,
             const vec4_t& color)
    {
        if (glyph_texture != texture || count == std::size(vertices))
            flush();
        texture = glyph_texture;
        add_vertex(min, tex_min, color);
        add_vertex({max.x, min.y}, {tex_max.x, tex_min.y}, color);
        add_vertex(max, tex_max, color);
        add_vertex({min.x, max.y}, {tex_min.x, tex_max.y}, color);
    }

    void flush()
    {
        if (count == 0)
            return;
        R_SetupShader_Generic(texture);
        R_Mesh_DrawQuads(std::exchange(count, 0) / 4);
    }

private:
    void add_vertex(vec2_t position, vec2_t texcoord, const vec4_t& color)
    {
        vertices[count] = {position.x, position.y, 0};
        texcoords[count] = texcoord;
        colors[count++] = color;
    }

    static constexpr int CAPACITY = 4 * QUAD_ELEMENTS_MAX_QUADS;
    vec3_t vertices[CAPACITY];
    vec2_t texcoords[CAPACITY];
    vec4_t colors[CAPACITY];
    unsigned count;
    render_texture_t* texture;
} batch;

struct text_pen_t {
    vec2_t position; // the upper left of the next cell
    float baseline;  // below that
};

// On whole pixels, so that a line looks the same wherever it stands.
text_pen_t PlacePen(vec2_t position, const text_metrics_t& metrics)
{
    position.y -= metrics.rise;
    const float baseline = BASELINE * metrics.step.y;
    if (!metrics.sized)
        return {position, baseline};
    const vec2_t pixels = Draw_PixelsPerUnit();
    return {{std::floor(position.x * pixels.x + 0.6f) / pixels.x, std::ceil(position.y * pixels.y - 0.4f) / pixels.y},
            std::ceil(baseline * pixels.y - 0.3f) / pixels.y};
}

// Gives the x at which the pen stops.
float DrawPass(glyph_reader_t& reader, const text_metrics_t& metrics, text_pen_t pen, const vec4_t& base, bool shadow)
{
    render_texture_t* bitmap = Draw_GetPicTexture(metrics.font.pic);
    // Sampling stays half a texel inside the cell, away from its neighbours.
    const vec2_t inset = bitmap ? vec2_t{0.5f / R_TextureWidth(bitmap), 0.5f / R_TextureHeight(bitmap)} : vec2_t{};
    const vec2_t step = metrics.step;
    int color_index = reader.color_index;
    vec4_t color = Draw_TextColor(color_index, shadow, base);

    while (const auto glyph = reader.next()) {
        if (color_index != reader.color_index)
            color = Draw_TextColor(color_index = reader.color_index, shadow, base);

        if (glyph->map) {
            const font_glyph_t& shape = glyph->map->glyphs[glyph->index];
            pen.position.x += glyph->kerning.x * step.x;
            const vec2_t origin = pen.position + vec2_t{0, pen.baseline + glyph->kerning.y * step.y};
            batch.add(glyph->map->texture, origin + Scaled(shape.min, step), origin + Scaled(shape.max, step),
                      shape.tex_min, shape.tex_max, color);
        } else if (glyph->visible && bitmap) {
            constexpr float CELL_SIZE = 1.0f / FONT_CHARS_ACROSS; // of the texture
            const vec2_t cell{float(glyph->index % FONT_CHARS_ACROSS), float(glyph->index / FONT_CHARS_ACROSS)};
            const vec2_t extent{metrics.font.width_of[glyph->index], 1};
            batch.add(bitmap, pen.position, pen.position + Scaled(extent, step), cell * CELL_SIZE + inset,
                      (cell + extent) * CELL_SIZE - inset, color);
        }
        pen.position.x += glyph->advance * step.x;
    }
    return pen.position.x;
}

} // namespace

vec4_t Draw_TextColor(int color_index, bool shadow, const vec4_t& base)
{
    const vec4_t color = base * CodeColor(color_index);
    const vec3_t rgb = color.xyz() * r_textcontrast.value + vec3_t::all(r_textbrightness.value);
    if (shadow)
        return {0, 0, 0, Clamp(0.8f * (rgb.x + rgb.y + rgb.z), 0, 1) * color.w};
    return Vec4(rgb, color.w);
}

float Draw_ColoredString(vec2_t position, std::string_view text, const text_style_t& style, int* color_index)
{
    const text_metrics_t metrics(style);
    const text_pen_t pen = PlacePen(position, metrics);
    glyph_reader_t reader(text, metrics, style, color_index);
    Draw_BlendForFlag(style.flag);
    batch.begin();

    if (r_textshadow.value != 0 && style.color.w > 0) {
        const vec2_t pixels = Draw_PixelsPerUnit();
        const vec2_t offset{r_textshadow.value / pixels.x, r_textshadow.value / pixels.y};
        glyph_reader_t shadow_reader = reader;
        DrawPass(shadow_reader, metrics, {pen.position + offset, pen.baseline}, style.color, true);
    }
    const float end = DrawPass(reader, metrics, pen, style.color, false);
    batch.flush();

    if (color_index)
        *color_index = reader.color_index;
    return end;
}

float Draw_TextReach(const text_style_t& style)
{
    const text_metrics_t metrics(style);
    if (metrics.font.ft2 || !(metrics.step.y > 0))
        return INFINITY;
    // PlacePen moves a line up by its rise and by less than half a pixel, and a shadow may lie above its text.
    const float shadow = std::abs(r_textshadow.value);
    return metrics.rise + (0.5f + shadow) / Draw_PixelsPerUnit().y;
}

text_extent_t Draw_TextWidth(std::string_view text, const text_style_t& style, float max_width, int* color_index)
{
    const text_metrics_t metrics(style);
    glyph_reader_t reader(text, metrics, style, color_index);
    float width = 0;
    while (const auto glyph = reader.next()) {
        const float wider = width + (glyph->kerning.x + glyph->advance) * metrics.step.x;
        const bool always_fits = max_width <= 0 && reader.consumed == 0;
        if (wider > std::abs(max_width) && !always_fits)
            break;
        width = wider;
    }
    if (color_index)
        *color_index = reader.color_index;
    return {width, reader.consumed};
}
