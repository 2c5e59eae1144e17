// A process killed in the middle of writing a saved game or its settings leaves the old file or the new one, whole.
#include "fs/file.h"
#include "support/engine.h"
#include "support/game_dir.h"

#include <gmock/gmock.h>

#include <csignal>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int KILLS = 40;

constexpr size_t SETTINGS_SIZE = size_t{1} << 20;
constexpr int VERSIONS = 60;

// Each version has a size and a letter of its own, so that a file is whole exactly when it equals its version.
std::string Settings(int version)
{
    return std::string(SETTINGS_SIZE + static_cast<size_t>(version) * 4096, static_cast<char>('a' + version % 26));
}

bool IsWholeSettings(const std::string& file)
{
    if (file.size() < SETTINGS_SIZE || (file.size() - SETTINGS_SIZE) % 4096 != 0)
        return false;
    const auto version = static_cast<int>((file.size() - SETTINGS_SIZE) / 4096);
    return version <= VERSIONS && file == Settings(version);
}

// The settings are written by the same function whatever the engine runs: a child writes version after version
// until it is killed, after a random while, and the next child finds a whole file.
TEST(Killed, WritingTheSettingsLeavesAWholeFile)
{
    test::game_dir_t game;
    ASSERT_TRUE(FS_WriteFile("config.cfg", Settings(0)));
    std::mt19937 random(3);
    for (int kill = 0; kill < KILLS; kill++) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int version = 1;; version = version % VERSIONS + 1)
                FS_WriteFile("config.cfg", Settings(version));
        }
        usleep(1000 + random() % 20000);
        ::kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        EXPECT_TRUE(IsWholeSettings(game.read("config.cfg"))) << "after kill " << kill;
    }
}

bool IsWholeSave(const std::string& file)
{
    return file.starts_with("5\n") && file.ends_with("*/\n");
}

// The dedicated server saves its game again and again, through its console, until it is killed.
TEST(Killed, SavingTheGameLeavesAWholeFile)
{
    const test::temp_dir_t userdir;
    std::mt19937 random(5);
    int whole = 0;
    for (int kill = 0; kill < KILLS / 4; kill++) {
        test::server_t server({.arguments = {"+map", "start"}, .userdir = &userdir});
        server.run("save kept");
        std::string lines;
        for (int i = 0; i < 200; i++)
            lines += "save kept\n";
        server.process.write(lines);
        usleep(static_cast<useconds_t>(random() % 200000));
        server.process.kill();
        const std::string file = userdir.read("ky1/kept.sav");
        EXPECT_TRUE(IsWholeSave(file)) << "after kill " << kill << ": " << file.size() << " bytes";
        whole += IsWholeSave(file);
    }
    EXPECT_EQ(whole, KILLS / 4);
}

} // namespace
