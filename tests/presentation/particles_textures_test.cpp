/*
 * Checks where each particle number finds its image, and that a blotch paints the right texels.
 * Opening the chamber fills the particletexture table from a painted font or from files under
 * particles/, so a test writes its files first and calls open() after. The blotch test needs no
 * renderer: it runs a plain reference pass and the real one from the same random seed and compares
 * the cells.
 */
#include "core/math/random.h"
#include "gl_support/chamber.h"
#include "gl_support/flat_drawing.h"
#include "models/texture_flags.h"
#include "presentation/particles/particles.h"
#include "presentation/particles/textures.h"
#include "render/textures/skin_frame.h"
#include "render/textures/texture.h"
#include "support/console.h"

#include <cmath>
#include <vector>

using namespace test;

namespace {

class ParticleFont : public chamber_test_t {
protected:
    // The static makes both init calls run for the first test of the process only, in this order;
    // later fixtures reuse what they set up.
    ParticleFont() { [[maybe_unused]] static const bool once = (R_Particles_Init(), CL_Particles_Init(), true); }

    struct rectangle_t {
        float s1, t1, s2, t2;
        // Exact float comparison works here because the sizes are powers of two, so fractions such
        // as 449/512 have no rounding.
        bool operator==(const rectangle_t&) const = default;
    };
    static rectangle_t Rectangle(int number)
    {
        const particletexture_t& t = R_ParticleTexture(number);
        return {t.s1, t.t1, t.s2, t.t2};
    }
};

TEST_F(ParticleFont, APaintedFontHoldsEveryImageInItsCell)
{
    open();
    EXPECT_EQ(R_TextureWidth(particletexture[0].texture), 512);
    // The font is 8 by 8 cells of 64 texels. Number 63 is column 7, row 7: 7 * 64 + 1 = 449 to 8 *
    // 64 - 1 = 511, one texel inside the cell on each side.
    EXPECT_EQ(Rectangle(63), (rectangle_t{449 / 512.0f, 449 / 512.0f, 511 / 512.0f, 511 / 512.0f}));
    // Numbers past 63 go round the 64 cells again: 70 - 64 = 6.
    EXPECT_EQ(Rectangle(70), Rectangle(6));
    EXPECT_EQ(particletexture[70].texture, particletexture[6].texture);
    EXPECT_EQ(Rectangle(PARTICLETEX_BEAM), (rectangle_t{0, 0, 1, 1}));
    EXPECT_NE(particletexture[PARTICLETEX_BEAM].texture, particletexture[0].texture);

    // Painted over black by its own alpha, as an additive particle would show.
    image_t atlas = TextureImage(particletexture[0].texture);
    for (bgra_t& p : atlas.pixels)
        p = {uint8_t(p.b * p.a / 255), uint8_t(p.g * p.a / 255), uint8_t(p.r * p.a / 255), 255};
    texture_pool_t* pool = R_AllocTexturePool();
    ShowTexture(R_LoadTexture2D(pool, "atlas", atlas, 0));
    save_picture("ParticleFont-atlas");
    // 15/16 of the way is 7.5 of 8 cells, the centre of number 63.
    EXPECT_TRUE(IsNear(pixel(vid.width * 15 / 16, vid.height * 15 / 16), WHITE, 8)); // the middle of the plain dot
    R_FreeTexturePool(pool);
}

TEST_F(ParticleFont, AFontTooSmallForItsCellsGivesWayToThePaintedOne)
{
    // Four texels across eight cells leave half a texel for each.
    write_image("particles/particlefont.tga", SolidImage(4, 4, RED));
    open();
    for (int number = 0; number < PARTICLE_TEXTURES; number++) {
        ASSERT_NE(particletexture[number].texture, nullptr) << number;
        if (number != PARTICLETEX_BEAM) {
            EXPECT_EQ(R_TextureWidth(particletexture[number].texture), 512) << number;
        }
    }
    EXPECT_EQ(Rectangle(63), (rectangle_t{449 / 512.0f, 449 / 512.0f, 511 / 512.0f, 511 / 512.0f}));
}

TEST_F(ParticleFont, AFontFileSetsTheCellsAndTheListPointsNumbersElsewhere)
{
    write_image("particles/particlefont.tga", SolidImage(1024, 512, RED));
    write_image("particles/spot.tga", SolidImage(8, 8, GREEN));
    // In turn: a whole image, four words that fit no form, two numbers out of range, a rectangle
    // on the font itself, and a rectangle on an image that does not exist.
    game.write("particles/particlefont.txt", "5 particles/spot\n"
                                             "7 1 2 3\n"
                                             "300 particles/spot\n"
                                             "-1 particles/spot\n"
                                             "12 0.5 0 1 0.25\n"
                                             "13 0 0 1 1 particles/missing\n");
    // The list is read while the chamber opens, so open() runs inside Printed. One joined string
    // also proves that the complaints follow each other in the list's order.
    EXPECT_THAT(
        Printed([&] { open(); }),
        testing::HasSubstr(
            "particles/particlefont.txt: syntax should be texnum x1 y1 x2 y2 texturename or texnum x1 y1 x2 y2 or "
            "texnum texturename\n"
            "particles/particlefont.txt: texnum 300 outside valid range (0 to 256)\n"
            "particles/particlefont.txt: texnum -1 outside valid range (0 to 256)\n"));

    // Cells follow the file's size: 1024/8 = 128 by 512/8 = 64. Number 9 is column 1, row 1, so s
    // runs from 128 + 1 to 256 - 1.
    EXPECT_EQ(Rectangle(9), (rectangle_t{129 / 1024.0f, 65 / 512.0f, 255 / 1024.0f, 127 / 512.0f}));
    EXPECT_EQ(Rectangle(5), (rectangle_t{0, 0, 1, 1}));
    // Listed coordinates are used as written, without the one-texel inset.
    EXPECT_EQ(Rectangle(12), (rectangle_t{0.5f, 0, 1, 0.25f}));
    EXPECT_EQ(particletexture[12].texture, particletexture[0].texture);
    EXPECT_EQ(Rectangle(13), Rectangle(13 + 64)); // an image that is missing changes nothing
    render_texture_t* spot = particletexture[5].texture;
    ASSERT_NE(spot, nullptr);
    EXPECT_EQ(R_TextureWidth(spot), 8);

    // A new level keeps the font and the listed images.
    load_map(GREY_ROOM);
    // The lookup must return the very pointer held before the level change, not just an equal
    // image.
    EXPECT_EQ(R_SkinFrame_LoadFromFiles("particles/spot", TEXFLAG_ALPHA | TEXFLAG_FORCELINEAR, false)->base, spot);
    EXPECT_NE(particle_font_skinframe->base, nullptr);
    ShowTexture(spot);
    EXPECT_TRUE(IsNear(center(), GREEN));
}

// The patch worked out over every texel of the cell, as a reference for the one that visits only its square.
std::vector<bgra_t> BlotchedEverywhere(std::vector<bgra_t> cell, float radius, particle_color_t color, float alpha)
{
    // Averaging two draws favours the middle. The real pass must draw as often and in the same
    // order, x before y, to get this centre. For radius 4 the limits are 5 and 58, which keep the
    // patch inside the cell; for radius 32 they cross, and the patch runs over the edge.
    const float cx = (Random_Float(radius + 1, 62 - radius) + Random_Float(radius + 1, 62 - radius)) / 2;
    const float cy = (Random_Float(radius + 1, 62 - radius) + Random_Float(radius + 1, 62 - radius)) / 2;
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) {
            // The strength falls from alpha / 255 at the centre to 0 at the radius: with radius 4
            // and alpha 160, a texel 2 away gets 0.5 * 160 / 255 = 0.31.
            const float f = (1 - std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy)) / radius) * alpha / 255;
            if (f <= 0)
                continue;
            bgra_t& texel = cell[y * 64 + x];
            const auto mix = [&](uint8_t from, uint8_t to) {
                // Alpha 1000 gives up to 3.9, which would overshoot the colour without the cap.
                // The cast cuts the step, not the sum: from 100 to 97 at 0.5 the step is -1.5, cut
                // to -1, giving 99 and not 98.
                return uint8_t(from + int(std::min(f, 1.0f) * (to - from)));
            };
            texel = {mix(texel.b, color.b), mix(texel.g, color.g), mix(texel.r, color.r), texel.a};
        }
    return cell;
}

TEST(ParticleBlotch, ChangesTheSameTexelsAsAPassOverTheWholeCell)
{
    const struct {
        // Radius 32 needs clipping at the cell's edge, and alpha 1000 needs the cap on strength.
        float radius, alpha;
    } cases[] = {{1, 255}, {4, 160}, {9, 248}, {32, 160}, {4, 1000}};
    for (unsigned seed = 1; seed <= 20; seed++)
        for (const auto& c : cases) {
            std::vector<bgra_t> cell(64 * 64);
            // Each channel has its own pattern, so a texel written to the wrong place or channel
            // shows up.
            for (size_t i = 0; i < cell.size(); i++)
                cell[i] = {uint8_t(i * 7), uint8_t(i * 13), uint8_t(i / 16), 255};
            Random_Seed(seed);
            const std::vector<bgra_t> expected = BlotchedEverywhere(cell, c.radius, {96, 10, 200}, c.alpha);
            // Seeding again gives both passes the same centre. The reference worked on a copy, so
            // the cell is still unpainted here.
            Random_Seed(seed);
            R_Particles_Blotch(cell, c.radius, {96, 10, 200}, c.alpha);
            EXPECT_TRUE(cell == expected) << "radius " << c.radius << ", seed " << seed;
        }
}

} // namespace
