// A bad network between one client and one server on loopback: per direction it loses, repeats, reorders and delays
// datagrams, by the draws of a seeded random source, so that a test sees the same weather every run.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace test {

struct link_weather_t {
    int loss_percent = 0;
    int duplicate_percent = 0;
    // A datagram held back goes out after `reorder_depth` later ones (or after the delay, if they are slow to come).
    int reorder_percent = 0;
    int reorder_depth = 3;
    int delay_ms = 0;
    int jitter_ms = 0;
};

class bad_link_t {
public:
    // Listens on 127.0.0.1 for the client and talks to the server at 127.0.0.1:`server_port`, both from ports that the
    // system picks and binds at once: the link never waits for a port of the tests' range, nor loses one to another
    // test between a probe and its bind.
    bad_link_t(int server_port, uint32_t seed);
    ~bad_link_t();
    bad_link_t(const bad_link_t&) = delete;
    bad_link_t& operator=(const bad_link_t&) = delete;

    // Each direction's weather; the new weather holds for every datagram that arrives from then on.
    void set(const link_weather_t& to_server, const link_weather_t& to_client);
    // From the first datagram toward the client that holds `text`, that one and every one after it toward the client
    // are lost, until the next `set`: what the server says there, and all that follows from it, waits for the test.
    void lose_to_client_from(std::string text);
    // From the first datagram toward the server that holds `text`, that one and every one after it toward the server
    // are kept until `release_to_server`, and then go in the order they came: what the client said there reaches the
    // server only after whatever the test has the server do meanwhile.
    void hold_to_server_from(std::string text);
    void release_to_server();
    // Whether a datagram is being kept.
    bool holding_to_server() const;

    std::string address() const { return "127.0.0.1:" + std::to_string(port); }
    // Datagrams that arrived from either side, and those of them thrown away.
    uint64_t seen() const { return datagrams_seen; }
    uint64_t lost() const { return datagrams_lost; }

private:
    void run(uint32_t seed);

    const int client_side, server_side;
    const int port;
    std::atomic<bool> stopping{false};
    std::atomic<uint64_t> datagrams_seen{0}, datagrams_lost{0};
    link_weather_t weather[2];
    std::string losing_from;
    bool losing = false;
    std::string holding_from;
    bool holding = false;
    std::thread thread;
};

} // namespace test
