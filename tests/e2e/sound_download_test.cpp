// A player who joins a server before the level's sounds have come over the game's connection: what he hears once
// they are there.
#include "core/text/string.h"
#include "support/client.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <regex>

namespace {

namespace fs = std::filesystem;

// The sample's base directory without its sounds under `left_out` (such as "ambience").
class base_without_sounds_t {
public:
    explicit base_without_sounds_t(std::string_view left_out)
    {
        const fs::path sample = test::BuildPath("sample/ky1");
        const fs::path game = fs::path(dir.path()) / "ky1";
        fs::create_directories(game / "sound");
        for (const auto& file : fs::directory_iterator(sample)) {
            if (file.path().filename() != "sound")
                fs::create_symlink(file.path(), game / file.path().filename());
        }
        for (const auto& folder : fs::directory_iterator(sample / "sound")) {
            if (folder.path().filename() != left_out)
                fs::create_directory_symlink(folder.path(), game / "sound" / folder.path().filename());
        }
    }

    std::string path() const { return dir.path(); }

private:
    test::temp_dir_t dir;
};

// From soundinfo: the channels in use, the level's static sounds among them.
int TotalChannels(const std::string& printed)
{
    std::smatch found;
    const std::regex line(R"(([0-9]+) total_channels)");
    return std::regex_search(printed, found, line) ? std::stoi(found[1]) : -1;
}

int Occurrences(const std::string& text, const std::string& wanted)
{
    int count = 0;
    for (size_t at = text.find(wanted); at != std::string::npos; at = text.find(wanted, at + 1))
        count++;
    return count;
}

// Whether it has been printed, or is printed before long.
bool Printed(test::client_t& client, std::string_view text)
{
    return client.output().find(text) != std::string::npos || client.wait_for(text);
}

// A server in the start level, and a player whose copy of the sample lacks its ambient sounds, with `arguments` on his
// command line.
struct without_ambience_t {
    explicit without_ambience_t(std::vector<std::string> arguments = {},
                                const test::engine_options_t& server_options = {})
        : server(server_options), client(PlayerOptions(base, std::move(arguments)))
    {
        server.run("map start");
    }

    static test::client_options_t PlayerOptions(const base_without_sounds_t& base, std::vector<std::string> arguments)
    {
        test::client_options_t options;
        options.basedir = base.path();
        options.arguments = std::move(arguments);
        return options;
    }

    test::server_t server;
    const base_without_sounds_t base{"ambience"};
    test::client_t client;
};

constexpr int STATIC_CHANNELS_FROM = 516; // ambient and dynamic channels come first

// The level's fires and hums come from the ambience folder, which the player lacks: he enters the level before they
// have come, and hears them once they are there.
TEST(SoundDownload, StaticSoundsStartWhenTheirFilesArriveInTheLevel)
{
    // The server sends a slice of the file in each of its frames, as large as the player's rate allows, and the client
    // acknowledges at most four slices in each of its own: on a busy machine, where the client's frames are slow, the
    // file then comes at a few slices a client frame. Slices of the largest size bring it in time.
    without_ambience_t game({"+rate", "1000000"});
    test::server_t& server = game.server;
    test::client_t& client = game.client;

    ASSERT_TRUE(client.play("connect " + server.address()));
    const int waiting = Occurrences(client.output(), "hasn't been precached");
    EXPECT_GT(waiting, 1) << "the level has its fires and hums";
    ASSERT_TRUE(Printed(client, "Downloaded \"sound/ambience/fire.wav\""));
    ASSERT_TRUE(Printed(client, "Downloaded \"sound/ambience/hum.wav\""));
    EXPECT_EQ(TotalChannels(client.run("soundinfo")), STATIC_CHANNELS_FROM + waiting);
    EXPECT_EQ(client.userdir.read("ky1/sound/ambience/fire.wav"),
              test::ReadWholeFile(test::BuildPath("sample/ky1/sound/ambience/fire.wav")));

    EXPECT_EQ(client.quit(), 0);
    EXPECT_EQ(server.quit(), 0);
}

// Without downloads the files never come, and the level's static sounds stay silent.
TEST(SoundDownload, StaticSoundsOfFilesThatNeverComeStaySilent)
{
    without_ambience_t game({}, {.arguments = {"+sv_allowdownloads", "0"}});
    test::server_t& server = game.server;
    test::client_t& client = game.client;

    ASSERT_TRUE(client.play("connect " + server.address()));
    EXPECT_GT(Occurrences(client.output(), "hasn't been precached"), 1);
    ASSERT_TRUE(Printed(client, "Sound sound/ambience/hum.wav not found"));
    client.wait_frames(10);
    EXPECT_EQ(TotalChannels(client.run("soundinfo")), STATIC_CHANNELS_FROM);

    EXPECT_EQ(client.quit(), 0);
    EXPECT_EQ(server.quit(), 0);
}

// The server changes level while the player still loads the first: the sounds of the next level that he lacks are
// asked for, as the first level's would have been, and he hears them once they are there.
TEST(SoundDownload, SoundsOfALevelThatBeginsDuringTheLoadingAreFetched)
{
    without_ambience_t game({"+rate", "1000000"});
    test::server_t& server = game.server;
    test::client_t& client = game.client;

    // At a frame a second, the next level's information comes between the frame that read the first level's and the
    // one that loads that level, and it is read in the middle of the loading. On a slow machine one such frame can
    // last longer than a server waits for a player signing on, so it waits as long as the test does.
    server.run("net_connecttimeout " + std::to_string(test::DEFAULT_TIMEOUT));
    client.run("cl_maxfps 1\nconnect " + server.address());
    ASSERT_TRUE(client.wait_for("CL_SignonReply: 1\n"));
    server.run("changelevel arena");
    ASSERT_TRUE(client.wait_for("The Moon Court"));
    client.run("cl_maxfps 60");
    ASSERT_TRUE(Printed(client, "Downloaded \"sound/ambience/fire.wav\""));
    ASSERT_TRUE(Printed(client, "Downloaded \"sound/ambience/hum.wav\""));
    ASSERT_TRUE(Printed(client, "CL_SignonReply: 4"));
    const int waiting = Occurrences(client.output(), "hasn't been precached");
    EXPECT_GT(waiting, 1) << "the level has its fires and hums";
    EXPECT_EQ(TotalChannels(client.run("soundinfo")), STATIC_CHANNELS_FROM + waiting);

    EXPECT_EQ(client.quit(), 0);
    EXPECT_EQ(server.quit(), 0);
}

} // namespace
