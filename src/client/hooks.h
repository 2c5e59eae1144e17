// The calls that the client, the presentation and the programs make to the host.
#pragma once

struct client_hooks_t {
    // Does nothing when no local server runs, and takes server_mutex itself.
    void (*shutdown_server)() = [] {};
    void (*quit)() = [] {};
};
extern client_hooks_t client_hooks;
