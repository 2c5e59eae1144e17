/*
 * Decides at start-up which game the engine runs as, and publishes that game's names and
 * directories in globals. COM_InitGameType picks a row of the table from the command line or,
 * failing that, from the program's name, and then lets separate options replace single strings.
 * Traits, maps and the start-up script are read from the row itself through Game_Info, so those
 * options do not affect them. The position of a row is its gamemode_t value, so the table and the
 * enumeration must keep the same order.
 */
#include "core/game_mode.h"

#include "core/command_line.h"
#include "core/text/file_name.h"

#include <algorithm>

// clang-format off
constexpr std::array<gamemode_info_t, 25> gamemode_info{{
    {"",           "-zorva",      "Grimhollow-Zorva",    "ky1",        nullptr,     "kv",         "grimhollow"},
    {"sarnwick",   "-sarnwick",   "Grimhollow-Sarnwick", "ky1",        "sarnwick",  "kv",         "grimhollow"},
    {"tamsk",      "-tamsk",      "Grimhollow-Tamsk",    "ky1",        "tamsk",     "kv",         "grimhollow"},
    {"morvena",    "-morvena",    "Grimhollow-Morvena",  "ky1",        "morvena",   "kv",         "grimhollow", 0, "morstart", "morstart"},
    {"vaelix",     "-vaelix",     "Vaelix",              "data",       nullptr,     "vaelix",     "vaelix",     GAMETRAIT_MULTIPLAYER},
    {"brackmire",  "-brackmire",  "Brackmire",           "basebm",     nullptr,     "brackmire",  "brackmire",  0, "e1m1", "bb1"},
    {"vexlin",     "-vexlin",     "Vexlin",              "basevx",     nullptr,     "vexlin",     "vexlin",     GAMETRAIT_MULTIPLAYER | GAMETRAIT_MULTIPLAYER_ONLY | GAMETRAIT_OVERHEAD_CHASE | GAMETRAIT_LARGE_PARTICLES | GAMETRAIT_BARE_STATUS_BAR},
    {"thornhale",  "-thornhale",  "Thornhale",           "baseth",     nullptr,     "thornhale",  "thornhale",  0, "start", "start", "thornhale.rc"},
    {"ironmarch",  "-ironmarch",  "Ironmarch",           "baseim",     nullptr,     "ironmarch",  "ironmarch",  GAMETRAIT_MULTIPLAYER | GAMETRAIT_MULTIPLAYER_ONLY},
    {"tessark",    "-tessark",    "Tessark",             "basets",     nullptr,     "tessark",    "tessark"},
    {"selwyth",    "-selwyth",    "Selwyth",             "basesw",     nullptr,     "selwyth",    "selwyth"},
    {"duskmoor",   "-duskmoor",   "Duskmoor",            "basedm",     nullptr,     "duskmoor",   "duskmoor",   GAMETRAIT_COMPACT_HUD},
    {"ossivane",   "-ossivane",   "Ossivane",            "ky1",        "ossivane",  "ossivane",   "grimhollow"},
    {"nevrast",    "-nevrast",    "Nevrast",             "ky1",        "nevrast",   "nevrast",    "grimhollow"},
    {"orrindal",   "-orrindal",   "Orrindal",            "ky1",        nullptr,     "orrindal",   "grimhollow"},
    {"velkor",     "-velkor",     "Velkor",              "ky1",        "velkor",    "velkor",     "grimhollow"},
    {"pellagar",   "-pellagar",   "Pellagar",            "basepg",     nullptr,     "pellagar",   "pellagar",   GAMETRAIT_NO_HUD},
    {"haldreth",   "-haldreth",   "Haldreth",            "ky1",        "haldreth",  "haldreth",   "grimhollow"},
    {"cinderwake", "-cinderwake", "Cinderwake",          "basecw",     nullptr,     "cinderwake", "cinderwake", GAMETRAIT_NO_HUD},
    {"ysmere",     "-ysmere",     "Ysmere",              "ky1",        "ysmere",    "ysmere",     "grimhollow"},
    {"karrodun",   "-karrodun",   "Karrodun",            "basekd",     "karrodun",  "karrodun",   "karrodun"},
    {"fenwarrow",  "-fenwarrow",  "Fenwarrow",           "basefw",     nullptr,     "fenwarrow",  "fenwarrow"},
    {"strovik",    "-strovik",    "Strovik",             "basesv",     nullptr,     "strovik",    "strovik"},
    {"wyrmgate",   "-wyrmgate",   "Wyrmgate",            "basewg",     nullptr,     "wyrmgate",   "wyrmgate",   GAMETRAIT_QUIET_TEXTURE_SWAP},
    {"ulmarrow",   "-ulmarrow",   "Ulmarrow",            "baseum",     nullptr,     "ulmarrow",   "ulmarrow",   GAMETRAIT_PLAIN_FUNCTION_KEYS},
}};
// clang-format on

gamemode_t gamemode = GAME_NORMAL;
// The table is constexpr, so these pointers are set before any code runs, and static initialisers
// elsewhere can already read them.
const char* gamename = gamemode_info[0].name;
const char* gamedirname1 = gamemode_info[0].dirname1;
const char* gamedirname2 = gamemode_info[0].dirname2;
const char* gamescreenshotname = gamemode_info[0].screenshot_name;
const char* gameuserdirname = gamemode_info[0].user_dirname;

namespace {

// An option outranks the program's name: a program named after tamsk still runs the base game when
// given -zorva. Among several options the first row in the table wins, not the first on the
// command line, so -tamsk with -sarnwick gives sarnwick.
gamemode_t ChooseGameMode()
{
    const auto first = gamemode_info.begin(), last = gamemode_info.end();
    // Lower case, because the table's words are written that way and the comparison should not
    // depend on how the program file is spelled. The count is checked first, as there may be no
    // argument 0 to read.
    const std::string program = COM_ToLowerString(FS_StripExtension(com_argc > 0 ? com_argv[0] : ""));

    auto row = std::find_if(first, last, [](const gamemode_info_t& game) { return COM_CheckParm(game.option); });
    // The search by name begins at the second row; the base game is what remains when no other row
    // matches.
    if (row == last)
        row = std::find_if(first + 1, last, [&](const auto& game) { return Contains(program, game.program_word); });
    // The distance from the first row is the enumerator's value: a match on the tamsk row gives 2,
    // GAME_TAMSK.
    return row == last ? GAME_NORMAL : static_cast<gamemode_t>(row - first);
}

// Returns a pointer that the globals keep as it is, without copying the text. It is null when the
// option is absent and `standard` is null, as dirname2 is for many rows.
const char* Customized(std::string_view option, const char* standard)
{
    const auto value = COM_ParmValue(option);
    return value ? value->c_str() : standard;
}

} // namespace

void COM_InitGameType()
{
    // This must come first, since Game_Info looks up the row through `gamemode`.
    gamemode = ChooseGameMode();
    const gamemode_info_t& game = Game_Info();
    gamename = Customized("-customgamename", game.name);
    gamedirname1 = Customized("-customgamedirname1", game.dirname1);
    gamedirname2 = Customized("-customgamedirname2", game.dirname2);
    gamescreenshotname = Customized("-customgamescreenshotname", game.screenshot_name);
    gameuserdirname = Customized("-customgameuserdirname", game.user_dirname);
    // An empty second directory is turned into null, so that other code has a single test for
    // having none. The pointer is checked before it is followed because null is already a normal
    // value here.
    if (gamedirname2 && !*gamedirname2)
        gamedirname2 = nullptr;
}
