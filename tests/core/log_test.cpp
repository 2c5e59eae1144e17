// The copy of the console's output in the log file.
#include "core/console/log.h"

#include "support/console.h"
#include "support/full_disk.h"
#include "support/game_dir.h"

#include <gmock/gmock.h>

namespace {

using testing::HasSubstr;
using testing::Not;

// Overlapping occurrences count too, since each search resumes one byte after the last hit.
int Count(const std::string& text, const std::string& part)
{
    int count = 0;
    for (size_t at = text.find(part); at != text.npos; at = text.find(part, at + 1))
        count++;
    return count;
}

TEST(Log, SaysWhenItCannotOpenOrWriteOnceForEachRunOfFailures)
{
    test::game_dir_t game;
    game.write("taken/file", "");
    Log_Start();
    EXPECT_THAT(test::Console("log_file taken; echo a"), HasSubstr("Couldn't open the log file taken\n"));

    test::Console("log_file game.log; echo first");
    const std::string failed = "Couldn't write to the log file game.log";
    // The second run of failures follows a successful write, so it shows that the message is given
    // again for a new run and not just once for the log.
    for (int run = 0; run < 2; run++) {
        SCOPED_TRACE(run);
        std::string printed;
        {
            // Four bytes past the log's present size is less than one lost-line needs, so the
            // first echo already meets the limit. The limit ends with this block, before kept-line
            // is echoed.
            const test::full_disk_t disk(game.read("game.log").size() + 4);
            printed = test::Console("echo lost-line; echo lost-line; echo lost-line");
        }
        EXPECT_EQ(Count(printed, failed), 1) << printed;
        EXPECT_THAT(test::Console("echo kept-line"), Not(HasSubstr(failed)));
        EXPECT_THAT(game.read("game.log"), HasSubstr("kept-line"));
    }
    test::Console("log_file \"\"");
}

} // namespace
