// The display as the rest of the engine sees it: the mode in force, what the driver can do, and the window's state.
#pragma once

#include "core/cvar.h"

#include <string>
#include <vector>

struct video_mode_t {
    int width = 0;
    int height = 0;
    int bitsperpixel = 0; // above 16: 8-bit channels, 24-bit depth and a stencil buffer
    bool fullscreen = false;
    float refreshrate = 0; // Hz; 0 unless userefreshrate
    bool userefreshrate = false;
    bool stereobuffer = false;
    int samples = 0; // above 1: multisampling
};

enum gl_path_t {
    GLPATH_11, // fixed function, two passes
    GLPATH_13, // texture combiners, one pass
    GLPATH_20, // GLSL
};

// A flag is set only when the driver has the feature, the command line allows it and its functions were found.
struct gl_caps_t {
    bool arb_draw_buffers;
    bool arb_fragment_shader;
    bool arb_multitexture;
    bool arb_occlusion_query;
    bool arb_shader_objects;
    bool arb_shading_language_100;
    bool arb_shadow;
    bool arb_texture_compression;
    bool arb_texture_cube_map;
    bool arb_texture_env_combine;
    bool arb_texture_gather;
    bool arb_texture_non_power_of_two;
    bool arb_texture_rectangle;
    bool arb_vertex_buffer_object;
    bool arb_vertex_shader;
    bool separate_stencil;
    bool ext_blend_minmax;
    bool ext_blend_subtract;
    bool ext_draw_range_elements;
    bool ext_framebuffer_object;
    bool ext_gpu_shader4; // for the shaders: integer texel offsets, and compared reads of cube textures
    bool ext_packed_depth_stencil;
    bool ext_stencil_two_side;
    bool ext_texture_3d;
    bool ext_texture_compression_s3tc;
    bool ext_texture_edge_clamp;
    bool ext_texture_filter_anisotropic;
};

// The inherited fields describe the window now: `width` and `height` are its drawing size, and follow a resize.
struct video_state_t : video_mode_t {
    video_mode_t mode; // as it was opened
    bool stencil = false;

    gl_path_t glpath = GLPATH_11;
    unsigned tex_units = 0;       // fixed-function units, at most 16
    unsigned tex_image_units = 0; // samplers of a shader, at most 16
    unsigned texcoord_sets = 0;   // at most 16
    unsigned max_tex_2d = 0;
    unsigned max_tex_3d = 0;
    unsigned max_tex_cube = 0;
    unsigned max_tex_rect = 0;
    unsigned max_anisotropy = 0;
    unsigned max_draw_buffers = 0;
    gl_caps_t caps = {};
    std::string gl_driver_name; // the library named with -gl_driver
};

extern video_state_t vid;
extern bool vid_window_hidden; // also while minimised, and before the window opens
extern bool vid_window_focused;

extern cvar_t vid_fullscreen, vid_width, vid_height, vid_bitsperpixel, vid_samples;
extern cvar_t vid_refreshrate, vid_userefreshrate, vid_stereobuffer, vid_vsync, vid_resizable;
extern cvar_t vid_mouse, vid_minwidth, vid_minheight, vid_gl13, vid_gl20, gl_finish;

// Registers the video, gamma and GL-check variables.
void VID_Shared_Init();
// Registers the joystick variables and starts SDL's video and joystick subsystems.
void VID_Init();

// Opens the window for the first time: applies the command line to the variables, then tries their mode and ever
// plainer ones. Fatal when none works.
void VID_OpenFirstMode();
// Whether VID_OpenFirstMode has run.
bool VID_HasStarted();
// Whether the variables ask for another mode or render path than the open window has. Always false before it opens.
bool VID_SettingsChanged();
// Prints the mode in force and the one that the variables ask for.
void VID_AnnounceRestart();
// Closes the window and opens it in the variables' mode, or else in the old one: false then. Fatal when neither works.
// Every GL object dies with the old context.
bool VID_ReopenWindow();
// Opens the closed window in this mode and writes the result to `vid` and the variables. A failure changes neither.
bool VID_ApplyMode(video_mode_t mode);
// Closes the window and its context, and keeps the GL library for the next. Harmless when it is closed.
void VID_CloseWindow();
// Closes the window and lets go of the GL library and SDL's video. Harmless when they are closed.
void VID_Shutdown();

// Ends a frame: reads the window's state, updates the gamma ramps and swaps the buffers. `frame_time` is in real
// seconds; `wait_for_gpu` has the effect of gl_finish, for timing.
void VID_Finish(double frame_time, bool wait_for_gpu = false);

struct display_mode_t {
    int width;
    int height;
    int bitsperpixel;
    int refreshrate;
    int aspect_num; // of one pixel
    int aspect_den;

    friend bool operator==(const display_mode_t&, const display_mode_t&) = default;
};

// The modes of the first display.
std::vector<display_mode_t> VID_ListModes();
// Sorts by size, then drops empty modes and those that repeat their predecessor in size and in the chosen properties.
void VID_SortModes(std::vector<display_mode_t>& modes, bool usebpp, bool userefreshrate, bool useaspect);
