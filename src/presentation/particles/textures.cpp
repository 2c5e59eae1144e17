/*
 * Builds the table that gives each particle image number a texture and a rectangle in it.
 * R_Particles_BuildTextures fills it in layers, where a later one replaces entries of an earlier
 * one: the 8 by 8 grid of the font, the beam, then the entries of particlefont.txt. The font is
 * loaded from files or, failing that, painted here from noise, blotches and simple formulas. The
 * frames behind the table are remembered so that they can be marked as used on a new map.
 */
#include "presentation/particles/textures.h"

#include "core/console.h"
#include "core/math/noise.h"
#include "core/math/random.h"
#include "core/text/tokenizer.h"
#include "fs/file.h"
#include "fs/images/load.h"
#include "models/texture_flags.h"
#include "presentation/particles/particles.h"
#include "render/cvars/textures.h"
#include "render/textures/skin_frame.h"
#include "render/textures/texture.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

// Entries without an image have a null texture, which is also the state before building and after
// R_Particles_ForgetTextures.
std::array<particletexture_t, PARTICLE_TEXTURES> particletexture;

namespace {

constexpr int PARTICLE_TEXFLAGS = TEXFLAG_ALPHA | TEXFLAG_FORCELINEAR;
constexpr int GRID = 8; // cells a side
// The painted font is 512 texels a side. A loaded one may have another size, so its cells are
// measured in LoadFont.
constexpr int CELL = 64, ATLAS = CELL * GRID;
constexpr int NOISE = 128;
// Of unit length, so its dot product with a unit normal stays within -1..1, as
// R_Particles_ShadeBubble expects.
constexpr vec3_t BUBBLE_LIGHT{0.57735f, 0.57735f, 0.57735f};
constexpr const char* FONT_LIST = "particles/particlefont.txt";

using cell_t = std::array<bgra_t, CELL * CELL>;

// Images that particlefont.txt points numbers at, by number; they are kept with the font.
std::array<skin_frame_t*, PARTICLE_TEXTURES> listed_frames;

// Sizes in texels. The cell sizes are whole-number divisions by GRID.
struct atlas_geometry_t {
    render_texture_t* texture;
    int width, height;
    int cell_width, cell_height;
};

cell_t WhiteCell()
{
    cell_t cell;
    cell.fill({255, 255, 255, 255});
    return cell;
}

// Calls `shade` with each texel and its place in -1..1 across the cell.
template <typename Shade>
void ForEachTexel(cell_t& cell, Shade shade)
{
    // Texel 32 is the centre, 1 gives -1 and 63 gives 1. Texel 0 falls slightly outside, at about
    // -1.03, so round shapes leave the first row and column empty.
    for (int y = 0; y < CELL; y++)
        for (int x = 0; x < CELL; x++)
            shade(cell[y * CELL + x], (x - 32) / 31.0f, (y - 32) / 31.0f, x, y);
}

// Used on images for invmod particles, which darken by the inverse. White, where nothing was
// painted, becomes black and leaves the scene alone; dark red {96, 0, 0} becomes {159, 255, 255}.
// Alpha is kept.
void InvertColors(cell_t& cell)
{
    for (bgra_t& texel : cell)
        texel = {uint8_t(255 - texel.b), uint8_t(255 - texel.g), uint8_t(255 - texel.r), texel.a};
}

// The noise is random, so a cell may come out too faint. It is painted again until its strongest
// texel has an alpha of at least 224.
cell_t PaintSmoke()
{
    std::vector<uint8_t> a(NOISE * NOISE), b(NOISE * NOISE);
    cell_t cell = WhiteCell();
    int brightest = 0;
    while (brightest < 224) {
        fractalnoise(a, NOISE, 8);
        fractalnoise(b, NOISE, 16);
        brightest = 0;
        ForEachTexel(cell, [&](bgra_t& texel, float dx, float dy, int x, int y) {
            // Triples the contrast of the second noise: 128 gives 192, and 64 or less gives
            // nothing visible.
            int j = (b[y * NOISE + x] - 128) * 3 + 192;
            // Just positive values get the round falloff. In the corners the factor is below 0 and
            // would turn a negative value into visible smoke.
            if (j > 0)
                j = int((1 - (dx * dx + dy * dy)) * j);
            // The shift divides by 128, so the first noise scales around 1: 160 with j = 192 gives
            // 240.
            const int d = (a[y * NOISE + x] * j) >> 7;
            texel.a = uint8_t(d < 0 ? 0 : std::min(d, 255));
            brightest = std::max<int>(brightest, texel.a);
        });
    }
    return cell;
}

cell_t PaintBloodParticle()
{
    cell_t cell = WhiteCell();
    for (int i = 0; i < 24; i++)
        R_Particles_Blotch(cell, 4, {96, 0, 0}, 160);
    InvertColors(cell);
    return cell;
}

cell_t PaintBloodDecal()
{
    cell_t cell = WhiteCell();
    // Goes from many small blotches to few large ones: seven of radius 1, six of radius 2, down to
    // one each of radius 7, 8 and 9. The strengths of 248 to 312 make most centres fully red.
    for (int j = 1; j <= 9; j++)
        for (int i = 0; i < 8 - std::min(j, 7); i++)
            R_Particles_Blotch(cell, float(j), {96, 0, 0}, float(320 - 8 * j));
    InvertColors(cell);
    return cell;
}

cell_t PaintBulletHole()
{
    cell_t cell = WhiteCell();
    // Twelve small dark patches make the rough hole, and three wide ones near the middle add the
    // soft scorch around it.
    for (int i = 0; i < 12; i++)
        R_Particles_Blotch(cell, 4, {0, 0, 0}, 128);
    for (int i = 0; i < 3; i++)
        R_Particles_Blotch(cell, 32, {0, 0, 0}, 160);
    InvertColors(cell);
    return cell;
}

// A thin ring, the splash of a drop seen from above.
cell_t PaintRainSplash()
{
    cell_t cell = WhiteCell();
    ForEachTexel(cell, [](bgra_t& texel, float dx, float dy, int, int) {
        // Strongest at 0.75 of the radius and gone 0.125 to either side, so the ring covers 0.625
        // to 0.875. The negative values elsewhere are clamped to 0.
        texel.a = SaturateToInt<uint8_t>((1 - 8 * std::abs(0.75f - std::sqrt(dx * dx + dy * dy))) * 255);
    });
    return cell;
}

cell_t PaintDot()
{
    cell_t cell = WhiteCell();
    ForEachTexel(cell, [](bgra_t& texel, float dx, float dy, int, int) {
        // The centre reaches 256 and is clamped to 255; the corners go negative and become 0.
        texel.a = SaturateToInt<uint8_t>(float(int((1 - (dx * dx + dy * dy)) * 256)));
    });
    return cell;
}

cell_t PaintRaindrop()
{
    cell_t cell = WhiteCell();
    ForEachTexel(cell, [](bgra_t& texel, float dx, float dy, int, int) {
        // Bends a bubble into a drop: -1..0.5 is mapped to -1..0 and 0.5..1 to 0..1, which gives a
        // long tail and a short blunt end. Doubling dx halves the width.
        const float y = dy <= 0.5f ? (dy - 0.5f) / 1.5f : 2 * (dy - 0.5f);
        texel.a = R_Particles_ShadeBubble(2 * dx, y, BUBBLE_LIGHT);
    });
    return cell;
}

cell_t PaintBubble()
{
    cell_t cell = WhiteCell();
    ForEachTexel(cell, [](bgra_t& texel, float dx, float dy, int, int) {
        texel.a = R_Particles_ShadeBubble(dx, dy, BUBBLE_LIGHT);
    });
    return cell;
}

// Cells run left to right, then down: number 10 is column 2, row 1, with its corner at 128, 64.
// Rows wrap round, so a number past the grid still lands inside the atlas.
void PutCell(image_t& atlas, int number, const cell_t& cell)
{
    const int left = (number % GRID) * CELL, top = (number / GRID % GRID) * CELL;
    for (int y = 0; y < CELL; y++)
        std::copy_n(cell.begin() + y * CELL, CELL, atlas.row(top + y).begin() + left);
}

image_t PaintAtlas()
{
    image_t atlas(ATLAS, ATLAS);
    // Cells that nothing is painted into stay opaque white.
    std::fill(atlas.pixels.begin(), atlas.pixels.end(), bgra_t{255, 255, 255, 255});
    for (int i = 0; i < PARTICLETEX_VARIANTS; i++) {
        PutCell(atlas, PARTICLETEX_SMOKE + i, PaintSmoke());
        PutCell(atlas, PARTICLETEX_BULLET_HOLE + i, PaintBulletHole());
        PutCell(atlas, PARTICLETEX_BLOOD_DECAL + i, PaintBloodDecal());
        PutCell(atlas, PARTICLETEX_BLOOD + i, PaintBloodParticle());
    }
    PutCell(atlas, PARTICLETEX_RAIN_SPLASH, PaintRainSplash());
    PutCell(atlas, PARTICLETEX_RAINDROP, PaintRaindrop());
    PutCell(atlas, PARTICLETEX_BUBBLE, PaintBubble());
    PutCell(atlas, PARTICLETEX_PLAIN, PaintDot());
    return atlas;
}

// A texel a cell at the least.
bool HoldsCells(const skin_frame_t* frame)
{
    return frame && frame->base && R_TextureWidth(frame->base) >= GRID && R_TextureHeight(frame->base) >= GRID;
}

// The size is that of the atlas texture itself, whichever file or cache it came from. A font too small for its cells
// would leave every particle without an image: the painted one stands in for it, as for a missing one.
std::optional<atlas_geometry_t> LoadFont()
{
    particle_font_skinframe = R_SkinFrame_LoadFromFiles("particles/particlefont", PARTICLE_TEXFLAGS, false);
    if (!HoldsCells(particle_font_skinframe))
        particle_font_skinframe = R_SkinFrame_Load32bit("particlefont", PARTICLE_TEXFLAGS, PaintAtlas());
    // Without a usable font there is no geometry to return, and the caller leaves the grid entries
    // empty.
    if (!HoldsCells(particle_font_skinframe))
        return std::nullopt;
    render_texture_t* texture = particle_font_skinframe->base;
    const int width = R_TextureWidth(texture), height = R_TextureHeight(texture);
    return atlas_geometry_t{texture, width, height, width / GRID, height / GRID};
}

// Each rectangle is drawn in by one texel, so that linear filtering does not pick up the
// neighbouring cell. In a font 512 wide, cell 0 spans 1/512 to 63/512. Numbers past the 64 cells
// repeat the grid from its start.
void FillTable(const atlas_geometry_t& font)
{
    for (int n = 0; n < PARTICLE_TEXTURES; n++) {
        const float x = float((n % GRID) * font.cell_width), y = float((n / GRID % GRID) * font.cell_height);
        particletexture[n] = {font.texture, (x + 1) / float(font.width), (y + 1) / float(font.height),
                              (x + float(font.cell_width) - 1) / float(font.width),
                              (y + float(font.cell_height) - 1) / float(font.height)};
    }
}

image_t PaintBeam()
{
    std::vector<uint8_t> noise(64 * 64);
    fractalnoise(noise, 64, 4);
    image_t beam(16, 64);
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 16; x++) {
            // Brightest at column 8 and falling to 0 at six columns away; further out the value is
            // negative and clamped to black, which adds nothing under the beam's additive blend.
            const uint8_t grey = SaturateToInt<uint8_t>(noise[y * 64 + x] * (1 - std::sqrt(std::abs(x - 8) / 6.0f)));
            beam.at(x, y) = {grey, grey, grey, 255};
        }
    return beam;
}

// Has to follow FillTable, which would otherwise put a font cell back into the beam's entry. The
// beam uses the whole of its own texture.
void LoadBeam(texture_pool_t* pool)
{
    render_texture_t* beam = Image_LoadTexture(pool, "particles/vaebeam", PARTICLE_TEXFLAGS,
                                               {.convert_srgb = bool(r_texture_convertsRGB_particles)});
    if (!beam)
        beam = R_LoadTexture2D(pool, "vaebeam", PaintBeam(), PARTICLE_TEXFLAGS);
    particletexture[PARTICLETEX_BEAM] = {beam, 0, 0, 1, 1};
}

// One word more than the longest valid line, so that an overlong line is counted as 7 and refused
// instead of being cut to a valid length.
struct font_line_t {
    std::array<fixed_string_t<256>, 7> words;
    int count = 0;
};

void ApplyFontLine(const font_line_t& line)
{
    // Two words are a number and an image, five a number and a rectangle in the font, six a
    // number, a rectangle and an image.
    const int n = line.count;
    if (n != 2 && n != 5 && n != 6) {
        Con_Printf("%s: syntax should be texnum x1 y1 x2 y2 texturename or texnum x1 y1 x2 y2 or texnum "
                   "texturename\n",
                   FONT_LIST);
        return;
    }
    const int number = COM_ToInt(line.words[0].view());
    if (number < 0 || number >= PARTICLE_TEXTURES) {
        Con_Printf("%s: texnum %i outside valid range (0 to %i)\n", FONT_LIST, number, PARTICLE_TEXTURES);
        return;
    }
    // The whole image, unless the line gives a rectangle.
    particletexture_t entry{nullptr, 0, 0, 1, 1};
    if (n >= 5)
        entry = {nullptr, COM_ToFloat(line.words[1].view()), COM_ToFloat(line.words[2].view()),
                 COM_ToFloat(line.words[3].view()), COM_ToFloat(line.words[4].view())};
    // Four numbers alone are a rectangle of the font itself.
    skin_frame_t* frame = n == 5 ? particle_font_skinframe
                                 : R_SkinFrame_LoadFromFiles(line.words[n - 1].view(), PARTICLE_TEXFLAGS, false);
    if (!frame || !frame->base)
        return; // the entry keeps the image it had
    // A repeated number replaces both the remembered frame and the table entry.
    listed_frames[number] = frame;
    entry.texture = frame->base;
    particletexture[number] = entry;
}

void ReadFontList()
{
    const fs_blob_t file = FS_LoadFile(FONT_LIST, false);
    if (!file)
        return;
    std::string_view text = file.text();
    font_line_t line;
    for (;;) {
        const std::optional<token_t> token = COM_ParseToken_Simple(text, newlines_t::as_token);
        // The end of the text closes a line just as a line break does, so a last line without one
        // still counts. Blank lines have no words and are passed over.
        if (!token || std::string_view(*token) == "\n") {
            if (line.count > 0)
                ApplyFontLine(line);
            line.count = 0;
            if (!token)
                break;
            continue;
        }
        if (line.count < int(line.words.size()))
            line.words[line.count] = std::string_view(*token);
        line.count = std::min(line.count + 1, int(line.words.size()));
    }
}

} // namespace

// Starts from empty tables, since a rebuild must not keep pointers from the last one.
void R_Particles_BuildTextures(texture_pool_t* pool)
{
    listed_frames.fill(nullptr);
    particletexture.fill({});
    if (const std::optional<atlas_geometry_t> font = LoadFont())
        FillTable(*font);
    LoadBeam(pool);
    ReadFontList();
}

// Drops the pointers without freeing anything itself.
void R_Particles_ForgetTextures()
{
    particle_font_skinframe = nullptr;
    listed_frames.fill(nullptr);
    particletexture.fill({});
}

// Covers frames that come from the skin frame cache. The beam is absent because it is held by the
// texture pool.
void R_Particles_MarkTexturesUsed()
{
    R_SkinFrame_MarkUsed(particle_font_skinframe);
    for (skin_frame_t* frame : listed_frames)
        R_SkinFrame_MarkUsed(frame);
}

// Gives the alpha of a point on a lit, see-through bubble; outside the unit circle it is 0.
// Highlights from the front and the back surface, whose normal has z flipped, are added to a faint
// base of 16. At the centre with BUBBLE_LIGHT each side gives about 0.155, for an alpha of about
// 55.
uint8_t R_Particles_ShadeBubble(float x, float y, const vec3_t& light)
{
    const float z = 1 - (x * x + y * y);
    if (z <= 0)
        return 0;
    const vec3_t normal = Normalized(vec3_t{x, y, z});
    // Only angles near the light line count, from either side: 0.5 gives 0 and 1 gives 1.
    auto highlight = [](float f) { return f > 0.5f ? 2 * f - 1 : f < -0.5f ? -2 * f - 1 : 0.0f; };
    const float v = highlight(Dot(normal, light)) + highlight(Dot(vec3_t{normal.x, normal.y, -normal.z}, light));
    return SaturateToInt<uint8_t>(v * 128 + 16);
}

// Blends a soft round patch into the colours of a 64 by 64 cell at a random place and leaves alpha
// alone.
void R_Particles_Blotch(std::span<bgra_t> cell, float radius, particle_color_t color, float alpha)
{
    // Averaging two random numbers favours the middle. The limits keep the patch clear of the
    // edge: for radius 4 the centre lies between 5 and 58.
    const float cx = (Random_Float(radius + 1, 62 - radius) + Random_Float(radius + 1, 62 - radius)) / 2;
    const float cy = (Random_Float(radius + 1, 62 - radius) + Random_Float(radius + 1, 62 - radius)) / 2;
    // Texels a whole texel or more outside the patch's square are beyond its radius, and keep their colour.
    const auto first = [&](float centre) { return std::max(0, int(std::floor(centre - radius))); };
    const auto last = [&](float centre) { return std::min(CELL - 1, int(std::ceil(centre + radius))); };
    for (int y = first(cy); y <= last(cy); y++)
        for (int x = first(cx); x <= last(cx); x++) {
            // Falls off evenly from the centre to the radius. With radius 4 and alpha 160, a texel
            // 2 away gets about 0.31, which takes a white channel to about 175 for a black patch.
            float f = (1 - std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy)) / radius) * alpha / 255;
            if (f <= 0)
                continue;
            // An alpha above 255 would overshoot the target colour near the centre.
            f = std::min(f, 1.0f);
            bgra_t& texel = cell[y * CELL + x];
            texel.b = uint8_t(texel.b + int(f * (color.b - texel.b)));
            texel.g = uint8_t(texel.g + int(f * (color.g - texel.g)));
            texel.r = uint8_t(texel.r + int(f * (color.r - texel.r)));
        }
}
