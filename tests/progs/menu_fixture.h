// The menu machine of a test: programs compiled against the sample game's definitions of the menu's builtins.
#pragma once

#include "support/console.h"
#include "support/game_dir.h"

#include <gmock/gmock.h>

#include <string>
#include <vector>

namespace test {

// A menu.dat of the source, which begins with the definitions.
std::vector<uint8_t> CompileMenuProgram(const std::string& source);

// The functions that every menu program needs, doing nothing; a test adds its own.
extern const char* const empty_menu_functions;

// Stand-ins for the commands that a menu runs: each prints its name and its arguments, as "map [start]", when it runs.
// Commands last as long as the process, so every test that needs one of these asks for it here.
void StandInCommands(std::initializer_list<const char*> names);

// Shuts down whichever menu is routed to, and the menu programs, so that the next test starts its menu afresh.
void ShutDownMenu();

// Each test starts with no key bound and leaves the menu shut down and the cvars at their defaults.
class menu_test_t : public testing::Test {
protected:
    menu_test_t();
    ~menu_test_t() override;

    // Writes menu.dat and routes to it. Returns what was printed.
    std::string start_program(const std::string& source);
    // Runs a function of the program as the menu's host does; returns what it printed and the error that stopped it.
    static std::string call(const char* function);

    game_dir_t game;
};

} // namespace test
