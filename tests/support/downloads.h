// The engine's download manager, started for a test that fetches from a web server on loopback.
#pragma once

#include "core/cmd.h"
#include "core/host_state.h"
#include "core/system.h"
#include "net/http/downloads.h"
#include "support/http_server.h"

#include <cstdlib>

namespace test {

// No proxy of the machine's may stand between the engine and the test's own server.
inline void StartDownloadsOverLoopback()
{
    setenv("no_proxy", "*", 1);
    if (!Cmd_Exists("curl"))
        Curl_Init_Commands();
    Curl_Init();
}

// Runs the engine's downloads a frame at a time, with each server answering between the frames, until none is left
// or the frames run out.
template <typename... Servers>
void FinishDownloads(Servers&... servers)
{
    for (int frame = 0; frame < 20000 && Curl_AnyDownloads(); frame++) {
        host_realtime++;
        Curl_Run();
        (servers.serve(), ...);
        Sys_Sleep(500);
    }
}

} // namespace test
