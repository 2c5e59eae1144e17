// The window's icon: a lit archway in a dark hill.
#include "core/console.h"
#include "core/game_mode.h"
#include "core/numeric.h"
#include "fs/images/image.h"
#include "platform/window.h"

#include <SDL.h>
#include <algorithm>
#include <cmath>

namespace {

// Paints the picture pixel by pixel in memory and hands it to SDL for the open window. Three
// nested arches go over one another, each blended by how deep the pixel's centre lies in it; the
// game mode picks the glow.
constexpr int ICON_SIZE = 48;

bgra_t Mix(bgra_t from, bgra_t to, float fraction)
{
    const auto mix = [&](float a, float b) { return uint8_t(Lerp(a, b, Clamp(fraction, 0, 1))); };
    return {mix(from.b, to.b), mix(from.g, to.g), mix(from.r, to.r), mix(from.a, to.a)};
}

// How far a point lies inside a shape with straight sides and a round top, in pixels; negative outside.
float DepthInArch(float x, float y, float half_width, float shoulder)
{
    // Below the shoulder the second term is 0 and only the sideways distance counts; above it, the
    // distance runs from the arch's centre.
    return half_width - std::hypot(x - ICON_SIZE / 2, std::min(y - shoulder, 0.0f));
}

image_t DrawIcon(bgra_t light)
{
    constexpr bgra_t hill = {44, 36, 32, 255};
    constexpr bgra_t stone = {140, 132, 126, 255};
    image_t icon(ICON_SIZE, ICON_SIZE);
    for (int row = 0; row < ICON_SIZE; row++) {
        for (int column = 0; column < ICON_SIZE; column++) {
            const float x = column + 0.5f, y = row + 0.5f;
            bgra_t color = Mix({}, hill, DepthInArch(x, y, 23, 25));
            color = Mix(color, stone, DepthInArch(x, y, 14, 27));
            // The glow grows downward: nothing at y = 12, half at 27, full from 42.
            icon.at(column, row) = Mix(color, Mix(hill, light, (y - 12) / 30), DepthInArch(x, y, 10, 27));
        }
    }
    return icon;
}

} // namespace

void VID_LoadWindowIcon()
{
    image_t icon = DrawIcon(gamemode == GAME_VAELIX ? bgra_t{255, 200, 90, 255} : bgra_t{60, 170, 255, 255});
    // The surface borrows the image's pixels, so `icon` must outlive it.
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(icon.pixels.data(), icon.width, icon.height, 32,
                                                              icon.row(0).size_bytes(), SDL_PIXELFORMAT_BGRA32);
    if (!surface) {
        Con_Printf("Failed to create surface for the window Icon!\n%s\n", SDL_GetError());
        return;
    }
    SDL_SetWindowIcon(vid_window, surface);
    SDL_FreeSurface(surface);
}
