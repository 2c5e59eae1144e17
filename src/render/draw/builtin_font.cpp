// The built-in character set, written with a round pen that is a little wider than it is tall.
#include "core/math/vector.h"
#include "render/draw/builtin_pictures.h"
#include "render/draw/font.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace {

// A hexadecimal digit reaches from 0 to 15, which is why one digit for each axis covers the cell.
constexpr int CELL = 16; // pixels each way
// In pixels. PenCoverage divides by both radii, so neither may be 0.
constexpr vec2_t PEN_RADIUS{1.35f, 1.1f};
// The number of straight pieces that stand in for one curve.
constexpr int CURVE_STEPS = 6;

// A point is two hexadecimal digits, x and y in pixels. "~" makes it the control point of a curve between its
// neighbours, "|" lifts the pen, and a stroke that begins with "#" is filled.
// Capitals stand between 2 and D, small letters between 5 and D. Odd numbers stay sharp at half size.
struct glyph_strokes_t {
    // One byte, so entries can cover codes up to 255.
    uint8_t code;
    // Points to a string literal, which lives as long as the program, so StrokesOf can hand out
    // views of it freely.
    std::string_view strokes;
};

// clang-format off
constexpr glyph_strokes_t glyphs[] = {
    {'!', "82 89|8D 8D"},
    {'"', "52 56|B2 B6"},
    {'#', "62 5D|B2 AD|25 E5|2A EA"},
    {'$', "C3 63 ~33 35 ~37 67 A7 ~D7 DA ~DC AC 4C|81 8E"},
    {'%', "D2 3D|#33 53 55 35 33|#BA DA DC BC BA"},
    {'&', "DD 66 ~44 53 ~62 72 ~A2 A4 ~A6 67 ~38 3A ~3D 6D ~BD D8"},
    {'\'', "82 86"},
    {'(', "A1 ~64 67 68 ~6B AE"},
    {')', "61 ~A4 A7 A8 ~AB 6E"},
    {'*', "82 8C|34 DA|D4 3A"},
    {'+', "82 8C|37 D7"},
    {',', "7C 8C ~8E 6F"},
    {'-', "47 C7"},
    {'.', "7C 8C 8D 7D 7C"},
    {'/', "C1 4E"},
    {'0', "82 ~D2 D6 D9 ~DD 8D ~3D 39 36 ~32 82|87 88"},
    {'1', "45 82 92 9D|4D DD"},
    {'2', "34 ~42 82 ~D2 D5 ~D7 98 ~39 3D DD"},
    {'3', "33 ~52 82 ~C2 C4 ~C7 87 77|87 ~D7 DA ~DD 8D ~4D 3B"},
    {'4', "BD B2 92 29 2A EA"},
    {'5', "C2 42 37 97 ~D7 DA ~DD 8D ~5D 3C"},
    {'6', "B2 92 ~32 38 39 ~3D 8D ~DD DA ~D7 97 ~57 38"},
    {'7', "32 D2 D3 ~87 7D"},
    {'8', "87 ~47 44 ~42 82 ~C2 C4 ~C7 87 ~37 3A ~3D 8D ~DD DA ~D7 87"},
    {'9', "5D 7D ~DD D7 D6 ~D2 82 ~32 35 ~39 79 ~B9 D7"},
    {':', "75 85 86 76 75|7C 8C 8D 7D 7C"},
    {';', "75 85 86 76 75|7C 8C ~8E 6F"},
    {'<', "C3 47 CB"},
    {'=', "35 D5|3B DB"},
    {'>', "43 C7 4B"},
    {'?', "34 ~42 82 ~D2 D4 ~D6 A7 ~88 89|8D 8D"},
    {'@', "BE 7E ~2E 29 27 ~22 82 ~E2 E7 EA 9A ~7A 78 ~76 96 E6"},
    {'A', "3D 3B 72 92 DB DD|49 C9"},
    {'B', "97 ~C7 C4 ~C2 92 32 3D 9D ~DD DA ~D7 97 37"},
    {'C', "D4 ~C2 82 ~32 36 39 ~3D 8D ~CD DB"},
    {'D', "32 72 ~D2 D7 D8 ~DD 7D 3D 32"},
    {'E', "D2 32 3D DD|37 B7"},
    {'F', "D2 32 3D|37 B7"},
    {'G', "D3 ~B2 82 ~32 36 39 ~3D 8D ~BD DC D8 98"},
    {'H', "32 3D|D2 DD|37 D7"},
    {'I', "42 C2|82 8D|4D CD"},
    {'J', "72 D2 D9 ~DD 8D ~3D 3A"},
    {'K', "32 3D|D2 77 37|77 DD"},
    {'L', "32 3D DD"},
    {'M', "3D 32 89 D2 DD"},
    {'N', "3D 32 DD D2"},
    {'O', "82 ~D2 D6 D9 ~DD 8D ~3D 39 36 ~32 82"},
    {'P', "3D 32 92 ~D2 D5 ~D9 99 39"},
    {'Q', "82 ~D2 D6 D9 ~DD 8D ~3D 39 36 ~32 82|9A DF"},
    {'R', "3D 32 92 ~D2 D5 ~D8 98 38|98 DD"},
    {'S', "D3 ~B2 82 ~32 34 ~37 87 ~D7 DA ~DD 8D ~5D 3C"},
    {'T', "22 E2|82 8D"},
    {'U', "32 39 ~3D 8D ~DD D9 D2"},
    {'V', "32 33 8D D3 D2"},
    {'W', "22 4D 86 CD E2"},
    {'X', "32 DD|D2 3D"},
    {'Y', "32 88 D2|88 8D"},
    {'Z', "32 D2 D3 3C 3D DD"},
    {'[', "B1 71 7F BF"},
    {'\\', "41 CE"},
    {']', "51 91 9F 5F"},
    {'^', "36 82 D6"},
    {'_', "1F FF"},
    {'`', "61 94"},
    {'a', "55 95 ~D5 D8 DD 6D ~3D 3B ~39 69 D9"},
    {'b', "31 3D 9D ~DD D9 ~D5 95 35"},
    {'c', "C5 85 ~35 39 ~3D 8D CD"},
    {'d', "D1 DD 7D ~3D 39 ~35 75 D5"},
    {'e', "39 D9 ~D5 85 ~35 39 ~3D 8D CD"},
    {'f', "D1 A1 ~71 74 7D|36 C6"},
    {'g', "DB 7B ~3B 38 ~35 75 D5 DC ~DF 9F 5F"},
    {'h', "31 3D|35 95 ~D5 D9 DD"},
    {'i', "55 85 8D|4D CD|81 81"},
    {'j', "75 B5 BC ~BF 7F 4F|B1 B1"},
    {'k', "31 3D|C5 79 39|79 DD"},
    {'l', "41 71 7A ~7D AD CD"},
    {'m', "2D 25 B5 ~E5 E8 ED|85 8D"},
    {'n', "3D 35 95 ~D5 D9 DD"},
    {'o', "85 ~D5 D9 ~DD 8D ~3D 39 ~35 85"},
    {'p', "3F 35 95 ~D5 D8 ~DC 9C 3C"},
    {'q', "DF D5 75 ~35 38 ~3C 7C DC"},
    {'r', "55 5D|59 ~75 A5 D5"},
    {'s', "C5 65 ~35 37 ~39 69 A9 ~D9 DB ~DD AD 3D"},
    {'t', "72 7A ~7D AD DD|35 D5"},
    {'u', "35 39 ~3D 7D DD D5"},
    {'v', "35 8D D5"},
    {'w', "25 5D 87 BD E5"},
    {'x', "35 DD|D5 3D"},
    {'y', "35 38 ~3B 7B DB|D5 DC ~DF 9F 5F"},
    {'z', "35 D5 3D DD"},
    {'{', "C1 ~81 84 ~88 48 ~88 8C ~8F CF"},
    {'|', "81 8F"},
    {'}', "41 ~81 84 ~88 C8 ~88 8C ~8F 4F"},
    {'~', "39 ~55 88 ~BA D6"},

    // Dots.
    {5, "77 97 99 79 77"}, {14, "77 97 99 79 77"}, {15, "77 97 99 79 77"}, {28, "77 97 99 79 77"},
    // The text cursor (10 is its blank phase), and the two phases of the menu cursor.
    {11, "#32 C2 CD 3D 32"},
    {12, "#65 A8 6B 65"},
    {13, "#43 C8 4D 43"},
    // The brackets around a score.
    {16, "B1 71 7F BF"},
    {17, "51 91 9F 5F"},
    // A rule: left end, middle and right end.
    {29, "48 F8"}, {30, "08 F8"}, {31, "08 C8"},
    {127, "73 28 7D|28 E8"},
    // A slider: the same three, and the knob.
    {128, "B4 BC|B8 F8"}, {129, "08 F8"}, {130, "54 5C|08 58"},
    {131, "#82 C5 CB 8E 4B 45 82"},
};
// clang-format on

std::string_view StrokesOf(int code)
{
    // The codes 18 to 27 are a second set of digits without entries of their own.
    constexpr int SCORE_DIGITS = 18;
    // The table is searched first, so that an entry such as 128 wins over the fallbacks below.
    for (const glyph_strokes_t& glyph : glyphs) {
        if (glyph.code == code)
            return glyph.strokes;
    }
    // Code 20 becomes 20 - 18 + '0', which is '2'.
    if (code >= SCORE_DIGITS && code < SCORE_DIGITS + 10)
        return StrokesOf(code - SCORE_DIGITS + '0');
    // The upper half repeats the lower: 193 draws what 65 draws, an 'A', and 146 goes through 18
    // to '0'. The recursion ends because one subtraction brings any code below 128. A code without
    // strokes, such as the space, gives an empty view.
    return code >= 128 ? StrokesOf(code - 128) : std::string_view();
}

// Turns one stroke into a chain of points joined by straight lines. The marks '#' and '~' and the
// spaces are no hexadecimal digits, so the scan steps over them by itself.
std::vector<vec2_t> Flatten(std::string_view stroke)
{
    std::vector<vec2_t> path;
    std::optional<vec2_t> control;
    // Written as i + 1 < size, because size - 1 would wrap around for an empty stroke.
    for (size_t i = 0; i + 1 < stroke.size(); i++) {
        if (HexDigitValue(stroke[i]) < 0 || HexDigitValue(stroke[i + 1]) < 0)
            continue;
        const vec2_t point{float(HexDigitValue(stroke[i])), float(HexDigitValue(stroke[i + 1]))};
        // A control point only bends the curve and isn't on it, so it is kept aside and not added
        // to the path.
        if (i > 0 && stroke[i - 1] == '~') {
            control = point;
            continue;
        }
        // Taking the control point also clears it, so that the next piece is straight again.
        if (const auto bend = std::exchange(control, std::nullopt)) {
            // Needs a point before the control point, so a stroke must not begin with '~'. It is a
            // copy because push_back may move the vector's contents.
            const vec2_t from = path.back();
            // Starts at 1 since the start is already in the path, and stops short of the end,
            // which is added below.
            for (int step = 1; step < CURVE_STEPS; step++) {
                const float t = float(step) / CURVE_STEPS;
                // A quadratic curve by repeated blending. For "82 ~D2 D6" at t = 0.5, the inner
                // blends give (10.5, 2) and (13, 4), and the outer one (11.75, 3).
                path.push_back(Lerp(Lerp(from, *bend, t), Lerp(*bend, point, t), t));
            }
        }
        path.push_back(point);
    }
    return path;
}

// How much of a pixel the pen covers on its way between two points.
float PenCoverage(vec2_t pixel, vec2_t from, vec2_t to)
{
    // Measured in pen radii the oval pen becomes a circle of radius 1, so a plain distance will
    // do.
    const auto in_pen_units = [](vec2_t v) { return vec3_t{v.x / PEN_RADIUS.x, v.y / PEN_RADIUS.y, 0}; };
    const vec3_t way = in_pen_units(to - from), offset = in_pen_units(pixel - from);
    // The nearest place on the line, held between its ends, which gives strokes round caps. A dot
    // such as "8D 8D" has no length, and would divide by zero without the check.
    const float along = IsZero(way) ? 0 : Clamp(Dot(offset, way) / LengthSquared(way), 0, 1);
    // Multiplying by the radius turns the distance from the pen's edge back into pixels, for a
    // soft edge one pixel wide. Beside an upright stroke, a pixel centre 0.85 away is fully
    // covered, one at 1.35 half and one at 1.85 not at all.
    return Clamp(0.5f + (1 - Distance(offset, way * along)) * PEN_RADIUS.x, 0, 1);
}

// Takes the greatest coverage of any piece, so joints don't get darker. A path of one point has no
// pieces and draws nothing, which is why dots repeat their point.
float StrokeCoverage(vec2_t pixel, std::span<const vec2_t> path, bool filled)
{
    float coverage = 0;
    bool inside = false;
    for (size_t i = 1; i < path.size(); i++) {
        const vec2_t a = path[i - 1], b = path[i];
        coverage = std::max(coverage, PenCoverage(pixel, a, b));
        // Counts the edges to the right of the pixel, and an odd number means inside. The text
        // cursor has edges at x = 3 and 12: from 8.5 only one lies to the right, from 1.5 both do.
        // Level edges fail the first test, so the division never meets a zero. Filled strokes must
        // end where they began, or an edge would be missing from the count.
        if ((a.y < pixel.y) != (b.y < pixel.y) && pixel.x < Lerp(a.x, b.x, (pixel.y - a.y) / (b.y - a.y)))
            inside = !inside;
    }
    return filled && inside ? 1 : coverage;
}

// Visits only the pixels of the character's own cell, so a wide pen is cut off at the border and
// can't run into a neighbour.
void WriteStroke(image_t& image, int code, std::string_view stroke)
{
    const std::vector<vec2_t> path = Flatten(stroke);
    for (int y = 0; y < CELL; y++) {
        for (int x = 0; x < CELL; x++) {
            // Measures from the middle of the pixel, while the points of a stroke lie on pixel
            // corners.
            const float coverage = StrokeCoverage({x + 0.5f, y + 0.5f}, path, stroke.starts_with('#'));
            // The remainder gives the column and the quotient the row. With 16 characters across,
            // 'A' is 65 and starts at x = 16, y = 64.
            uint8_t& alpha = image.at(code % FONT_CHARS_ACROSS * CELL + x, code / FONT_CHARS_ACROSS * CELL + y).a;
            // Keeps the greater value, so that a later stroke never erases an earlier one where
            // they cross.
            alpha = std::max(alpha, RoundToInt<uint8_t>(coverage * 255));
        }
    }
}

// Gold for the symbols, grey for text and rust for its copy, all with a grain of 0..63.
bgra_t Ink(int y, int grain)
{
    // Alpha starts at 0, and WriteStroke raises it afterwards.
    const auto rgb = [](int r, int g, int b) { return bgra_t{uint8_t(b), uint8_t(g), uint8_t(r), 0}; };
    // The first two rows of cells in each half, which with 16 characters across are the codes 0 to
    // 31 and 128 to 159. The score digits are among them.
    if (y % 128 < 32)
        return rgb(83 + grain, 71 + grain / 2, 23 + grain / 4);
    if (y < 128)
        return rgb(95 + grain, 95 + grain, 95 + grain);
    return rgb(96 + grain, 43 + grain / 2, 27 + grain / 2);
}

} // namespace

// Colours every pixel first and then lets the strokes raise alpha alone. Transparent pixels beside
// a stroke thus already have its colour, and filtering brings no dark fringe.
image_t Draw_BuiltinCharacters()
{
    image_t image(FONT_CHARS_ACROSS * CELL, FONT_CHARS_ACROSS * CELL);
    uint32_t noise = 1; // not the game's generator, whose sequence a video restart must not disturb
    for (int y = 0; y < image.height; y++) {
        for (bgra_t& pixel : image.row(y)) {
            // A xorshift generator. Its state must not be 0, since it would then stay 0 for good.
            // The fixed seed gives the same picture on every call.
            noise ^= noise << 13;
            noise ^= noise >> 17;
            noise ^= noise << 5;
            // The top six bits make the grain of 0 to 63.
            pixel = Ink(y, noise >> 26);
        }
    }

    for (int code = 0; code < 256; code++) {
        for (std::string_view rest = StrokesOf(code); !rest.empty();) {
            // Without another '|' find gives npos, and substr then takes all that is left.
            const std::string_view stroke = rest.substr(0, rest.find('|'));
            WriteStroke(image, code, stroke);
            // The 1 is for the '|', which the last stroke lacks. In "82 89|8D 8D" the first round
            // removes 6 characters and the second min(6, 5) = 5, since removing more than there is
            // would be undefined.
            rest.remove_prefix(std::min(stroke.size() + 1, rest.size()));
        }
    }
    return image;
}
