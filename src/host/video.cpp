#include "host/video.h"

#include "audio/music.h"
#include "audio/sound.h"
#include "core/cmd.h"
#include "core/host_state.h"
#include "net/transport/ports.h"
#include "platform/vid.h"
#include "presentation/screen/screen.h"
#include "render/cvars/screen.h"
#include "render/modules.h"

#include <iterator>
#include <string>
#include <utility>

namespace {

bool host_videostarted;

} // namespace

void Host_Video_Init()
{
    Cmd_AddCommand("vid_restart", VID_Restart,
                   "restarts video system (closes and reopens the window, restarts renderer)");
}

void Host_StartVideo()
{
    if (host_dedicated || std::exchange(host_videostarted, true))
        return;
    NetConn_UpdateSockets();
    VID_Start();
    CDAudio_Init();
}

void Host_ApplyLateVideoSettings()
{
    if (VID_SettingsChanged())
        VID_Restart();
}

namespace {

// They go with the mode that they were chosen for: the menu writes them together with the mode that it asks for.
cvar_t* const screen_settings[] = {&vid_conwidth, &vid_conheight, &vid_pixelheight};
std::string kept_screen_settings[std::size(screen_settings)];

void RestoreScreenSettings()
{
    for (size_t i = 0; i < std::size(screen_settings); i++)
        Cvar_SetQuick(*screen_settings[i], kept_screen_settings[i]);
}

} // namespace

void Host_KeepScreenSettings()
{
    // While a mode is asked for that is not the open one, they may be those chosen for it, before its restart has run.
    if (VID_SettingsChanged())
        return;
    for (size_t i = 0; i < std::size(screen_settings); i++) {
        if (kept_screen_settings[i] != screen_settings[i]->string)
            kept_screen_settings[i] = screen_settings[i]->string;
    }
}

void VID_Start()
{
    VID_OpenFirstMode();
    Host_KeepScreenSettings();
    R_StartModules();
    S_Startup();
}

void VID_Restart()
{
    if (!VID_HasStarted())
        return;
    VID_AnnounceRestart();
    S_Shutdown();
    R_ShutdownModules();
    if (VID_ReopenWindow())
        Host_KeepScreenSettings();
    else
        RestoreScreenSettings();
    R_StartModules();
    S_Startup();
}
