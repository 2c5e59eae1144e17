// A server of the engine's protocol that a player's client may meet on the network, and that means it harm. It signs
// the client on to a level it has, and then does what a test tells it, on a thread of its own, so that the test can
// watch the client meanwhile.
#pragma once

#include "core/message.h"
#include "net/protocol/version.h"
#include "net/transport/socket.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

struct netconn_t;
struct net_packet_t;

namespace test {

// What the server may do in each turn of its loop, several hundred times a second.
struct hostile_turn_t {
    // Reliable data, written only when the stream has room for a whole new message.
    sz_buffer_t& reliable;
    // The unreliable message of this turn, sent after the frame that keeps the client in the game.
    sz_buffer_t& unreliable;
    netconn_t& connection;
    std::mt19937& random;
    // KV1 to KV7: the number of the last entity frame sent; one that the turn writes takes the next.
    uint32_t& frame_number;
};

// The information of a level of the map start, with these models after the map and no sounds.
void WriteServerInfo(sz_buffer_t& out, int maxclients, const std::vector<std::string>& models,
                     protocolversion_t protocol = PROTOCOL_KV7);

class hostile_server_t {
public:
    // Listens on 127.0.0.1, on a port that the system picks and binds at once: it never waits for a port of the tests'
    // range, nor loses one to another test between a probe and its bind. It speaks any protocol of the engine's own
    // vocabulary.
    explicit hostile_server_t(protocolversion_t protocol = PROTOCOL_KV7);
    ~hostile_server_t();
    hostile_server_t(const hostile_server_t&) = delete;
    hostile_server_t& operator=(const hostile_server_t&) = delete;

    std::string address() const { return "127.0.0.1:" + std::to_string(port); }
    // Whether the client has asked to begin, and so is in the game from the next frame on.
    bool client_began() const { return began; }
    // What the server does in each turn from now on; none does nothing but keep the game going.
    void attack(std::function<void(hostile_turn_t&)> turn);
    // Reliable messages that the client has acknowledged whole.
    uint32_t delivered() const { return messages_delivered; }
    // What the server sends with its accept, in place of the level's information and the first step of the sign-on.
    void sign_on_with(std::function<void(sz_buffer_t&)> write);

    // The model list of the level: the map, then these.
    void use_models(std::vector<std::string> names);
    // Whether it answers the player's settings, sent while he loads the level, by leaving the game.
    std::atomic<bool> leave_during_loading{false};

private:
    void run();
    void pump();
    void connectionless(const net_packet_t& packet, std::string_view text);
    void received(net_packet_t& packet);
    void send_frame();

    const protocolversion_t protocol;
    vqnetsocket_t socket;
    int port = 0;
    netconn_t* connection = nullptr;
    std::atomic<bool> stopping{false}, began{false};
    std::atomic<uint32_t> messages_delivered{0};
    std::mutex attack_mutex; // also for the models
    std::vector<std::string> models;
    std::function<void(hostile_turn_t&)> turn;
    std::function<void(sz_buffer_t&)> signon;
    std::mt19937 random{38};
    uint32_t frame_number = 0;
    std::thread thread;
};

} // namespace test
