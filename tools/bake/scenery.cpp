// Skies, the picture behind the console and the menus, the cinematic, and the explosion.
#include "bake/bake.h"
#include "bake/lettering.h"
#include "writers/media.h"
#include "writers/sprites.h"

namespace tools {
namespace {

constexpr colour_t ZENITH = Rgb(0x0A1020), HORIZON = Rgb(0x34445E), MOONLIGHT = Rgb(0xC8D8F0);

// Takes a unit direction.
colour_t NightSky(const xyz_t& direction, const xyz_t& moon)
{
    // Both vectors must be of unit length, as from_moon is the straight distance between their
    // tips. The 0.25 keeps the cloud coordinates finite at the horizon, where z is 0.
    const double from_moon = (direction - moon).length(), lift = std::abs(direction.z) + 0.25;
    const double u = direction.x / lift / 9, v = direction.y / lift / 9;
    const double halo = std::exp(-from_moon * 4.5), cloud = Ease(0.45, 0.7, Noise(u, v, 12, 12, 5, 30));
    colour_t colour = Mix(HORIZON, ZENITH, Ease(-0.1, 0.7, direction.z)) + MOONLIGHT * (0.45 * halo);
    if (from_moon < 0.1) {
        const double seas = Noise(direction.x + direction.y, direction.z, 20, 20, 3, 31);
        colour = Mix(colour, MOONLIGHT * (0.7 + 0.6 * seas), Ease(0.092, 0.086, from_moon));
    }
    const colour_t lining = MOONLIGHT * ((0.1 + halo) * (1.1 - cloud) * 0.8);
    return Mix(colour, Rgb(0x161C2A) + lining, cloud * (0.85 - halo));
}

// Three ranges of hills, each darker than the one behind it.
colour_t BehindHills(colour_t colour, const xyz_t& direction)
{
    const double bearing = std::atan2(direction.y, direction.x) / FULL_TURN;
    // Painted from the farthest range to the nearest, each set lower. With noise up to 1 the
    // highest ridge is 0.24 - 0.03 = 0.21, so directions above 0.25 can skip the work.
    for (int range = 0; range < 3 && direction.z < 0.25; range++) {
        const double ridge = 0.24 * Noise(bearing, 0, 18, 1, 5, 32 + range) - 0.03 - 0.06 * range;
        const colour_t hill = Mix(Rgb(0x1C2638), HORIZON, (ridge - direction.z) * 3) * (1 - 0.3 * range);
        colour = Mix(colour, hill, Ease(0.003, -0.003, direction.z - ridge));
    }
    return colour;
}

// The keep on its crag. x and y are in heights of the picture, from the foot of the gate; y is up.
colour_t BehindKeep(const colour_t& colour, double x, double y)
{
    const struct {
        double x, half_width, top, spire;
    } towers[] = {{0, 0.27, 0.1, 0},      {-0.02, 0.12, 0.21, 0},     {0.03, 0.036, 0.33, 0.13},
                  {-0.27, 0.04, 0.19, 0}, {-0.13, 0.028, 0.26, 0.09}, {0.26, 0.036, 0.16, 0.1},
                  {0.15, 0.024, 0.23, 0}};
    // The ground drops by up to half a height between 0.25 and 1 from the gate. It is tested
    // first, so the rock hides the feet of the towers.
    const double crag = 0.05 * Noise(x / 2, 0, 16, 1, 4, 36) - 0.03 - 0.5 * Ease(0.25, 1, std::abs(x));
    if (y < crag)
        return Rgb(0x0C1018) * (0.4 + Noise(x / 2, y / 2, 30, 16, 4, 37) * Ease(-0.3, 0, y - crag) * 1.3);
    // An arch, 0.075 high in the middle and about 0.05 at its sides, where x is 0.022.
    if (std::abs(x) < 0.022 && y < 0.075 - 50 * x * x)
        return FireColour(0.8 - y * 6);
    // The first hit wins, so later entries stand in front, and the two broad bodies at the start
    // of the table come last.
    for (int i = 6; i >= 0; i--) {
        const auto& tower = towers[i];
        const double aside = (x - tower.x) / tower.half_width, above = y - tower.top;
        // A spire tapers from its full height to 0 at 1.3 half-widths; a flat top gets battlements
        // 0.012 high, repeating every 0.02.
        const double crown = tower.spire > 0           ? tower.spire * (1 - std::abs(aside) / 1.3)
                             : Fraction(x * 50) < 0.55 ? 0.012
                                                       : 0;
        // Towers, though not the two bodies, flare to 1.25 half-widths from just below the top,
        // which gives them eaves.
        if (std::abs(aside) > (above > -0.015 && i > 1 ? 1.25 : 1) || above > crown)
            continue;
        const double column = (x - tower.x) * 24 + 0.5, row = above * 18;
        // Draws one chance for each window cell, and about two in five are lit. Adding 20 keeps
        // column and row positive, as int would otherwise join the cells on both sides of zero.
        const bool lit = above < -0.02 && Chance(int(column + 20), int(row + 20), i) > 0.6 && std::abs(aside) < 0.7;
        if (lit && std::abs(Fraction(column) - 0.5) < 0.09 && Fraction(row) < 0.34)
            return FireColour(0.72);
        // Brightens the left side, which faces the moon: Backdrop puts the moon at x 0.27 and the
        // keep at 0.36.
        return Rgb(0x10141E) * (0.7 + 0.5 * Noise(x, y, 60, 90, 2, 38) + 0.9 * Ease(-0.6, -1, aside));
    }
    return colour;
}

canvas_t Backdrop(int width, int height)
{
    return PaintCanvas(width, height, [&](double px, double py) {
        // Zero is the middle of the width and 72% of the way down. Both are in picture heights, so
        // the view keeps its proportions at any size.
        const double x = (px - width / 2.0) / height, y = 0.72 - py / height;
        const xyz_t direction = xyz_t{1, -x, y}.unit();
        const colour_t sky = BehindHills(NightSky(direction, xyz_t{1, -0.27, 0.42}.unit()), direction);
        const double mist = Ease(0.05, -0.3, y) * Noise(x / 2, y, 5, 9, 4, 39);
        return Mix(BehindKeep(sky, x - 0.36, y), HORIZON, mist * 0.6) * (1 - 0.45 * x * x);
    });
}

// The keep comes out of the dark, sparks rise, and the title is lit.
bytes_t Cinematic()
{
    constexpr int WIDTH = 320, HEIGHT = 240, FRAMES = 60, RATE = 12;
    // Painted once, as only the light, the sparks and the title's strength change. Shrinking from
    // double size smooths the hard edges that BehindKeep leaves.
    const canvas_t scene = Shrunk(Backdrop(2 * WIDTH, 2 * HEIGHT), 2), title = Lettering("Grimhollow", {.height = 30});
    std::vector<bitmap_t> frames;
    for (int frame = 0; frame < FRAMES; frame++) {
        canvas_t picture = Tinted(scene, Rgb(0xFFFFFF) * Ease(0, 10, frame));
        for (int spark = 0; spark < 40; spark++) {
            // Fraction sends a spent spark back to the bottom. At a speed of 0.01 a frame, one
            // life lasts 100 frames.
            const double age = Fraction(Chance(spark) + frame * (0.006 + 0.01 * Chance(spark, 1)));
            const int x = int(WIDTH * Chance(spark, 2) + 8 * std::sin(age * 9 + spark)),
                      y = int(HEIGHT * (1 - age * 0.8));
            Overlay(picture, canvas_t::Filled(1, 2, {FireColour(0.9 - 0.6 * age)}), x, y, 1 - age);
        }
        Overlay(picture, title, (WIDTH - title.width) / 2, 190, Ease(16, 34, frame));
        frames.push_back(ToBitmap(picture));
    }
    return WriteCinematic(frames, RATE);
}

sprite_image_t BlastFrame(double age)
{
    constexpr int SIZE = 80;
    const canvas_t fire = PaintCanvas(SIZE, SIZE, [&](double x, double y) {
        const double billow = Noise(x / SIZE, y / SIZE + age * 0.2, 6, 6, 4, 40);
        const double radius = std::hypot(x - SIZE / 2, y - SIZE / 2) / (SIZE / 2);
        // The ball grows from 0.45 of the half-width to 0.95 as age goes from 0 to 1, and billow
        // roughens its edge.
        const double reach = radius / (0.45 + 0.5 * std::sqrt(age)) + (billow - 0.5) * 0.8;
        const double heat = 1.25 - 0.95 * age - 0.55 * reach * reach + (billow - 0.5) * (0.5 + age);
        // The middle factor clears the picture's rim. The last moves its limits up with age, from
        // -0.65 and -0.3 to 0.35 and 0.7, so holes open until only the thickest billows remain.
        const double alpha = Ease(1, 0.7, reach) * Ease(1, 0.9, radius) * Ease(age - 0.65, age - 0.3, billow);
        return pixel_t{FireColour(heat) + Rgb(0x181412), alpha};
    });
    output_t out;
    for (const rgba8_t pixel : ToBitmap(fire).pixels)
        out.u8(pixel.r).u8(pixel.g).u8(pixel.b).u8(pixel.a);
    return {-SIZE / 2, SIZE / 2, SIZE, SIZE, out.bytes};
}

} // namespace

canvas_t CloudLayers()
{
    constexpr int SIZE = 256;
    return PaintCanvas(2 * SIZE, SIZE, [](double x, double y) {
        // Each half spans one whole unit of noise with its own seed. The left is a layer of cloud
        // with gaps to see through; the right sets no alpha.
        const double density = Noise(x / SIZE, y / SIZE, 4, 4, 5, x < SIZE ? 41 : 42);
        if (x < SIZE)
            return pixel_t{Mix(Rgb(0x46546E), Rgb(0x121826), Ease(0.45, 0.7, density)),
                           0.9 * Ease(0.44, 0.62, density)};
        return pixel_t{Mix(Rgb(0x121A2E), Rgb(0x4A5C80), Ease(0.3, 0.85, density))};
    });
}

files_t BakeSky()
{
    constexpr int SIZE = 256;
    // A pixel looks along forward plus right and down, each scaled from -1 to 1. As z is up in
    // NightSky, the zenith is in the middle of pz, and the right edge of px looks toward the
    // ground.
    const struct {
        const char* suffix;
        xyz_t forward, right, down;
    } sides[] = {
        {"px", {1, 0, 0}, {0, 0, -1}, {0, -1, 0}}, {"nx", {-1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
        {"py", {0, 1, 0}, {1, 0, 0}, {0, 0, 1}},   {"ny", {0, -1, 0}, {1, 0, 0}, {0, 0, -1}},
        {"pz", {0, 0, 1}, {1, 0, 0}, {0, -1, 0}},  {"nz", {0, 0, -1}, {-1, 0, 0}, {0, -1, 0}},
    };
    // A skybox for each map that is open to the horizon, its moon where the map's _sun key puts it. The cloud
    // layers are laid on a dome, which draws them out into streaks toward the horizon.
    const struct {
        const char* name;
        xyz_t moon;
    } skies[] = {{"night_", {5, 3, 6}}, {"keep_", {-5, -3, 6}}};
    files_t files = {{"textures/sky1.tga", ToTGA(CloudLayers())}};
    for (const auto& sky : skies) {
        for (const auto& side : sides) {
            const canvas_t picture = PaintCanvas(SIZE, SIZE, [&](double x, double y) {
                const xyz_t direction =
                    (side.forward + side.right * (2 * x / SIZE - 1) + side.down * (2 * y / SIZE - 1)).unit();
                return BehindHills(NightSky(direction, sky.moon.unit()), direction);
            });
            files.push_back({std::string("env/") + sky.name + side.suffix + ".tga", ToTGA(picture)});
        }
    }
    return files;
}

files_t BakeBackdrops()
{
    // Dimmed, and the title faint, so that the console's text stays readable over them.
    canvas_t console = Tinted(Backdrop(1024, 768), Rgb(0xA0A0A0));
    const canvas_t title = Lettering("Grimhollow", {.height = 52});
    Overlay(console, title, console.width - title.width - 32, console.height - title.height - 28, 0.35);
    return {{"gfx/conback.tga", ToTGA(console)}, {"video/intro.kvv", Cinematic()}};
}

files_t BakeSprites()
{
    sprite_file_t blast = {.version = 32};
    // The division by 5.0 gives the six frames ages of 0, 0.2 and so on up to exactly 1.
    for (int frame = 0; frame < 6; frame++)
        blast.groups.push_back({{BlastFrame(frame / 5.0)}});
    return {{"progs/blast.spr", WriteKYSP(blast)}};
}

} // namespace tools
