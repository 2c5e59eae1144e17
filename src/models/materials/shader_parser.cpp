/*
 * Turns the text of a shader script into shader_t values and hands them one by one to the caller's
 * function. The parser cuts the text into lines of words, and a line's first word picks the reader
 * that stores the rest in the shader or in the layer being read. Position in the text, current
 * name and current line are shared state, so next_shader must succeed before read_shader is
 * called. When a layer or a shader closes, a finishing step derives flags and layer roles from
 * what has been read by then. Words that nobody knows don't stop the parsing.
 */
#include "core/console.h"
#include "core/host_state.h"
#include "core/text/tokenizer.h"
#include "models/materials/shader.h"
#include "models/texture.h"

#include <algorithm>

namespace {

// A word's place in its list is its bit, or the value of its enumerator. Empty entries have no word.
// clang-format off
constexpr std::string_view SURFACEPARM_WORDS[] = {
    "alphashadow", "areaportal", "clusterportal", "detail", "donotenter", "fog", "lava", "lightfilter",
    "metalsteps", "nodamage", "nodlight", "nodraw", "nodrop", "noimpact", "nolightmap", "nomarks",
    "nomipmaps", "nonsolid", "origin", "playerclip", "sky", "slick", "slime", "structural",
    "trans", "water", "pointlight", "hint", "dust", "botclip", "lightgrid", "antiportal",
};
constexpr std::string_view WAVE_WORDS[] = {"", "inversesawtooth", "noise", "sawtooth", "sin", "square", "triangle"};
constexpr std::string_view RGBGEN_WORDS[] = {
    "identity", "const", "entity", "exactvertex", "identitylighting", "lightingdiffuse", "oneminusentity",
    "oneminusvertex", "vertex", "wave",
};
constexpr std::string_view ALPHAGEN_WORDS[] = {
    "identity", "const", "entity", "lightingspecular", "oneminusentity", "oneminusvertex", "portal", "vertex", "wave",
};
constexpr std::string_view TCGEN_WORDS[] = {"", "texture", "environment", "lightmap", "vector"};
constexpr std::string_view TCMOD_WORDS[] = {
    "", "entitytranslate", "rotate", "scale", "scroll", "stretch", "transform", "turb", "page",
};
// The order must follow deform_kind_t, since a word's index is cast to the enumerator: "wave" is
// entry 13, and so is WAVE.
constexpr std::string_view DEFORM_WORDS[] = {
    "", "projectionshadow", "autosprite", "autosprite2", "text0", "text1", "text2", "text3", "text4", "text5", "text6",
    "text7", "bulge", "wave", "normal", "move",
};
constexpr std::string_view OFFSET_MAPPING_WORDS[] = {"off", "default", "linear", "relief"};
// clang-format on

constexpr std::pair<std::string_view, int> BLEND_FACTORS[] = {
    {"GL_ONE", BLEND_ONE},
    {"GL_ZERO", BLEND_ZERO},
    {"GL_SRC_COLOR", BLEND_SRC_COLOR},
    {"GL_SRC_ALPHA", BLEND_SRC_ALPHA},
    {"GL_DST_COLOR", BLEND_DST_COLOR},
    {"GL_DST_ALPHA", BLEND_DST_ALPHA},
    {"GL_ONE_MINUS_SRC_COLOR", BLEND_ONE_MINUS_SRC_COLOR},
    {"GL_ONE_MINUS_SRC_ALPHA", BLEND_ONE_MINUS_SRC_ALPHA},
    {"GL_ONE_MINUS_DST_COLOR", BLEND_ONE_MINUS_DST_COLOR},
    {"GL_ONE_MINUS_DST_ALPHA", BLEND_ONE_MINUS_DST_ALPHA},
};

// The words of one line; word 0 is the keyword. Beyond the last they read as empty, or as 0.
class line_t {
public:
    size_t size() const { return count; }
    // Since a missing word reads as empty, the readers can ask for optional words and numbers
    // without checking the line's length.
    zstring_t operator[](size_t i) const { return i < count ? words[i].view() : ""; }
    float number(size_t i) const { return COM_ToFloat((*this)[i]); }
    vec4_t color(size_t i, float alpha) const { return {number(i), number(i + 1), number(i + 2), alpha}; }
    bool word_is(size_t i, std::string_view word) const { return EqualsNoCase((*this)[i], word); }
    // `arguments` is the least number of words that must follow the keyword. A line with fewer
    // doesn't match at all, and goes on to the tests after it.
    bool is(std::string_view keyword, size_t arguments = 0) const { return count > arguments && word_is(0, keyword); }

    template <typename Value>
    std::optional<Value> choice(size_t i, std::span<const std::string_view> choices) const
    {
        for (size_t value = 0; value < choices.size(); value++) {
            if (!choices[value].empty() && word_is(i, choices[value]))
                return static_cast<Value>(value);
        }
        return std::nullopt;
    }

    // Leaves the old words in place, which is why add assigns to a word before it appends
    // anything.
    void clear() { count = 0; }
    void add(std::string_view word)
    {
        // Drops the underscore from a keyword's prefix, so that "kv_water" and "kvwater" are the
        // same to the readers. Only word 0 is changed.
        if (count == 0 && StartsWithNoCase(word, "kv_"))
            (words[count++] = "kv") += word.substr(3);
        else if (count < words.size())
            words[count++] = word;
    }

private:
    // Holds the keyword and frame rate of an "animmap" line along with MAX_SKIN_FRAMES names.
    // Words beyond the capacity are dropped.
    std::array<shader_word_t, MAX_SKIN_FRAMES + 4> words;
    size_t count = 0;
};

// `at` is the place of the function's name, with base, amplitude, phase and frequency after it. In
// "rgbgen wave sin 0.5 0.5 0 1" it is 2. An unknown function is reported and becomes NONE, though
// the numbers are still stored.
shader_wave_t ReadWave(const line_t& line, size_t at)
{
    const auto func = line.choice<wave_func_t>(at, WAVE_WORDS);
    if (!func)
        Con_DevPrintf("Mod_LoadZ3Shaders: unknown wavefunc %s\n", line[at].c_str());
    return {func.value_or(wave_func_t::NONE), line.number(at + 1), line.number(at + 2), line.number(at + 3),
            line.number(at + 4)};
}

// "<keyword> <kind> <numbers...>". An unknown kind leaves the effect's as it is, and gives false.
template <typename Kind, size_t Count>
bool ReadEffect(shader_effect_t<Kind, Count>& effect, const line_t& line, std::span<const std::string_view> kinds)
{
    // The numbers start at word 2 and missing ones become 0: "tcmod scroll 0.1 0.2" fills six
    // parms with 0.1, 0.2 and four zeros. They are overwritten even if the kind turns out to be
    // unknown.
    for (size_t i = 0; i < Count; i++)
        effect.parms[i] = line.number(2 + i);
    const auto kind = line.choice<Kind>(1, kinds);
    effect.kind = kind.value_or(effect.kind);
    return kind.has_value();
}

template <typename Effect, size_t Count>
Effect* FirstFree(std::array<Effect, Count>& effects)
{
    // An entry is free while its kind is the default one. Filling the first free entry keeps the
    // used ones together at the front, as readers of these lists expect. A line of unknown kind
    // leaves its entry free, and the next line takes it over.
    const auto free =
        std::find_if(effects.begin(), effects.end(), [](const Effect& e) { return e.kind == Effect{}.kind; });
    return free != effects.end() ? &*free : nullptr;
}

int BlendFactor(std::string_view word)
{
    for (const auto& [name, factor] : BLEND_FACTORS) {
        if (EqualsNoCase(word, name))
            return factor;
    }
    // An unknown factor counts as GL_ONE.
    return BLEND_ONE;
}

void ReadBlend(blendfunc_t& blend, const line_t& line)
{
    // Two words after the keyword are the source and destination factors; a single one is a
    // shorthand for a pair. An unknown shorthand leaves the blend as it was.
    if (line.size() > 2)
        blend = {BlendFactor(line[1]), BlendFactor(line[2])};
    else if (line.word_is(1, "add"))
        blend = {BLEND_ONE, BLEND_ONE};
    else if (line.word_is(1, "filter"))
        blend = {BLEND_DST_COLOR, BLEND_ZERO};
    else if (line.word_is(1, "blend"))
        blend = {BLEND_SRC_ALPHA, BLEND_ONE_MINUS_SRC_ALPHA};
}

void ReadFrames(shader_layer_t& layer, const line_t& line, size_t first, size_t count, float rate)
{
    layer.frame_rate = rate;
    // A later "map" line in the same layer replaces the names of an earlier one.
    layer.texture_names.clear();
    for (size_t i = 0; i < std::min<size_t>(count, MAX_SKIN_FRAMES); i++)
        layer.texture_names.emplace_back(line[first + i]);
}

void ReadDeform(deforms_t& deforms, const line_t& line)
{
    deform_t* deform = FirstFree(deforms);
    // The list has room for four deforms, and further ones are dropped without a message.
    if (!deform)
        return;
    ReadEffect(*deform, line, DEFORM_WORDS);
    // The wave follows the numbers that belong to the kind. "deformvertexes wave 100 sin 0 3 0
    // 0.5" has one number, so the function is word 3; "move" has three, x, y and z, so it is word
    // 5.
    if (deform->kind == deform_kind_t::WAVE)
        deform->wave = ReadWave(line, 3);
    else if (deform->kind == deform_kind_t::MOVE)
        deform->wave = ReadWave(line, 5);
}

void ReadWaterKeyword(shader_t& shader, const line_t& line)
{
    water_parms_t& water = shader.water;
    if (line.is("kvrefract", 4)) {
        shader.shader_flags |= SHADERFLAG_REFRACTION;
        water.refract_factor = line.number(1);
        water.refract_color = line.color(2, 1);
    } else if (line.is("kvreflect", 5)) {
        shader.shader_flags |= SHADERFLAG_REFLECTION;
        water.reflect_factor = line.number(1);
        water.reflect_color = line.color(2, line.number(5));
    } else if (line.is("kvwater", 11)) {
        shader.shader_flags |= SHADERFLAG_WATER;
        // Replaces all the water settings, including those from an earlier "kvrefract" or
        // "kvreflect". Words 1 to 4 are the reflection range and the two factors, 5 to 7 the
        // refraction colour, 8 to 10 the reflection colour, and 11 the alpha.
        water = {line.number(1),   line.number(2),   line.number(3), line.number(4),
                 line.color(5, 1), line.color(8, 1), line.number(11)};
    } else if (line.is("kvcamera")) {
        shader.shader_flags |= SHADERFLAG_CAMERA;
    }
}

void ReadLightingKeyword(shader_t& shader, const line_t& line)
{
    if (line.is("kvshadow")) {
        shader.force_shadow = true;
    } else if (line.is("kvnoshadow")) {
        shader.no_shadow = true;
    } else if (line.is("kvreflectcube", 1)) {
        shader.reflect_cube = line[1];
    } else if (line.is("kvglossintensitymod", 1)) {
        shader.gloss_intensity_mod = line.number(1);
    } else if (line.is("kvglossexponentmod", 1)) {
        shader.gloss_exponent_mod = line.number(1);
    } else if (line.is("kvoffsetmapping", 2)) {
        // "disable" and "none" are further words for "off". An unknown mode leaves the current one
        // in place, but the scale is still taken from word 2.
        if (line.word_is(1, "disable") || line.word_is(1, "none"))
            shader.offset_mapping = offset_mapping_t::OFF;
        else if (const auto mode = line.choice<offset_mapping_t>(1, OFFSET_MAPPING_WORDS))
            shader.offset_mapping = *mode;
        shader.offset_mapping_scale = line.number(2);
    }
}

bool MapsLightmap(const shader_layer_t& layer)
{
    // Only the first frame is looked at, and the test for an empty list has to come before it.
    return !layer.texture_names.empty() && EqualsNoCase(layer.texture_names[0].view(), "$lightmap");
}

// Terrain: an opaque layer, and one that the vertices' alpha fades in over it.
bool BlendsByVertex(const shader_t& shader)
{
    const shader_layer_t &under = shader.layers[0], &over = shader.layers[1];
    // The upper layer can fade in two ways: by ordinary alpha blending, or with the default blend,
    // which is opaque, and an alpha test.
    const bool fades = over.blend == blendfunc_t{BLEND_SRC_ALPHA, BLEND_ONE_MINUS_SRC_ALPHA} ||
                       (over.blend == blendfunc_t{} && over.alpha_test);
    return over.alphagen.kind == alphagen_kind_t::VERTEX && under.blend == blendfunc_t{} && !under.alpha_test && fades;
}

void FinishShader(shader_t& shader)
{
    // When the first of two layers is the lightmap, the material's image must be the second.
    // Otherwise layer 0 stays primary, unless the two form a terrain blend, where layer 0 becomes
    // the background.
    if (shader.layer_count == 2 && MapsLightmap(shader.layers[0])) {
        shader.primary_layer = 1;
    } else if (shader.layer_count == 2 && BlendsByVertex(shader)) {
        shader.primary_layer = 1;
        shader.background_layer = 0;
    }
    // Full water takes the place of the simpler effects. This waits for the end of the shader,
    // because the keywords can come in any order.
    if (shader.shader_flags & SHADERFLAG_WATER)
        shader.shader_flags &= ~(SHADERFLAG_REFRACTION | SHADERFLAG_REFLECTION | SHADERFLAG_CAMERA);
}

void FinishLayer(shader_t& shader, shader_layer_t& layer, bool is_first)
{
    if (layer.rgbgen.kind == rgbgen_kind_t::LIGHTINGDIFFUSE || layer.rgbgen.kind == rgbgen_kind_t::VERTEX)
        shader.uses_lighting = true;
    // The conditional picks which of the two flags is set: one for the script's first layer, the
    // other for those after it.
    if (layer.alphagen.kind == alphagen_kind_t::VERTEX)
        (is_first ? shader.vertex_alpha_first : shader.vertex_alpha_other) = true;

    layer.texture_flags = TEXFLAG_ALPHA;
    // Reads the shader's keywords as they stand when this layer closes.
    if (!(shader.surfaceparms & SURFACEPARM_NOMIPMAPS))
        layer.texture_flags |= TEXFLAG_MIPMAP;
    if (!(shader.shader_flags & SHADERFLAG_NOPICMIP))
        layer.texture_flags |= TEXFLAG_PICMIP | TEXFLAG_COMPRESS;
    if (layer.clamp)
        layer.texture_flags |= TEXFLAG_CLAMP;
}

class script_parser_t {
public:
    script_parser_t(zstring_t file_name, std::string_view text, mem_pool_t* pool)
        : file_name(file_name.c_str()), text(text), pool(pool)
    {
    }

    // Reads up to the next shader's opening brace. False at the end of the script.
    bool next_shader()
    {
        const auto first = COM_ParseToken_ZC(text);
        if (!first)
            return false;
        name = *first;
        const auto brace = COM_ParseToken_ZC(text);
        if (brace && *brace == "{")
            return true;
        Con_DevPrintf("%s parsing error - expected \"{\", found \"%s\"\n", file_name, brace ? brace->c_str() : "");
        // Without an opening brace there is no telling where the next shader starts, so the rest
        // of the script is given up. Shaders already handed over are not affected.
        return false;
    }

    zstring_t shader_name() const { return name; }

    shader_t read_shader()
    {
        shader_t shader;
        // The cvar gives the starting value, which a "kvoffsetmapping" line may replace.
        shader.offset_mapping = Mod_DefaultOffsetMapping();
        int layers_read = 0;
        for (line_end_t end = line_end_t::MORE; end != line_end_t::CLOSE;) {
            end = read_line(std::nullopt);
            // The words come before the check of how the line ended, because a closing brace can
            // stand on the same line as a last keyword.
            if (line.size() > 0)
                read_shader_keyword(shader);
            if (end == line_end_t::OPEN) {
                // Layers beyond MAX_SHADER_LAYERS are read as well, to get past their text. They
                // are not stored, but what they set on the shader itself, such as uses_lighting,
                // remains. `layers_read` goes on counting them, while `layer_count` counts only
                // those kept.
                shader_layer_t layer = read_layer(shader, layers_read++);
                if (shader.layer_count < MAX_SHADER_LAYERS)
                    shader.layers[shader.layer_count++] = std::move(layer);
            }
        }
        FinishShader(shader);
        return shader;
    }

private:
    enum class line_end_t { MORE, OPEN, CLOSE };

    // The end of the text closes whatever is open.
    line_end_t read_line(std::optional<int> layer_number)
    {
        line.clear();
        auto token = COM_ParseToken_ZC(text, newlines_t::as_token);
        // The brace counts only as the first token of its line, and is returned with `line` empty,
        // so that read_shader finds no keyword to handle.
        if (token && *token == "{" && !layer_number)
            return line_end_t::OPEN;
        // Newlines are asked for as tokens, as they end a keyword's arguments. A closing brace
        // ends the line too: "nopicmip }" gives one word and CLOSE.
        for (; token && *token != "\n" && *token != "}"; token = COM_ParseToken_ZC(text, newlines_t::as_token))
            line.add(*token);
        const line_end_t end = token && *token == "\n" ? line_end_t::MORE : line_end_t::CLOSE;
        if (developer_insane && line.size() > 0)
            echo_line(layer_number);
        return end;
    }

    void echo_line(std::optional<int> layer_number) const
    {
        std::string echo =
            layer_number ? COM_Format("%s %i: ", name.c_str(), *layer_number) : COM_Format("%s: ", name.c_str());
        for (size_t i = 0; i < line.size(); i++)
            (echo += ' ') += line[i];
        Con_DevPrint(echo + '\n');
    }

    void read_shader_keyword(shader_t& shader) const
    {
        if (line.is("surfaceparm", 1)) {
            // The word's index is its bit: "sky" is entry 20, and 1 << 20 is 0x100000, the value
            // of SURFACEPARM_SKY.
            if (const auto bit = line.choice<int>(1, SURFACEPARM_WORDS))
                shader.surfaceparms |= 1u << *bit;
            else
                Con_DevPrintf("%s parsing warning: unknown surfaceparm \"%s\"\n", file_name, line[1].c_str());
        } else if (line.is("sky", 1) || line.is("skyparms", 1)) {
            shader.surfaceparms |= SURFACEPARM_SKY;
            // Either keyword makes the surface a sky, but "skyparms" names a box only if its first
            // argument is neither "-" nor a nonzero number: "skyparms 512 - -" sets none.
            if (line.is("sky") || (COM_ToInt(line[1]) == 0 && line[1] != "-"))
                shader.sky_box = line[1];
        } else if (line.is("cull", 1)) {
            // Other arguments of "cull" change nothing.
            if (line.word_is(1, "disable") || line.word_is(1, "none") || line.word_is(1, "twosided"))
                shader.shader_flags |= SHADERFLAG_TWOSIDED;
        } else if (line.is("nomipmaps")) {
            shader.surfaceparms |= SURFACEPARM_NOMIPMAPS;
        } else if (line.is("nopicmip")) {
            shader.shader_flags |= SHADERFLAG_NOPICMIP;
        } else if (line.is("polygonoffset")) {
            shader.shader_flags |= SHADERFLAG_POLYGONOFFSET;
        } else if (line.is("kvmeshcollisions")) {
            shader.mesh_collisions = true;
        } else if (line.is("deformvertexes", 1)) {
            ReadDeform(shader.deforms, line);
        } else {
            // The two readers look for different keywords, so their order doesn't matter. A line
            // that neither knows is passed over silently.
            ReadWaterKeyword(shader, line);
            ReadLightingKeyword(shader, line);
        }
    }

    shader_layer_t read_layer(shader_t& shader, int number)
    {
        shader_layer_t layer;
        // Must come before any line is read, so that the names added later are stored in the
        // caller's pool.
        layer.texture_names = pool_vector_t<shader_word_t>(pool);
        for (line_end_t end = line_end_t::MORE; end != line_end_t::CLOSE;) {
            end = read_line(number);
            // Every layer keyword needs an argument, so this one test lets the readers below use
            // word 1 freely.
            if (line.size() >= 2)
                read_layer_keyword(shader, layer);
        }
        FinishLayer(shader, layer, number == 0);
        return layer;
    }

    void read_layer_keyword(shader_t& shader, shader_layer_t& layer) const
    {
        if (line.is("blendfunc")) {
            ReadBlend(layer.blend, line);
        } else if (line.is("alphafunc")) {
            // Turns the test on whatever the argument; the comparison it names is not kept.
            layer.alpha_test = true;
        } else if (line.is("map") || line.is("clampmap")) {
            ReadFrames(layer, line, 1, 1, 1);
            layer.clamp |= line.is("clampmap");
            shader.uses_lighting |= MapsLightmap(layer);
        } else if (line.is("animmap", 2) || line.is("animclampmap", 2)) {
            // Word 1 is the frame rate and the names follow: "animmap 8 a b c" has 5 words, so 3
            // frames are read from word 2 on.
            ReadFrames(layer, line, 2, line.size() - 2, line.number(1));
        } else if (line.is("rgbgen")) {
            if (!ReadEffect(layer.rgbgen, line, RGBGEN_WORDS))
                Con_DevPrintf("%s parsing warning: unknown rgbgen %s\n", file_name, line[1].c_str());
            else if (layer.rgbgen.kind == rgbgen_kind_t::WAVE)
                layer.rgbgen.wave = ReadWave(line, 2);
        } else if (line.is("alphagen")) {
            if (!ReadEffect(layer.alphagen, line, ALPHAGEN_WORDS))
                Con_DevPrintf("%s parsing warning: unknown alphagen %s\n", file_name, line[1].c_str());
            else if (layer.alphagen.kind == alphagen_kind_t::WAVE)
                layer.alphagen.wave = ReadWave(line, 2);
        } else if (line.is("tcgen") || line.is("texgen")) {
            // "base" is another word for "texture" that the list doesn't hold, since each
            // enumerator has only one place there.
            if (line.word_is(1, "base"))
                layer.tcgen = {tcgen_kind_t::TEXTURE};
            else if (!ReadEffect(layer.tcgen, line, TCGEN_WORDS))
                Con_DevPrintf("%s parsing warning: unknown tcgen mode %s\n", file_name, line[1].c_str());
        } else if (line.is("tcmod")) {
            read_tcmod(layer.tcmods);
        }
    }

    void read_tcmod(tcmods_t& tcmods) const
    {
        tcmod_t* tcmod = FirstFree(tcmods);
        if (!tcmod)
            Con_DevPrintf("%s parsing warning: too many tcmods on one layer\n", file_name);
        else if (!ReadEffect(*tcmod, line, TCMOD_WORDS))
            Con_DevPrintf("%s parsing warning: unknown tcmod mode %s\n", file_name, line[1].c_str());
        else if (tcmod->kind == tcmod_kind_t::STRETCH)
            tcmod->wave = ReadWave(line, 2);
    }

    // Borrowed from the caller's string, which must outlive the parser.
    const char* file_name;
    // What is still unread; taking a token shortens it from the front.
    std::string_view text;
    mem_pool_t* pool;
    shader_word_t name;
    line_t line;
};

} // namespace

void Mod_ParseShaderScript(zstring_t file_name, std::string_view text, mem_pool_t* pool,
                           function_ref_t<void(zstring_t name, shader_t& shader)> define)
{
    script_parser_t parser(file_name, text, pool);
    while (parser.next_shader()) {
        // The shader lives for one turn of the loop, so `define` has to copy or move what it wants
        // to keep. The name is fetched before next_shader overwrites it.
        shader_t shader = parser.read_shader();
        define(parser.shader_name(), shader);
    }
}
