// The record of a running recording, which the front end fills and the file writers (AVI, Ogg) read. Main thread only.
#pragma once

#include "audio/hooks.h"
#include "core/text/string.h"
#include "fs/file.h"
#include "platform/gamma.h"

#include <array>
#include <cstdint>
#include <span>

enum class capturevideo_format_t { avi, ogg };

struct capturevideostate_t;

// A writer fills these in when it begins. `video_hook` writes frame_pixels `count` times over.
using capture_end_hook_t = void (*)(capturevideostate_t& capture);
using capture_video_hook_t = void (*)(capturevideostate_t& capture, int count);
using capture_sound_hook_t = void (*)(capturevideostate_t& capture, std::span<const capture_frame_t> frames);

enum { CAPTURE_Y, CAPTURE_U, CAPTURE_V };
enum { CAPTURE_RED, CAPTURE_GREEN, CAPTURE_BLUE };

// [Y, U, V][red, green, blue][component value]: the signed share of one component in Y, U or V.
using capture_rgb_to_yuv_t = std::array<std::array<std::array<int16_t, 256>, 3>, 3>;
// [Y, U, V][sum]: into the video range. A U or V sum comes with 128 added.
using capture_yuv_normalize_t = std::array<std::array<uint8_t, 256>, 3>;

struct capturevideostate_t {
    double start_realtime = 0;
    double frame_rate = 0;  // of the frames that are drawn: frames per second times frame_step
    int frame_step = 1;     // drawn frames for each frame of the video, 1..64
    int64_t step_frame = 0; // video frames written so far
    bool active = false;
    bool realtime = false; // frames are numbered by the time that has passed
    bool write_error = false;
    int sound_rate = 0; // Hz; 0 when the recording has no sound
    int sound_channels = 0;
    int64_t frame = 0; // drawn frames so far; at 64064 a second an int would last less than 10 hours
    double start_walltime = 0;
    double report_time = 0;
    int64_t report_frame = 0;
    int64_t sound_frames = 0;      // sample frames written so far
    int64_t sound_lead_frames = 0; // mixed before the first picture, and left out
    double sound_lead_time = 0;    // seconds into the recording when the last of them was mixed

    // BGRA, bottom row first: the window as read, and the frame at the recording's size.
    std::span<uint8_t> screen_pixels;
    std::span<uint8_t> frame_pixels;
    fixed_string_t<128> base_name; // "video/" and the name, without extension
    int width = 0, height = 0;

    // Of the window, as its pixels are shown: width over height times vid_pixelheight.
    double window_aspect = 1;
    float pixel_height = 1; // vid_pixelheight

    capture_rgb_to_yuv_t rgb_to_yuv = {};
    capture_yuv_normalize_t yuv_normalize = {};

    capturevideo_format_t format = capturevideo_format_t::avi;
    const char* extension = "";
    fs_file_t file;
    capture_end_hook_t end_hook = nullptr;
    capture_video_hook_t video_hook = nullptr;
    capture_sound_hook_t sound_hook = nullptr;
    void* writer = nullptr; // the writer's own record, which its end hook frees
};

// The colour tables for the ramps that the picture passes first (identity ramps leave it as it is). The ramps keep
// their 16 bits: each colour's share of Y, U and V is taken of the unrounded 0..255 value.
void SCR_CaptureVideo_BuildColorTables(capturevideostate_t& capture, const gamma_ramps_t& ramps);

// Three planes of 4:2:0 pixels: Y at the frame's size, U and V at half of it, rounded up.
struct capture_yuv_planes_t {
    std::span<uint8_t> y, u, v;
    int y_stride = 0, uv_stride = 0;
};

// Chroma samples along a side of the frame of `pixels`: one for each pair, and one for an odd last pixel.
constexpr int SCR_CaptureVideo_ChromaSize(int pixels)
{
    return (pixels + 1) / 2;
}

// frame_pixels into the planes, top row first. An odd last row or column has chroma of its own colour.
void SCR_CaptureVideo_ConvertFrameToYUV(const capturevideostate_t& capture, const capture_yuv_planes_t& planes);

// Sets the format and opens base_name with the extension for writing. False, with a message, when it cannot.
bool SCR_CaptureVideo_OpenFile(capturevideostate_t& capture, capturevideo_format_t format, const char* extension);

// Each begins a file named base_name and the writer's extension, and writes its headers. False, with a message, when
// it cannot.
bool SCR_CaptureVideo_Avi_BeginVideo(capturevideostate_t& capture);
bool SCR_CaptureVideo_Ogg_BeginVideo(capturevideostate_t& capture);
bool SCR_CaptureVideo_Ogg_Available();
void SCR_CaptureVideo_Ogg_Init();
