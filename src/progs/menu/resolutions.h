// The video modes that the menus offer: those the display reports, or a fixed list of common ones.
#pragma once

#include "core/memory.h"
#include "platform/vid.h"

#include <span>

struct video_resolution_t {
    const char* type;
    int width, height;
    int conwidth, conheight; // the 2D screen proposed for the mode
    double pixelheight;      // the height of a pixel over its width
};

inline constexpr int VIDEO_RESOLUTIONS_BUILTIN = 56;
extern const video_resolution_t video_resolutions_builtin[VIDEO_RESOLUTIONS_BUILTIN];

// The display's modes, sorted; the built-in list when it reports none.
std::span<const video_resolution_t> M_Video_DetectedList();
// Rebuilds that list from these modes, in the pool.
void M_Video_SetDetectedModes(std::span<const display_mode_t> modes, mem_pool_t* pool);
// One row for a display mode.
video_resolution_t M_Video_ResolutionForMode(const display_mode_t& mode);

// The list that the video screen shows, and its selected row.
struct video_choice_t {
    std::span<const video_resolution_t> list;
    int selected = 0;
    bool fullscreen = false; // which list it is: the detected modes for full screen
};
extern video_choice_t video_choice;

// Chooses the list by video_choice.fullscreen, and in it the row nearest to this mode.
void M_Video_FindResolution(int width, int height, float pixelheight);
