/*
 * Starts the network for a test and afterwards puts hooks and cvars back, so that one test's
 * settings do not reach the next, and helps tests compare bytes as hexadecimal and trade datagrams
 * over loopback.
 */
#include "fixture.h"

#include "core/cmd.h"
#include "core/system.h"
#include "net/hooks.h"
#include "net/net.h"

namespace test {

void net_test_t::SetUp()
{
    StartCore();
    if (!Cmd_Exists("net_stats"))
        NetConn_Init();
    // Far enough on that nothing an earlier test left is still current.
    host_realtime += 1000;
    Console("net_address 127.0.0.1");
}

void net_test_t::TearDown()
{
    NetConn_Shutdown();
    net_hooks = {};
    for (cvar_t* var = cvar_vars; var; var = var->next)
        Cvar_SetQuick(*var, var->default_string);
}

std::string FromHex(std::string_view hex)
{
    std::string bytes;
    // Digits must come in pairs, with spaces only between pairs: "01 ff" is walked in steps of 2,
    // 1 and 2 and gives two bytes.
    for (size_t i = 0; i < hex.size(); i += hex[i] == ' ' ? 1 : 2) {
        if (hex[i] != ' ')
            bytes += static_cast<char>(HexDigitValue(hex[i]) * 16 + HexDigitValue(hex[i + 1]));
    }
    return bytes;
}

std::string ToHex(bytes_t bytes)
{
    std::string hex;
    for (const uint8_t byte : bytes)
        hex += COM_Format(hex.empty() ? "%02x" : " %02x", byte);
    return hex;
}

udp_peer_t::udp_peer_t()
    : socket(VQNET_OpenSocket_Connectionless(*VQNET_StringToAddress("127.0.0.1", 0))),
      address(VQNET_SocketGetAddress(socket))
{
}

std::string udp_peer_t::receive()
{
    std::vector<uint8_t> buffer(65536);
    for (int attempt = 0; attempt < 50; attempt++) {
        // Each datagram read leaves its sender in from, which is where reply() sends, so a test
        // has to receive before it replies.
        if (const int length = VQNET_Read(socket, buffer, from); length > 0)
            return std::string(AsText(buffer).substr(0, length));
        Sys_Sleep(1000);
    }
    return {};
}

} // namespace test
