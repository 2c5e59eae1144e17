// Two real clients on one dedicated server: each sees the other, and what one types on the chat line the other reads.
#include "support/client.h"

#include <gmock/gmock.h>

namespace {

using testing::HasSubstr;

TEST(TwoPlayers, SeeEachOtherAndChat)
{
    test::server_t server;
    // Both play from one address, which the server would otherwise take for a flood of connections.
    server.run("maxplayers 4\nnet_connectfloodblockingtimeout 0\nmap start");
    test::client_options_t options;
    options.x_server = true;
    options.arguments = {"+_cl_name", "Ann"};
    test::client_t ann(options);
    options.arguments = {"+_cl_name", "Bob"};
    test::client_t bob(options);
    ASSERT_TRUE(ann.play("connect " + server.address()));
    ASSERT_TRUE(bob.play("connect " + server.address()));
    EXPECT_TRUE(server.run_until("status", "2 active"));

    // Player slots are entities 1 to 4; standing together in the yard, each client knows both bodies. (Each arrives at
    // a deathmatch start of its own, which may lie out of the other's sight.)
    server.run("prvm_edictset server 1 origin \"-520 -40 24\"\nprvm_edictset server 2 origin \"-480 60 24\"");
    bob.wait_frames(20);
    for (test::client_t* client : {&ann, &bob}) {
        const std::string seen = client->run("entities");
        EXPECT_THAT(seen, HasSubstr("  1: ")) << seen;
        EXPECT_THAT(seen, HasSubstr("  2: ")) << seen;
    }

    ann.xdotool("key t");
    ann.wait_frames(3);
    ann.xdotool("type --delay 20 hello");
    ann.xdotool("key Return");
    EXPECT_TRUE(bob.wait_for(": hello")) << bob.output();
    EXPECT_THAT(bob.output(), HasSubstr("Ann"));
    EXPECT_EQ(ann.quit(), 0);
    EXPECT_EQ(bob.quit(), 0);
}

} // namespace
