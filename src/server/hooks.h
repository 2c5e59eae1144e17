// The calls that the server makes upward. Both come on the main thread, and only where there is a local client.
#pragma once

struct server_hooks_t {
    // A level is about to be loaded, behind the loading plaque: stop all sounds.
    void (*level_loading)() = [] {};
    // The old level is gone: the local client signs on from the start.
    void (*level_replaced)() = [] {};
};

extern server_hooks_t server_hooks;
