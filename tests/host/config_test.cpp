// Saving the player's settings from the console.
#include "core/host_state.h"
#include "core/scope.h"
#include "host/config.h"
#include "support/console.h"
#include "support/game_dir.h"

#include <gmock/gmock.h>

namespace {

using testing::HasSubstr;

// The start-up scripts may not have run in the first frames, and nothing is written then: a saveconfig in one of them
// said "Saving to" and left no file.
TEST(Config, SaveconfigSaysWhenItIsTooEarlyToSave)
{
    test::game_dir_t game;
    Host_Config_Init();
    for (const int frame : {0, 2}) {
        const scoped_value_t early(host_framecount, frame);
        for (const char* line : {"saveconfig early.cfg", "saveconfig"}) {
            const std::string printed = test::Console(line);
            EXPECT_THAT(printed, HasSubstr("Settings are not saved until the game has started up")) << line;
            EXPECT_THAT(printed, testing::Not(HasSubstr("Saving to"))) << line;
        }
    }
    EXPECT_FALSE(game.exists("early.cfg"));
    EXPECT_FALSE(game.exists("config.cfg"));

    const scoped_value_t started(host_framecount, 3);
    EXPECT_THAT(test::Console("saveconfig early.cfg"), HasSubstr("Saving to early.cfg"));
    test::Console("saveconfig");
    EXPECT_TRUE(game.exists("early.cfg"));
    EXPECT_TRUE(game.exists("config.cfg"));
}

} // namespace
