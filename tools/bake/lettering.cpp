/*
 * Turns a line of text into a picture by drawing each character as pen strokes instead of using a
 * font. Lettering first has LayOut find the characters in GLYPHS, collect their strokes and
 * measure the width, since the canvas can't be sized without it. Draw then fills each stroke on a
 * canvas FINENESS times too large, which is shrunk and only then outlined, so the outline is made
 * at the final size.
 */
#include "bake/lettering.h"

#include <cctype>

namespace tools {
namespace {

// A character, then its strokes: runs of x and y digits on a grid whose baseline is y 6.
constexpr std::string_view GLYPHS[] = {
    "A0602204246 0444",
    "B06003041423303 3344453606",
    "C4130100105163645",
    "D06003041453606",
    "E4130000636 3645 0333",
    "F41300006 0333",
    "G41301001051636454323",
    "H0006 4046 0343",
    "I0020 1016 0626",
    "J1030 3035261605",
    "K0006 401303 1346",
    "L00063645",
    "M0600346066",
    "N06004640",
    "O100105163645413010",
    "P06003041423303",
    "Q100105163645413010 2447",
    "R06003041423303 2346",
    "S413010010213334445361605",
    "T0040 2026",
    "U000516364540",
    "V0003264340",
    "W00051634566560 3234",
    "X0046 4006",
    "Y0002234240 2326",
    "Z00400646",
    "0100105163645413010",
    "1012026 0646",
    "20110304142050646",
    "301103041423323 334445361605",
    "436300444",
    "5400002324345361605",
    "63010010516364544331304",
    "700404116",
    "813020110304142331304051636454433",
    "91636454130100102133342",
    ".0606",
    ",1607",
    ":0202 0505",
    "-0333",
    "/0630",
    "'0001",
    "+0343 2125",
    "_0747",
};

constexpr int FINENESS = 3, MARGIN = 3;

struct stroke_t {
    xyz_t from, to;
    double nib;
};

// Returns the width of the text.
double LayOut(std::string_view text, const pen_t& pen, std::vector<stroke_t>& strokes)
{
    // Six grid units and a nib above and below them fill the height: 14 at weight 0.55 gives 14 /
    // 7.1, about 1.97 pixels a unit, with the baseline near 12.9.
    const double capital = pen.height / (6 + 2 * pen.weight), baseline = pen.height - capital * pen.weight;
    double left = 0;
    for (const unsigned char character : text) {
        const auto glyph = std::find_if(std::begin(GLYPHS), std::end(GLYPHS),
                                        [&](std::string_view g) { return g[0] == std::toupper(character); });
        const double unit = capital * (std::islower(character) ? 0.8 : 1), nib = unit * pen.weight;
        const std::string_view path = glyph == std::end(GLYPHS) ? "" : glyph->substr(1);
        double right = path.empty() ? left + 2 * unit : left;
        // Also widens right as it goes, so a letter's width comes from its outermost point.
        const auto point = [&](size_t i) {
            const xyz_t place = {left + nib + (path[i] - '0') * unit * pen.stretch,
                                 baseline + (path[i + 1] - '6') * unit};
            right = std::max(right, place.x + nib);
            return place;
        };
        // Joins each point to the next until a space lifts the pen: in A, 4246 gives a stroke,
        // then 46 is skipped along with the space and 0444 starts afresh.
        for (size_t i = 0; i + 3 < path.size(); i += path[i + 2] == ' ' ? 3 : 2)
            if (path[i + 2] != ' ')
                strokes.push_back({point(i), point(i + 2), nib});
        left = right + unit * 1.1;
    }
    // Takes off roughly the last gap. Empty text gives a negative width, which Lettering raises to
    // 0.
    return left - capital;
}

void Draw(canvas_t& canvas, const stroke_t& stroke, const pen_t& pen)
{
    // In this space the slanted nib is a circle of radius 1.
    const auto slant = [&](const xyz_t& v) {
        return xyz_t{(v.x * 0.87 - v.y * 0.5) * 0.85, (v.x * 0.5 + v.y * 0.87) * 1.45} / stroke.nib;
    };
    extent_t box;
    box.add(stroke.from);
    box.add(stroke.to);
    // The slanted nib reaches about 1.18 nibs along its long axis (1 / 0.85), so 1.2 holds all of
    // it.
    box = box.grown(stroke.nib * 1.2);
    const xyz_t along = slant(stroke.to - stroke.from);
    const auto cell = [](double at, int limit) { return std::clamp(int((at + MARGIN) * FINENESS), 0, limit - 1); };
    for (int y = cell(box.mins.y, canvas.height); y <= cell(box.maxs.y, canvas.height); y++)
        for (int x = cell(box.mins.x, canvas.width); x <= cell(box.maxs.x, canvas.width); x++) {
            const xyz_t place = {(x + 0.5) / FINENESS - MARGIN, (y + 0.5) / FINENESS - MARGIN};
            const xyz_t offset = slant(place - stroke.from);
            // Measures from the nearest point of the stroke, clamped to its ends. The 1e-9 keeps a
            // stroke of no length, such as the full stop, from dividing by zero.
            if ((offset - along * std::clamp(offset.dot(along) / (along.dot(along) + 1e-9), 0.0, 1.0)).length() < 1)
                canvas.at(x, y) = {Mix(pen.top, pen.bottom, Ease(0.15, 1.05, place.y / pen.height))};
        }
}

} // namespace

canvas_t Lettering(std::string_view text, const pen_t& pen)
{
    std::vector<stroke_t> strokes;
    const int width = std::max(0, int(LayOut(text, pen, strokes)) + 1);
    canvas_t fine = ClearCanvas((width + 2 * MARGIN) * FINENESS, (int(pen.height) + 2 * MARGIN) * FINENESS);
    for (const stroke_t& stroke : strokes)
        Draw(fine, stroke, pen);
    return Outlined(Shrunk(fine, FINENESS));
}

} // namespace tools
