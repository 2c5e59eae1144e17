// What the server's console notes of remote-console requests.
#include "core/host_state.h"
#include "core/text/string.h"
#include "net/net.h"
#include "net/transport/address.h"
#include "server/receive/rcon.h"
#include "support/console.h"

#include <gmock/gmock.h>

namespace {

// Strangers can send guesses as fast as the network carries them, and from as many addresses as they can forge.
TEST(ServerRcon, ManyDenialsMakeOneLineASecondAndACount)
{
    static const bool started = (NetConn_Init(), true);
    ASSERT_TRUE(started);
    test::Console("rcon_password secret");
    int stranger = 0;
    const auto guess = [&] {
        const vqnetaddress_t from =
            VQNET_StringToAddress(COM_FormatTemp("6.6.%i.%i:1", stranger / 250, stranger % 250 + 1), 0).value();
        stranger++;
        NetConn_RconExecute({}, from, NetConn_RconAuthenticate("rcon guess status", from).value());
    };
    const double start = host_realtime += 1000;

    EXPECT_EQ(test::Printed([&] {
                  for (int i = 0; i < 1000; i++)
                      guess();
              }),
              "server denied rcon access to 6.6.0.1:1\n");
    host_realtime = start + 0.9;
    EXPECT_EQ(test::Printed(guess), "");
    host_realtime = start + 1;
    EXPECT_EQ(test::Printed(guess), "1000 more rcon requests were denied\nserver denied rcon access to 6.6.4.2:1\n");
    host_realtime = start + 5;
    EXPECT_EQ(test::Printed(guess), "server denied rcon access to 6.6.4.3:1\n");
    test::Console("rcon_password \"\"");
}

} // namespace
