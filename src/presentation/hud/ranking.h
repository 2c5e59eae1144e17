// The order of the players and teams on the scoreboards. Nothing keeps it current: sort before each use.
#pragma once

#include <span>

// The pants colours that have a team named after them.
inline constexpr int TEAM_RED = 4, TEAM_PINK = 9, TEAM_YELLOW = 12, TEAM_BLUE = 13;

struct team_total_t {
    const char* name;
    int frags;
    int color; // its players' pants
};

bool Sbar_IsTeamGame();

// By frags; in a team game by team (pants colour) first.
void Sbar_SortFrags();

// Client slots.
std::span<const int> Sbar_SortedPlayers();
// -1 when there is no such place.
int Sbar_GetSortedPlayerIndex(int place);
// By frags. None outside a team game.
std::span<const team_total_t> Sbar_SortedTeams();
