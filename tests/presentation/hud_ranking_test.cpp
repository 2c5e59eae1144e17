/*
 * Checks how the HUD ranks players and totals teams, by filling the global client scoreboard and
 * reading back what the sort produced. Each test seats players in slots, runs Sbar_SortFrags, then
 * compares the slot order and team totals. The game mode and teamplay have to be set before the
 * sort, since they decide whether teams are built.
 */
#include "client/client.h"
#include "core/game_mode.h"
#include "presentation/hud/ranking.h"
#include "server/cvars.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct player_t {
    const char* name;
    int frags;
    int colors = 0;
};

// The scoreboard of a game with these players in slots 0, 1, ...
class Ranking : public testing::Test {
protected:
    // The scoreboard, game mode and cvar are globals that outlive the fixture, so they are put
    // back for the next test.
    ~Ranking() override
    {
        cl.scores = {};
        cl.maxclients = 0;
        gamemode = GAME_NORMAL;
        Cvar_SetValueQuick(teamplay, 0);
    }

    void seat(const std::vector<player_t>& players)
    {
        // Fresh rows each time, so a loop over several cases carries nothing over from the one
        // before.
        scores.assign(players.size(), {});
        for (size_t i = 0; i < players.size(); i++) {
            scores[i].name = players[i].name;
            scores[i].frags = players[i].frags;
            scores[i].colors = players[i].colors;
        }
        cl.scores = scores;
        cl.maxclients = int(scores.size());
    }

    static std::vector<int> Sorted()
    {
        Sbar_SortFrags();
        const std::span<const int> slots = Sbar_SortedPlayers();
        return {slots.begin(), slots.end()};
    }

    // Held by the fixture, so the rows still exist when the sort runs after seat() has returned.
    std::vector<scoreboard_t> scores;
};

TEST_F(Ranking, MostFragsFirstAndTiesKeepTheirSlotOrder)
{
    const struct {
        std::vector<player_t> players;
        std::vector<int> order;
    } cases[] = {
        {{{"a", 5}, {"b", 5}, {"c", 10}}, {2, 0, 1}},
        {{{"a", -1}, {"", 50}, {"c", 0}, {"d", 3}}, {3, 2, 0}}, // an empty slot is nobody
        {{{"a", 0}, {"b", 0}, {"c", 0}}, {0, 1, 2}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        seat(c.players);
        EXPECT_EQ(Sorted(), c.order) << c.players.size();
    }

    seat({{"a", 1}, {"b", 7}});
    Sbar_SortFrags();
    EXPECT_EQ(Sbar_GetSortedPlayerIndex(0), 1);
    EXPECT_EQ(Sbar_GetSortedPlayerIndex(1), 0);
    EXPECT_EQ(Sbar_GetSortedPlayerIndex(2), -1);
    EXPECT_EQ(Sbar_GetSortedPlayerIndex(-1), -1);
    EXPECT_TRUE(Sbar_SortedTeams().empty()); // no teams outside Vaelix
}

TEST_F(Ranking, VaelixTeamsAreNamedByPantsAndLeaveOutTheUncountedFrags)
{
    gamemode = GAME_VAELIX;
    Cvar_SetValueQuick(teamplay, 1);
    // Pants are the low four bits of the colours: 0xDD gives 13. The -666 stays out of the blue
    // total, which is 8 and not -658, yet that player keeps a place in the order.
    seat({{"r1", 3, 0x44}, {"b1", 8, 0xDD}, {"r2", 4, 0x44}, {"b2", -666, 0xDD}, {"g", 1, 0x33}});

    EXPECT_EQ(Sorted(), (std::vector<int>{1, 3, 2, 0, 4})); // by colours, then by frags
    const std::span<const team_total_t> teams = Sbar_SortedTeams();
    ASSERT_EQ(teams.size(), 3u);
    const struct {
        const char* name;
        int frags, pants;
    } expected[] = {{"^4Blue Team", 8, 13}, {"^1Red Team", 7, 4}, {"Total Team Score", 1, 3}};
    // The size assertion above keeps this index within the expected rows.
    for (size_t i = 0; i < teams.size(); i++) {
        EXPECT_STREQ(teams[i].name, expected[i].name);
        EXPECT_EQ(teams[i].frags, expected[i].frags) << expected[i].name;
        EXPECT_EQ(teams[i].color, expected[i].pants) << expected[i].name;
    }

    // The team list changes only with a new sort, hence the second call.
    Cvar_SetValueQuick(teamplay, 0);
    Sbar_SortFrags();
    EXPECT_TRUE(Sbar_SortedTeams().empty());
}

// Shirts do not count: one team, however its players dress, and however another team's colours sort between them.
TEST_F(Ranking, VaelixTeamsGatherEveryoneInTheirPants)
{
    gamemode = GAME_VAELIX;
    Cvar_SetValueQuick(teamplay, 1);
    // Three players share pants 4 under different shirts, totalling 2 + 6 + 1 = 9. Sorting by the
    // whole colour byte would put 0x35 between 0x04 and 0x44 and split them.
    seat({{"r1", 2, 0xF4}, {"y", 5, 0x35}, {"r2", 6, 0x04}, {"r3", 1, 0x44}});

    EXPECT_EQ(Sorted(), (std::vector<int>{1, 2, 0, 3})); // by pants, then by frags
    const std::span<const team_total_t> teams = Sbar_SortedTeams();
    ASSERT_EQ(teams.size(), 2u);
    EXPECT_STREQ(teams[0].name, "^1Red Team");
    EXPECT_EQ(teams[0].frags, 9);
    EXPECT_EQ(teams[1].color, 5);
    EXPECT_EQ(teams[1].frags, 5);
}

} // namespace
