// What the network tests share: a started network, bytes written as hexadecimal, and a peer on a real UDP socket.
#pragma once

#include "core/host_state.h"
#include "net/transport/packet.h"
#include "support/console.h"

#include <gmock/gmock.h>

namespace test {

// Leaves no socket, hook or changed network cvar behind.
class net_test_t : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

// "01 ff" and back.
std::string FromHex(std::string_view hex);
std::string ToHex(bytes_t bytes);

inline std::string Connectionless(std::string_view text)
{
    return std::string(CONNECTIONLESS_PREFIX).append(text);
}

class udp_peer_t {
public:
    udp_peer_t();
    ~udp_peer_t() { VQNET_CloseSocket(socket); }

    std::string name() const { return std::string(VQNET_AddressToString(address).view()); }
    // Empty when nothing comes within a moment. The sender is left in `from`.
    std::string receive();
    void reply(std::string_view datagram) const { VQNET_Write(socket, AsBytes(datagram), from); }

    vqnetsocket_t socket;
    vqnetaddress_t address;
    vqnetaddress_t from;
};

} // namespace test
