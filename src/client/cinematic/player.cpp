#include "client/cinematic/player.h"

#include "audio/sound.h"
#include "client/cinematic/decoder.h"
#include "client/keys/keys.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/host_state.h"
#include "core/memory.h"
#include "core/numeric.h"
#include "core/progress.h"
#include "core/text/file_name.h"
#include "platform/keys.h"
#include "render/cvars/screen.h"
#include "render/draw/draw.h"
#include "render/modules.h"
#include "render/textures/dynamic.h"
#include "render/textures/texture.h"

#include <algorithm>

struct clvideo_t {
    video_owner_t owner = video_owner_t::engine;
    cinematic_state_t state = cinematic_state_t::unused;
    kvv_stream_t* stream = nullptr;
    sound_handle_t sound;  // of the sound that goes with it
    double start_time = 0; // host time at which frame 0 is due
    int frame_number = -1; // the last decoded
    double frame_rate = 0;
    int width = 0, height = 0;
    std::span<uint8_t> pixels; // blue, green, red, 0
    cachepic_t picture;        // for drawing it full screen; named as its texture
    double last_used = 0;
    bool suspended = false; // texture and pixels are freed, and in state first_frame the stream too
    // Its clock and its sound wait for the frame that shows frame 0: one started from the start-up scripts, or with the
    // window that it opens, would otherwise count the rest of that start-up as time played, and pass over its first
    // frames while its sound, started later than its clock, lags behind the picture. Until a sound output that has
    // just started plays what is started, they wait on together at frame 0.
    bool starts_when_shown = false;
    fixed_string_t<128> file_name;
};

bool fullscreen_video_playing;

namespace {

using enum cinematic_state_t;

constexpr int MAX_VIDEOS = 64;
constexpr std::string_view VIDEO_TEXTURE_PREFIX = "_dynamic/video/";
// Nobody has asked for it in this long: it gives up its texture and pixels.
constexpr double SUSPEND_AFTER_SECONDS = 2;
constexpr int VIDEO_TEXTURE_FLAGS = TEXFLAG_ALLOWUPDATES | TEXFLAG_PERSISTENT;

// Slot 0 fills the screen; the others belong to script programs.
std::array<clvideo_t, MAX_VIDEOS + 1> video_slots;
int video_slot_count;
texture_pool_t* video_texture_pool;

clvideo_t& fullscreen_video = video_slots[0];

// The keys whose release stops the full-screen cinematic, and which of them are still down from before it began: the
// release of one of those, as of the key that started it from a menu or a binding, asks for no stop.
constexpr int stop_keys[] = {K_ENTER, K_ESCAPE, K_SPACE};
std::array<bool, std::size(stop_keys)> stop_key_held_from_start;

// A key may be released where the cinematic does not hear it, such as into the console.
void ForgetReleasedStopKeys()
{
    for (size_t i = 0; i < std::size(stop_keys); i++)
        stop_key_held_from_start[i] = stop_key_held_from_start[i] && Key_IsDown(stop_keys[i]);
}

// So that each pixel lies in memory as blue, green, red, 0.
constexpr bool little_endian = std::endian::native == std::endian::little;
constexpr uint32_t video_red_mask = little_endian ? 0x00FF0000u : 0x0000FF00u;
constexpr uint32_t video_green_mask = little_endian ? 0x0000FF00u : 0x00FF0000u;
constexpr uint32_t video_blue_mask = little_endian ? 0x000000FFu : 0xFF000000u;
constexpr int video_bytes_per_pixel = 4;
constexpr kvv_layout_t video_layout = {video_red_mask, video_green_mask, video_blue_mask, video_bytes_per_pixel, 0};

kvv_layout_t LayoutOf(const clvideo_t& video)
{
    kvv_layout_t layout = video_layout;
    layout.row_bytes = video.width * video_bytes_per_pixel;
    return layout;
}

void StartSound(clvideo_t& video)
{
    const std::string name = FS_StripExtension(video.file_name.view()) + ".wav";
    sfx_t* sfx = S_PrecacheSound(name, false, false);
    if (sfx && S_IsSoundPrecached(sfx))
        video.sound = S_StartSound(-1, 0, sfx, {}, 1, 0);
}

bool OpenStream(clvideo_t& video)
{
    const char* error = "";
    video.stream = kvvsimpledecode_open(video.file_name.view(), &error);
    if (!video.stream) {
        Con_Printf("unable to open \"%s\", error: %s\n", video.file_name.c_str(), error);
        return false;
    }
    if (!video.starts_when_shown)
        StartSound(video);
    return true;
}

void CloseStream(clvideo_t& video)
{
    if (video.sound)
        S_StopChannel(std::exchange(video.sound, {}));
    kvvsimpledecode_close(std::exchange(video.stream, nullptr));
}

void CL_Video_UpdateTexture(render_texture_t* texture, void* data)
{
    const clvideo_t& video = *static_cast<const clvideo_t*>(data);
    if (!video.pixels.empty())
        R_UpdateTexture(texture, video.pixels, 0, 0, video.width, video.height);
}

void LinkTexture(clvideo_t& video)
{
    video.picture.tex = R_LoadTexture2D(video_texture_pool, video.picture.name.view(), video.width, video.height, {},
                                        PIXELTYPE_BGRA, VIDEO_TEXTURE_FLAGS);
    if (!video.picture.tex)
        return;
    R_SetTextureUpdateCallback(video.picture.tex, CL_Video_UpdateTexture, &video);
    R_MarkTextureDirty(video.picture.tex); // a texture made again after a restart gets its picture back
    CL_LinkDynTexture(video.picture.name, video.picture.tex);
}

void UnlinkTexture(clvideo_t& video)
{
    CL_UnlinkDynTexture(video.picture.name);
    if (video.picture.tex)
        R_FreeTexture(std::exchange(video.picture.tex, nullptr));
}

void MakePicture(clvideo_t& video)
{
    video.pixels = Mem_AllocArray<uint8_t>(zonemempool, size_t(video.width) * video.height * video_bytes_per_pixel);
    LinkTexture(video);
}

void FreePicture(clvideo_t& video)
{
    UnlinkTexture(video);
    Mem_FreeArray(video.pixels);
}

// Whatever state it was in: a slot is free again only as a whole.
void CloseSlot(clvideo_t& video)
{
    if (video.state == unused)
        return;
    CloseStream(video);
    FreePicture(video);
    video = clvideo_t();
    if (&video == &fullscreen_video)
        fullscreen_video_playing = false;
}

// Opens the stream of a slot that is being set up, and makes its picture.
bool SetUpSlot(clvideo_t& video, zstring_t file_name, std::string_view texture_name, video_owner_t owner,
               bool starts_when_shown = false)
{
    video = clvideo_t();
    video.starts_when_shown = starts_when_shown;
    video.file_name = file_name;
    video.picture.name = texture_name;
    video.owner = owner;
    if (!OpenStream(video)) {
        video = clvideo_t();
        return false;
    }
    video.state = first_frame;
    video.frame_rate = kvvsimpledecode_getframerate(video.stream);
    video.start_time = video.last_used = host_realtime;
    video.width = video.picture.width = kvvsimpledecode_getwidth(video.stream);
    video.height = video.picture.height = kvvsimpledecode_getheight(video.stream);
    MakePicture(video);
    const int slot = int(&video - video_slots.data());
    video_slot_count = std::max(video_slot_count, slot + 1);
    return true;
}

// The file may have been replaced since it was opened, by a cinematic of another size: the picture, when it has
// one, is made again to the stream's size, since the decoder writes the whole of its own picture into it.
void FitPictureToStream(clvideo_t& video)
{
    const int width = kvvsimpledecode_getwidth(video.stream), height = kvvsimpledecode_getheight(video.stream);
    if (width == video.width && height == video.height)
        return;
    const bool has_picture = !video.pixels.empty();
    if (has_picture)
        FreePicture(video);
    video.width = video.picture.width = width;
    video.height = video.picture.height = height;
    if (has_picture)
        MakePicture(video);
}

// From frame 0 again. A stream that cannot be opened again closes the slot.
bool Rewind(clvideo_t& video)
{
    video.frame_number = -1;
    video.start_time = video.last_used = host_realtime;
    CloseStream(video);
    if (OpenStream(video)) {
        FitPictureToStream(video);
        return true;
    }
    CloseSlot(video);
    return false;
}

void Suspend(clvideo_t& video)
{
    video.suspended = true;
    FreePicture(video);
    if (video.state == first_frame)
        CloseStream(video);
}

bool WakeUp(clvideo_t& video)
{
    video.suspended = false;
    if (video.state == first_frame || video.state == reset_on_wakeup) {
        if (!Rewind(video))
            return false;
    } else {
        // Its clock stands at the frame it had reached: it went on playing after its last use, until it slept.
        video.start_time = host_realtime - video.frame_number / video.frame_rate;
    }
    MakePicture(video);
    // The decoder still holds the picture it showed last.
    if (video.frame_number >= 0 && kvvsimpledecode_repaint(video.stream, video.pixels, LayoutOf(video)))
        R_MarkTextureDirty(video.picture.tex);
    return true;
}

// Decodes up to the frame that the clock asks for, and shows the last of them: those it passes over are never seen,
// so they are not written out. At the end of the file it starts over from frame 0; one that plays once then waits at
// its first frame.
void Advance(clvideo_t& video)
{
    const int due = video.state == first_frame
                        ? 0
                        : std::max(0, SaturateToInt<int>((host_realtime - video.start_time) * video.frame_rate));
    bool decoded = false, ended = false;
    while (video.frame_number < due && !ended) {
        video.frame_number++;
        ended = kvvsimpledecode_skip(video.stream) != kvv_error_t::none;
        decoded = decoded || !ended;
    }
    if (decoded && kvvsimpledecode_repaint(video.stream, video.pixels, LayoutOf(video)) && video.picture.tex)
        R_MarkTextureDirty(video.picture.tex);
    if (ended && Rewind(video) && video.state == play)
        video.state = first_frame;
}

void UpdateSlot(clvideo_t& video)
{
    if (video.starts_when_shown) {
        // Frame 0 is what the first frame of the host shows, however late that comes.
        if ((host_realtime - video.start_time) * video.frame_rate >= 1)
            video.start_time = host_realtime;
        video.last_used = host_realtime;
        // An output that has just started, as at start-up, plays what is started only from the end of its first
        // frame, whose drawing may take a good part of a second: the clock waits at frame 0 until the sound can begin
        // with it.
        if (S_SoundStartsAtOnce()) {
            video.starts_when_shown = false;
            StartSound(video);
        } else
            video.start_time = host_realtime;
    }
    if (host_realtime - video.last_used > SUSPEND_AFTER_SECONDS)
        return Suspend(video);
    if (video.state == paused) {
        video.start_time = host_realtime - video.frame_number / video.frame_rate;
        return;
    }
    Advance(video);
}

void CL_StopVideo_f()
{
    fullscreen_video_playing = false;
    CloseSlot(fullscreen_video);
}

void CL_PlayVideo_f()
{
    Progress_StartVideo();
    if (Cmd_Argc() != 2) {
        Con_Print("usage: playvideo <videoname>\nplays video named video/<videoname>.kvv\n");
        return;
    }
    const fixed_string_t<128> name(COM_Format("video/%s.kvv", Cmd_Argv(1).c_str()));
    CL_VideoStart(name);
}

void CL_Video_Start()
{
    video_texture_pool = R_AllocTexturePool();
    for (clvideo_t& video : std::span(video_slots).first(video_slot_count)) {
        if (video.state != unused && !video.suspended)
            LinkTexture(video);
    }
}

// A cinematic does not belong to a level.
void CL_Video_NewMap() {}

void CL_Video_ModuleShutdown()
{
    for (clvideo_t& video : std::span(video_slots).first(video_slot_count)) {
        if (video.picture.tex)
            CL_UnlinkDynTexture(video.picture.name);
        video.picture.tex = nullptr;
    }
    R_FreeTexturePool(video_texture_pool);
}

} // namespace

void CL_Video_Init()
{
    video_slot_count = 0;
    Cmd_AddCommand("playvideo", CL_PlayVideo_f, "play a .kvv video file");
    Cmd_AddCommand("stopvideo", CL_StopVideo_f, "stop playing a .kvv video file");
    R_RegisterModule("CL_Video", CL_Video_Start, CL_Video_ModuleShutdown, CL_Video_NewMap);
}

void CL_Video_Shutdown()
{
    for (clvideo_t& video : video_slots)
        CloseSlot(video);
    fullscreen_video_playing = false;
    video_slot_count = 0;
}

void CL_Video_Frame()
{
    for (clvideo_t& video : std::span(video_slots).first(video_slot_count)) {
        if (video.state != unused && !video.suspended)
            UpdateSlot(video);
    }
    ForgetReleasedStopKeys();
    // The full-screen cinematic ends with its file.
    if (fullscreen_video.state == first_frame)
        CL_StopVideo_f();
    while (video_slot_count > 0 && video_slots[video_slot_count - 1].state == unused)
        video_slot_count--;
}

void CL_VideoStart(zstring_t file_name)
{
    Progress_StartVideo();
    CloseSlot(fullscreen_video);
    stop_key_held_from_start.fill(true);
    ForgetReleasedStopKeys();
    const std::string texture_name = "_dynamic/" + std::string(file_name);
    if (!texture_name.starts_with(VIDEO_TEXTURE_PREFIX) ||
        !SetUpSlot(fullscreen_video, file_name, texture_name, video_owner_t::engine, true))
        return;
    fullscreen_video_playing = true;
    fullscreen_video.state = play;
    fullscreen_video.frame_number = -1;
}

void CL_DrawVideo()
{
    if (!fullscreen_video_playing)
        return;
    clvideo_t* video = CL_GetVideoByName(fullscreen_video.picture.name.view());
    if (!video || !video->picture.tex)
        return;
    Draw_Pic(&video->picture, {0, 0}, {float(vid_conwidth.integer), float(vid_conheight.integer)});
}

void CL_Video_KeyEvent(int key, int, bool down)
{
    const auto stop_key = std::find(std::begin(stop_keys), std::end(stop_keys), key);
    if (down || stop_key == std::end(stop_keys))
        return;
    if (!std::exchange(stop_key_held_from_start[size_t(stop_key - std::begin(stop_keys))], false))
        CL_StopVideo_f();
}

clvideo_t* CL_OpenVideo(zstring_t file_name, zstring_t texture_name, video_owner_t owner)
{
    // A name cut to fit its slot would answer to no lookup, and its cinematic could not be closed.
    if (!texture_name.starts_with(VIDEO_TEXTURE_PREFIX) ||
        texture_name.size() > decltype(cachepic_t::name)::capacity()) {
        Con_DevPrintf("CL_OpenVideo: Bad video texture name '%s'!\n", texture_name.c_str());
        return nullptr;
    }
    // A name shows one cinematic, and is looked up as one: a new one under it takes the place of the old.
    for (clvideo_t& video : std::span(video_slots).subspan(1)) {
        if (video.state != unused && video.picture.name == texture_name)
            CloseSlot(video);
    }
    const auto free_slot = std::find_if(video_slots.begin() + 1, video_slots.end(),
                                        [](const clvideo_t& video) { return video.state == unused; });
    if (free_slot == video_slots.end()) {
        Con_Printf("CL_OpenVideo: unable to open video \"%s\" - video limit reached\n", file_name.c_str());
        return nullptr;
    }
    return SetUpSlot(*free_slot, file_name, texture_name, owner) ? &*free_slot : nullptr;
}

clvideo_t* CL_GetVideoByName(std::string_view texture_name)
{
    for (clvideo_t& video : std::span(video_slots).first(video_slot_count)) {
        if (video.state == unused || video.picture.name.view() != texture_name)
            continue;
        if (video.suspended && !WakeUp(video))
            return nullptr;
        video.last_used = host_realtime;
        return &video;
    }
    return nullptr;
}

void CL_Video_NoteDrawn(std::string_view texture_name)
{
    CL_GetVideoByName(texture_name);
}

cinematic_state_t CL_GetVideoState(const clvideo_t* video)
{
    return video ? video->state : unused;
}

void CL_SetVideoState(clvideo_t* video, cinematic_state_t state)
{
    if (!video)
        return;
    // Its clock starts when it leaves its first frame, not when it was opened.
    if (video->state == first_frame && state != first_frame)
        video->start_time = host_realtime;
    video->state = state;
    video->last_used = host_realtime;
    if (state == first_frame)
        CL_RestartVideo(video);
}

void CL_RestartVideo(clvideo_t* video)
{
    if (video)
        Rewind(*video);
}

void CL_CloseVideo(clvideo_t* video)
{
    if (video)
        CloseSlot(*video);
}

void CL_Video_PurgeOwner(video_owner_t owner)
{
    for (clvideo_t& video : video_slots) {
        if (video.owner == owner)
            CloseSlot(video);
    }
}
