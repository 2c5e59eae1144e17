#include "core/command_line.h"
#include "core/system.h"
#include "host/host.h"

#include <csignal>

int main(int argc, char** argv)
{
    Sys_FillStandardStreams();
    std::signal(SIGPIPE, SIG_IGN);
    // A file that reaches the size limit (ulimit -f) fails the write that would cross it, as on a full disk, and the
    // writer says so. The signal would end the program instead: a server, with all its players.
    std::signal(SIGXFSZ, SIG_IGN);
    COM_SetCommandLine({argv, static_cast<size_t>(argc)});
    Sys_OpenSelfFile();
    Host_Main();
}
