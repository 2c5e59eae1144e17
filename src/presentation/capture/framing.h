// The size, rate and scaling of a recording's pictures.
#pragma once

#include <cstdint>

struct capture_size_t {
    int width = 0, height = 0;
};

// The size asked for, where 0 takes the other side and the window's shape; never larger than the window.
capture_size_t SCR_CaptureVideo_Size(capture_size_t window, double pixel_height, capture_size_t requested);

struct capture_rate_t {
    int frame_step = 1;    // drawn frames for each frame of the video, 1..64
    double frame_rate = 0; // of the drawn frames
};

// From cl_capturevideo_fps, kept to 1..1001, and cl_capturevideo_framestep.
capture_rate_t SCR_CaptureVideo_Rate(float frames_per_second, int frame_step);

// The drawn frames counted once the next is drawn: in real time, as many as `seconds` of the recording hold;
// otherwise one more than `frame`.
int64_t SCR_CaptureVideo_NextFrame(bool realtime, double seconds, double frame_rate, int64_t frame);

struct bgra_picture_t {
    uint8_t* pixels; // 4 bytes a pixel, no gaps between rows
    int width, height;
};

// Each pixel of `to` is the mean of the part of `from` that it covers, shares of pixels weighed by area.
void SCR_CaptureVideo_Scale(const bgra_picture_t& from, const bgra_picture_t& to);
