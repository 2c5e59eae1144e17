/*
 * Holds two fixed tables of maps with their titles, grouped into episodes, and hands out the one
 * that fits the current game mode. An episode is a run of neighbouring entries in its set's level
 * table, kept as a first index and a count, so the two tables of a set have to change together.
 * The sets and the check of their text lengths are worked out at compile time. The screen that
 * shows them adds its level number to the episode's first index to reach a map.
 */
#include "progs/menu/builtin/levels.h"

#include "core/game_mode.h"

#include <algorithm>
#include <string>

namespace {

constexpr level_t base_levels[] = {
    {"start", "The Hollow Keep"}, // the sample's first level is titled so

    {"e1m1", "Gatehouse of Ash"},     {"e1m2", "The Rusted Cloister"}, {"e1m3", "Lantern Wells"},
    {"e1m4", "Halls of the Tithe"},   {"e1m5", "The Salt Granary"},    {"e1m6", "Bellfounder's Yard"},
    {"e1m7", "The Weeping Aqueduct"}, {"e1m8", "Crypt of Low Tides"},

    {"e2m1", "The Peat Road"},        {"e2m2", "Mire Chapel"},         {"e2m3", "Drowned Orchard"},
    {"e2m4", "The Reed Bastion"},     {"e2m5", "Heron's Toll"},        {"e2m6", "Sluice of Bones"},
    {"e2m7", "The Sunken Nave"},

    {"e3m1", "Quarry of Echoes"},     {"e3m2", "The Chalk Stair"},     {"e3m3", "Forge Below"},
    {"e3m4", "The Slag Wards"},       {"e3m5", "Cistern Market"},      {"e3m6", "Vault of Cinders"},
    {"e3m7", "The Anvil Deep"},

    {"e4m1", "The Hollow Gate"},      {"e4m2", "Moth Gardens"},        {"e4m3", "The Bone Orchard"},
    {"e4m4", "Halls of Hush"},        {"e4m5", "Wickerwood"},          {"e4m6", "The Tallow Works"},
    {"e4m7", "Sepulchre Spire"},      {"e4m8", "The Undercroft"},

    {"end", "Heart of the Hollow"},

    {"dm1", "Pillar Court"},          {"dm2", "The Cinder Ring"},      {"dm3", "Flooded Atrium"},
    {"dm4", "The Twin Wells"},        {"dm5", "Gallows Loft"},         {"dm6", "The Long Pit"},
};

// The runs follow one another without gaps: The Marshlands starts at 9, which is 1 + 8 from the
// entry before, and its 7 maps end at 15. A map inserted into base_levels shifts the first index
// of the episodes after it.
constexpr level_episode_t base_episodes[] = {
    {"Into the Hollow", 0, 1},  {"The Drowned Keep", 1, 8},  {"The Marshlands", 9, 7},     {"The Deep Forges", 16, 7},
    {"The Hollow Gate", 23, 8}, {"The Last Descent", 31, 1}, {"Deathmatch Arenas", 32, 6},
};

constexpr level_set_t base_set = {base_levels, base_episodes};

constexpr level_t brackmire_levels[] = {
    {"bm1a1", "The Toll Bridge"},  {"bm1a2", "Mudlark Row"},    {"bm1a3", "The Tanner's Yard"},
    {"bm2a1", "Bog Lanterns"},     {"bm2a2", "The Sunk Abbey"}, {"bm2a3", "Eel Weirs"},
    {"bm3a1", "The Gibbet Moor"},  {"bm3a2", "Crow Fields"},    {"bm3a3", "The Last Mill"},
    {"bm4a1", "Under Brackmire"},  {"bm4a2", "The Root Halls"}, {"bm4a3", "Heart of the Fen"},
    {"bmdm1", "The Pit of Reeds"}, {"bmdm2", "Flooded Chapel"},
};

constexpr level_episode_t brackmire_episodes[] = {
    {"The Town", 0, 3}, {"The Fen", 3, 3}, {"The Moor", 6, 3}, {"The Deep", 9, 3}, {"Blood Bath Arenas", 12, 2},
};

constexpr level_set_t brackmire_set = {brackmire_levels, brackmire_episodes};

// The game-options screen shows the titles from x 160 of its 320 units, 8 a character.
constexpr size_t TITLE_LIMIT = 20;

constexpr bool TitlesFit(const level_set_t& set)
{
    // The limit is inclusive: "The Weeping Aqueduct" has exactly 20 characters and ends at 160 +
    // 20 * 8 = 320. Bytes are counted, so a title outside ASCII would measure longer than it
    // looks.
    const auto fits = [](const char* text) { return std::char_traits<char>::length(text) <= TITLE_LIMIT; };
    return std::all_of(set.levels.begin(), set.levels.end(),
                       [&](const level_t& level) { return fits(level.title) && fits(level.name); }) &&
           std::all_of(set.episodes.begin(), set.episodes.end(),
                       [&](const level_episode_t& episode) { return fits(episode.title); });
}
// A text that is too long stops the build here. The index runs of the episodes are not part of the
// check.
static_assert(TitlesFit(base_set) && TitlesFit(brackmire_set));

} // namespace

const level_set_t& M_LevelSet()
{
    return gamemode == GAME_BRACKMIRE ? brackmire_set : base_set;
}
