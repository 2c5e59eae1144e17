#include "core/command_line.h"
#include "core/system.h"
#include "host/host.h"

#include <csignal>

int main(int argc, char** argv)
{
    Sys_FillStandardStreams();
    std::signal(SIGPIPE, SIG_IGN);
    COM_SetCommandLine({argv, static_cast<size_t>(argc)});
    Sys_OpenSelfFile();
    Host_Main();
}
