// A server that leaves the game while the player is still loading its level.
#include "hostile_server.h"

#include "support/client.h"

#include <gmock/gmock.h>

namespace {

// The level that the client had begun to load is given up where it stood: none of its later models is looked for, and
// the client can join a game again.
TEST(LeaveWhileLoading, TheClientStopsLoadingTheLevelAndCanJoinAgain)
{
    test::hostile_server_t server;
    // Enough that the loading still runs when the server's answer to the settings comes.
    std::vector<std::string> models;
    for (int i = 0; i < 400; i++)
        models.push_back("progs/gone" + std::to_string(i) + ".mdl");
    server.use_models(std::move(models));
    server.leave_during_loading = true;

    test::client_t client;
    client.run("connect " + server.address());
    ASSERT_TRUE(client.wait_for("Server disconnected"));
    client.wait_frames(5);
    const std::string& output = client.output();
    const std::string after = output.substr(output.rfind("Server disconnected"));
    EXPECT_EQ(after.find("progs/gone399.mdl"), std::string::npos) << "a model of the level left";
    EXPECT_EQ(after.find("No level loaded"), std::string::npos);

    server.leave_during_loading = false;
    client.run("connect " + server.address());
    EXPECT_TRUE(test::KeepTrying([&] { return server.client_began(); }));
}

} // namespace
