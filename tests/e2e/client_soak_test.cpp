// A client that restarts each of its parts again and again keeps its pools where the first rounds left them. Minutes
// long, so run by `scripts/test --soak` only.
#include "support/client.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int WARM_UP = 3;
constexpr int ROUNDS = 12;
// The zone's small strings come and go by a few hundred bytes from one round to the next; a block kept by every
// round goes past this in the rounds counted.
constexpr long long SLACK = 4096;

long long PoolBytes(test::client_t& client)
{
    const std::string stats = client.run("memstats");
    const size_t total = stats.find("memory pools, totalling ");
    return total == std::string::npos ? -1
                                      : std::atoll(stats.c_str() + total + std::strlen("memory pools, totalling "));
}

struct restart_t {
    std::vector<std::string> lines;
    bool enters_level;
};

// Runs the restart's rounds, and fails when the rounds after the first few leave more in the pools than they found.
void ExpectLevelPools(test::client_t& client, const restart_t& restart)
{
    const auto round = [&] {
        for (const std::string& lines : restart.lines) {
            if (restart.enters_level && !client.play(lines))
                return false;
            if (!restart.enters_level) {
                client.run(lines);
                client.wait_frames(3);
            }
        }
        return true;
    };
    for (int i = 0; i < WARM_UP; i++)
        ASSERT_TRUE(round()) << restart.lines.front();
    const long long settled = PoolBytes(client);
    ASSERT_GT(settled, 0) << "memstats gave no total";
    for (int i = 0; i < ROUNDS; i++)
        ASSERT_TRUE(round()) << restart.lines.front();
    EXPECT_LE(PoolBytes(client), settled + SLACK) << restart.lines.front();
}

TEST(Soak, RestartsLeaveTheClientsPoolsLevel)
{
    if (!std::getenv("GRIMHOLLOW_SOAK"))
        GTEST_SKIP() << "run by scripts/test --soak";
    // Commands that enter a level are followed by the level's sign-on; a round of the maps visits both.
    const restart_t in_a_level[] = {
        {{"vid_restart"}, false},
        {{"r_restart"}, false},
        {{"r_glsl_restart"}, false},
        {{"menu_restart"}, false},
        {{"cvar_resettodefaults_all\nexec default.cfg"}, false},
        {{"restart"}, true},
        {{"map arena", "map start"}, true},
    };
    test::client_options_t options;
    options.width = 320;
    options.height = 240;
    options.arguments = {"-game", "scripted"};
    test::client_t client(options);
    // The sound restarts only between games.
    ExpectLevelPools(client, {{"snd_restart"}, false});
    ASSERT_TRUE(client.play("map start"));
    for (const restart_t& restart : in_a_level)
        ExpectLevelPools(client, restart);
}

} // namespace
