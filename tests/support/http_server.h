// A web server on a loopback port, for the tests of downloads: it answers one request a call, on the test's thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace test {

class http_server_t {
public:
    std::string body;
    int status = 200;
    size_t cut_after = SIZE_MAX;
    bool stall_after_cut = false; // the connection stays open, as with a server that stops sending
    bool honour_ranges = true;
    std::string location;        // sent as where to go instead, with a status of 3xx
    bool keep_alive = false;     // the connection stays open for the next request
    int64_t content_length = -1; // sent in place of the body's own length, unless negative
    // Sent with no length, and again at each call until the client goes; a request for a range is answered as if the
    // body went on from where it asks.
    bool endless = false;
    std::string last_request;
    int connections = 0; // accepted so far
    int port;

    // On any address of the loopback network, 127.0.0.0/8.
    explicit http_server_t(std::string host = "127.0.0.1");
    ~http_server_t();
    http_server_t(const http_server_t&) = delete;
    http_server_t& operator=(const http_server_t&) = delete;

    std::string url(std::string_view path) const;
    // Takes a waiting connection, and answers its request if it has come.
    void serve();

private:
    std::string answer() const;
    void send_more();

    std::string host;
    int listener;
    int peer = -1;
    bool streaming = false; // the endless body is under way on `peer`
};

} // namespace test
