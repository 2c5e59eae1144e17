#include "host/video.h"

#include "audio/music.h"
#include "audio/sound.h"
#include "core/cmd.h"
#include "core/host_state.h"
#include "net/transport/ports.h"
#include "platform/vid.h"
#include "render/modules.h"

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

void VID_Start()
{
    VID_OpenFirstMode();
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
    VID_ReopenWindow();
    R_StartModules();
    S_Startup();
}
