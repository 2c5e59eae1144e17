// A long game: a hundred level changes with bots, players who come and go over a lossy link, and saved games. After
// the first levels the server's memory and open descriptors stay level. Too long for every run: `scripts/test --soak`.
#include "remote_peer.h"

#include <gmock/gmock.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>

namespace {

constexpr int LEVEL_CHANGES = 100;
// Round 10 also swaps a player and saves a game, so the baseline already holds what those steps
// leave allocated.
constexpr int WARM_UP = 10;
constexpr int PLAYERS = 3;
constexpr int LOSS_PERCENT = 5;

struct usage_t {
    long long pool_bytes = 0;
    long descriptors = 0;
};

// The byte total stays 0 when memstats prints no such line, which the test's ASSERT_GT turns into
// a failure. Descriptors are the entries of the server's own fd directory, so the one this process
// opens to list it is not counted.
usage_t Usage(test::server_t& server)
{
    const std::string stats = server.run("memstats");
    const size_t total = stats.find("memory pools, totalling ");
    usage_t usage;
    if (total != std::string::npos)
        usage.pool_bytes = std::atoll(stats.c_str() + total + std::strlen("memory pools, totalling "));
    const std::filesystem::directory_iterator fds("/proc/" + std::to_string(server.process.pid()) + "/fd");
    usage.descriptors = std::distance(begin(fds), end(fds));
    return usage;
}

class soak_t {
public:
    // Declared before the players, so it is destroyed after them.
    test::server_t server{{.arguments = {"+net_connectfloodblockingtimeout", "0", "+map", "start"}}};

    void join()
    {
        auto player = std::make_unique<test::remote_peer_t>(server);
        // Set before the join, so that connecting goes over the lossy link too.
        player->loss_percent = LOSS_PERCENT;
        player->join(Name(joined++));
        players.push_back(std::move(player));
    }

    void leave()
    {
        players.front()->leave();
        players.pop_front();
    }

    void change_level(int round)
    {
        // The server starts on "start" and round 1 is odd, so each round goes to the other level.
        server.run(round % 2 ? "changelevel arena" : "changelevel start");
        // Players leave at the front and join at the back, so their numbers run on without gaps:
        // with 4 joined and 3 present, the front is 4 - 3 + 0, Player1.
        for (size_t i = 0; i < players.size(); i++)
            players[i]->sign_on(Name(joined - static_cast<int>(players.size()) + static_cast<int>(i)));
    }

private:
    static std::string Name(int number) { return "Player" + std::to_string(number); }

    std::deque<std::unique_ptr<test::remote_peer_t>> players;
    int joined = 0;
};

TEST(Soak, AHundredLevelChangesLeaveMemoryAndDescriptorsLevel)
{
    if (!std::getenv("GRIMHOLLOW_SOAK"))
        GTEST_SKIP() << "run by scripts/test --soak";
    soak_t soak;
    soak.server.run("sv_cmd addbot 2");
    for (int i = 0; i < PLAYERS; i++)
        soak.join();

    usage_t after_warm_up, highest;
    for (int round = 1; round <= LEVEL_CHANGES && !testing::Test::HasFailure(); round++) {
        soak.change_level(round);
        if (round % 5 == 0) {
            soak.leave();
            soak.join();
        }
        if (round % 10 == 0) {
            EXPECT_THAT(soak.server.run("save soak"), testing::HasSubstr("done."));
        }
        const usage_t now = Usage(soak.server);
        // Restarts the peak at the baseline; the peak only serves the failure message.
        if (round == WARM_UP)
            after_warm_up = highest = now;
        highest = {std::max(highest.pool_bytes, now.pool_bytes), std::max(highest.descriptors, now.descriptors)};
    }
    const usage_t last = Usage(soak.server);
    ASSERT_GT(after_warm_up.pool_bytes, 0) << "memstats gave no total";
    EXPECT_EQ(last.descriptors, after_warm_up.descriptors);
    // One percent of growth is allowed: from 50000000 bytes, up to 50500000.
    EXPECT_LE(last.pool_bytes, after_warm_up.pool_bytes + after_warm_up.pool_bytes / 100)
        << "highest " << highest.pool_bytes;
    // The 2 are the bots added at the start.
    EXPECT_THAT(soak.server.run("status"), testing::HasSubstr("players:  " + std::to_string(PLAYERS + 2) + " active"));
}

} // namespace
