// Real players through level changes that change the protocol: on a dedicated server, and on a listen server whose own
// player changes with it.
#include "core/text/string.h"
#include "support/client.h"

#include <gmock/gmock.h>

namespace {

using testing::HasSubstr;
using testing::Not;

constexpr const char* PROTOCOLS[] = {"KV6", "ZORVA", "KV7"};
constexpr std::string_view SIGNED_ON = "CL_SignonReply: 4\n";

test::client_t Player(const char* name)
{
    test::client_options_t options;
    options.arguments = {"+_cl_name", name, "+maxplayers", "4", "+net_connectfloodblockingtimeout", "0"};
    return test::client_t(options);
}

TEST(ProtocolChange, PlayersOnADedicatedServerFollowTheLevelIntoEachProtocol)
{
    test::server_t server;
    server.run("net_connectfloodblockingtimeout 0\nmap start");
    test::client_t alder = Player("Alder"), birch = Player("Birch");
    ASSERT_TRUE(alder.play("connect " + server.address()));
    ASSERT_TRUE(birch.play("connect " + server.address()));
    // Moving, so that moves are on their way whenever the level changes.
    alder.run("+forward");
    birch.run("+back");

    for (const char* protocol : PROTOCOLS) {
        server.run(COM_Format("sv_protocolname %s\nchangelevel start", protocol));
        EXPECT_TRUE(alder.wait_for(SIGNED_ON)) << protocol;
        EXPECT_TRUE(birch.wait_for(SIGNED_ON)) << protocol;
        EXPECT_TRUE(server.run_until("status", "players:  2 active")) << protocol;
        if (testing::Test::HasFailure())
            break;
    }
    EXPECT_THAT(server.output(), Not(HasSubstr("dropped")));
    EXPECT_EQ(alder.quit(), 0);
    EXPECT_EQ(birch.quit(), 0);
}

TEST(ProtocolChange, TheListenServersOwnPlayerAndAGuestFollowTheLevel)
{
    test::client_t host = Player("Host");
    ASSERT_TRUE(host.play("map start"));
    test::client_t guest = Player("Guest");
    ASSERT_TRUE(guest.play("connect " + host.address()));
    host.run("+forward");
    guest.run("+forward");

    for (const char* protocol : PROTOCOLS) {
        host.run(COM_Format("sv_protocolname %s\nchangelevel start", protocol));
        EXPECT_TRUE(host.wait_for(SIGNED_ON)) << protocol;
        EXPECT_TRUE(guest.wait_for(SIGNED_ON)) << protocol;
        if (testing::Test::HasFailure())
            break;
    }
    EXPECT_TRUE(host.run_until("status", "players:  2 active"));
    EXPECT_THAT(host.output(), Not(HasSubstr("dropped")));
    EXPECT_EQ(guest.quit(), 0);
    EXPECT_EQ(host.quit(), 0);
}

} // namespace
