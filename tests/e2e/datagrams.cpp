/*
 * Runs one turn of a test's server loop: a single wait, then reads until nothing is left, calling
 * back for each datagram.
 */
#include "datagrams.h"

#include "core/host_state.h"
#include "core/system.h"

namespace test {

void ServeDatagrams(vqnetsocket_t socket, int microseconds, netconn_t* const& connection,
                    const std::function<void(const net_packet_t&, std::string_view)>& connectionless,
                    const std::function<void(net_packet_t&)>& received)
{
    VQNET_WaitForPacket(microseconds);
    // Set after the wait, so the callbacks don't see a time from before it.
    host_realtime = Sys_DoubleTime();
    for (net_packet_t packet; NetConn_Read(socket, packet) > 0;) {
        // Connectionless text goes first, even from the peer; other strangers' datagrams are
        // dropped.
        if (const auto text = packet.connectionless_text())
            connectionless(packet, *text);
        else if (connection && packet.from == connection->peer_address)
            received(packet);
    }
}

} // namespace test
