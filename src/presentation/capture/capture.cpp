// The writer-independent part of a recording: its clock, the window read at the recording's size, and the sound
// handed on from the mixer.
#include "presentation/capture/capture.h"

#include "audio/sound.h"
#include "core/console.h"
#include "core/host_state.h"
#include "core/memory.h"
#include "core/system.h"
#include "fs/gamedir.h"
#include "platform/gl.h"
#include "platform/vid.h"
#include "presentation/capture/framing.h"
#include "presentation/capture/state.h"
#include "presentation/screen/screen.h"
#include "presentation/screen/screenshot.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sys/stat.h>

// The player's own: a capture started by the server would fill the player's disk.
cvar_t cl_capturevideo{CVAR_PLAYERS_OWN, "cl_capturevideo", "0",
                       "enables saving of video to a .avi file using uncompressed I420 colorspace and PCM audio, note "
                       "that scr_screenshot_gammaboost affects the brightness of the output)"};

namespace {

cvar_t cl_capturevideo_printfps{CVAR_SAVE, "cl_capturevideo_printfps", "1",
                                "prints the frames per second captured in capturevideo (is only written to the log "
                                "file, not to the console, as that would be visible on the video)"};
cvar_t cl_capturevideo_width{CVAR_SAVE, "cl_capturevideo_width", "0",
                             "scales all frames to this resolution before saving the video"};
cvar_t cl_capturevideo_height{CVAR_SAVE, "cl_capturevideo_height", "0",
                              "scales all frames to this resolution before saving the video"};
cvar_t cl_capturevideo_realtime{
    0, "cl_capturevideo_realtime", "0",
    "causes video saving to operate in realtime (mostly useful while playing, not while capturing demos), this can "
    "produce a much lower quality video due to poor sound/video sync and will abort saving if your machine stalls for "
    "over a minute"};
cvar_t cl_capturevideo_fps{CVAR_SAVE, "cl_capturevideo_fps", "30",
                           "how many frames per second to save (29.97 for NTSC, 30 for typical PC video, 15 can be "
                           "useful)"};
cvar_t cl_capturevideo_nameformat{CVAR_SAVE, "cl_capturevideo_nameformat", "kvvideo",
                                  "prefix for saved videos (the date is encoded using strftime escapes)"};
cvar_t cl_capturevideo_number{CVAR_SAVE, "cl_capturevideo_number", "1",
                              "number to append to video filename, incremented each time a capture begins"};
cvar_t cl_capturevideo_ogg{CVAR_SAVE, "cl_capturevideo_ogg", "1",
                           "save captured video data as Ogg/Vorbis/Theora streams"};
cvar_t cl_capturevideo_framestep{CVAR_SAVE, "cl_capturevideo_framestep", "1",
                                 "when set to n >= 1, render n frames to capture one (useful for motion blur like "
                                 "effects)"};

capturevideostate_t capture;

// More frames behind than a minute of video stops a recording in real time.
constexpr int MAX_SECONDS_BEHIND = 60;

void StartWriter()
{
    if (cl_capturevideo_ogg && SCR_CaptureVideo_Ogg_Available())
        capture.active = SCR_CaptureVideo_Ogg_BeginVideo(capture);
    else {
        if (cl_capturevideo_ogg)
            Con_Print("cl_capturevideo_ogg: libraries not available. Capturing in AVI instead.\n");
        capture.active = SCR_CaptureVideo_Avi_BeginVideo(capture);
    }
}

// A recording already on the disk is never written over, though the saved number may have fallen behind it: the
// configuration may not have been saved, or have been reset. A device or a pipe put in its place is written to.
bool RecordingExists(const std::string& base_name)
{
    for (const char* extension : {"avi", "ogv"}) {
        const std::string path = COM_Format("%s%s.%s", fs_realdir.c_str(), base_name.c_str(), extension);
        struct stat status;
        if (stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode))
            return true;
    }
    return false;
}

void TakeNextName()
{
    constexpr int MAX_SKIPPED = 10000;
    const std::string prefix = Sys_TimeString(cl_capturevideo_nameformat.string).c_str();
    // Counted on past the largest int that the variable gives, so that the names still differ there.
    long long number = cl_capturevideo_number.integer;
    // The number keeps recordings apart: a name too long to be kept whole loses the end of its prefix instead.
    const auto name = [&] {
        const std::string digits = COM_Format("%03lld", number);
        const size_t room = capture.base_name.capacity() - std::strlen("video/") - digits.size();
        return COM_Format("video/%s%s", prefix.substr(0, room).c_str(), digits.c_str());
    };
    for (int skipped = 0; skipped < MAX_SKIPPED && RecordingExists(name()); skipped++)
        number++;
    capture.base_name = name();
    Cvar_SetValueQuick(cl_capturevideo_number, float(number + 1));
}

// Of the window as it is read back, BGRA.
size_t WindowBytes()
{
    return Mem_ArraySize(vid.width, 4) * vid.height;
}

void SCR_CaptureVideo_BeginVideo()
{
    if (capture.active)
        return;
    capture = capturevideostate_t();
    const capture_size_t size = SCR_CaptureVideo_Size({vid.width, vid.height}, SCR_PixelHeight(),
                                                      {cl_capturevideo_width.integer, cl_capturevideo_height.integer});
    capture.width = size.width;
    capture.height = size.height;
    capture.window_aspect = vid.width / (vid.height * double(SCR_PixelHeight()));
    capture.pixel_height = SCR_PixelHeight();

    const capture_rate_t rate = SCR_CaptureVideo_Rate(cl_capturevideo_fps.value, cl_capturevideo_framestep.integer);
    capture.frame_step = rate.frame_step;
    capture.frame_rate = rate.frame_rate;
    // With sound turned off nothing is mixed, and a recording that waited for its first sound would get no picture.
    capture.sound_rate = nosound ? 0 : S_GetSoundRate();
    capture.sound_channels = nosound ? 0 : S_GetSoundChannels();
    capture.start_realtime = host_realtime;
    capture.start_walltime = capture.report_time = Sys_DoubleTime();
    capture.realtime = cl_capturevideo_realtime.value != 0;

    capture.screen_pixels = Mem_AllocArray<uint8_t>(tempmempool, WindowBytes());
    capture.frame_pixels = Mem_AllocArray<uint8_t>(tempmempool, Mem_ArraySize(capture.width, 4) * capture.height);
    TakeNextName();
    SCR_CaptureVideo_BuildColorTables(capture, SCR_ScreenshotGammaRamps());

    StartWriter();
    if (!capture.active) {
        Cvar_SetValueQuick(cl_capturevideo, 0);
        Mem_FreeArray(capture.screen_pixels);
        Mem_FreeArray(capture.frame_pixels);
        capture = capturevideostate_t();
    }
}

// Once a second, to the terminal alone, so that it stays out of the picture.
void ReportRate()
{
    const double now = Sys_DoubleTime();
    if (!cl_capturevideo_printfps || now <= capture.report_time + 1)
        return;
    char line[80];
    COM_Snprintf(line, "capturevideo: (%.1fs) last second %.3ffps, total %.3ffps\n", capture.frame / capture.frame_rate,
                 (capture.frame - capture.report_frame) / (now - capture.report_time + 1e-7),
                 capture.frame / (now - capture.start_walltime + 1e-7));
    Sys_PrintToTerminal(line);
    capture.report_time = now;
    capture.report_frame = capture.frame;
}

void SCR_CaptureVideo_GrabFrame(int64_t video_frame)
{
    if (video_frame == capture.step_frame)
        return;
    // A video restart may have opened the window at another size; the recording keeps the size it began with.
    if (capture.screen_pixels.size() != WindowBytes()) {
        Mem_FreeArray(capture.screen_pixels);
        capture.screen_pixels = Mem_AllocArray<uint8_t>(tempmempool, WindowBytes());
    }
    SCR_ReadPixels({0, 0, vid.width, vid.height}, GL_BGRA, capture.screen_pixels);
    SCR_CaptureVideo_Scale({capture.screen_pixels.data(), vid.width, vid.height},
                           {capture.frame_pixels.data(), capture.width, capture.height});
    // Never more than a minute of frames: a longer stall ends the recording first.
    capture.video_hook(capture, int(video_frame - capture.step_frame));
    capture.step_frame = video_frame;
    ReportRate();
}

// The rate cannot change while a recording runs: the variable goes back to what gives the rate in use. An fps out of
// bounds counts as a change, so that the variable shows the rate that is used. The variable keeps six decimals, so the
// fps that gives the rate back under another step may miss it by a little: that is no change, or the message would
// come again with every frame.
void KeepFrameRate()
{
    constexpr double SAME_RATE = 1e-4; // of the rate; the six decimals times a step of 64 miss it by less
    const int step = SCR_CaptureVideo_Rate(cl_capturevideo_fps.value, cl_capturevideo_framestep.integer).frame_step;
    const double rate = double(cl_capturevideo_fps.value * float(step));
    if (std::abs(rate - capture.frame_rate) <= capture.frame_rate * SAME_RATE)
        return;
    Con_Print("You can not change the video framerate while recording a video.\n");
    Cvar_CorrectValue(cl_capturevideo_fps, float(capture.frame_rate / step));
}

// Where the recording's clock stands: frames are counted in real time or one a frame.
double RecordingTime()
{
    return capture.realtime ? host_realtime - capture.start_realtime : capture.frame / capture.frame_rate;
}

void WriteSound(std::span<const capture_frame_t> frames)
{
    capture.sound_frames += int64_t(frames.size());
    capture.sound_hook(capture, frames);
}

// The sound mixed first after the left-out lead belongs to the moment that lead ended. In real time the pictures had
// begun before then, at the recording's start; the sound is silent up to that moment, so that the two stay in step.
void WriteSilence(int64_t count)
{
    static const capture_frame_t silence[1024] = {};
    for (; count > 0; count -= std::size(silence))
        WriteSound(std::span(silence, size_t(std::min<int64_t>(count, std::size(silence)))));
}

// `format` takes the frame as a long long.
void StopWithMessage(const char* format)
{
    Cvar_SetValueQuick(cl_capturevideo, 0);
    Con_Printf(format, static_cast<long long>(capture.frame));
    SCR_CaptureVideo_Finish();
}

} // namespace

void SCR_CaptureVideo_Init()
{
    Cvar_RegisterVariables({&cl_capturevideo, &cl_capturevideo_printfps, &cl_capturevideo_width,
                            &cl_capturevideo_height, &cl_capturevideo_realtime, &cl_capturevideo_fps,
                            &cl_capturevideo_nameformat, &cl_capturevideo_number, &cl_capturevideo_ogg,
                            &cl_capturevideo_framestep});
    SCR_CaptureVideo_Ogg_Init();
}

void SCR_CaptureVideo_Frame()
{
    if (!cl_capturevideo)
        return SCR_CaptureVideo_Finish();
    SCR_CaptureVideo_BeginVideo();
    if (!capture.active)
        return;
    KeepFrameRate();
    // The first picture waits for the first sound, so that the two start together.
    if (capture.sound_rate && capture.sound_lead_frames == 0)
        return;

    const int64_t next = SCR_CaptureVideo_NextFrame(capture.realtime, host_realtime - capture.start_realtime,
                                                    capture.frame_rate, capture.frame);
    if (next - capture.frame > int64_t(std::ceil(capture.frame_rate)) * MAX_SECONDS_BEHIND)
        return StopWithMessage("video saving failed on frame %lld, your machine is too slow for this capture speed.\n");
    SCR_CaptureVideo_GrabFrame(next / capture.frame_step);
    capture.frame = next;
    if (capture.write_error)
        StopWithMessage("video saving failed on frame %lld, out of disk space? stopping video capture.\n");
}

void SCR_CaptureVideo_Finish()
{
    if (!capture.active)
        return;
    capture.active = false;
    Con_Printf("Finishing capture of %s.%s (%lld frames, %lld audio frames)\n", capture.base_name.c_str(),
               capture.extension, static_cast<long long>(capture.frame), static_cast<long long>(capture.sound_frames));
    if (capture.file) {
        capture.end_hook(capture);
        if (capture.write_error)
            Con_Printf("video saving failed: %s.%s is incomplete\n", capture.base_name.c_str(), capture.extension);
    }
    Mem_FreeArray(capture.screen_pixels);
    Mem_FreeArray(capture.frame_pixels);
    capture = capturevideostate_t();
}

void SCR_CaptureVideo_Shutdown()
{
    SCR_CaptureVideo_Finish();
}

capture_clock_t SCR_CaptureVideo_Clock()
{
    return {capture.active, capture.realtime, capture.frame_rate};
}

sound_capture_t SCR_CaptureVideo_SoundState()
{
    if (!capture.active || !capture.sound_rate)
        return {};
    return {true, capture.realtime, capture.frame, capture.frame_rate};
}

void SCR_CaptureVideo_SoundFrame(std::span<const capture_frame_t> frames)
{
    if (!capture.active || !capture.sound_rate || frames.empty())
        return;
    // The mixer runs ahead of the recording's clock. What it mixes before the first picture lies before the start of
    // the recording; written, it would make every later sound late by that much.
    if (capture.step_frame == 0) {
        capture.sound_lead_frames += int64_t(frames.size());
        capture.sound_lead_time = RecordingTime();
        return;
    }
    if (capture.sound_frames == 0)
        WriteSilence(std::llround(capture.sound_lead_time * capture.sound_rate));
    WriteSound(frames);
}

bool SCR_CaptureVideo_OpenFile(capturevideostate_t& capture, capturevideo_format_t format, const char* extension)
{
    capture.format = format;
    capture.extension = extension;
    const std::string name = COM_Format("%s.%s", capture.base_name.c_str(), extension);
    capture.file = FS_OpenRealFile(name, "wb");
    if (!capture.file)
        Con_Printf("Unable to open %s for writing\n", name.c_str());
    return bool(capture.file);
}
