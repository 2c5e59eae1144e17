// The games that the engine serves: their names, their directories, and what is special about each.
#pragma once

#include <array>

// The row numbers are fixed.
enum class gamemode_t {
    GAME_NORMAL,
    GAME_SARNWICK,
    GAME_TAMSK,
    GAME_MORVENA,
    GAME_VAELIX,
    GAME_BRACKMIRE,
    GAME_VEXLIN,
    GAME_THORNHALE,
    GAME_IRONMARCH,
    GAME_TESSARK,
    GAME_SELWYTH,
    GAME_DUSKMOOR,
    GAME_OSSIVANE,
    GAME_NEVRAST,
    GAME_ORRINDAL,
    GAME_VELKOR,
    GAME_PELLAGAR,
    GAME_HALDRETH,
    GAME_CINDERWAKE,
    GAME_YSMERE,
    GAME_KARRODUN,
    GAME_FENWARROW,
    GAME_STROVIK,
    GAME_WYRMGATE,
    GAME_ULMARROW,
};
using enum gamemode_t;

enum game_trait_t : unsigned {
    GAMETRAIT_MULTIPLAYER = 1 << 0,         // eight client slots without -listen
    GAMETRAIT_PLAIN_FUNCTION_KEYS = 1 << 1, // F1 to F12 go to the console and the menu like other keys
    GAMETRAIT_QUIET_TEXTURE_SWAP = 1 << 2,  // r_replacemaptexture prints nothing
    GAMETRAIT_OVERHEAD_CHASE = 1 << 3,      // has chase_vexlin
    GAMETRAIT_LARGE_PARTICLES = 1 << 4,     // its own rain, snow and trails
    GAMETRAIT_COMPACT_HUD = 1 << 5,         // health, armour and ammunition only
    GAMETRAIT_NO_HUD = 1 << 6,
    GAMETRAIT_BARE_STATUS_BAR = 1 << 7,  // no inventory, armour or score bar
    GAMETRAIT_MULTIPLAYER_ONLY = 1 << 8, // its single-player screen only says so
};

struct gamemode_info_t {
    const char* program_word; // chooses the row when the program's path contains it
    const char* option;
    const char* name;
    const char* dirname1;
    const char* dirname2; // may be null
    const char* screenshot_name;
    const char* user_dirname;
    unsigned traits = 0;
    const char* singleplayer_map = "start";
    const char* deathmatch_map = "start";
    const char* startup_script = "zorva.rc";
};

extern const std::array<gamemode_info_t, 25> gamemode_info;

// The base game's, until COM_InitGameType has run; constant after that.
extern gamemode_t gamemode;
extern const char* gamename;
extern const char* gamedirname1;
extern const char* gamedirname2; // may be null
extern const char* gamescreenshotname;
extern const char* gameuserdirname;

void COM_InitGameType();

inline const gamemode_info_t& Game_Info()
{
    return gamemode_info[static_cast<int>(gamemode)];
}

inline bool Game_Has(game_trait_t trait)
{
    return Game_Info().traits & trait;
}
