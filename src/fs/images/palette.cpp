/*
 * Fills the global colour tables from the palette file, or from built-in ramps when that file
 * falls short. The raw colours feed the player colours directly, and feed the opaque BGRA table
 * through a gamma ramp; the masked variants are then cut from the opaque table. Later stages read
 * what earlier ones wrote, so the order of calls in Palette_Load matters. The gamma curve builder
 * also serves callers that want 8-bit or 16-bit tables of their own.
 */
#include "fs/images/palette.h"

#include "core/command_line.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/numeric.h"
#include "fs/file.h"

#include <algorithm>
#include <cmath>

// Kept as loaded, without the texture gamma, so the ramp is not applied twice when the palette is
// loaded again.
std::array<rgb_t, 256> palette_rgb;
std::array<uint8_t, 256> palette_feature_flags;
bgra_palette_t palette_bgra_opaque;
bgra_palette_t palette_bgra_transparent;
bgra_palette_t palette_bgra_font;
bgra_palette_t palette_bgra_nofullbright;
bgra_palette_t palette_bgra_fullbrightonly;
bgra_palette_t palette_bgra_nocolormap;
bgra_palette_t palette_bgra_nocolormap_nofullbright;
bgra_palette_t palette_bgra_pants_white;
bgra_palette_t palette_bgra_shirt_white;
// Indexed by character code, not by colour: '1' to '7' are filled here, and the other entries stay
// transparent from zero initialisation.
bgra_palette_t palette_bgra_embeddedpic;
player_colors_t palette_rgb_shirt, palette_rgb_shirt_scoreboard;
player_colors_t palette_rgb_pants, palette_rgb_pants_scoreboard;

namespace {

cvar_t r_colormap_palette{0, "r_colormap_palette", "gfx/colormap_palette.lmp",
                          "name of a palette lmp file to override the shirt/pants colors of player models. It consists "
                          "of 16 shirt colors, 16 scoreboard shirt colors, 16 pants colors and 16 scoreboard pants "
                          "colors"};

// A palette is sixteen ramps of sixteen shades.
constexpr int RAMP_LENGTH = 16;
constexpr int SHIRT_RAMP = 1;
constexpr int PANTS_RAMP = 6;
constexpr size_t COLORMAP_FULLBRIGHT_COUNT_OFFSET = 16384;

// Ramps 8 to 13 run from bright to dark: in the built-in palette index 128 is the bright end of
// its ramp and 143 the dark end.
constexpr bool IsReversed(int ramp)
{
    return ramp >= 8 && ramp <= 13;
}

struct ramp_ends_t {
    rgb_t dark, bright;
};

constexpr ramp_ends_t BUILTIN_RAMPS[] = {
    {{0, 0, 0}, {235, 235, 235}},     // grey
    {{15, 11, 7}, {186, 142, 96}},    // oak
    {{10, 12, 20}, {132, 156, 204}},  // slate
    {{8, 14, 6}, {118, 172, 84}},     // moss
    {{20, 4, 4}, {208, 44, 40}},      // blood
    {{20, 16, 4}, {212, 176, 64}},    // brass
    {{35, 19, 7}, {232, 138, 52}},    // rust
    {{26, 16, 12}, {236, 188, 158}},  // skin
    {{14, 8, 20}, {168, 116, 214}},   // violet
    {{20, 8, 14}, {220, 118, 164}},   // heather
    {{18, 17, 13}, {222, 212, 180}},  // bone
    {{5, 16, 16}, {84, 190, 178}},    // verdigris
    {{20, 20, 4}, {240, 232, 72}},    // sulphur
    {{4, 6, 22}, {58, 88, 236}},      // cobalt
    {{96, 12, 0}, {255, 226, 112}},   // embers
    {{16, 64, 128}, {208, 244, 255}}, // frost
};

std::array<rgb_t, 256> BuiltinPalette()
{
    std::array<rgb_t, 256> palette;
    for (int i = 0; i < 256; i++) {
        const ramp_ends_t& ramp = BUILTIN_RAMPS[i / RAMP_LENGTH];
        const int shade = IsReversed(i / RAMP_LENGTH) ? RAMP_LENGTH - 1 - i % RAMP_LENGTH : i % RAMP_LENGTH;
        const auto mix = [&](int dark, int bright) {
            // Hits both ends exactly: shade 0 gives `dark` and shade 15 gives `bright`. Between
            // them the division truncates, so grey at shade 8 is 235 * 8 / 15 = 125.
            return uint8_t(dark + (bright - dark) * shade / (RAMP_LENGTH - 1));
        };
        palette[i] = {mix(ramp.dark.r, ramp.bright.r), mix(ramp.dark.g, ramp.bright.g),
                      mix(ramp.dark.b, ramp.bright.b)};
    }
    // These two replace the brightest shades of the last ramp. Index 255 is the one that
    // palette_bgra_transparent hides.
    palette[254] = {255, 255, 255};
    palette[255] = {159, 91, 83};
    return palette;
}

// Takes the colours off the front of `file`, which has enough.
void TakeColors(bytes_t& file, std::span<rgb_t> colors)
{
    for (rgb_t& color : colors) {
        color = {file[0], file[1], file[2]};
        // `file` is the caller's own view, so the next call carries on where this one stopped.
        file = file.subspan(3);
    }
}

void LoadColors()
{
    const fs_blob_t file = FS_LoadFile("gfx/palette.lmp");
    // A file that is too short is rejected whole, so its colours never mix with built-in ones.
    if (bytes_t rest = file.bytes(); rest.size() >= PALETTE_RGB_SIZE) {
        TakeColors(rest, palette_rgb);
    } else {
        Con_DevPrint("Couldn't load gfx/palette.lmp, falling back on internal palette\n");
        palette_rgb = BuiltinPalette();
    }
}

channel_table_t TextureGammaRamp()
{
    const auto option = [](std::string_view name, float fallback, float low, float high) {
        const std::optional<zstring_t> word = COM_ParmValue(name);
        // Only a value from the command line is clamped. The lower limit of 0.01 for gamma keeps
        // the exponent 1 / gamma finite.
        return word ? Clamp(COM_ToFloat(*word), low, high) : fallback;
    };
    channel_table_t ramp;
    BuildGammaTable8(1, option("-texgamma", 1, 0.01f, 10), option("-texcontrast", 1, 0.01f, 10),
                     option("-texbrightness", 0, 0, 0.95f), 1, ramp);
    return ramp;
}

void LoadPlayerColors()
{
    for (int ramp = 0; ramp < 16; ramp++) {
        // Picks a fairly bright shade whichever way the ramp runs: in the built-in palette offset
        // 12 is shade 12, and offset 4 of a reversed ramp is shade 15 - 4 = 11.
        palette_rgb_shirt[ramp] = palette_rgb[ramp * RAMP_LENGTH + (IsReversed(ramp) ? 4 : 12)];
        palette_rgb_shirt_scoreboard[ramp] = palette_rgb[ramp * RAMP_LENGTH + 8];
    }

    const fs_blob_t file = r_colormap_palette.string.empty() ? fs_blob_t() : FS_LoadFile(r_colormap_palette.string);
    bytes_t rest = file.bytes();
    const auto take_pair = [&](player_colors_t& model, player_colors_t& scoreboard) {
        // Takes both tables or neither. With sixteen colours in each, a pair needs 96 bytes; when
        // fewer are left, the colours already set stay.
        if (rest.size() >= 3 * (model.size() + scoreboard.size())) {
            TakeColors(rest, model);
            TakeColors(rest, scoreboard);
        }
    };
    take_pair(palette_rgb_shirt, palette_rgb_shirt_scoreboard);
    // Must stand between the two calls: a file that holds only the first pair then colours shirts
    // and pants alike.
    palette_rgb_pants = palette_rgb_shirt;
    palette_rgb_pants_scoreboard = palette_rgb_shirt_scoreboard;
    take_pair(palette_rgb_pants, palette_rgb_pants_scoreboard);
}

int FirstFullbright()
{
    const fs_blob_t colormap = FS_LoadFile("gfx/colormap.lmp", true);
    const bool has_count = colormap.size() > COLORMAP_FULLBRIGHT_COUNT_OFFSET;
    // A byte of 32 makes 224 the first fullbright index. A byte of 0, or a file without it, gives
    // 256, which no index reaches.
    return 256 - (has_count ? colormap.bytes()[COLORMAP_FULLBRIGHT_COUNT_OFFSET] : 0);
}

uint8_t FeatureOf(int index, bool fullbright)
{
    const int ramp = index / RAMP_LENGTH;
    // The first match wins, so the order is a ranking: 0 and 255 keep their own flags even inside
    // the fullbright range, and a fullbright shirt or pants index counts as glowing.
    if (index == 0)
        return PALETTE_FLAG_ZERO;
    if (index == 255)
        return PALETTE_FLAG_TRANSPARENT;
    if (fullbright)
        return PALETTE_FLAG_GLOW;
    if (ramp == SHIRT_RAMP)
        return PALETTE_FLAG_SHIRT;
    if (ramp == PANTS_RAMP)
        return PALETTE_FLAG_PANTS;
    return IsReversed(ramp) ? PALETTE_FLAG_REVERSED : PALETTE_FLAG_STANDARD;
}

void Palette_BuildVariants()
{
    constexpr bgra_t none = {};
    const int first_fullbright = FirstFullbright();
    for (int i = 0; i < 256; i++) {
        const bgra_t color = palette_bgra_opaque[i];
        // The same shade in the first ramp: pants index 100 takes entry 4. The built-in palette
        // has greys there, which keep the brightness and drop the hue.
        const bgra_t grey = palette_bgra_opaque[i % RAMP_LENGTH];
        const bool fullbright = i >= first_fullbright;
        const bool shirt = i / RAMP_LENGTH == SHIRT_RAMP;
        const bool pants = i / RAMP_LENGTH == PANTS_RAMP;

        palette_feature_flags[i] = FeatureOf(i, fullbright);
        palette_bgra_transparent[i] = i == 255 ? none : color;
        palette_bgra_font[i] = i == 0 ? none : color;
        // Fullbright indices turn into entry 0, which is still opaque, while the other masks put
        // `none`, with alpha 0, in place of what they leave out.
        palette_bgra_nofullbright[i] = fullbright ? palette_bgra_opaque[0] : color;
        palette_bgra_fullbrightonly[i] = fullbright ? color : none;
        palette_bgra_nocolormap[i] = shirt || pants ? none : color;
        palette_bgra_nocolormap_nofullbright[i] = shirt || pants || fullbright ? none : color;
        // With palette_bgra_nocolormap, these two divide up the indices: each index has its colour
        // in one of the three tables and `none` in the other two.
        palette_bgra_pants_white[i] = pants ? grey : none;
        palette_bgra_shirt_white[i] = shirt ? grey : none;
    }
    // Alpha rises with the digit and is rounded down: '1' gives 36, '4' gives 145 and '7' gives
    // 255.
    for (int level = 1; level <= 7; level++)
        palette_bgra_embeddedpic['0' + level] = {255, 255, 255, uint8_t(level * 255 / 7)};
}

template <typename Entry>
void BuildGammaTable(float prescale, float gamma, float scale, float base, float contrast_boost, std::span<Entry> out)
{
    // A table of one entry would otherwise divide by zero.
    const float step = out.size() > 1 ? prescale / float(out.size() - 1) : 0;
    for (size_t i = 0; i < out.size(); i++) {
        const double level = double(i) * step;
        const double divisor = (contrast_boost - 1) * level + 1;
        // Leaves 0 and 1 in place and bends what lies between: a boost of 2 turns 0.5 into 1 /
        // 1.5, about 0.67, and a boost of 1 changes nothing. The divisor reaches 0 when the boost
        // is 0 and the level is 1.
        const double boosted = divisor != 0 ? contrast_boost * level / divisor : 0;
        const double value = std::pow(boosted, 1.0 / gamma) * scale + base;
        // Scale and base can carry the value past 1, so the conversion has to saturate.
        out[i] = SaturateToInt<Entry>(value * std::numeric_limits<Entry>::max() + 0.5);
    }
}

} // namespace

void Palette_Init()
{
    // Comes before the load, which reads this variable to find the player colours.
    Cvar_RegisterVariable(r_colormap_palette);
    Palette_Load();
}

void Palette_Load()
{
    LoadColors();
    const channel_table_t ramp = TextureGammaRamp();
    std::transform(palette_rgb.begin(), palette_rgb.end(), palette_bgra_opaque.begin(), [&](rgb_t color) {
        return bgra_t{ramp[color.b], ramp[color.g], ramp[color.r], 255};
    });
    LoadPlayerColors();
    Palette_BuildVariants();
}

bgra_palette_t Palette_FromRGB(bytes_t triplets)
{
    bgra_palette_t palette = {};
    // Bytes that do not fill a triplet are ignored, so 10 bytes give 3 colours. Entries without a
    // triplet stay transparent black.
    for (size_t i = 0; i < std::min(palette.size(), triplets.size() / 3); i++)
        palette[i] = {triplets[3 * i + 2], triplets[3 * i + 1], triplets[3 * i], 255};
    return palette;
}

void BuildGammaTable8(float prescale, float gamma, float scale, float base, float contrast_boost,
                      std::span<uint8_t> out)
{
    BuildGammaTable(prescale, gamma, scale, base, contrast_boost, out);
}

// The span sets how many entries there are and the entry type sets the top value, 65535 here, so a
// 16-bit table may have any length.
void BuildGammaTable16(float prescale, float gamma, float scale, float base, float contrast_boost,
                       std::span<uint16_t> out)
{
    BuildGammaTable(prescale, gamma, scale, base, contrast_boost, out);
}
