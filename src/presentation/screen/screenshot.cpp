/*
 * Reads pixels back from the framebuffer and saves them as TGA, JPEG or PNG. Both commands draw
 * anew and then save through WriteOrComplain and SCR_ScreenShot: screenshot redraws the whole
 * frame, envmap renders square views from the camera's position. SCR_ScreenShot applies gamma,
 * flips and channel order between reading and encoding. Automatic names continue from a prefix and
 * a number kept between calls. The reading functions take whatever the framebuffer holds, so they
 * have to run after the drawing and before it is presented.
 */
#include "presentation/screen/screenshot.h"

#include "client/client.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/scope.h"
#include "core/system.h"
#include "fs/file.h"
#include "fs/gamedir.h"
#include "fs/images/formats.h"
#include "fs/search.h"
#include "models/model.h"
#include "platform/gamma.h"
#include "platform/vid.h"
#include "presentation/capture/capture.h"
#include "presentation/screen/screen.h"
#include "presentation/screen/world_view.h"
#include "presentation/view/view.h"
#include "render/backend/mesh.h"
#include "render/frame/frame.h"
#include "render/refresh.h"

#include <algorithm>
#include <cmath>

namespace {

using enum screenshot_format_t;

cvar_t scr_screenshot_jpeg{CVAR_SAVE, "scr_screenshot_jpeg", "1", "save jpeg instead of targa"};
cvar_t scr_screenshot_jpeg_quality{CVAR_SAVE, "scr_screenshot_jpeg_quality", "0.9", "image quality of saved jpeg"};
cvar_t scr_screenshot_png{CVAR_SAVE, "scr_screenshot_png", "0", "save png instead of targa"};
cvar_t scr_screenshot_gammaboost{CVAR_SAVE, "scr_screenshot_gammaboost", "1",
                                 "gamma correction on saved screenshots and videos, 1.0 saves unmodified images"};
cvar_t scr_screenshot_hwgamma{CVAR_SAVE, "scr_screenshot_hwgamma", "1",
                              "apply the video gamma ramp to saved screenshots and videos"};
cvar_t scr_screenshot_name_in_mapdir{
    CVAR_SAVE, "scr_screenshot_name_in_mapdir", "0",
    "if set to 1, screenshots are placed in a subdirectory named like the map they are from"};

// The largest number that fits the six digits of %06d.
constexpr int MAX_SCREENSHOT_NUMBER = 999999;

// By screenshot_format_t.
constexpr std::array<const char*, 3> extensions = {"tga", "jpg", "png"};

// A direction to look in, the ending of its file name, and how the rendered square must be turned
// to fit the layout that the ending stands for.
struct envmap_face_t {
    vec3_t angles;
    const char* suffix;
    image_flips_t flips;
};

// The six faces as a sky box has them, then as a cube map has.
constexpr envmap_face_t envmap_faces[] = {
    {{0, 0, 0}, "rt", {}},
    {{0, 270, 0}, "ft", {}},
    {{0, 180, 0}, "lf", {}},
    {{0, 90, 0}, "bk", {}},
    {{-90, 180, 0}, "up", {.x = true, .y = true}},
    {{90, 180, 0}, "dn", {.x = true, .y = true}},
    {{0, 0, 0}, "px", {.x = true, .y = true, .diagonal = true}},
    {{0, 90, 0}, "py", {.y = true}},
    {{0, 180, 0}, "nx", {.diagonal = true}},
    {{0, 270, 0}, "ny", {.x = true}},
    {{-90, 180, 0}, "pz", {.diagonal = true}},
    {{90, 180, 0}, "nz", {.diagonal = true}},
};

// Before the window opens, and while it is minimised, there is no picture to read.
bool HasWindow()
{
    if (vid_window_hidden)
        Con_Printf("%s: no window is shown\n", Cmd_Argv(0).c_str());
    return !vid_window_hidden;
}

// Reports a failure on the console and also returns it, so that a caller can try another format or
// simply go on.
bool WriteOrComplain(zstring_t name, window_rect_t rect, const screenshot_options_t& options)
{
    const bool written = SCR_ScreenShot(name, rect, options);
    if (!written)
        Con_Printf("Unable to write %s\n", name.c_str());
    return written;
}

// For a world model named maps/dm1.bsp the map option puts "dm1/" in front. Without a loaded world
// the option has no effect.
game_path_t NamePrefix()
{
    game_path_t prefix;
    if (scr_screenshot_name_in_mapdir && cl.world_model)
        prefix = FS_StripExtension(FS_FileWithoutPath(cl.world_model->name.view())) + '/';
    prefix += Sys_TimeString(scr_screenshot_name.string).view();
    return prefix;
}

// Where the search for a free number starts. Every screenshot that is attempted uses one up, whatever its name.
game_path_t scr_screenshot_prefix_last;
int scr_screenshot_number;

// With the next number that no format has taken.
std::optional<std::string> NumberedName(const char* extension)
{
    const game_path_t prefix = NamePrefix();
    // A changed prefix, from another map or another time string, starts again at 0. An unchanged
    // one continues where the last search stopped, so files already passed are not looked up
    // again.
    if (std::exchange(scr_screenshot_prefix_last, prefix) != prefix)
        scr_screenshot_number = 0;
    for (; scr_screenshot_number <= MAX_SCREENSHOT_NUMBER; scr_screenshot_number++) {
        const std::string stem = COM_Format("screenshots/%s%06d.", prefix.c_str(), scr_screenshot_number);
        const auto is_taken = [&](const char* other) { return FS_SysFileExists(fs_realdir + '/' + stem + other); };
        // All extensions are tried, not just the wanted one: with 000000.jpg on disk a png becomes
        // 000001.png. This also keeps the tga that SCR_ScreenShot_f falls back on from overwriting
        // an older picture of that number.
        if (std::none_of(extensions.begin(), extensions.end(), is_taken))
            return stem + extension;
    }
    return std::nullopt;
}

// The index becomes the enum value, so `extensions` must keep the order of screenshot_format_t.
// Case is ignored: SHOT.JPG is a jpeg.
std::optional<screenshot_format_t> FormatOfName(std::string_view name)
{
    for (size_t i = 0; i < extensions.size(); i++) {
        if (EqualsNoCase(FS_FileExtension(name), extensions[i]))
            return static_cast<screenshot_format_t>(i);
    }
    return std::nullopt;
}

void SCR_ScreenShot_f()
{
    // A name of the server's could overwrite the player's pictures, or put its picture over a texture of the game.
    if (Cmd_Argc() == 2 && Cmd_RefusedForServer())
        return;
    if (!HasWindow())
        return;

    // Jpeg wins when both variables are set. This choice matters for automatic names alone; a name
    // that was given decides by its own extension.
    const screenshot_format_t preferred = scr_screenshot_jpeg ? jpeg : scr_screenshot_png ? png : tga;
    auto name = Cmd_Argc() == 2 ? std::string(Cmd_Argv(1)) : NumberedName(extensions[static_cast<int>(preferred)]);
    if (!name)
        return Con_Print("Couldn't create the image file\n");
    const auto format = FormatOfName(*name);
    if (!format)
        return Con_Print("screenshot: supplied filename must end in .jpg or .tga or .png\n");

    // The picture is drawn again, from the view that the frame began with: a client-side program may have left
    // another (a second camera of its own) in place of the engine's.
    V_CalcRefdef();
    SCR_DrawFrame();
    const window_rect_t window{0, 0, vid.width, vid.height};
    bool written = WriteOrComplain(*name, window, {.format = *format});
    // A targa stands in for a picture that its encoder could not make; a name that the file system refuses is
    // refused under any extension, and has been reported already.
    if (!written && format != tga && FS_CheckNastyPath(*name) == PATH_ACCEPTABLE) {
        name = FS_StripExtension(*name) + ".tga";
        written = WriteOrComplain(*name, window, {.format = tga});
    }
    if (written)
        Con_Printf("Wrote %s\n", name->c_str());
    scr_screenshot_number++;
}

// Renders and saves one square for each entry of envmap_faces, using the window's own framebuffer.
// A face that cannot be written is reported, and the rest are still made.
void CaptureEnvironment(const std::string& base_name, int size)
{
    // Taken before the view is emptied below, since the matrix goes with it. Both scoped values
    // put the player's view and the flag back on return.
    const vec3_t origin = Matrix4x4_OriginFromMatrix(r_refresh.view.matrix);
    const scoped_value_t capturing(r_refresh.envmap, true);
    const scoped_value_t player_view(r_refresh.view, {});
    R_UpdateVariables();

    for (const envmap_face_t& face : envmap_faces) {
        // Each face starts from a fresh view with nothing but the matrix set, so no setting
        // carries over from the face before.
        r_refresh.view = {.matrix = Matrix4x4_CreateFromOriginAnglesScale(origin, face.angles)};
        SCR_SetViewRect({0, 0, size, size});
        R_Mesh_Start();
        R_RenderView();
        R_Mesh_Finish();
        // The view rectangle counts rows from the top, glReadPixels from the bottom. In a window
        // 1080 high a 512 square at the top starts at row 568. Gamma is left out so that the files
        // hold the colours as rendered.
        WriteOrComplain("env/" + base_name + face.suffix + ".tga", {0, vid.height - size, size, size},
                        {.flips = face.flips, .gamma = false});
    }
}

void SCR_EnvMap_f()
{
    // Its pictures go where skies are looked for, under a name of the server's choosing.
    if (Cmd_RefusedForServer())
        return;
    if (Cmd_Argc() != 3)
        return Con_Print(
            "envmap <basename> <size>: save out 6 cubic environment map images, usable with loadsky, note that size "
            "must one of 128, 256, 512, or 1024 and can't be bigger than your current resolution\n");

    const int size = COM_ToInt(Cmd_Argv(2));
    if (size != 128 && size != 256 && size != 512 && size != 1024)
        return Con_Print("envmap: size must be one of 128, 256, 512, or 1024\n");
    if (!HasWindow())
        return;
    // The faces are drawn in the window itself, so a square larger than it would be cut off.
    if (size > vid.width || size > vid.height)
        return Con_Print("envmap: your resolution is not big enough to render that size\n");
    // Outside a level the scene still lists what the last one drew, which a level being joined has freed.
    if (!CL_InGame())
        return Con_Print("envmap: no level is shown\n");
    CaptureEnvironment(std::string(Cmd_Argv(1)), size);
}

// Narrows the ramps to one byte for each level: an entry of 32896 becomes 32896 * 255 / 65535 =
// 128.
std::array<channel_table_t, 3> ByteTables(const gamma_ramps_t& ramps)
{
    std::array<channel_table_t, 3> tables;
    for (size_t channel = 0; channel < tables.size(); channel++) {
        for (int level = 0; level < GAMMA_RAMP_SIZE; level++)
            tables[channel][level] = RoundToInt<uint8_t>(ramps[channel][level] * 255.0 / 65535);
    }
    return tables;
}

} // namespace

void SCR_Screenshot_Init()
{
    Cvar_RegisterVariables({&scr_screenshot_jpeg, &scr_screenshot_jpeg_quality, &scr_screenshot_png,
                            &scr_screenshot_gammaboost, &scr_screenshot_hwgamma, &scr_screenshot_name_in_mapdir});
    Cmd_AddCommand("screenshot", SCR_ScreenShot_f, "takes a screenshot of the next rendered frame");
    Cmd_AddCommand("envmap", SCR_EnvMap_f, "render a cubemap (skybox) of the current scene");
    SCR_CaptureVideo_Init(); // recordings share the gamma variables
}

gamma_ramps_t SCR_ScreenshotGammaRamps()
{
    gamma_ramps_t ramps;
    // A ramp that the display hardware applies is not in the pixels read back, so it has to be
    // added here for the file to look like the screen.
    if (scr_screenshot_hwgamma && gamma_hw_active) {
        ramps = VID_BuildGammaTables();
    } else {
        for (gamma_ramp_t& ramp : ramps) {
            for (int level = 0; level < GAMMA_RAMP_SIZE; level++)
                ramp[level] = uint16_t(257 * level);
        }
    }
    // Applied on top of whichever ramp was chosen. A boost of 2 takes the square root: 16384, a
    // quarter, becomes 32768, a half. For a positive boost both ends of the ramp stay where they
    // are.
    if (const double boost = scr_screenshot_gammaboost.value; boost != 1) {
        for (gamma_ramp_t& ramp : ramps) {
            for (uint16_t& entry : ramp)
                entry = SaturateToInt<uint16_t>(std::pow(entry / 65535.0, 1 / boost) * 65535 + 0.5);
        }
    }
    return ramps;
}

bool SCR_ScreenShot(std::string_view file_name, window_rect_t rect, const screenshot_options_t& options)
{
    const size_t size = Mem_ArraySize(rect.width, 3) * rect.height;
    pool_vector_t<uint8_t> rgb(size, tempmempool), pixels(size, tempmempool);
    SCR_ReadPixels(rect, GL_RGB, rgb);
    // Must come before the channels are reordered, because the tables are in the order red, green,
    // blue.
    if (options.gamma) {
        const auto tables = ByteTables(SCR_ScreenshotGammaRamps());
        Image_RemapRGB(rgb, tables[0], tables[1], tables[2]);
    }

    constexpr std::array<int, 3> as_rgb = {0, 1, 2}, as_bgr = {2, 1, 0};
    // The jpeg writer is given red first, the other two blue first.
    Image_CopyMux(pixels, rgb, rect.width, rect.height, options.flips, 3, options.format == jpeg ? as_rgb : as_bgr);
    // A diagonal flip turns rows into columns, so 640x480 becomes 480x640. The swap waits until
    // the copy is done, which needs the size of the source.
    if (options.flips.diagonal)
        std::swap(rect.width, rect.height);

    if (options.format == jpeg)
        return JPEG_SaveImage(file_name, rect.width, rect.height, pixels, scr_screenshot_jpeg_quality.value);
    if (options.format == png)
        return PNG_SaveImage(file_name, rect.width, rect.height, false, pixels);
    return Image_WriteTGABGR(file_name, rect.width, rect.height, pixels);
}

void SCR_ReadPixels(window_rect_t rect, GLenum format, std::span<uint8_t> pixels)
{
    GL_CheckError();
    // OpenGL pads rows to 4 bytes by default: 101 RGB pixels are 303 bytes and would take 304,
    // which would skew the picture and overrun a buffer sized without gaps. The caller must
    // provide width * height * bytes per pixel.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(rect.x, rect.y, rect.width, rect.height, format, GL_UNSIGNED_BYTE, pixels.data());
    GL_CheckError();
}

image_t SCR_ReadWindow()
{
    image_t image(vid.width, vid.height);
    SCR_ReadPixels({0, 0, vid.width, vid.height}, GL_BGRA, image.bytes());
    // glReadPixels delivers the bottom row first; the flip puts the top row first.
    return Image_Flipped(image, {.y = true});
}
