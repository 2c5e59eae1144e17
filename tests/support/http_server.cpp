/*
 * Answers HTTP requests by hand over one listening socket and at most one client at a time.
 * Nothing here runs by itself: the test calls `serve` repeatedly, and a call takes a connection if
 * one waits, reads a request if one has come, and sends what `answer` builds from the public
 * fields. An endless body switches later calls to `send_more` until the client goes.
 */
#include "support/http_server.h"

#include "core/text/string.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

namespace test {

// The listener does not block, so that `accept` returns at once when no client is waiting.
http_server_t::http_server_t(std::string host)
    : host(std::move(host)), listener(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0))
{
    // The port stays 0, which lets the system pick a free one; `getsockname` then tells which.
    sockaddr_in address{.sin_family = AF_INET};
    EXPECT_EQ(inet_pton(AF_INET, this->host.c_str(), &address.sin_addr), 1) << this->host;
    socklen_t size = sizeof address;
    EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), size), 0);
    listen(listener, 4);
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
}

http_server_t::~http_server_t()
{
    if (peer >= 0)
        close(peer);
    close(listener);
}

std::string http_server_t::url(std::string_view path) const
{
    return COM_Format("http://%s:%d/", host.c_str(), port).append(path);
}

void http_server_t::serve()
{
    if (peer < 0) {
        peer = accept(listener, nullptr, nullptr);
        connections += peer >= 0;
    }
    if (peer >= 0 && streaming)
        return send_more();
    char request[2048];
    // With no client `peer` is -1, and the call fails and returns below like one whose request has
    // not come yet.
    const ssize_t length = recv(peer, request, sizeof request, MSG_DONTWAIT);
    if (length == 0) // the client has gone
        close(std::exchange(peer, -1));
    if (length <= 0)
        return;
    last_request.assign(request, length);
    const std::string text = answer();
    send(peer, text.data(), text.size(), MSG_NOSIGNAL);
    streaming = endless;
    if (!stall_after_cut && !keep_alive && !endless)
        close(std::exchange(peer, -1));
}

void http_server_t::send_more()
{
    const ssize_t sent = send(peer, body.data(), body.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    // A full socket buffer only means that the client reads slowly; other errors end the stream.
    if (sent < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
        close(std::exchange(peer, -1));
        streaming = false;
    }
}

std::string http_server_t::answer() const
{
    const size_t range = honour_ranges ? last_request.find("bytes=") : last_request.npos;
    // The 6 skips "bytes=", and the number ends at the dash: "bytes=4-" gives 4. A start of 0 is
    // answered as a request for the whole.
    const int64_t start = range == last_request.npos ? 0 : std::strtoll(last_request.c_str() + range + 6, nullptr, 10);
    if (endless) {
        std::string head = COM_Format("HTTP/1.1 %d X\r\nConnection: close\r\n", start ? 206 : status);
        if (start)
            head += COM_Format("Content-Range: bytes %lld-%lld/*\r\n", static_cast<long long>(start),
                               static_cast<long long>(INT64_MAX - 1));
        return head + "\r\n" + body;
    }
    // For a body of 10 bytes asked for from 4, the length is 6 and the range below reads 4-9/10.
    const auto length = content_length >= 0 ? content_length : static_cast<int64_t>(body.size()) - start;
    std::string head = COM_Format("HTTP/1.1 %d X\r\nConnection: %s\r\nContent-Length: %lld\r\n", start ? 206 : status,
                                  keep_alive ? "keep-alive" : "close", static_cast<long long>(length));
    if (!location.empty())
        head += "Location: " + location + "\r\n";
    if (start)
        head += COM_Format("Content-Range: bytes %lld-%zu/%zu\r\n", static_cast<long long>(start), body.size() - 1,
                           body.size());
    // The cut counts from `start` and leaves the length in the head as it was, so that the client
    // can tell that bytes are lacking.
    return head + "\r\n" + body.substr(start, cut_after);
}

} // namespace test
