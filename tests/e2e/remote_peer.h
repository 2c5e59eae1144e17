// A peer on the network that speaks just enough of the protocol to query a server and to join its game.
#pragma once

#include "net/transport/connection.h"
#include "support/engine.h"

namespace test {

// Generous, because it only runs out when a test is failing anyway.
inline constexpr double PEER_PATIENCE = 30;

class remote_peer_t {
public:
    // From a host of the loopback network: 127.0.0.2 is another machine to the server than 127.0.0.1.
    explicit remote_peer_t(const engine_t& server, std::string_view host = "127.0.0.1");
    ~remote_peer_t();

    void tell(std::string_view connectionless_text);
    // A request to connect in the older protocol, which needs no challenge, as a stranger could send in our name.
    void tell_control_connect();
    // The next connectionless reply, or the payload of the next control reply of the older protocol.
    std::string ask(std::string_view connectionless_text, double seconds = PEER_PATIENCE);
    // A control request of the older protocol, while this peer has no connection.
    std::string ask_control(bytes_t payload, double seconds = PEER_PATIENCE);

    // Up to the greeting; and all the way into the game, which says whether this peer got there.
    void connect();
    // Whether the server accepted the connection within the time.
    bool try_connect(double seconds);
    bool join(std::string_view name);
    // Signs on, after a greeting has been received; whether the server took every step.
    bool sign_on(std::string_view name);

    // Says goodbye, as a client that quits does.
    void leave();
    // Forgets its side of the connection without a word, as a game that crashed. The next connect comes from the same
    // port, as the game's would when it is started again.
    void crash();

    void command(std::string_view line);
    void send_unreliable(bytes_t message);
    // Receives until `bytes` appear after what earlier waits have used up, and returns all up to there. When they do
    // not come in time, the test fails and nothing is returned; the peer goes on as before, and a later wait may still
    // find what arrived since.
    std::string wait_for(std::string_view bytes, double seconds = PEER_PATIENCE);
    // Keeps this side of the connection going (acknowledgements, queued reliable text) until the server prints `text`.
    bool pump_until_server_prints(server_t& server, std::string_view text);

    // Of the packets of its connection that reach this peer, this share is thrown away, as a bad link would.
    int loss_percent = 0;

private:
    std::string first_reply(double seconds);
    // Asks for a connection, and returns the server's reply.
    std::string request_connection(double seconds);
    // Waits a little for packets, then lets every peer take its own.
    void pump();
    // Sends what is due and takes what has arrived.
    void receive();

    vqnetsocket_t socket;
    vqnetaddress_t address;
    netconn_t* connection = nullptr;
    std::vector<std::string> replies;
    std::string received;
    unsigned packets_seen = 0;
};

} // namespace test
