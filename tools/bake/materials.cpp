/*
 * Computes surfaces point by point, giving the colour, height, gloss and glow at a place on a
 * tile, with no image files behind them. Masonry and Cells say which stone a point belongs to and
 * how far it lies from a joint, and Rock turns that into weathered stone. Overgrown, Riveted and
 * Branded alter a texel that is already painted, so the order of the steps shows in the result.
 * WALLS and SKINS pair names with the painters, and WallMaterials and SkinMaterials hand those
 * tables out.
 */
#include "bake/materials.h"

namespace tools {
namespace {

constexpr colour_t MOSS = Rgb(0x425634), RUST = Rgb(0x6E4026), GOLD = Rgb(0xB08840), WINE = Rgb(0x601E1C);
constexpr colour_t WITCHFIRE = Rgb(0x48E0D0);

// One stone of a wall or a floor.
struct block_t {
    // Seeds Rock's shade and tint, so all points of one stone must share it. Masonry's row * 16 +
    // column stays distinct for up to 16 columns.
    int id = 0;
    double edge = 0; // distance to the nearest joint, in tiles
};

// Courses of blocks of uneven length.
block_t Masonry(double u, double v, int columns, int rows, double stagger)
{
    const int row = int(Fraction(v) * rows);
    // Shifts each course by half a block a row and a random bit more, then wraps, so x runs from 0
    // to columns.
    const double x = Fraction(u + stagger * (row * 0.5 + 0.3 * Chance(row, 7)) / columns) * columns;
    // Inner joints wander up to a quarter of a block either way; the first and last stay put, so
    // the course closes where x wraps.
    const auto joint = [&](int i) { return i + (i % columns ? (Chance(i, row, 3) - 0.5) * 0.5 * stagger : 0); };
    int column = 0;
    while (column + 1 < columns && x >= joint(column + 1))
        column++;
    const double across = std::min(x - joint(column), joint(column + 1) - x) / columns;
    const double down = (0.5 - std::abs(Fraction(v * rows) - 0.5)) / rows;
    // Near a corner's diagonal, across and down are almost equal, and up to 0.018 * 0.018 * 14,
    // about 0.0045, comes off the edge, which rounds the corner.
    const double rounding = std::max(0.0, 0.018 - std::abs(across - down));
    return {row * 16 + column, std::min(across, down) - rounding * rounding * 14};
}

// Irregular cells around scattered points.
block_t Cells(double u, double v, int count, int seed)
{
    const double x = Fraction(u) * count, y = Fraction(v) * count;
    double nearest = 9, second = 9;
    int id = 0;
    for (int i = 0; i < 9; i++) {
        const int column = int(x) + i % 3 - 1, row = int(y) + i / 3 - 1;
        // The wrapped cell picks the random point, while the unwrapped column and row place it, so
        // the pattern continues over the tile's edge.
        const int cell = (row + count) % count * count + (column + count) % count;
        const xyz_t offset = {column + 0.1 + 0.8 * Chance(cell, seed) - x, row + 0.1 + 0.8 * Chance(seed, cell) - y};
        const double distance = offset.length();
        // Must come before nearest changes. With nearest 0.4 and second 0.7, a distance of 0.3
        // moves 0.4 into second, and a distance of 0.5 replaces the 0.7.
        second = std::min(second, std::max(nearest, distance));
        id = distance < nearest ? cell : id;
        nearest = std::min(nearest, distance);
    }
    // Half the difference between the two distances is 0 on the border between two cells; dividing
    // by count turns it into tiles.
    return {id, (second - nearest) / 2 / count};
}

// Weathered rock with chipped edges and dark joints.
texel_t Rock(double u, double v, const block_t& block, const colour_t& colour, double bevel, double wear)
{
    // Moves each stone's sample of the noise, so that lumps don't run on over a joint, and also
    // picks the stones that crack: those above 0.72.
    const double shift = Chance(block.id, 1);
    const double lumps = Noise(u + shift, v + shift * 7, 8, 10, 5, 1), grain = Noise(u, v, 64, 64, 2, 2);
    const double edge = block.edge + (Noise(u, v, 24, 24, 3, 3) - 0.62) * 0.022 * wear;
    const double crack = Ease(0.016, 0, std::abs(Noise(u + shift, v, 5, 5, 4, 4) - 0.5)) * (shift > 0.72) * wear;
    const double face = Ease(0, bevel, edge);
    const colour_t tint = Mix(colour, colour * colour_t{1.14, 1.02, 0.84}, Chance(block.id, 2));
    const double shade = (0.8 + 0.34 * Chance(block.id, 3)) * (0.62 + 0.76 * lumps) * (0.86 + 0.28 * grain);
    return {Mix(colour * (0.25 + 0.2 * grain), tint * (shade * (0.76 + 0.24 * face) * (1 - 0.4 * crack)),
                Ease(0, 0.005, edge)),
            face * (0.45 + 0.15 * shift + 0.4 * wear * lumps - 0.1 * crack) + 0.05 * grain, 0.16 * face * lumps};
}

// Moss settles in the hollows.
texel_t Overgrown(double u, double v, texel_t texel, double amount)
{
    const double tufts = Noise(u, v, 48, 48, 2, 6);
    // Height counts against moss: a texel at 0.7 gets 0.18 less than one at 0.1. A negative amount
    // makes moss scarcer.
    const double cover = Ease(0.6, 0.8, Noise(u, v, 3, 3, 4, 5) + amount + 0.2 * tufts - 0.3 * texel.height);
    texel.colour = Mix(texel.colour, MOSS * (0.4 + tufts), cover * 0.8);
    texel.gloss *= 1 - cover;
    return texel;
}

texel_t Stone(double u, double v)
{
    return Overgrown(u, v, Rock(u, v, Masonry(u, v, 3, 6, 1), Rgb(0x727A86), 0.022, 1), -0.06);
}

texel_t DampBrick(double u, double v)
{
    texel_t texel = Rock(u, v, Masonry(u, v, 5, 10, 1), Rgb(0x66706E), 0.016, 0.8);
    texel.colour = texel.colour * (0.7 + 0.6 * Noise(u, v, 14, 2, 3, 7));
    texel.gloss *= 3;
    return Overgrown(u, v, texel, 0.12);
}

texel_t Flagstones(double u, double v)
{
    texel_t texel = Rock(u, v, Masonry(u, v, 3, 3, 0.9), Rgb(0x6C6C70), 0.014, 0.7);
    texel.gloss *= 2.5;
    return texel;
}

texel_t Cobbles(double u, double v)
{
    texel_t texel = Rock(u, v, Cells(u, v, 8, 11), Rgb(0x70747C), 0.035, 0.5);
    texel.gloss *= 3;
    return Overgrown(u, v, texel, 0.06);
}

texel_t DressedStone(double u, double v)
{
    return Rock(u, v, Masonry(u, v, 1, 4, 1), Rgb(0x7E7E7E), 0.012, 0.5);
}

// Bands of carved lozenges, four to a tile.
texel_t Frieze(double u, double v)
{
    const double x = std::abs(Fraction(u * 4) - 0.5), y = std::abs(Fraction(v * 4) - 0.5);
    // The lines of two nested lozenges and, outside them, the diagonals. The comparison adds 1
    // where x + y is under 0.5, which keeps the diagonals out of the middle.
    const double groove = std::min({std::abs(x + y - 0.34), std::abs(x + y - 0.13), std::abs(x - y) + (x + y < 0.5)});
    const double edge = y > 0.34 ? std::abs(y - 0.36) : std::min(groove, 0.36 - y);
    return Rock(u, v, {0, edge / 4 + 0.001}, Rgb(0x807E78), 0.014, 0.25);
}

texel_t Slates(double u, double v)
{
    texel_t texel = Rock(u, v, Masonry(u, v, 8, 8, 1), Rgb(0x4A5468), 0.008, 0.5);
    // Darkens the top of each course, as if it lay under the one above. The 8 must match the rows
    // given to Masonry.
    texel.colour = texel.colour * (0.55 + 0.6 * Fraction(v * 8));
    return texel;
}

texel_t Planks(double u, double v)
{
    const int board = int(u * 8);
    const double grain = Noise(u, v + Chance(board), 48, 3, 3, 8), rings = Fraction(9 * Noise(u, v, 8, 2, 2, board));
    const double face = Ease(0.5, 0.42, std::abs(Fraction(u * 8) - 0.5));
    const double shade = (0.75 + 0.4 * Chance(board, 1)) * (0.5 + 0.8 * grain + 0.2 * rings) * (0.25 + 0.75 * face);
    return {Rgb(0x6A4A30) * shade, 0.4 * face + 0.15 * grain, 0.08};
}

texel_t Metal(double u, double v, const colour_t& colour, double rust)
{
    const double dents = Noise(u, v, 6, 6, 4, 9), scratches = Noise(u, v, 4, 48, 2, 10);
    const double decay = Ease(0.5, 0.75, Noise(u, v, 5, 4, 5, 11)) * rust;
    return {Mix(colour * (0.6 + 0.55 * dents + 0.25 * scratches), RUST * (0.5 + dents), decay), 0.4 + 0.12 * dents,
            0.6 * (1 - decay) * (0.5 + scratches)};
}

// Raises a rivet around the origin of x and y.
texel_t Riveted(texel_t texel, double x, double y, double radius)
{
    const double distance = std::hypot(x, y) / radius;
    texel.height += 0.35 * Ease(1.1, 0, distance);
    // The side of negative y is lit: straight above the centre the factor reaches 1.75 at the rim,
    // and straight below it 0.95. Outside, a dark ring fades by 1.6 radii.
    texel.colour = texel.colour * (distance < 1 ? 1.35 - 0.4 * y / radius : 0.55 + 0.45 * Ease(1, 1.6, distance));
    return texel;
}

texel_t IronPlates(double u, double v)
{
    // Distances to the nearest plate edges, folded so that the one rivet at 0.13, 0.13 appears in
    // all four corners of a plate.
    const double x = 0.5 - std::abs(Fraction(u * 4) - 0.5), y = 0.5 - std::abs(Fraction(v * 4) - 0.5);
    texel_t texel = Metal(u, v, Rgb(0x50545C), 0.8);
    const double face = Ease(0, 0.04, std::min(x, y));
    texel.colour = texel.colour * (0.3 + 0.7 * face);
    texel.height *= face;
    return Riveted(texel, x - 0.13, y - 0.13, 0.045);
}

texel_t Door(double u, double v)
{
    const double band = Fraction(v * 3) - 0.5;
    texel_t iron = Metal(u, v, Rgb(0x484C54), 0.7), wood = Planks(u, v);
    iron.height += 0.3;
    // An iron strap lies within 0.09 of the middle of each third. Both rivet offsets are divided
    // back into tiles, which keeps the rivets round.
    if (std::abs(band) < 0.09)
        return Riveted(iron, (Fraction(u * 8) - 0.5) / 8, band / 3, 0.012);
    wood.colour = wood.colour * (0.4 + 0.6 * Ease(0.09, 0.16, std::abs(band)));
    return wood;
}

// Burns the badge into a surface.
texel_t Branded(texel_t texel, double badge, const colour_t& glow)
{
    texel.colour = texel.colour * (1 - 0.8 * badge);
    texel.height -= 0.3 * badge;
    texel.glow = glow * badge;
    return texel;
}

texel_t SealedDoor(double u, double v)
{
    return Branded(IronPlates(u, v), Sigil((u - 0.5) * 3, (v - 0.55) * 3.8),
                   FireColour(0.45 + 0.4 * Noise(u, v, 9, 9, 2, 1)));
}

texel_t Rune(double u, double v)
{
    const block_t slab = {1, 0.5 - std::max(std::abs(u - 0.5), std::abs(v - 0.5))};
    return Branded(Rock(u, v, slab, Rgb(0x565C66), 0.06, 1), Sigil((u - 0.5) * 2.5, (v - 0.5) * 2.5), WITCHFIRE);
}

texel_t Fabric(double u, double v, const colour_t& colour)
{
    const double weave = Noise(u, v, 96, 96, 1, 12), folds = Noise(u, v, 7, 1, 2, 13);
    return {colour * ((0.8 + 0.4 * weave) * (0.5 + 0.6 * folds + 0.4 * Noise(u, v, 4, 4, 4, 14))), 0.8 * folds, 0};
}

texel_t Banner(double u, double v)
{
    // Measured from the sides and from a lower border that rises away from the middle, so the gold
    // line at 0.05 to 0.1 ends in a point: at the centre it lies between v 0.95 and 0.975.
    const double x = std::abs(u - 0.5), hem = std::min(0.5 - x, (1 - v) * 2 - x * 1.1);
    const double gilt = std::max(Sigil((u - 0.5) * 2.9, (v - 0.4) * 7.2), double(hem > 0.05 && hem < 0.1));
    return Fabric(u, v, Mix(WINE * 1.2, GOLD, gilt));
}

texel_t Carpet(double u, double v)
{
    const double y = 0.5 - std::abs(v - 0.5), lozenge = std::abs(Fraction(u * 2) - 0.5) + std::abs(v - 0.5) * 2;
    const bool gilt =
        (y > 0.04 && y < 0.06) || (y > 0.1 && y < 0.11) || std::abs(lozenge - 0.4) < 0.02 || lozenge < 0.08;
    texel_t texel = Fabric(u, v, gilt ? GOLD * 0.7 : WINE * (y < 0.1 ? 0.6 : 0.9));
    texel.height = 0.5;
    return texel;
}

// Leaded glass with the moon behind it.
texel_t Window(double u, double v)
{
    const double a = u * 4 + v * 7, b = u * 4 - v * 7, x = std::abs(u - 0.5);
    // Is 0 where a or b is whole, which gives two sets of slanting leads with diamond panes
    // between them.
    const double lead = 0.5 - std::max(std::abs(Fraction(a) - 0.5), std::abs(Fraction(b) - 0.5));
    const double glass = Ease(0.05, 0.1, lead) * Ease(0.02, 0.035, x) * Ease(0.015, 0.022, std::abs(v - 0.42));
    // b goes below 0, where int would round toward zero and merge the panes on both sides of it.
    // Its lowest value is -7, so adding 8 keeps it positive.
    const double pane = Chance(int(a), int(b + 8));
    const colour_t tint = pane > 0.9 ? Rgb(0xD08A48) : Mix(Rgb(0x30549C), Rgb(0x84B0E0), pane);
    return {Rgb(0x181A20), 0.6 - 0.3 * glass, 0.6 * glass,
            tint * (glass * (1 - 0.55 * v) * (0.6 + 0.7 * Noise(u, v, 6, 9, 3, 15)))};
}

// Dark crust on a fire that shows through the cracks.
texel_t Crust(double u, double v, int cells, double gap, const colour_t& colour)
{
    const block_t block = Cells(u + 0.08 * Noise(u, v, 5, 5, 2, 16), v + 0.08 * Noise(u, v, 5, 5, 2, 17), cells, 18);
    texel_t texel = Rock(u, v, block, colour, 0.03, 0.6);
    // Strongest in the middle of a crack, where edge is 0, and gone beyond gap; the noise cools
    // some stretches.
    texel.glow = FireColour(Ease(gap, -gap / 3, block.edge) * 2.4 * (Noise(u, v, 3, 3, 3, 19) - 0.16));
    return texel;
}

texel_t Lava(double u, double v)
{
    const texel_t crust = Crust(u, v, 5, 0.075, Rgb(0x401810));
    return {crust.colour + crust.glow, 0.5, 0};
}

texel_t Water(double u, double v)
{
    const double swell = Noise(u, v, 5, 5, 3, 20);
    const double glint = Ease(0.03, 0, Cells(u + 0.2 * swell, v + 0.2 * Noise(u, v, 4, 4, 2, 21), 5, 22).edge);
    return {Mix(Rgb(0x10282E), Rgb(0x28505A), swell) + Rgb(0x406868) * (0.3 * glint * swell), swell, 0.8};
}

texel_t Portal(double u, double v)
{
    const double threads = 1 - std::abs(Noise(u + 0.3 * Noise(u, v, 3, 3, 2, 23), v, 4, 3, 4, 24) - 0.5) * 2;
    // The two powers part a broad tint from thin bright cores: threads of 0.9 gives 0.53 to the
    // sixth but only 0.04 to the thirtieth.
    return {Mix(Rgb(0x04202C), WITCHFIRE * 0.8, std::pow(threads, 6)) + Rgb(0x808080) * std::pow(threads, 30), 0.5, 0};
}

texel_t Glowing(double u, double v, const colour_t& dim, const colour_t& bright)
{
    return {dim * 0.4, 0.5, 0.8, Mix(dim, bright, Ease(0.3, 0.8, Noise(u, v, 6, 6, 3, 25)))};
}

texel_t Flame(double u, double v)
{
    return {FireColour(1.9 * Noise(u, v, 7, 3, 3, 26) - 0.42) * 0.75, 0.5, 0};
}

texel_t Mail(double u, double v)
{
    // Each row moves half a link further. Over 24 rows that makes 12 whole links, so the pattern
    // meets itself at the tile's edge; an odd number of rows would not.
    const double link = std::hypot(Fraction(u * 24 + int(v * 24) * 0.5) - 0.5, Fraction(v * 24) - 0.5);
    const double wire = Ease(0.2, 0, std::abs(link - 0.34));
    return {Rgb(0x787E88) * (0.3 + 0.7 * wire), 0.2 * wire, 0.5 * wire};
}

constexpr material_t WALLS[] = {
    {"stone", Stone},       {"damp", DampBrick},
    {"flags", Flagstones},  {"cobbles", Cobbles},
    {"trim", DressedStone}, {"frieze", Frieze},
    {"slates", Slates},     {"planks", Planks},
    {"iron", IronPlates},   {"door", Door},
    {"sealed", SealedDoor}, {"rune", Rune},
    {"banner", Banner},     {"carpet", Carpet},
    {"window", Window},     {"coals", [](double u, double v) { return Crust(u, v, 14, 0.022, Rgb(0x302420)); }},
    {"*water", Water},      {"*lava", Lava},
    {"*teleport", Portal},
};

constexpr material_t SKINS[] = {
    {"steel", [](double u, double v) { return Metal(u, v, Rgb(0x7C8490), 0.4); }},
    {"iron", [](double u, double v) { return Metal(u, v, Rgb(0x585C66), 0.5); }},
    {"brass", [](double u, double v) { return Metal(u, v, GOLD, 0.3); }},
    {"soot",
     [](double, double) {
         return texel_t{Rgb(0x0C0A0A), 0.5, 0};
     }},
    {"mail", Mail},
    {"wood", Planks},
    {"leather", [](double u, double v) { return Fabric(u, v, Rgb(0x5C4028)); }},
    {"shirt", [](double u, double v) { return Fabric(u, v, Rgb(0xD8D8D8)); }},
    {"pants", [](double u, double v) { return Fabric(v, u, Rgb(0xD8D8D8)); }},
    {"husk", [](double u, double v) { return Crust(u, v, 3, 0.018, Rgb(0x54565E)); }},
    {"bone",
     [](double u, double v) {
         return Rock(u, v, {0, 1}, Rgb(0x948A78), 0.01, 1);
     }},
    {"ember", [](double u, double v) { return Glowing(u, v, FireColour(0.4), FireColour(0.95)); }},
    {"elixir", [](double u, double v) { return Glowing(u, v, Rgb(0x700808), Rgb(0xE83020)); }},
    {"crystal", [](double u, double v) { return Glowing(u, v, WITCHFIRE * 0.45, WITCHFIRE); }},
    {"flame", Flame},
};

} // namespace

std::span<const material_t> WallMaterials()
{
    return WALLS;
}

std::span<const material_t> SkinMaterials()
{
    return SKINS;
}

double Sigil(double x, double y)
{
    // Each shape is above 0 inside and below 0 outside, so min cuts and max joins. The gap at the
    // top of the ring, 0.48 wide, makes room for the flame, whose tip is at y -1.03.
    const double ring = std::min(0.075 - std::abs(std::hypot(x, y) - 0.8), y < 0 ? std::abs(x) - 0.24 : 1);
    const double rise = std::clamp((0.52 - y) / 1.55, 0.0, 1.0); // from the flame's foot to its tip
    // A half-width less the distance from a swaying centre line. It is widest at rise 0.2, which
    // is y 0.21, with about 0.39 to each side.
    const double flame =
        1.05 * std::sqrt(rise) * (1 - rise) * (1 - rise) * 1.3 - std::abs(x - 0.07 * std::sin(rise * 8) * rise);
    // Below 0 inside a lozenge around y 0.17, which min then cuts out of the flame.
    const double hollow = std::abs(x) * 1.7 + std::abs(y - 0.17) - 0.22;
    return Ease(0, 0.03, std::max(ring, std::min(flame, hollow)));
}

} // namespace tools
