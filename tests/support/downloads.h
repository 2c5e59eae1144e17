// The engine's download manager, started for a test that fetches from a web server on loopback.
#pragma once

#include "core/cmd.h"
#include "net/http/downloads.h"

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

} // namespace test
