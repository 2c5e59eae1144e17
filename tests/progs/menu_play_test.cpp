// The real program with its window, played through the built-in menu with real key presses.
#include "core/text/string.h"
#include "support/client.h"
#include "support/engine.h"

#include <gmock/gmock.h>

using testing::HasSubstr;
using testing::Not;

namespace {

class MenuPlay : public testing::Test {
protected:
    explicit MenuPlay(std::vector<std::string> arguments = {})
        : client([&] {
              test::client_options_t options;
              options.x_server = true;
              options.arguments = std::move(arguments);
              return options;
          }())
    {
    }

    // Presses the keys one by one, each seen by a frame of its own; returns what they printed.
    std::string press(std::initializer_list<const char*> keys)
    {
        std::string printed;
        for (const char* key : keys) {
            client.xdotool(COM_Format("key %s", key));
            printed += client.wait_frames(2);
        }
        return printed;
    }

    // A cvar's value, as the console prints it.
    std::string value(const char* name)
    {
        const std::string printed = client.run(name);
        const size_t start = printed.find(" is \"");
        return start == std::string::npos ? "" : printed.substr(start + 5, printed.find('"', start + 5) - start - 5);
    }

    bool in_level(const std::string& printed)
    {
        constexpr const char* SIGNED_ON = "CL_SignonReply: 4\n";
        return printed.find(SIGNED_ON) != std::string::npos || client.wait_for(SIGNED_ON);
    }

    test::client_t client;
};

} // namespace

TEST_F(MenuPlay, StartsSavesAndLoadsAGame)
{
    ASSERT_TRUE(in_level(press({"Return", "Return"}))) << "New Game starts the first level";
    client.screenshot("", "menu_play_level");

    const std::string saved = press({"Escape", "Return", "Down", "Down", "Return", "Return"});
    EXPECT_THAT(saved + client.wait_frames(2), HasSubstr("Saving game to"));

    const std::string loaded = press({"Escape", "Return", "Up", "Return", "Return"});
    EXPECT_THAT(loaded, HasSubstr("Loading game from"));
    EXPECT_TRUE(in_level(loaded));
    EXPECT_EQ(client.quit(), 0);
    EXPECT_THAT(client.output(), Not(HasSubstr("Host_Error")));
}

TEST_F(MenuPlay, ChangesAnOptionAKeyAndTheVideoMode)
{
    const std::string crosshair = value("crosshair");
    press({"Down", "Down", "Return"});
    client.screenshot("", "menu_play_options");
    press({"Down", "Down", "Down", "Down", "Right"});
    EXPECT_NE(value("crosshair"), crosshair);

    press({"Up", "Up", "Up", "Up", "Return", "Return", "k"});
    EXPECT_THAT(client.run("bind k"), HasSubstr("+attack"));

    press({"Escape", "Down", "Down", "Down", "Return", "Right"});
    client.screenshot("", "menu_play_video");
    press({"Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down"});
    const std::string width = value("vid_width");
    press({"Return"});
    // A busy machine may take many frames to deliver the key and restart the video.
    for (int frames = 0; frames < 200 && value("vid_width") == width; frames += 4)
        client.wait_frames(4);
    EXPECT_EQ(value("vid_width"), "800") << "from " << width;
    EXPECT_EQ(client.screenshot("", "menu_play_new_mode").width, 800);
    EXPECT_EQ(client.quit(), 0);
}

TEST_F(MenuPlay, HostsAGameAndQuits)
{
    press({"Down", "Return", "Down", "Return", "Return"});
    client.screenshot("", "menu_play_game_options");
    EXPECT_TRUE(in_level(press({"Return"})));
    EXPECT_EQ(value("maxplayers"), "8");
    EXPECT_EQ(value("deathmatch"), "1");

    // The main screen opens on Multiplayer, the row below the first; Quit is the last.
    press({"Escape", "Up", "Up", "Return"});
    client.screenshot("", "menu_play_quit");
    client.xdotool("key y");
    EXPECT_EQ(client.process.wait_for_exit(), 0);
}

TEST_F(MenuPlay, SwitchesToTheScriptedMod)
{
    press({"Down", "Down", "Return", "Up", "Return"});
    client.screenshot("", "menu_play_mods");
    press({"Right", "Escape"});
    EXPECT_EQ(value("fs_gamedir"), "scripted");

    // The mod's menu program takes the menu's place.
    EXPECT_THAT(client.run("menu_restart"), HasSubstr("scripted: menu program started"));
    client.screenshot("togglemenu 1", "menu_play_mod_menu");
    EXPECT_EQ(client.quit(), 0);
}

namespace {

// A dedicated server on loopback, which the client knows as a favourite.
class MenuServerList : public MenuPlay {
protected:
    MenuServerList() : MenuPlay({"+net_slist_favorites", ServerAddress()}) {}

    static std::string ServerAddress()
    {
        server.emplace();
        server->run("map start");
        return server->address();
    }

    ~MenuServerList() override
    {
        EXPECT_EQ(server->quit(), 0);
        server.reset();
    }

    static inline std::optional<test::server_t> server;
};

} // namespace

TEST_F(MenuServerList, FindsAServerAndJoinsIt)
{
    press({"Down", "Return", "Return", "Return"});
    client.wait_frames(10);
    client.screenshot("", "menu_play_server_list");
    // Enter does nothing until the server has answered and is listed.
    std::string joined;
    for (int tries = 0; tries < 100 && !Contains(joined, "CL_SignonReply"); tries++)
        joined += press({"Return"});
    EXPECT_TRUE(in_level(joined));
    EXPECT_THAT(server->run("status"), HasSubstr("1 active"));
    EXPECT_EQ(client.quit(), 0);
}
