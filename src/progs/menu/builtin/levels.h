// The levels that a new server can start with, in episodes.
#pragma once

#include <span>

struct level_t {
    const char* name; // of the map
    const char* title;
};

struct level_episode_t {
    const char* title;
    int first_level;
    int level_count;
};

struct level_set_t {
    std::span<const level_t> levels;
    std::span<const level_episode_t> episodes;
};

// The game mode's set.
const level_set_t& M_LevelSet();
