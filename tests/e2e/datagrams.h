// The receiving side of a server that a test plays itself.
#pragma once

#include "net/transport/connection.h"

#include <functional>

namespace test {

// Waits up to `microseconds` for datagrams on `socket`, sets the clock, and hands each that has come to
// `connectionless`, or to `received` when it is from the peer of `connection` (which may be null). The connection is
// looked at anew for each datagram: a connectionless one may have closed it and opened another.
void ServeDatagrams(vqnetsocket_t socket, int microseconds, netconn_t* const& connection,
                    const std::function<void(const net_packet_t&, std::string_view)>& connectionless,
                    const std::function<void(net_packet_t&)>& received);

} // namespace test
