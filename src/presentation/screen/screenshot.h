// Saving what the window shows: the commands screenshot and envmap.
#pragma once

#include "fs/images/image.h"
#include "platform/gamma.h"
#include "platform/gl.h"
#include "render/backend/viewport.h"

#include <string_view>

enum class screenshot_format_t { tga, jpeg, png };

struct screenshot_options_t {
    screenshot_format_t format = screenshot_format_t::tga;
    image_flips_t flips = {};
    bool gamma = true;
};

// Registers screenshot and envmap, and the variables of screenshots and of recordings.
void SCR_Screenshot_Init();

// Writes a part of the frame that is being drawn.
bool SCR_ScreenShot(std::string_view file_name, window_rect_t rect, const screenshot_options_t& options = {});

// The 16-bit ramps that scr_screenshot_gammaboost and scr_screenshot_hwgamma make of red, green and blue, in saved
// pictures and videos.
gamma_ramps_t SCR_ScreenshotGammaRamps();

// Of the frame that is being drawn.
image_t SCR_ReadWindow();
// A part of it as unsigned bytes in a GL format, rows from the bottom up without gaps.
void SCR_ReadPixels(window_rect_t rect, GLenum format, std::span<uint8_t> pixels);
