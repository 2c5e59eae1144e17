// The dedicated server with no game data at all.
#include "core/text/string.h"
#include "support/engine.h"

#include <chrono>
#include <gmock/gmock.h>
#include <sstream>
#include <unistd.h>

using testing::HasSubstr;
using testing::Not;

namespace {

// Seconds of processor time, user and system, that the process has used.
double ProcessorSeconds(int pid)
{
    const std::string stat = test::ReadWholeFile("/proc/" + std::to_string(pid) + "/stat");
    // After the name in parentheses: the state is field 3, and user and system time are fields 14 and 15.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string skipped;
    for (int field = 3; field < 14; field++)
        fields >> skipped;
    long user = 0, system = 0;
    fields >> user >> system;
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

} // namespace

TEST(Terminal, WithNoDataItWarnsRunsLinesAndQuitsCleanly)
{
    const test::temp_dir_t empty;
    test::server_t server({.arguments = {"-condebug"}, .basedir = empty.path()});
    EXPECT_THAT(server.output(), HasSubstr("ky1/ not found!"));
    EXPECT_EQ(server.run("set v \"a;b\"\nset w $$v\necho $v $w ${v}x a//b // c"), "a;b $v a;bx a//b \n");
    EXPECT_EQ(server.quit(), 0);
    EXPECT_THAT(server.userdir.read("ky1/zconsole.log"), HasSubstr("couldn't exec zorva.rc"));
}

TEST(Terminal, TheCommandLineSetsTheSlotsAndAMultiplayerGame)
{
    const struct {
        std::vector<std::string> arguments;
        const char* slots;
    } cases[] = {
        {{}, "8"},
        {{"-dedicated", "300", "-listen"}, "255"},
    };
    for (const auto& c : cases) {
        const test::temp_dir_t empty;
        test::server_t server({.arguments = c.arguments, .basedir = empty.path()});
        EXPECT_EQ(server.run("maxplayers;deathmatch"),
                  COM_Format("\"maxplayers\" is \"%s\"\n\"deathmatch\" is \"1\" [\"0\"]\n", c.slots));
        EXPECT_EQ(server.output().find("Only one of -dedicated or -listen can be specified\n") != std::string::npos,
                  !c.arguments.empty());
    }
}

TEST(Terminal, AServerWithNothingToRunSleeps)
{
    const test::temp_dir_t empty;
    test::server_t server({.basedir = empty.path()});
    const double used_before = ProcessorSeconds(server.process.pid());
    const auto start = std::chrono::steady_clock::now();
    server.run("defer 3 \"echo rested\"");
    ASSERT_TRUE(server.wait_for("rested"));
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(ProcessorSeconds(server.process.pid()) - used_before, 0.02 * elapsed);
    EXPECT_EQ(server.quit(), 0);
}

// A line longer than the terminal reads at once comes in several reads: none of it runs, its end included.
TEST(Terminal, NoPartOfALineTooLongToRunRuns)
{
    const test::temp_dir_t empty;
    test::server_t server({.basedir = empty.path()});
    const std::string printed =
        server.run("echo " + std::string(100000, 'z') + ";echo end of the long line\necho next");
    EXPECT_THAT(printed, Not(HasSubstr("end of the long line")));
    EXPECT_THAT(printed, Not(HasSubstr("Unknown command")));
    EXPECT_THAT(printed, HasSubstr("overlong line. Ignored.\nnext \n"));
    EXPECT_EQ(server.quit(), 0);
}

TEST(Terminal, OutlivesTheEndOfItsInput)
{
    const test::temp_dir_t empty;
    test::server_t server({.basedir = empty.path()});
    server.process.write("defer 0.2 \"echo still here;quit\"");
    server.process.close_input();
    EXPECT_TRUE(server.wait_for("still here"));
    EXPECT_EQ(server.process.wait_for_exit(), 0);
}

// A service manager may start the server with its standard input closed. The first file the engine opens must not take
// that number, or the engine reads its own program as console commands.
TEST(Terminal, WithoutStandardInputItReadsNoCommandsFromItsOwnFiles)
{
    const test::temp_dir_t empty;
    const auto after_start = [&](const char* input) {
        const test::temp_dir_t userdir;
        std::vector<std::string> words = {"/bin/sh", "-c", COM_Format("exec \"$@\" %s", input), "sh"};
        for (const std::string& word : test::ProgramCommand("grimhollow"))
            words.push_back(word);
        words.insert(words.end(), {"-dedicated", "-basedir", empty.path(), "-userdir", userdir.path(),
                                   "+sys_colortranslation", "0", "+defer", "1", "quit"});
        test::process_t server(words);
        EXPECT_EQ(server.wait_for_exit(), 0) << input;
        const std::string& printed = server.output();
        return printed.substr(std::min(printed.find("Initialized"), printed.size()));
    };
    EXPECT_EQ(after_start("<&-"), after_start("</dev/null"));
}

// The line is shown with what it gives a private cvar masked; before that cvar is registered it cannot be, and so the
// developer's print of each change must not see it then.
TEST(Terminal, ASecretOnTheCommandLineStaysOutOfTheDeveloperOutput)
{
    const test::temp_dir_t empty;
    test::server_t server({.arguments = {"-developer2", "+set", "rcon_password", "hunter2"}, .basedir = empty.path()});
    EXPECT_THAT(server.run("cmdline"), HasSubstr("rcon_password ********"));
    EXPECT_THAT(server.output(), Not(HasSubstr("hunter2")));
    EXPECT_EQ(server.quit(), 0);
}
