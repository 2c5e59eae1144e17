#include "presentation/hud/ranking.h"

#include "client/client.h"
#include "core/game_mode.h"
#include "presentation/hud/panel.h"
#include "server/cvars.h"

#include <algorithm>

namespace {

constexpr int SPECTATOR_FRAGS = -666;

pool_vector_t<int> sbar_sortedplayers;
pool_vector_t<team_total_t> sbar_teams;

// Highest first, and equals stay in their order. Unlike std::stable_sort, it allocates nothing.
template <typename T, typename Key>
void SortDescending(pool_vector_t<T>& list, Key key)
{
    const auto before = [&](const T& a, const T& b) { return key(a) > key(b); };
    for (auto next = list.begin(); next != list.end(); ++next)
        std::rotate(std::upper_bound(list.begin(), next, *next, before), next, next + 1);
}

const char* TeamName(int pants)
{
    switch (pants) {
    case TEAM_RED: return "^1Red Team";
    case TEAM_PINK: return "^6Pink Team";
    case TEAM_YELLOW: return "^3Yellow Team";
    case TEAM_BLUE: return "^4Blue Team";
    default: return "Total Team Score";
    }
}

// A team is everyone in its pants, whatever their shirts: sorted by the whole colour, two players of one team with a
// third between them would split its total over two rows of the same name.
void BuildTeams()
{
    SortDescending(sbar_sortedplayers, [](int slot) { return PantsOf(cl.scores[slot].colors); });
    for (int slot : sbar_sortedplayers) {
        const scoreboard_t& player = cl.scores[slot];
        const int pants = PantsOf(player.colors);
        if (sbar_teams.empty() || sbar_teams.back().color != pants)
            sbar_teams.push_back({TeamName(pants), 0, pants});
        if (int& total = sbar_teams.back().frags; player.frags != SPECTATOR_FRAGS)
            total = SaturateToInt(static_cast<double>(total) + player.frags);
    }
    SortDescending(sbar_teams, [](const team_total_t& team) { return team.frags; });
}

} // namespace

bool Sbar_IsTeamGame()
{
    return gamemode == GAME_VAELIX && teamplay.integer > 0;
}

void Sbar_SortFrags()
{
    sbar_sortedplayers.clear();
    sbar_teams.clear();
    for (int slot = 0; slot < cl.maxclients; slot++) {
        if (!cl.scores[slot].name.empty())
            sbar_sortedplayers.push_back(slot);
    }
    SortDescending(sbar_sortedplayers, [](int slot) { return cl.scores[slot].frags; });
    if (Sbar_IsTeamGame())
        BuildTeams();
}

std::span<const int> Sbar_SortedPlayers()
{
    return sbar_sortedplayers;
}

int Sbar_GetSortedPlayerIndex(int place)
{
    return IsValidIndex(place, sbar_sortedplayers) ? sbar_sortedplayers[place] : -1;
}

std::span<const team_total_t> Sbar_SortedTeams()
{
    return sbar_teams;
}
