#include "host/client_media.h"

#include "client/browser/browser.h"
#include "client/cinematic/player.h"
#include "progs/menu/router.h"

void Host_ClientMediaFrame()
{
    CL_Video_Frame();
    CL_Gecko_Frame();
}

void Host_ShutdownClientMedia()
{
    Menu_Shutdown();
    CL_Gecko_Shutdown();
    CL_Video_Shutdown();
}

void Host_CloseProgramMedia(prvm_machine_t machine)
{
    CL_Gecko_PurgeOwner(machine);
    // The server's program has no way to open a cinematic.
    if (machine != PRVM_SERVERPROG)
        CL_Video_PurgeOwner(video_owner_t::programs);
}
