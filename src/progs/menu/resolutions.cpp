/*
 * Turns display modes into rows of the resolution list and finds the row nearest to a wanted size.
 * M_Video_SetDetectedModes converts each mode through M_Video_ResolutionForMode into an array from
 * the caller's pool, and M_Video_DetectedList hands out that array, or the built-in table while it
 * is empty. M_Video_FindResolution chooses between the lists by video_choice.fullscreen, so a
 * caller sets that flag first; it then fills in the list and the selected row.
 */
#include "progs/menu/resolutions.h"

#include <algorithm>
#include <cmath>
#include <numeric>

// Each row holds a type, the mode's width and height, the console's width and height, and the
// pixel height. Some sizes appear twice with different pixel heights, such as 1280x1024 with
// 0.9375 and with 1, and only the last step of IsNearer tells those apart.
const video_resolution_t video_resolutions_builtin[VIDEO_RESOLUTIONS_BUILTIN] = {
    {"Standard 4x3", 320, 240, 320, 240, 1},
    {"Standard 4x3", 400, 300, 400, 300, 1},
    {"Standard 4x3", 512, 384, 512, 384, 1},
    {"Standard 4x3", 640, 480, 640, 480, 1},
    {"Standard 4x3", 800, 600, 640, 480, 1},
    {"Standard 4x3", 1024, 768, 640, 480, 1},
    {"Standard 4x3", 1152, 864, 640, 480, 1},
    {"Standard 4x3", 1280, 960, 640, 480, 1},
    {"Standard 4x3", 1400, 1050, 640, 480, 1},
    {"Standard 4x3", 1600, 1200, 640, 480, 1},
    {"Standard 4x3", 1792, 1344, 640, 480, 1},
    {"Standard 4x3", 1856, 1392, 640, 480, 1},
    {"Standard 4x3", 1920, 1440, 640, 480, 1},
    {"Standard 4x3", 2048, 1536, 640, 480, 1},
    {"Short Pixel (CRT) 5x4", 320, 256, 320, 256, 0.9375},
    {"Short Pixel (CRT) 5x4", 640, 512, 640, 512, 0.9375},
    {"Short Pixel (CRT) 5x4", 1280, 1024, 640, 512, 0.9375},
    {"Tall Pixel (CRT) 8x5", 320, 200, 320, 200, 1.2},
    {"Tall Pixel (CRT) 8x5", 640, 400, 640, 400, 1.2},
    {"Tall Pixel (CRT) 8x5", 840, 525, 640, 400, 1.2},
    {"Tall Pixel (CRT) 8x5", 960, 600, 640, 400, 1.2},
    {"Tall Pixel (CRT) 8x5", 1680, 1050, 640, 400, 1.2},
    {"Tall Pixel (CRT) 8x5", 1920, 1200, 640, 400, 1.2},
    {"Square Pixel (LCD) 5x4", 320, 256, 320, 256, 1},
    {"Square Pixel (LCD) 5x4", 640, 512, 640, 512, 1},
    {"Square Pixel (LCD) 5x4", 1280, 1024, 640, 512, 1},
    {"WideScreen 5x3", 640, 384, 640, 384, 1},
    {"WideScreen 5x3", 1280, 768, 640, 384, 1},
    {"WideScreen 8x5", 320, 200, 320, 200, 1},
    {"WideScreen 8x5", 640, 400, 640, 400, 1},
    {"WideScreen 8x5", 720, 450, 720, 450, 1},
    {"WideScreen 8x5", 840, 525, 640, 400, 1},
    {"WideScreen 8x5", 960, 600, 640, 400, 1},
    {"WideScreen 8x5", 1280, 800, 640, 400, 1},
    {"WideScreen 8x5", 1440, 900, 720, 450, 1},
    {"WideScreen 8x5", 1680, 1050, 640, 400, 1},
    {"WideScreen 8x5", 1920, 1200, 640, 400, 1},
    {"WideScreen 8x5", 2560, 1600, 640, 400, 1},
    {"WideScreen 8x5", 3840, 2400, 640, 400, 1},
    {"WideScreen 14x9", 840, 540, 640, 400, 1},
    {"WideScreen 14x9", 1680, 1080, 640, 400, 1},
    {"WideScreen 16x9", 640, 360, 640, 360, 1},
    {"WideScreen 16x9", 683, 384, 683, 384, 1},
    {"WideScreen 16x9", 960, 540, 640, 360, 1},
    {"WideScreen 16x9", 1280, 720, 640, 360, 1},
    {"WideScreen 16x9", 1360, 768, 680, 384, 1},
    {"WideScreen 16x9", 1366, 768, 683, 384, 1},
    {"WideScreen 16x9", 1920, 1080, 640, 360, 1},
    {"WideScreen 16x9", 2560, 1440, 640, 360, 1},
    {"WideScreen 16x9", 3840, 2160, 640, 360, 1},
    {"NTSC 3x2", 360, 240, 360, 240, 1.125},
    {"NTSC 3x2", 720, 480, 720, 480, 1.125},
    {"PAL 14x11", 360, 283, 360, 283, 0.9545},
    {"PAL 14x11", 720, 566, 720, 566, 0.9545},
    {"NES 8x7", 256, 224, 256, 224, 1.1667},
    {"SNES 8x7", 512, 448, 512, 448, 1.1667},
};

// Shared with the video screen, which steps selected through the list and applies the row it ends
// on.
video_choice_t video_choice;

namespace {

// Belongs to the pool that it was made in; the row after the last is all zeros.
std::span<video_resolution_t> video_resolutions_detected;

struct aspect_row_t {
    // The shape as it is seen, with the pixel aspect worked in, so it is compared only after
    // M_Video_ResolutionForMode has reduced the mode's ratio.
    int a, b;
    int conwidth, conheight;
    const char* square_type; // for pixels as high as wide
    const char* other_type;
};

// By the mode's shape in lowest terms.
constexpr aspect_row_t aspect_rows[] = {
    {3, 2, 720, 480, "NTSC 3x2", "NTSC 3x2"},
    {4, 3, 640, 480, "Standard 4x3", "Standard 4x3"},
    {5, 3, 640, 384, "Widescreen 5x3", "Widescreen 5x3"},
    {5, 4, 640, 512, "Square Pixel (LCD) 5x4", "Short Pixel (CRT) 5x4"},
    {8, 5, 640, 400, "Widescreen 8x5", "Tall Pixel (CRT) 8x5"},
    {14, 9, 640, 400, "Widescreen 14x9", "Widescreen 14x9"},
    {14, 11, 720, 566, "PAL 14x11", "PAL 14x11"},
    {16, 9, 640, 480, "Widescreen 16x9", "Widescreen 16x9"},
};

void FitToMode(video_resolution_t& row)
{
    if (row.conheight > row.height)
        row.conheight = row.height;
    else if (row.conwidth > row.width)
        row.conwidth = row.width;
}

} // namespace

video_resolution_t M_Video_ResolutionForMode(const display_mode_t& mode)
{
    // A missing or negative part of the pixel aspect counts as 1, which also keeps the division
    // below from a zero denominator.
    const int numerator = mode.aspect_num > 0 ? mode.aspect_num : 1;
    const int denominator = mode.aspect_den > 0 ? mode.aspect_den : 1;
    video_resolution_t row{
        "Detected mode", mode.width, mode.height, 640, 480, static_cast<double>(numerator) / denominator};
    // The products are 64 bits wide so that large sizes and aspects do not overflow. With square
    // pixels, 1920x1080 has a divisor of 120 and reduces to 16 and 9.
    int64_t a = int64_t{mode.width} * denominator, b = int64_t{mode.height} * numerator;
    // The divisor is 0 only when both numbers are 0, and then nothing is divided.
    if (const int64_t divisor = std::gcd(a, b); divisor > 0) {
        a /= divisor;
        b /= divisor;
    }
    const aspect_row_t* shape = nullptr;
    for (const aspect_row_t& candidate : aspect_rows)
        if (candidate.a == a && candidate.b == b)
            shape = &candidate;
    // Kept out of aspect_rows because its type and console size depend on the width too: 256x224
    // with square pixels takes the small set, 512x448 the large one.
    if (a == 8 && b == 7) {
        const bool small = mode.width < 512;
        row.type = small ? "NES 8x7" : "SNES 8x7";
        row.conwidth = small ? 256 : 512;
        row.conheight = small ? 224 : 448;
    } else if (shape) {
        // Equal parts mean square pixels, so 1280x800 at 1:1 is a "Widescreen 8x5".
        row.type = numerator == denominator ? shape->square_type : shape->other_type;
        row.conwidth = shape->conwidth;
        row.conheight = shape->conheight;
    } else {
        row.conwidth = 640;
        // Keeps the mode's shape at a console width of 640. Square 1366x768 reduces to 683:384,
        // which has no row, and gets 640 * 384 / 683 = 359, rounded down. A width of 0 would
        // divide by zero, so it takes 480.
        row.conheight = a > 0 ? static_cast<int>(640 * b / a) : 480;
    }
    FitToMode(row);
    return row;
}

void M_Video_SetDetectedModes(std::span<const display_mode_t> modes, mem_pool_t* pool)
{
    // Cleared before the test, so an empty set of modes drops the old list and
    // M_Video_DetectedList falls back to the built-in table.
    video_resolutions_detected = {};
    if (modes.empty())
        return;
    // One row more than the modes is allocated, but the span leaves it out, so loops over the list
    // do not meet it.
    video_resolutions_detected = Mem_AllocArray<video_resolution_t>(pool, modes.size() + 1).first(modes.size());
    std::transform(modes.begin(), modes.end(), video_resolutions_detected.begin(), M_Video_ResolutionForMode);
}

std::span<const video_resolution_t> M_Video_DetectedList()
{
    if (video_resolutions_detected.empty())
        return video_resolutions_builtin;
    return video_resolutions_detected;
}

namespace {

// Whether row `i` is nearer to (w, h, p) than `best`: by width, then height, then pixel height.
bool IsNearer(const video_resolution_t& i, const video_resolution_t& best, int w, int h, double p)
{
    if (std::abs(i.width - w) > std::abs(best.width - w))
        return false;
    // Height counts only when both rows have the exact width. Otherwise the row wins even on a
    // tie, so of two equally distant widths the later one is taken: for 900, 960 replaces 840.
    if (i.width != w || best.width != w)
        return true;
    if (std::abs(i.height - h) > std::abs(best.height - h))
        return false;
    // The same rule for height. For 1920x1080, the row 1920x1200 is 120 away and beats 1920x1440,
    // and the exact row then replaces it.
    if (i.height != h || best.height != h)
        return true;
    if (std::fabs(i.pixelheight - p) > std::fabs(best.pixelheight - p))
        return false;
    // A row that matches exactly does not displace an earlier exact match, so the first of two
    // equal rows stays selected.
    return i.pixelheight != p || best.pixelheight != p;
}

} // namespace

void M_Video_FindResolution(int width, int height, float pixelheight)
{
    video_choice.list = video_choice.fullscreen ? M_Video_DetectedList()
                                                : std::span<const video_resolution_t>(video_resolutions_builtin);
    // Row 0 is the starting candidate, so the search always ends on some row, however far from the
    // wanted size.
    video_choice.selected = 0;
    for (int i = 1; i < static_cast<int>(video_choice.list.size()); i++)
        if (IsNearer(video_choice.list[i], video_choice.list[video_choice.selected], width, height, pixelheight))
            video_choice.selected = i;
}
