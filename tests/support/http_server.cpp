#include "support/http_server.h"

#include "core/text/string.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>

namespace test {

http_server_t::http_server_t() : listener(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0))
{
    sockaddr_in address{.sin_family = AF_INET, .sin_addr = {htonl(INADDR_LOOPBACK)}};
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
    return COM_Format("http://127.0.0.1:%d/", port).append(path);
}

void http_server_t::serve()
{
    if (peer < 0)
        peer = accept(listener, nullptr, nullptr);
    char request[2048];
    const ssize_t length = recv(peer, request, sizeof request, MSG_DONTWAIT);
    if (length == 0) // the client has gone
        close(std::exchange(peer, -1));
    if (length <= 0)
        return;
    last_request.assign(request, length);
    const std::string text = answer();
    send(peer, text.data(), text.size(), MSG_NOSIGNAL);
    if (!stall_after_cut)
        close(std::exchange(peer, -1));
}

std::string http_server_t::answer() const
{
    const size_t range = honour_ranges ? last_request.find("bytes=") : last_request.npos;
    const size_t start = range == last_request.npos ? 0 : COM_ToInt(last_request.substr(range + 6));
    std::string head = COM_Format("HTTP/1.1 %d X\r\nConnection: close\r\nContent-Length: %zu\r\n", start ? 206 : status,
                                  body.size() - start);
    if (start)
        head += COM_Format("Content-Range: bytes %zu-%zu/%zu\r\n", start, body.size() - 1, body.size());
    return head + "\r\n" + body.substr(start, cut_after);
}

} // namespace test
