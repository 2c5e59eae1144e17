// Recordings as Ogg files: a Theora picture stream and, with sound, a Vorbis stream, their pages interleaved by time.
// A picture is encoded one call later than it arrives, so that the last one can end the stream.
#include "core/console.h"
#include "core/error.h"
#include "core/function_ref.h"
#include "core/math/numbers.h"
#include "core/memory.h"
#include "core/numeric.h"
#include "presentation/capture/state.h"

#include <theora/theora.h>
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

cvar_t cl_capturevideo_ogg_theora_quality{
    CVAR_SAVE, "cl_capturevideo_ogg_theora_quality", "32",
    "video quality factor (0 to 63), or -1 to use bitrate only; higher is better"};
cvar_t cl_capturevideo_ogg_theora_bitrate{
    CVAR_SAVE, "cl_capturevideo_ogg_theora_bitrate", "-1",
    "video bitrate (45 to 2000 kbps), or -1 to use quality only; higher is better"};
cvar_t cl_capturevideo_ogg_theora_keyframe_bitrate_multiplier{
    CVAR_SAVE, "cl_capturevideo_ogg_theora_keyframe_bitrate_multiplier", "1.5",
    "how much more bit rate to use for keyframes, specified as a factor of at least 1"};
cvar_t cl_capturevideo_ogg_theora_keyframe_maxinterval{CVAR_SAVE, "cl_capturevideo_ogg_theora_keyframe_maxinterval",
                                                       "64", "maximum keyframe interval (1 to 1000)"};
cvar_t cl_capturevideo_ogg_theora_keyframe_mininterval{CVAR_SAVE, "cl_capturevideo_ogg_theora_keyframe_mininterval",
                                                       "8", "minimum keyframe interval (1 to 1000)"};
cvar_t cl_capturevideo_ogg_theora_keyframe_auto_threshold{CVAR_SAVE,
                                                          "cl_capturevideo_ogg_theora_keyframe_auto_threshold", "80",
                                                          "threshold for key frame decision (0 to 100)"};
cvar_t cl_capturevideo_ogg_theora_noise_sensitivity{CVAR_SAVE, "cl_capturevideo_ogg_theora_noise_sensitivity", "1",
                                                    "video noise sensitivity (0 to 6); lower is better"};
cvar_t cl_capturevideo_ogg_vorbis_quality{CVAR_SAVE, "cl_capturevideo_ogg_vorbis_quality", "3",
                                          "audio quality (-1 to 10); higher is better"};

// The longest page that Ogg makes: a 27-byte header, 255 lacing values and 255 segments of 255 bytes.
constexpr int MAX_PAGE_SIZE = 65307;

// Row n-1: for each of the engine's n speakers, the Vorbis channel that it becomes. The engine's eight are front
// left, front right, rear left, rear right, centre, low frequency, side left, side right; Vorbis orders eight as
// front left, centre, front right, side left, side right, rear left, rear right, low frequency.
constexpr int capture_channel_map[MAX_SPEAKERS][MAX_SPEAKERS] = {
    {0},
    {0, 1},
    {0, 1, 2},
    {0, 1, 2, 3},
    {0, 2, 3, 4, 1},
    {0, 2, 3, 4, 1, 5},
    {0, 2, 3, 4, 1, 5, 6},
    {0, 2, 5, 6, 1, 7, 3, 4},
};

// Complete pages of one stream that wait for their turn, oldest first. Its storage is kept for the next pages.
struct page_queue_t {
    struct entry_t {
        size_t length;
        double time; // at the end of the page, in seconds
    };
    pool_vector_t<uint8_t> bytes{tempmempool};
    pool_vector_t<entry_t> entries{tempmempool};
    // The pages before these are written; their room is given back only once it is half the storage, so that the
    // pages that pile up while the other stream has none are not moved again for each one written.
    size_t written_bytes = 0, written_entries = 0;

    bool empty() const { return written_entries == entries.size(); }
    const entry_t& front() const { return entries[written_entries]; }
};

struct ogg_writer_t {
    ogg_stream_state video_stream;
    ogg_stream_state audio_stream;
    int video_serial = 0, audio_serial = 0;
    theora_state theora;
    vorbis_dsp_state vorbis_dsp;
    ::vorbis_block vorbis_block;
    ::vorbis_info vorbis_info;
    yuv_buffer yuv[2];
    int held = -1; // the picture converted but not yet encoded
    int repeat = 0;
    page_queue_t video_pages;
    page_queue_t audio_pages;
};

ogg_writer_t& Ogg(capturevideostate_t& capture)
{
    return *static_cast<ogg_writer_t*>(capture.writer);
}

bool HasSound(const capturevideostate_t& capture)
{
    return capture.sound_rate != 0;
}

int ChannelCount(const capturevideostate_t& capture)
{
    return std::clamp(capture.sound_channels, 1, MAX_SPEAKERS);
}

void ReportLibraryError()
{
    fputs("Internal Ogg library error.\n", stderr);
}

void WriteBytes(capturevideostate_t& capture, const uint8_t* bytes, long length)
{
    if (length > 0 && !FS_Write(capture.file, {bytes, size_t(length)}))
        capture.write_error = true;
}

void WritePage(capturevideostate_t& capture, const ogg_page& page)
{
    WriteBytes(capture, page.header, page.header_len);
    WriteBytes(capture, page.body, page.body_len);
}

void WriteOldestPage(capturevideostate_t& capture, page_queue_t& queue)
{
    const size_t length = queue.front().length;
    WriteBytes(capture, queue.bytes.data() + queue.written_bytes, long(length));
    queue.written_bytes += length;
    queue.written_entries++;
    if (queue.written_bytes * 2 < queue.bytes.size())
        return;
    queue.bytes.erase(queue.bytes.begin(), queue.bytes.begin() + ptrdiff_t(queue.written_bytes));
    queue.entries.erase(queue.entries.begin(), queue.entries.begin() + ptrdiff_t(queue.written_entries));
    queue.written_bytes = queue.written_entries = 0;
}

void QueuePage(page_queue_t& queue, const ogg_page& page, double time, const char* too_long)
{
    if (page.header_len + page.body_len > MAX_PAGE_SIZE)
        Host_Error("%s", too_long);
    queue.bytes.insert(queue.bytes.end(), page.header, page.header + page.header_len);
    queue.bytes.insert(queue.bytes.end(), page.body, page.body + page.body_len);
    queue.entries.push_back({size_t(page.header_len + page.body_len), time});
}

// Every page that flushing the stream completes, handed to `take`. The library refusing ends the flush, said once.
void FlushPages(ogg_stream_state& stream, function_ref_t<void(const ogg_page&)> take)
{
    ogg_page page;
    for (int result; (result = ogg_stream_flush(&stream, &page)) != 0;) {
        if (result < 0)
            return ReportLibraryError();
        take(page);
    }
}

// A page of the picture stream goes out at once without sound, else it waits to be interleaved.
void TakeVideoPage(capturevideostate_t& capture, const ogg_page& page)
{
    ogg_writer_t& ogg = Ogg(capture);
    if (!HasSound(capture))
        return WritePage(capture, page);
    QueuePage(ogg.video_pages, page, theora_granule_time(&ogg.theora, ogg_page_granulepos(&page)),
              "video page too long");
}

void TakeAudioPage(capturevideostate_t& capture, const ogg_page& page)
{
    ogg_writer_t& ogg = Ogg(capture);
    QueuePage(ogg.audio_pages, page, vorbis_granule_time(&ogg.vorbis_dsp, ogg_page_granulepos(&page)),
              "audio page too long");
}

// The complete pages of both streams, in the order of their times, the sound first where they are equal. A page
// waits while the other stream has none to compare it with.
void SCR_CaptureVideo_Ogg_Interleave(capturevideostate_t& capture)
{
    ogg_writer_t& ogg = Ogg(capture);
    ogg_page page;
    while (ogg_stream_pageout(&ogg.video_stream, &page) > 0)
        TakeVideoPage(capture, page);
    if (!HasSound(capture))
        return;
    while (ogg_stream_pageout(&ogg.audio_stream, &page) > 0)
        TakeAudioPage(capture, page);
    while (!ogg.video_pages.empty() && !ogg.audio_pages.empty()) {
        const bool sound_first = ogg.audio_pages.front().time <= ogg.video_pages.front().time;
        WriteOldestPage(capture, sound_first ? ogg.audio_pages : ogg.video_pages);
    }
}

void FlushVideo(capturevideostate_t& capture)
{
    FlushPages(Ogg(capture).video_stream, [&](const ogg_page& page) { TakeVideoPage(capture, page); });
}

// A key frame has pages of its own: readers take a page's position for that of all its packets, and so know key
// frames only by it.
void PutVideoPacket(capturevideostate_t& capture, ogg_packet& packet)
{
    const bool key_frame = theora_packet_iskeyframe(&packet) == 1;
    if (key_frame)
        FlushVideo(capture);
    ogg_stream_packetin(&Ogg(capture).video_stream, &packet);
    if (key_frame)
        FlushVideo(capture);
}

// The held picture, as many times as it is still owed. With `ends`, its last packet ends the stream.
void EncodeHeldPicture(capturevideostate_t& capture, bool ends)
{
    ogg_writer_t& ogg = Ogg(capture);
    if (ogg.held < 0)
        return;
    while (ogg.repeat > 0) {
        ogg.repeat--;
        theora_encode_YUVin(&ogg.theora, &ogg.yuv[ogg.held]);
        ogg_packet packet;
        while (theora_encode_packetout(&ogg.theora, ends && ogg.repeat == 0, &packet) > 0)
            PutVideoPacket(capture, packet);
        SCR_CaptureVideo_Ogg_Interleave(capture);
    }
}

void SCR_CaptureVideo_Ogg_VideoFrames(capturevideostate_t& capture, int count)
{
    ogg_writer_t& ogg = Ogg(capture);
    EncodeHeldPicture(capture, false);
    ogg.held = (ogg.held + 1) % 2;
    const yuv_buffer& yuv = ogg.yuv[ogg.held];
    SCR_CaptureVideo_ConvertFrameToYUV(capture, {.y = {yuv.y, size_t(yuv.y_stride) * yuv.y_height},
                                                 .u = {yuv.u, size_t(yuv.uv_stride) * yuv.uv_height},
                                                 .v = {yuv.v, size_t(yuv.uv_stride) * yuv.uv_height},
                                                 .y_stride = yuv.y_stride,
                                                 .uv_stride = yuv.uv_stride});
    ogg.repeat = count;
}

// Every block that the encoder has ready, with the pages it completes.
void DrainSound(capturevideostate_t& capture)
{
    ogg_writer_t& ogg = Ogg(capture);
    while (vorbis_analysis_blockout(&ogg.vorbis_dsp, &ogg.vorbis_block) == 1) {
        vorbis_analysis(&ogg.vorbis_block, nullptr);
        vorbis_bitrate_addblock(&ogg.vorbis_block);
        ogg_packet packet;
        while (vorbis_bitrate_flushpacket(&ogg.vorbis_dsp, &packet) > 0)
            ogg_stream_packetin(&ogg.audio_stream, &packet);
        SCR_CaptureVideo_Ogg_Interleave(capture);
    }
}

void SCR_CaptureVideo_Ogg_SoundFrame(capturevideostate_t& capture, std::span<const capture_frame_t> frames)
{
    ogg_writer_t& ogg = Ogg(capture);
    const int channels = ChannelCount(capture);
    float** buffers = vorbis_analysis_buffer(&ogg.vorbis_dsp, int(frames.size()));
    for (int channel = 0; channel < channels; channel++) {
        float* out = buffers[capture_channel_map[channels - 1][channel]];
        for (size_t i = 0; i < frames.size(); i++)
            out[i] = float(frames[i][channel]) * (1.0f / 32768.0f);
    }
    vorbis_analysis_wrote(&ogg.vorbis_dsp, int(frames.size()));
    DrainSound(capture);
}

void FlushStream(capturevideostate_t& capture, ogg_stream_state& stream)
{
    FlushPages(stream, [&](const ogg_page& page) { WritePage(capture, page); });
}

void FreeWriter(capturevideostate_t& capture)
{
    ogg_writer_t& ogg = Ogg(capture);
    if (HasSound(capture)) {
        ogg_stream_clear(&ogg.audio_stream);
        vorbis_block_clear(&ogg.vorbis_block);
        vorbis_dsp_clear(&ogg.vorbis_dsp);
    }
    vorbis_info_clear(&ogg.vorbis_info);
    ogg_stream_clear(&ogg.video_stream);
    theora_clear(&ogg.theora);
    for (const yuv_buffer& yuv : ogg.yuv) {
        for (const unsigned char* plane : {yuv.y, yuv.u, yuv.v})
            Mem_Free(plane);
    }
    ogg.~ogg_writer_t();
    Mem_Free(capture.writer);
    capture.writer = nullptr;
}

// The last pages of both streams, interleaved as before; then whatever is left of either.
void WriteLastPages(capturevideostate_t& capture)
{
    ogg_writer_t& ogg = Ogg(capture);
    FlushVideo(capture);
    if (!HasSound(capture))
        return;
    FlushPages(ogg.audio_stream, [&](const ogg_page& page) { TakeAudioPage(capture, page); });
    SCR_CaptureVideo_Ogg_Interleave(capture);
    while (!ogg.audio_pages.empty())
        WriteOldestPage(capture, ogg.audio_pages);
    while (!ogg.video_pages.empty())
        WriteOldestPage(capture, ogg.video_pages);
}

void SCR_CaptureVideo_Ogg_EndVideo(capturevideostate_t& capture)
{
    ogg_writer_t& ogg = Ogg(capture);
    EncodeHeldPicture(capture, true);
    if (HasSound(capture)) {
        vorbis_analysis_wrote(&ogg.vorbis_dsp, 0);
        DrainSound(capture);
    }
    WriteLastPages(capture);
    FreeWriter(capture);
    if (!FS_Close(capture.file))
        capture.write_error = true;
    capture.file = {};
}

int RoundUpTo16(int size)
{
    return (size + 15) & ~15;
}

void SetRateControl(theora_info& info)
{
    // In bits per second; the variable is in thousands of them, and may be as large as an int.
    const int64_t requested = int64_t(cl_capturevideo_ogg_theora_bitrate.integer) * 1000;
    if (requested > 0) {
        const int bitrate = int(std::clamp<int64_t>(requested, 45000, 2000000));
        info.target_bitrate = bitrate;
        info.quality = -1;
        info.keyframe_data_target_bitrate = unsigned(SaturateToInt(
            std::max(1.0f, cl_capturevideo_ogg_theora_keyframe_bitrate_multiplier.value) * float(bitrate)));
    } else {
        const int quality = cl_capturevideo_ogg_theora_quality.integer;
        info.target_bitrate = -1;
        info.keyframe_data_target_bitrate = unsigned(-1);
        info.quality = quality >= 0 && quality <= 63 ? quality : 63;
    }
}

void SetKeyFrames(theora_info& info)
{
    const int frequency = std::clamp(cl_capturevideo_ogg_theora_keyframe_maxinterval.integer, 1, 1000);
    int minimum = cl_capturevideo_ogg_theora_keyframe_mininterval.integer;
    if (minimum <= 0)
        minimum = 1;
    if (minimum > frequency)
        minimum = frequency;
    info.keyframe_frequency = unsigned(frequency);
    info.keyframe_frequency_force = unsigned(frequency);
    info.keyframe_mindistance = unsigned(minimum - 1);
    info.keyframe_auto_p = minimum != frequency;
    info.keyframe_auto_threshold = std::clamp(cl_capturevideo_ogg_theora_keyframe_auto_threshold.integer, 0, 100);
    info.noise_sensitivity = std::clamp(cl_capturevideo_ogg_theora_noise_sensitivity.integer, 0, 6);
    info.sharpness = 0;
}

bool StartTheora(capturevideostate_t& capture)
{
    theora_info info;
    theora_info_init(&info);
    info.width = unsigned(RoundUpTo16(capture.width));
    info.height = unsigned(RoundUpTo16(capture.height));
    info.frame_width = unsigned(capture.width);
    info.frame_height = unsigned(capture.height);
    info.offset_x = info.offset_y = 0;
    const fraction_t rate = COM_ApproximateFraction(capture.frame_rate / capture.frame_step, 1001);
    info.fps_numerator = unsigned(rate.numerator);
    info.fps_denominator = unsigned(rate.denominator);
    const fraction_t aspect = COM_ApproximateFraction(1.0 / capture.pixel_height, 1000);
    info.aspect_numerator = unsigned(aspect.numerator);
    info.aspect_denominator = unsigned(aspect.denominator);
    info.colorspace = OC_CS_UNSPECIFIED;
    info.pixelformat = OC_PF_420;
    info.dropframes_p = 0;
    info.quick_p = 1;
    SetRateControl(info);
    SetKeyFrames(info);
    const bool started = theora_encode_init(&Ogg(capture).theora, &info) == 0;
    theora_info_clear(&info);
    return started;
}

float VorbisQuality()
{
    const float quality = cl_capturevideo_ogg_vorbis_quality.value;
    return quality < -1 ? -0.099f : quality < 10 ? quality * 0.099f : 0.99f;
}

bool StartVorbis(capturevideostate_t& capture)
{
    ogg_writer_t& ogg = Ogg(capture);
    vorbis_info_init(&ogg.vorbis_info);
    if (!HasSound(capture))
        return true;
    if (vorbis_encode_init_vbr(&ogg.vorbis_info, ChannelCount(capture), capture.sound_rate, VorbisQuality()) != 0)
        return false;
    vorbis_analysis_init(&ogg.vorbis_dsp, &ogg.vorbis_info);
    vorbis_block_init(&ogg.vorbis_dsp, &ogg.vorbis_block);
    return true;
}

void AllocatePictures(capturevideostate_t& capture)
{
    for (yuv_buffer& yuv : Ogg(capture).yuv) {
        yuv.y_width = yuv.y_stride = RoundUpTo16(capture.width);
        yuv.y_height = RoundUpTo16(capture.height);
        yuv.uv_width = yuv.uv_stride = yuv.y_width / 2;
        yuv.uv_height = yuv.y_height / 2;
        yuv.y = static_cast<unsigned char*>(Mem_Alloc(tempmempool, size_t(yuv.y_stride) * yuv.y_height));
        yuv.u = static_cast<unsigned char*>(Mem_Alloc(tempmempool, size_t(yuv.uv_stride) * yuv.uv_height));
        yuv.v = static_cast<unsigned char*>(Mem_Alloc(tempmempool, size_t(yuv.uv_stride) * yuv.uv_height));
    }
}

// Puts a header packet into a stream; the first of a stream must fill a page of its own.
void PutFirstHeader(capturevideostate_t& capture, ogg_stream_state& stream, ogg_packet& packet)
{
    ogg_stream_packetin(&stream, &packet);
    ogg_page page;
    if (ogg_stream_pageout(&stream, &page) > 0)
        WritePage(capture, page);
    else
        ReportLibraryError();
}

void WriteHeaders(capturevideostate_t& capture)
{
    ogg_writer_t& ogg = Ogg(capture);
    ogg_packet packet;
    theora_encode_header(&ogg.theora, &packet);
    PutFirstHeader(capture, ogg.video_stream, packet);

    theora_comment comment;
    theora_comment_init(&comment);
    if (theora_encode_comment(&comment, &packet) == 0) {
        ogg_stream_packetin(&ogg.video_stream, &packet);
        free(packet.packet); // the legacy interface leaves this copy to the caller
    }
    theora_comment_clear(&comment);
    theora_encode_tables(&ogg.theora, &packet);
    ogg_stream_packetin(&ogg.video_stream, &packet);

    if (HasSound(capture)) {
        vorbis_comment tags;
        vorbis_comment_init(&tags);
        ogg_packet identification, comments, codebooks;
        vorbis_analysis_headerout(&ogg.vorbis_dsp, &tags, &identification, &comments, &codebooks);
        PutFirstHeader(capture, ogg.audio_stream, identification);
        ogg_stream_packetin(&ogg.audio_stream, &comments);
        ogg_stream_packetin(&ogg.audio_stream, &codebooks);
        vorbis_comment_clear(&tags);
    }
    FlushStream(capture, ogg.video_stream);
    if (HasSound(capture))
        FlushStream(capture, ogg.audio_stream);
}

bool StartEncoders(capturevideostate_t& capture)
{
    ogg_writer_t& ogg = Ogg(capture);
    ogg.video_serial = rand();
    ogg_stream_init(&ogg.video_stream, ogg.video_serial);
    if (HasSound(capture)) {
        do
            ogg.audio_serial = rand();
        while (ogg.audio_serial == ogg.video_serial);
        ogg_stream_init(&ogg.audio_stream, ogg.audio_serial);
    }
    const bool theora_started = StartTheora(capture);
    const bool vorbis_started = StartVorbis(capture);
    AllocatePictures(capture);
    if (theora_started && vorbis_started)
        return true;

    Con_Printf("SCR_CaptureVideo_Ogg_BeginVideo: the %s encoder refused its settings\n",
               theora_started ? "Vorbis" : "Theora");
    if (HasSound(capture) && !vorbis_started) {
        ogg_stream_clear(&ogg.audio_stream);
        capture.sound_rate = 0; // so that nothing is freed that was never made
    }
    FreeWriter(capture);
    return false;
}

} // namespace

void SCR_CaptureVideo_Ogg_Init()
{
    Cvar_RegisterVariables(
        {&cl_capturevideo_ogg_theora_quality, &cl_capturevideo_ogg_theora_bitrate,
         &cl_capturevideo_ogg_theora_keyframe_bitrate_multiplier, &cl_capturevideo_ogg_theora_keyframe_maxinterval,
         &cl_capturevideo_ogg_theora_keyframe_mininterval, &cl_capturevideo_ogg_theora_keyframe_auto_threshold,
         &cl_capturevideo_ogg_theora_noise_sensitivity, &cl_capturevideo_ogg_vorbis_quality});
}

bool SCR_CaptureVideo_Ogg_Available()
{
    return true;
}

// The encoders are started before the file is opened, so that settings they refuse leave no empty recording behind.
bool SCR_CaptureVideo_Ogg_BeginVideo(capturevideostate_t& capture)
{
    capture.writer = Mem_Alloc(tempmempool, sizeof(ogg_writer_t));
    new (capture.writer) ogg_writer_t();
    if (!StartEncoders(capture))
        return false;
    if (!SCR_CaptureVideo_OpenFile(capture, capturevideo_format_t::ogg, "ogv")) {
        FreeWriter(capture);
        return false;
    }
    capture.end_hook = SCR_CaptureVideo_Ogg_EndVideo;
    capture.video_hook = SCR_CaptureVideo_Ogg_VideoFrames;
    capture.sound_hook = SCR_CaptureVideo_Ogg_SoundFrame;
    WriteHeaders(capture);
    return true;
}
