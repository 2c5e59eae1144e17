// The calls that net makes upward.
#pragma once

#include "net/transport/address.h"

struct net_hooks_t {
    // The peer of the client's connection, while it has one.
    std::optional<vqnetaddress_t> (*server_address)() = [] { return std::optional<vqnetaddress_t>(); };
    // The value of "*ip" in the client's user information.
    std::string (*server_ip)() = [] { return std::string(); };
    // Whether the client has begun to load the level that it is joining.
    bool (*level_load_begun)() = [] { return false; };
    void (*disconnect)() = [] {};

    // The local server's client slots; 0 while it runs no level.
    int (*server_slots)() = [] { return 0; };

    // The menu's line about the network, and whether it is showing the server browser.
    void (*set_return_reason)(zstring_t text) = [](zstring_t) {};
    bool (*browser_screen_open)() = [] { return false; };
};
extern net_hooks_t net_hooks;
