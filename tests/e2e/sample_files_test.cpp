// The sample's levels, alone and in a match with bots, find every file that they and the engine ask for.
#include "support/client.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <regex>
#include <sstream>

using testing::ContainsRegex;
using testing::Not;

namespace {

// What a level's loading and playing say of a file that is not there: the server's and the client's precaches, the
// sound loader (a developer line) and the sound list, which shows a sound that no file was found for as unloaded.
const std::regex MISSING("not found|failed to load|couldn't load|can't precache|hasn't been precached|unloaded");

// The lines of `printed` that say so.
std::vector<std::string> Missing(const std::string& printed)
{
    std::vector<std::string> lines;
    std::istringstream in(printed);
    for (std::string line; std::getline(in, line);)
        if (std::regex_search(line, MISSING))
            lines.push_back(line);
    return lines;
}

std::vector<std::string> SampleLevels()
{
    std::vector<std::string> levels;
    for (const auto& entry : std::filesystem::directory_iterator(test::SourcePath("sample/maps")))
        if (entry.path().extension() == ".txt")
            levels.push_back(entry.path().stem());
    return levels;
}

TEST(SampleFiles, EveryLevelFindsWhatItAsksFor)
{
    const std::vector<std::string> levels = SampleLevels();
    ASSERT_THAT(levels, testing::IsSupersetOf({"start", "arena"}));
    for (const std::string& level : levels)
        for (const std::string& game : {"map " + level, "deathmatch 1; maxplayers 4; map " + level + "; addbot 2"}) {
            test::client_options_t options;
            options.arguments = {"+developer", "1"};
            test::client_t client(options);
            ASSERT_TRUE(client.play(game)) << game;
            client.wait_frames(30);
            client.run("soundlist");
            // The engine keeps quiet about an unknown name before its first frame, so the sample's settings are run
            // again, as a player may run them, to show that they name nothing that the engine lacks.
            EXPECT_THAT(client.run("exec default.cfg"), Not(ContainsRegex("Unknown command"))) << game;
            EXPECT_EQ(client.quit(), 0);
            // The status bar asks for its pictures when the window opens, before any level.
            const std::string& output = client.output();
            const std::string played =
                output.substr(std::min(output.find("Serverinfo packet received"), output.size()));
            EXPECT_THAT(played, ContainsRegex("Total resident")) << game;
            EXPECT_THAT(Missing(played), testing::IsEmpty()) << game;
        }
}

} // namespace
