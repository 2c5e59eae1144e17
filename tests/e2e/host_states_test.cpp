// The host's commands in the states a player can be in: connecting, playing, paused, dead, watching a demo.
#include "core/text/string.h"
#include "e2e/remote_peer.h"
#include "support/client.h"

#include <gmock/gmock.h>

using testing::HasSubstr;

namespace {

// A player who leaves, or turns to a demo, before the server has answered stays out when it does answer.
TEST(HostStates, AServerThatAnswersLateTakesNoPlayerBack)
{
    for (const char* leave : {"disconnect", "playdemo nosuch"}) {
        test::client_t client;
        const int port = test::FreePort();
        const std::string address = COM_Format("127.0.0.1:%i", port);
        EXPECT_THAT(client.run("connect " + address), HasSubstr("Trying to connect...")) << leave;
        client.run(leave);
        test::server_t server{{.arguments = {"+map", "start"}, .port = port}};
        // The client asks again once a second.
        client.wait_frames(150);
        EXPECT_THAT(server.run("status"), HasSubstr("players:  0 active")) << leave;
        EXPECT_FALSE(Contains(client.output(), "Connection accepted")) << leave;
    }
}

// A game loaded while playing on another server is where the player goes; one that cannot be read, or whose level is
// gone, leaves them there.
TEST(HostStates, AGameLoadedWhileOnAnotherServerTakesThePlayerToIt)
{
    test::server_t server{{.arguments = {"+map", "arena"}}};
    test::client_t client;
    ASSERT_TRUE(client.play("map start"));
    client.run("save kept\ndisconnect");
    std::string saved = client.userdir.read("ky1/kept.sav");
    saved.replace(saved.find("\nstart\n"), std::size("\nstart\n") - 1, "\nnosuch\n");
    client.userdir.write("ky1/elsewhere.sav", saved);
    ASSERT_TRUE(client.play("connect " + server.address()));

    const std::pair<const char*, const char*> refused[] = {
        {"missing", "ERROR: couldn't open."},
        {"elsewhere", "no map file named maps/nosuch.bsp\nCouldn't load map"},
    };
    for (const auto& [save, complaint] : refused) {
        EXPECT_THAT(client.run(COM_Format("load %s", save)), HasSubstr(complaint)) << save;
        EXPECT_THAT(server.run("status"), HasSubstr("players:  1 active")) << save;
    }

    ASSERT_TRUE(client.play("load kept"));
    EXPECT_TRUE(Contains(client.output(), "Loaded game, everyone rejoined - unpausing"));
    EXPECT_TRUE(server.run_until("status", "players:  0 active"));
}

// A game is saved only once its first player has entered it: before, his entity is empty, and the game would bring him
// back with no model, no place and no hit points.
TEST(HostStates, AGameIsSavedOnlyOnceThePlayerHasEnteredIt)
{
    constexpr const char* refusal = "Can't save while the player is still joining the game.";
    test::client_t client;
    EXPECT_THAT(client.run("map start\nsave early"), HasSubstr(refusal));
    EXPECT_FALSE(client.userdir.exists("ky1/early.sav"));
    ASSERT_TRUE(client.play("map start"));
    EXPECT_THAT(client.run("save entered"), HasSubstr("done."));
    ASSERT_TRUE(client.play("load entered"));
    EXPECT_EQ(client.run("prvm_edictget server 1 hitpoints"), "100\n");

    test::server_t server{{.arguments = {"+map", "start"}}};
    test::remote_peer_t player(server);
    player.connect();
    EXPECT_THAT(server.run("save greeted"), HasSubstr(refusal));
    ASSERT_TRUE(player.sign_on("Ann"));
    EXPECT_THAT(server.run("save signed"), HasSubstr("done."));
}

// A game of two that was saved once the level was over is over again when it is loaded: the player's screen shows the
// tally, and so a game played alone from it is not saved again while it lasts.
TEST(HostStates, AGameSavedAtTheEndOfTheLevelShowsItsTallyAgain)
{
    test::client_t client;
    ASSERT_TRUE(client.play("coop 1; maxplayers 2; map start"));
    client.run(R"(prvm_edictset server 1 origin "1600 0 100"; prvm_edictset server 1 velocity "400 0 0")");
    ASSERT_TRUE(client.run_until("prvm_global server next_map", "arena"));
    ASSERT_THAT(client.run("save over"), HasSubstr("done."));

    ASSERT_TRUE(client.play("maxplayers 1; map start"));
    ASSERT_TRUE(client.play("load over"));
    EXPECT_TRUE(client.run_until("save again", "Can't save in intermission."));
    EXPECT_FALSE(client.userdir.exists("ky1/again.sav"));
}

} // namespace
