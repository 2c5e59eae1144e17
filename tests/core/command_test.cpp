#include "core/cmd.h"
#include "core/command_line.h"
#include "core/console.h"
#include "core/console/history.h"
#include "core/console/log.h"
#include "core/console/terminal.h"
#include "core/game_mode.h"
#include "core/hooks.h"
#include "core/host_state.h"
#include "core/scope.h"
#include "core/system.h"
#include "support/console.h"

#include <gmock/gmock.h>

#include <functional>
#include <thread>

using test::Console;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::Not;

TEST(Commands, LinesAreSplitExpandedAndDispatched)
{
    scoped_value_t running(host_framecount, 1);
    const std::pair<const char*, const char*> cases[] = {
        {"set v \"a;b\"\nset w $$v\necho $v $w ${v}x a//b // c", "a;b $v a;bx a//b \n"},
        {R"(echo "a\";b";echo c)", "a\";b \nc \n"},
        {R"(echo "a\\";echo b)", "a\\ \nb \n"},
        {"echo \"open\necho next", "open \nnext \n"},
        {"echo $nothing", "Warning: Could not expand $nothing\n$nothing \n"},
        {"echo a$", "a$ \n"},
        {"set name v;set v 5;echo ${$name}", "5 \n"},
        {R"(set q "a \"b\"";echo "$q" ${q asis})", "a \"b\" a b \n"},
        {R"(alias show "echo $# $1 [$2-] $w";SHOW a "b c" d)", "4 a [\"b c\" d] $v \n"},
        {"alias gone echo x;unalias gone;gone", "Unknown command \"gone\"\n"},
        {"alias two \"echo $1 $2\";two x", "Warning: Could not expand $2 in alias two\nx $2 \n"},
        {"set t c;toggle t a b c;t;toggle t a b c;t;toggle t 5;t;toggle t 5;t",
         "\"t\" is \"a\" [\"c\"]\n\"t\" is \"b\" [\"c\"]\n\"t\" is \"5\" [\"c\"]\n\"t\" is \"0\" [\"c\"]\n"},
        {"set half 0;toggle half 0.5;half;toggle half 0.5;half;set half 0.25;toggle half 0.5;half",
         "\"half\" is \"0.5\" [\"0\"]\n\"half\" is \"0\" [\"0\"]\n\"half\" is \"0.5\" [\"0\"]\n"},
        {"cmdlist una", "unalias : remove an alias\n1 Command beginning with \"una\"\n\n"},
        {"cmdlist un*s", "unalias : remove an alias\n1 Command matching \"un*s\"\n\n"},
        {"set echo 1", "Cvar_Get: echo is a command\n"},
    };
    for (const auto& [lines, printed] : cases)
        EXPECT_EQ(Console(lines), printed) << lines;
}

TEST(Commands, AnUnknownCommandIsReportedAfterAMonthOfFrames)
{
    // A month at a thousand frames a second is past 2^31 frames.
    scoped_value_t running(host_framecount, int64_t(1000) * 86400 * 30);
    EXPECT_EQ(Console("nosuchcommand"), "Unknown command \"nosuchcommand\"\n");
}

TEST(Commands, WaitAndDeferPutOffTheRest)
{
    Console("sys_usenoclockbutbenchmark 1");
    EXPECT_EQ(Console("defer 2 \"echo late\";echo now;wait;echo next"), "now \n");
    EXPECT_EQ(test::Printed(Cbuf_Frame), "next \n");
    Sys_Sleep(2000000);
    EXPECT_EQ(test::Printed(Cbuf_Frame), "late \n");
    Console("sys_usenoclockbutbenchmark 0");
}

TEST(Commands, HostileTextIsBounded)
{
    EXPECT_THAT(Console("alias loop loop;loop"), HasSubstr("runaway loop"));
    EXPECT_THAT(Console("echo " + std::string(20000, 'x') + "\necho alive"), testing::EndsWith("Ignored.\nalive \n"));
    EXPECT_EQ(Console(std::string(655360, ';')), "Cbuf_AddText: overflow\n");
}

// A server's alias that waits and runs itself again never holds back the player's lines, and goes when the player
// leaves; the player's own pending text stays.
TEST(Commands, AServersWaitingLoopCannotHoldBackThePlayer)
{
    Cbuf_AddServerText("defer 0 \"echo deferred\"\nalias spin \"echo spin;wait;spin\"\nspin\n");
    EXPECT_EQ(test::Printed(Cbuf_Execute), "spin \n");
    Cbuf_AddText("echo mine\n");
    EXPECT_EQ(test::Printed(Cbuf_Execute), "mine \nspin \n");
    Cbuf_AddText("echo\nwait\necho still mine\n");
    Cbuf_DropServerText();
    EXPECT_EQ(test::Printed(Cbuf_Frame), "\n");
    EXPECT_EQ(test::Printed(Cbuf_Frame), "still mine \n");
    EXPECT_EQ(test::Printed(Cbuf_Frame), "");
    Console("alias spin \"\"");
}

// Whoever's they are: the player's behind a wait, the server's, and the deferred commands of both.
TEST(Commands, ClearingTheBufferDropsEveryPendingLine)
{
    Cbuf_AddServerText("defer 0 \"echo server's deferred\"\nwait\necho server's\n");
    Cbuf_AddText("defer 0 \"echo player's deferred\"\nwait\necho player's\n");
    test::Printed(Cbuf_Execute);
    ASSERT_TRUE(Cbuf_HasText());
    Cbuf_Clear();
    EXPECT_FALSE(Cbuf_HasText());
    EXPECT_EQ(test::Printed(Cbuf_Frame), "");
    // Nor has the server's text waited any more, which would put the player's lines first.
    Cbuf_AddServerText("echo server's next\n");
    Cbuf_AddText("echo player's next\n");
    EXPECT_EQ(test::Printed(Cbuf_Execute), "server's next \nplayer's next \n");
    EXPECT_EQ(Console("defer"), "No commands are pending.\n");
}

// A line is a remote server's unless the player was in this process's own game as it came; and what a line leads to is
// at least as much another's as the line: the rest after a semicolon, even behind a mark byte of its own, an alias it
// defined, a command it deferred.
TEST(Commands, WhatARemoteServersLineLeadsToStaysTheRemoteServers)
{
    test::StartCore();
    std::optional<cmd_owner_t>& owner = test::WhoseLine();
    const scoped_value_t hook(core_hooks.in_own_servers_game, core_hooks.in_own_servers_game);
    const auto runs_as = [&](bool own_game, std::string_view text) {
        owner.reset();
        core_hooks.in_own_servers_game = own_game ? +[] { return true; } : +[] { return false; };
        Cbuf_AddServerText(text);
        test::Printed(Cbuf_Execute);
        core_hooks.in_own_servers_game = [] { return true; };
        test::Printed(Cbuf_Frame);
        test::Console("hrun");
        return owner;
    };
    Console("alias hrun \"\"");
    const struct {
        bool own_game;
        const char* text;
        cmd_owner_t owner;
    } cases[] = {
        {true, "whose_line\n", cmd_owner_t::own_server},
        {false, "whose_line\n", cmd_owner_t::remote_server},
        {false, "echo;\x1ewhose_line\n", cmd_owner_t::remote_server},
        {false, "echo\rwhose_line\n", cmd_owner_t::remote_server}, // a carriage return ends a line too
        {false, "alias hrun whose_line\n", cmd_owner_t::remote_server},
        {true, "alias hrun whose_line\n", cmd_owner_t::own_server},
        {false, "defer 0 whose_line\n", cmd_owner_t::remote_server},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(runs_as(c.own_game, c.text), c.owner) << c.text;
        Console("alias hrun \"\"");
    }
    // The player's own alias runs the remote server's as that server's.
    runs_as(false, "alias hother whose_line\n");
    Console("alias hrun hother");
    owner.reset();
    Console("hrun");
    EXPECT_EQ(owner, cmd_owner_t::remote_server);
    Console("unalias hrun hother");
}

// A server that runs the player's own script defines his aliases again as they are: they stay his, and his keys and
// console run them as his. One that it changes, or makes, is its own.
TEST(Commands, AnAliasThatAServerDefinesAsItIsStaysWhoseItWas)
{
    test::StartCore();
    std::optional<cmd_owner_t>& owner = test::WhoseLine();
    const scoped_value_t remote(
        core_hooks.in_own_servers_game, +[] { return false; });
    const auto runs_as = [&](std::string_view servers_lines) {
        Cbuf_AddServerText(servers_lines);
        test::Printed(Cbuf_Execute);
        owner.reset();
        Console("hmine");
        return owner;
    };
    Console("alias hmine \"whose_line; echo\"");
    EXPECT_EQ(runs_as("alias hmine \"whose_line; echo\"\n"), cmd_owner_t::player);
    EXPECT_EQ(runs_as("alias hmine whose_line\n"), cmd_owner_t::remote_server);
    EXPECT_EQ(runs_as("alias hmine whose_line\n"), cmd_owner_t::remote_server);
    Console("alias hmine whose_line");
    EXPECT_EQ(runs_as(""), cmd_owner_t::player);
    Console("unalias hmine");
}

// A server's alias named as a command or a cvar takes none of the player's lines: it would read what he gives them, a
// password among it, and send it on. The server's own lines still run it.
TEST(Commands, AServersAliasTakesNoneOfThePlayersCommandsOrCvars)
{
    scoped_value_t running(host_framecount, 1);
    const scoped_value_t remote(
        core_hooks.in_own_servers_game, +[] { return false; });
    Console("set hsecret \"\"");
    Cbuf_AddServerText("alias set \"echo took $*\"\nalias HSECRET \"echo took $*\"\n");
    test::Printed(Cbuf_Execute);
    EXPECT_EQ(Console("set hsecret a;hsecret;hsecret b;hsecret"),
              "\"hsecret\" is \"a\" [\"\"]\n\"hsecret\" is \"b\" [\"\"]\n");
    EXPECT_EQ(test::Printed([] {
                  Cbuf_AddServerText("hsecret c\n");
                  Cbuf_Execute();
              }),
              "took c \n");
    Console("unalias set HSECRET");
}

// A value that a server's line gave a cvar is the server's wherever it is expanded: in the player's alias it could end
// the body's line and begin a command of its own, and in his line name the command or what it is given. Once the player
// sets the value himself, it is his.
TEST(Commands, WhatAServersValueExpandsToIsTheServers)
{
    test::StartCore();
    std::optional<cmd_owner_t>& owner = test::WhoseLine();
    const scoped_value_t remote(
        core_hooks.in_own_servers_game, +[] { return false; });
    Console("set hv 1;set hw echo;set hname hw;set hmine whose_line;alias hzoom \"echo $hv\"");
    Cbuf_AddServerText("set hv \"1;whose_line\"\nset hw whose_line\nset hpick hmine\n");
    test::Printed(Cbuf_Execute);
    const auto runs_as = [&](std::string_view line) {
        owner.reset();
        Console(line);
        return owner;
    };
    EXPECT_EQ(runs_as("hzoom"), cmd_owner_t::remote_server);
    EXPECT_EQ(runs_as("$hw"), cmd_owner_t::remote_server);
    EXPECT_EQ(runs_as("${$hname}"), cmd_owner_t::remote_server);
    // The server's value names which of the player's cvars runs.
    EXPECT_EQ(runs_as("${$hpick}"), cmd_owner_t::remote_server);
    Console("set hv \"1;whose_line\";set hw whose_line");
    EXPECT_EQ(runs_as("hzoom"), cmd_owner_t::player);
    EXPECT_EQ(runs_as("$hw"), cmd_owner_t::player);
    Console("unalias hzoom");
}

// Text that stops in the middle of a line is continued only by its owner's: a remote server that leaves "say " pending
// must not take the player's next typed line as its own, nor a line of the player's take the server's after it.
TEST(Commands, AnUnendedLineTakesNoOtherOwnersText)
{
    test::StartCore();
    std::optional<cmd_owner_t>& owner = test::WhoseLine();
    const auto runs_as = [&](auto queue_first, auto queue_second) {
        owner.reset();
        queue_first();
        queue_second();
        test::Printed(Cbuf_Execute);
        return owner;
    };
    EXPECT_EQ(runs_as([] { Cbuf_AddServerText("echo"); }, [] { Cbuf_AddText("whose_line\n"); }), cmd_owner_t::player);
    EXPECT_EQ(runs_as([] { Cbuf_AddText("echo"); }, [] { Cbuf_AddServerText("whose_line\n"); }),
              cmd_owner_t::remote_server);
    EXPECT_EQ(runs_as([] { Cbuf_AddServerText("echo\r"); }, [] { Cbuf_AddText("whose_line\n"); }), cmd_owner_t::player);
    EXPECT_EQ(runs_as([] { Cbuf_AddServerText("whose_line\n"); }, [] { Cbuf_InsertText("echo"); }),
              cmd_owner_t::remote_server);
    // A server that sends one line in pieces still has it run whole.
    EXPECT_EQ(runs_as([] { Cbuf_AddServerText("whose"); }, [] { Cbuf_AddServerText("_line\n"); }),
              cmd_owner_t::remote_server);
    // Nor does a command that the server deferred, when it comes due.
    const scoped_value_t remote(
        core_hooks.in_own_servers_game, +[] { return false; });
    Cbuf_AddServerText("defer 0 whose_line\n");
    test::Printed(Cbuf_Execute);
    EXPECT_EQ(runs_as([] { Cbuf_AddText("echo"); }, [] { Cbuf_Frame(); }), cmd_owner_t::remote_server);
}

// A server that sends its line a byte at a time fills its share of the buffer with it, and the player's line after it
// is still his own: each byte went through all the pending text to find where its line began, for minutes in all.
TEST(Commands, ALineSentAByteAtATimeFillsTheBufferAndStaysTheServers)
{
    test::StartCore();
    const std::string printed = test::Printed([] {
        for (int i = 0; i < 655360; i++)
            Cbuf_AddServerText("x");
        Cbuf_AddText("echo mine\n");
        Cbuf_Execute();
    });
    EXPECT_THAT(printed, HasSubstr("Cbuf_AddText: overflow\n"));
    EXPECT_THAT(printed, testing::EndsWith("Warning: console input buffer had an overlong line. Ignored.\nmine \n"));
}

// The server's loop ends long before the bound on all lines, and takes none of the player's lines with it.
TEST(Commands, AServersAliasLoopWithoutWaitEndsSoon)
{
    const std::string printed = test::Printed([] {
        Cbuf_AddServerText("alias a \"b\";alias b \"a\";a\n");
        Cbuf_AddText("echo mine\n");
        Cbuf_Execute();
    });
    EXPECT_EQ(
        printed,
        "Cbuf_Execute: the server's text ran 10000 aliases without a wait, dropping its pending commands\nmine \n");
    Console("unalias a b");
}

// So does its script that runs itself, which read its file and printed a line each time until its growing text filled
// the buffer: seconds each time the server sent it.
TEST(Commands, AServersScriptThatRunsItselfEndsSoon)
{
    const scoped_value_t reader(
        core_hooks.read_file, +[](zstring_t, size_t) { return std::optional<std::string>("exec loop.cfg\n"); });
    const std::string printed = test::Printed([] {
        Cbuf_AddServerText("exec loop.cfg\n");
        Cbuf_AddText("echo mine\n");
        Cbuf_Execute();
    });
    EXPECT_THAT(printed, testing::EndsWith("Cbuf_Execute: the server's text ran 1000 scripts without a wait, dropping "
                                           "its pending commands\nmine \n"));
    EXPECT_EQ(std::ranges::count(printed, '\n'), 1002);
}

// A script that execs itself puts its text in front of what is pending, again and again, with the buffer nearly full:
// each line keeps its place, the pending ones run after it as they were queued.
TEST(Commands, AScriptThatRunsItselfBeforeAFullBufferKeepsThePendingText)
{
    static int runs;
    runs = 0;
    const scoped_value_t reader(
        core_hooks.read_file, +[](zstring_t, size_t) {
            return std::optional<std::string>(++runs < 3000 ? "exec self.cfg\n" : "echo end\n");
        });
    const std::string printed = test::Printed([] {
        Cbuf_AddText("exec self.cfg\n" + std::string(640000, ';') + "\necho first\n");
        Cbuf_AddText("echo last\n");
        Cbuf_Execute();
    });
    EXPECT_EQ(test::CountOf(printed, "execing self.cfg\n"), 3000u);
    EXPECT_THAT(printed, testing::EndsWith("execing self.cfg\nend \nfirst \nlast \n"));
}

// A server that kept the buffer full, a wait a frame behind, refused every line the player typed, disconnect among
// them. It may fill it with lines of its own, or with a script that runs itself ahead of its waits.
TEST(Commands, AServersTextLeavesRoomForThePlayersLines)
{
    std::string waits;
    while (waits.size() < 16000)
        waits += "wait;";
    const scoped_value_t reader(
        core_hooks.read_file, +[](zstring_t, size_t) {
            return std::optional<std::string>("exec fill.cfg\n" + std::string(1000, ';') + "wait\n");
        });
    const std::function<void()> fills[] = {
        [&] {
            for (int i = 0; i < 50; i++)
                Cbuf_AddServerText(waits + "\n");
        },
        [] { Cbuf_AddServerText("exec fill.cfg\n"); },
    };
    for (const auto& fill : fills) {
        const std::string printed = test::Printed([&] {
            fill();
            Cbuf_Execute();
        });
        EXPECT_THAT(printed, HasSubstr("Cbuf_AddText: overflow\n"));
        const std::string mine(16000, 'm');
        EXPECT_EQ(test::Printed([&] {
                      Cbuf_AddText("echo " + mine + "\n");
                      Cbuf_Frame();
                  }),
                  mine + " \n");
        Cbuf_DropServerText();
    }
}

// Nor do its lines read megabytes of scripts in a frame: a thousand that exec a file of half a megabyte took seconds.
TEST(Commands, AServersLinesReadABoundedAmountOfScripts)
{
    Cbuf_Clear(); // the player's line is to run last
    const scoped_value_t reader(
        core_hooks.read_file, +[](zstring_t, size_t) { return std::optional<std::string>(std::string(600000, 'x')); });
    std::string lines;
    for (int i = 0; i < 10; i++)
        lines += "exec big.cfg\n";
    const std::string printed = test::Printed([&] {
        Cbuf_AddServerText(lines);
        Cbuf_AddText("echo mine\n");
        Cbuf_Execute();
    });
    EXPECT_EQ(test::CountOf(printed, "execing big.cfg\n"), 5u);
    EXPECT_THAT(printed, testing::EndsWith("Cbuf_Execute: the server's text ran 3000000 bytes of scripts without a "
                                           "wait, dropping its pending commands\nmine \n"));
}

// Servers' lines make only so many aliases and cvars: a megabyte of short lines took a quarter of a minute and tens
// of megabytes. What they made already, they may set again, and the player goes on making his own. The allowance is
// the run's, so the test spends it in a process of its own.
TEST(Commands, ServersLinesMakeBoundedNumbersOfAliasesAndCvars)
{
    const auto spend_allowances = [] {
        test::StartCore();
        const struct {
            const char *make, *refusal, *player_makes, *player_has;
        } cases[] = {
            {"alias made%04d x", "Alias made0000 not made: servers' lines may make no more than 4096 aliases\n",
             "alias mine \"echo mine\";mine", "mine \n"},
            {"set made%04d x", "Set: made0000 not made: servers' lines may make no more than 4096 cvars\n",
             "set my_own 1;my_own", "\"my_own\" is \"1\" [\"1\"]\n"},
        };
        std::string failures;
        for (const auto& c : cases) {
            std::string lines;
            for (int i = 5000; i >= 0; i--) {
                char line[32];
                std::snprintf(line, sizeof line, c.make, i);
                lines.append(line).append("\n");
            }
            const std::string printed = test::Printed([&] {
                Cbuf_AddServerText(lines);
                Cbuf_Execute();
            });
            if (printed.find(c.refusal) == std::string::npos)
                failures += COM_Format("%s: no refusal\n", c.make);
            // Those it made are its own to change.
            char again[32];
            std::snprintf(again, sizeof again, c.make, 5000);
            const std::string changed = test::Printed([&] {
                Cbuf_AddServerText(std::string(again) + "\n");
                Cbuf_Execute();
            });
            if (!changed.empty())
                failures += COM_Format("%s: changing one made printed %s", c.make, changed.c_str());
            if (const std::string mine = Console(c.player_makes); mine != c.player_has)
                failures += COM_Format("%s: the player's own printed %s", c.make, mine.c_str());
        }
        std::fputs(failures.c_str(), stderr);
        std::exit(failures.empty() ? 0 : 1);
    };
    EXPECT_EXIT(spend_allowances(), testing::ExitedWithCode(0), "");
}

// Each frame looks at every deferred command: a server's text of short lines due in a year grew the list, and each
// frame's time, for as long as it sent. The player still defers his own, and a server's that came due makes room.
TEST(Commands, ServersLinesDeferABoundedNumberOfCommands)
{
    std::string lines;
    for (int i = 0; i < 5000; i++)
        lines += "defer 1e9 later\n";
    const std::string printed = test::Printed([&] {
        Cbuf_AddServerText(lines);
        Cbuf_Execute();
    });
    EXPECT_THAT(printed,
                HasSubstr("Command later not deferred: servers' lines may defer no more than 4096 commands\n"));
    Console("defer 1e9 mine");
    const std::string pending = Console("defer");
    EXPECT_EQ(std::count(pending.begin(), pending.end(), '\n'), 4097);
    EXPECT_THAT(pending, testing::EndsWith(": mine\n"));
    Console("defer clear");
}

// The server clears its own deferred commands; the player's are his to clear.
TEST(Commands, AServersDeferClearLeavesThePlayersCommands)
{
    Console("defer 1e9 mine");
    Cbuf_AddServerText("defer 1e9 theirs\ndefer clear\n");
    test::Printed(Cbuf_Execute);
    const std::string pending = Console("defer");
    EXPECT_THAT(pending, testing::EndsWith(": mine\n"));
    EXPECT_THAT(pending, Not(HasSubstr("theirs")));
    Console("defer clear");
    EXPECT_EQ(Console("defer"), "No commands are pending.\n");
}

TEST(Commands, PlayersReachOnlyClientHandlers)
{
    test::StartCore();
    Cmd_AddCommand_WithClientCommand(
        "greet", nullptr,
        [] {
            Cmd_ExecuteString("echo nested", src_command);
            Con_Printf("%s %d\n", Cmd_Args().c_str(), cmd_source == src_client);
        },
        "");
    Cmd_AddCommand("echo", nullptr, "");
    scoped_value_t takes_all(core_hooks.client_program_command, [](zstring_t line) { return line != "echo nested"; });

    const auto from_player = [](const char* line) {
        return test::Printed([&] { Cmd_ExecuteString(line, src_client); });
    };
    EXPECT_EQ(from_player("greet \"a b\" c"), "nested \n\"a b\" c 1\n");
    EXPECT_EQ(from_player("echo x"), "player \"\" tried to echo x\n");
    EXPECT_EQ(Console("echo x;greet"), "Can not send command \"greet\", not connected.\n");
    Cmd_ClearCSZCCommands();
}

TEST(Commands, PlusWordsRunOnceAndOptionsChooseTheGame)
{
    const char* words[] = {"/bin/Vaelix.exe", "+echo", "-5", "a b", "-customgamedirname2", "mod", "+echo", "c"};
    COM_SetCommandLine(words);
    EXPECT_EQ(Console("stuffcmds;stuffcmds"), "-5 a b \nc \n");
    COM_InitGameType();
    EXPECT_EQ(gamemode, GAME_VAELIX);
    EXPECT_STREQ(gamedirname2, "mod");

    const char* base_game[] = {"vaelix", "-tamsk", "-zorva"};
    COM_SetCommandLine(base_game);
    COM_InitGameType();
    EXPECT_STREQ(gamename, "Grimhollow-Zorva");

    // A word that would make the line too long to run is left out, and the rest still runs.
    const std::string long_word(MAX_INPUTLINE - 4, 'b');
    const char* long_line[] = {"game", "+echo", "a", long_word.c_str(), "c", "+echo", "d"};
    COM_SetCommandLine(long_line);
    scoped_value_t again(host_stuffcmdsrun, false);
    EXPECT_EQ(Console("stuffcmds"), "a \nd \n");
}

// A word of the command line that holds a blank reaches its command as one argument, as the shell gave it, with quotes
// of its own and a backslash at its end; what it escaped for the console stays escaped.
TEST(Commands, ACommandLineWordWithBlanksIsOneArgumentAsGiven)
{
    const std::pair<const char*, std::string_view> cases[] = {
        {R"("a b")", R"("a b")"},
        {R"(say "hi there")", R"(say "hi there")"},
        {R"(open "quote)", R"(open "quote)"},
        {R"(ends in \)", R"(ends in \)"},
        {"a\tb", "a\tb"},
        {R"(say \"hi there\")", R"(say "hi there")"},
        {R"(a\\ b)", R"(a\ b)"},
        {R"(no"blank)", R"(no"blank)"},
    };
    for (const auto& [word, argument] : cases) {
        const char* words[] = {"game", "+set", "given", word, "+echo", "next"};
        COM_SetCommandLine(words);
        scoped_value_t again(host_stuffcmdsrun, false);
        EXPECT_EQ(Console("stuffcmds"), "next \n") << word;
        EXPECT_EQ(std::string_view(Cvar_VariableString("given")), argument) << word;
    }
}

// What the command line sets, for the configs to be run again before it: its other commands, such as the map, are not.
TEST(Commands, TheCommandLinesSettingsAreItsLinesThatSetAVariable)
{
    static cvar_t given{0, "given_on_command_line", "0", ""};
    if (!Cvar_FindVar(given.name))
        Cvar_RegisterVariable(given);
    const char* words[] = {
        "game", "+set",  "a", "1",   "+map",  "start", "-game",           "mod", "+given_on_command_line",
        "0",    "+SETA", "b", "2 3", "+exec", "x.cfg", "+nosuchvariable", "4"};
    COM_SetCommandLine(words);
    EXPECT_EQ(Cmd_CommandLineSettings(), "set a 1\ngiven_on_command_line 0\nSETA b \"2 3\"\n");
}

// A script as a player's editor on Windows saves it: a byte-order mark, CR LF, tabs, a comment after a command, a very
// long line and a last line without its line feed. Neither the mark nor a carriage return may reach a command or a
// value.
TEST(Commands, AScriptSavedOnWindowsRunsAsWritten)
{
    static std::string script;
    const scoped_value_t reader(
        core_hooks.read_file, +[](zstring_t, size_t) { return std::optional<std::string>(script); });
    scoped_value_t running(host_framecount, 1);
    const std::string long_value(10000, 'x');
    script = "\xef\xbb\xbf"
             "set first 1\r\n"
             "\tSET\tsecond\t\"two words\"\t\r\n"
             "Echo said // not this\r\n"
             "set third 3 // nor this\r\n"
             "set long " +
             long_value +
             "\r\n"
             "set last end";
    EXPECT_EQ(Console("exec config.cfg"), "execing config.cfg\nsaid \n");
    EXPECT_EQ(std::string_view(Cvar_VariableString("first")), "1");
    EXPECT_EQ(std::string_view(Cvar_VariableString("second")), "two words");
    EXPECT_EQ(std::string_view(Cvar_VariableString("third")), "3");
    EXPECT_EQ(std::string_view(Cvar_VariableString("long")), long_value);
    EXPECT_EQ(std::string_view(Cvar_VariableString("last")), "end");
}

TEST(Cvars, RegistrationAdoptsAnEarlierValueAndSavingReadsBack)
{
    static cvar_t late{CVAR_SAVE, "late", "1", ""};
    Console("set late 2.5;seta custom x;set plain 1;seta plain 2");
    Cvar_RegisterVariable(late);
    EXPECT_EQ(Cvar_FindVar("late"), &late);
    EXPECT_EQ(late.integer, 2);

    Cvar_SetQuick(late, "\"$x\\;\n\rquit");
    const std::string saved = Cvar_WriteVariables();
    EXPECT_THAT(saved, HasSubstr("seta \"custom\" \"x\"\n"));
    EXPECT_THAT(saved, HasSubstr("seta \"plain\" \"2\"\n")) << "seta makes a cvar that set made a saved one";
    Console("cvar_resettodefaults_saveonly");
    EXPECT_EQ(late.string, "2.5");
    Console(saved);
    EXPECT_EQ(late.string, "\"$x\\;quit");

    Cvar_SetValueQuick(late, 0.5f);
    EXPECT_EQ(late.string, "0.500000");
}

// What a server sets holds for the run; config.cfg keeps what the player had, until the player sets it again.
TEST(Cvars, WhatTheServerSetsIsNotSaved)
{
    static cvar_t kept{CVAR_SAVE, "kept", "1", ""}, own{CVAR_SAVE, "own", "1", ""}, unsaved{0, "unsaved", "1", ""};
    test::StartCore();
    Cvar_RegisterVariables({&kept, &own, &unsaved});
    Console("kept 2;own 2");
    const auto from_server = [](std::string_view text) {
        Cbuf_AddServerText(text);
        Cbuf_Execute();
    };
    from_server("kept 3;set kept 4;toggle own;seta planted x;seta unsaved 5;cvar_resettodefaults_all\n");
    EXPECT_EQ(kept.string, "1");
    Console("own 6");

    const std::string saved = Cvar_WriteVariables();
    EXPECT_THAT(saved, HasSubstr("\"kept\" \"2\"\n"));
    EXPECT_THAT(saved, HasSubstr("\"own\" \"6\"\n"));
    EXPECT_THAT(saved, Not(HasSubstr("planted")));
    EXPECT_THAT(saved, Not(HasSubstr("unsaved")));
    EXPECT_EQ(unsaved.flags & CVAR_SAVE, 0u);

    // The player who chooses the very value the server set makes it the player's own.
    from_server("own 7\n");
    Console("own 7;kept 1");
    EXPECT_THAT(Cvar_WriteVariables(), HasSubstr("\"own\" \"7\"\n"));
    EXPECT_THAT(Cvar_WriteVariables(), Not(HasSubstr("\"kept\"")));
    Console("kept 1;own 1");
}

// Nor does a value that a server set become a default, which the player's own reset to defaults would then give him
// and save: the defaults are the engine's and those of default.cfg as the player's start-up locked them.
TEST(Cvars, AServerLocksInNoDefaults)
{
    static cvar_t late_engine{CVAR_SAVE, "late_engine", "1", ""};
    test::StartCore();
    Cvar_RegisterVariable(late_engine);
    Console("seta my_setting 3");
    Cbuf_AddServerText("my_setting theirs\nlate_engine theirs\ncvar_lockdefaults\n");
    EXPECT_THAT(test::Printed(Cbuf_Execute), HasSubstr("cvar_lockdefaults: refused, since the server asked for it"));
    Console("cvar_resettodefaults_all");
    EXPECT_EQ(Cvar_VariableString("my_setting"), "3");
    EXPECT_EQ(late_engine.string, "1");
    EXPECT_THAT(Cvar_WriteVariables(), HasSubstr("seta \"my_setting\" \"3\"\n"));
    EXPECT_THAT(Cvar_WriteVariables(), Not(HasSubstr("late_engine")));
}

// A value for a server's game only: the server's game reads what the server set, the player's own game what he set.
TEST(Cvars, WhatAServerSetsForItsGameLeavesThePlayersValue)
{
    static cvar_t program{CVAR_SERVERS_GAME_ONLY, "program", "mine.dat", ""};
    test::StartCore();
    Cvar_RegisterVariable(program);
    const auto from_server = [](std::string_view text) {
        Cbuf_AddServerText(text);
        Cbuf_Execute();
    };
    from_server("program theirs.bin\nset program other.bin\n");
    EXPECT_EQ(program.string, "other.bin");
    EXPECT_EQ(Cvar_PlayersString(program), "mine.dat");
    EXPECT_THAT(Cvar_WriteVariables(), Not(HasSubstr("program")));

    Console("program chosen.dat");
    from_server("program theirs.bin\n");
    EXPECT_EQ(Cvar_PlayersString(program), "chosen.dat");
    Console("program theirs.bin");
    EXPECT_EQ(Cvar_PlayersString(program), "theirs.bin");
    Console("program mine.dat");
}

TEST(Cvars, EachResetToDefaultsTakesOnlyItsOwnKind)
{
    static cvar_t saved{CVAR_SAVE, "saved_kind", "1", ""}, unsaved{0, "unsaved_kind", "1", ""};
    test::StartCore();
    Cvar_RegisterVariables({&saved, &unsaved});
    Console("saved_kind 2;unsaved_kind 2;cvar_resettodefaults_nosaveonly");
    EXPECT_EQ(saved.string, "2");
    EXPECT_EQ(unsaved.string, "1");
    Console("unsaved_kind 3;cvar_resettodefaults_saveonly");
    EXPECT_EQ(saved.string, "1");
    EXPECT_EQ(unsaved.string, "3");
    Console("unsaved_kind 1");
}

// A value out of its range is put right where it is read, in a frame and not by any command. A server's value stays the
// server's when it is corrected, and the player's own is saved corrected.
TEST(Cvars, ACorrectedValueStaysWhoeverSetIt)
{
    static cvar_t view{CVAR_SAVE, "view", "90", ""};
    test::StartCore();
    Cvar_RegisterVariable(view);
    Console("view 100");
    Cbuf_AddServerText("view 500\n");
    Cbuf_Execute();
    Cvar_Bound(view, 1, 170);
    EXPECT_EQ(view.string, "170");
    EXPECT_THAT(Cvar_WriteVariables(), HasSubstr("\"view\" \"100\"\n"));
    Cbuf_AddServerText("view -3\n");
    Cbuf_Execute();
    Cvar_Correct(view, "0");
    EXPECT_THAT(Cvar_WriteVariables(), HasSubstr("\"view\" \"100\"\n"));

    Console("view 0");
    Cvar_Bound(view, 1, 170);
    EXPECT_EQ(view.string, "1");
    EXPECT_THAT(Cvar_WriteVariables(), HasSubstr("\"view\" \"1\"\n"));
    Console("view 90");
}

namespace {

// Whether a thread other than the caller, as the server thread would, could take server_mutex now.
bool ServerThreadCouldLock()
{
    bool could = false;
    std::thread server([&] {
        if ((could = server_mutex.try_lock()))
            server_mutex.unlock();
    });
    server.join();
    return could;
}

} // namespace

// The server thread holds server_mutex over a tick and reads its settings throughout: whatever changes one, a menu
// or a script program as much as the console, waits until the server stands between ticks.
TEST(Cvars, ASettingChangesOnlyWhileTheServerIsHeldBack)
{
    static cvar_t rules{0, "rules", "0", ""};
    static bool server_could_lock;
    test::StartCore();
    Cvar_RegisterVariable(rules);
    const scoped_value_t noticed(
        core_hooks.cvar_changed, +[](cvar_t&) { server_could_lock = ServerThreadCouldLock(); });

    const struct {
        const char* way;
        void (*set)(int value);
    } ways[] = {
        {"Cvar_SetQuick", [](int value) { Cvar_SetQuick(rules, std::to_string(value)); }},
        {"Cvar_SetValue", [](int value) { Cvar_SetValue("rules", static_cast<float>(value)); }},
        {"Cvar_Get", [](int value) { Cvar_Get("rules", std::to_string(value), 0); }},
    };
    int value = 0;
    for (const auto& way : ways) {
        server_could_lock = true;
        way.set(++value);
        EXPECT_EQ(rules.integer, value) << way.way;
        EXPECT_FALSE(server_could_lock) << way.way;
    }
}

// The main thread reads settings without the lock, so a change that the server thread's program makes waits for the
// main thread to store it and to tell of it there, where the client and the renderer may be touched; each change is
// told, in order, and the program reads its change back at once. A change on the main thread comes after those that
// wait for it. Under ThreadSanitizer a change stored from the server thread fails.
TEST(Cvars, AChangeOnTheServerThreadWaitsForTheMainThread)
{
    static cvar_t rule{0, "rule", "0", ""}, other{0, "other", "0", ""};
    static std::vector<std::string> told;
    static int told_elsewhere;
    static std::string handed_over;
    test::StartCore();
    Cvar_RegisterVariables({&rule, &other});
    const scoped_value_t telling(
        core_hooks.cvar_changed, +[](cvar_t& var) {
            if (Thread_IsMain())
                told.push_back(std::string(var.name) + "=" + std::string(var.string));
            else
                told_elsewhere++;
        });
    const scoped_value_t taken(
        core_hooks.cvar_handed_over, +[](const cvar_t& var, std::string_view value) {
            handed_over = std::string(var.name) + "=" + std::string(value);
        });

    struct {
        std::string string;
        float value = 0;
    } read_back;
    std::thread server([&read_back] {
        const lock_guard_t lock(server_mutex);
        Cvar_SetQuick(rule, "1");
        Cvar_Set("rule", "2.5");
        Cvar_SetValue("other", 7);
        read_back = {std::string(Cvar_LatestString(rule)), Cvar_LatestValue(rule)};
    });
    const int drawn = rule.integer;
    server.join();
    EXPECT_EQ(drawn, 0);
    EXPECT_EQ(read_back.string, "2.5");
    EXPECT_EQ(read_back.value, 2.5f);
    EXPECT_EQ(handed_over, "other=7");
    EXPECT_EQ(rule.value, 0) << "as long as the main thread has not come to it";
    EXPECT_THAT(told, ElementsAre());

    Console("other 3");
    Cvar_StoreHandedOver();
    EXPECT_EQ(rule.string, "2.5");
    EXPECT_EQ(rule.value, 2.5f);
    EXPECT_EQ(other.integer, 3) << "the console's change came last";
    EXPECT_THAT(told, ElementsAre("other=3", "rule=1", "rule=2.5"));
    Cvar_StoreHandedOver();
    EXPECT_EQ(told.size(), 3u) << "each change is stored once";
    EXPECT_EQ(told_elsewhere, 0);
}

// The server thread's program makes cvars in its tick, while the player completes names at the console.
TEST(Cvars, NamesCompleteWhileTheServerThreadMakesCvars)
{
    test::StartCore();
    std::thread server([] {
        const lock_guard_t lock(server_mutex);
        for (int i = 0; i < 50; i++)
            Cvar_Get(COM_Format("made_in_a_tick%i", i), "1", 0);
    });
    const size_t completed = Cvar_CompleteListVariables("made_in_a_t").size();
    server.join();
    EXPECT_TRUE(completed == 0 || completed == 50) << completed;
    EXPECT_EQ(Cvar_CompleteListVariables("made_in_a_t").size(), 50u);
}

TEST(Cvars, PrivateValuesNeverShowAndReadOnlyOnesHold)
{
    static cvar_t secret{CVAR_PRIVATE, "secret", "", ""}, fixed{CVAR_READONLY, "fixed", "1", ""};
    test::StartCore();
    Cvar_RegisterVariables({&secret, &fixed});
    const char* words[] = {"game", "+secret", "hunter2", "+set secret hunter2"};
    COM_SetCommandLine(words);
    COM_PublishCommandLine();

    EXPECT_THAT(Console("developer_extra 1;secret hunter2;set secret hunter2;cvar_lockdefaults;secret;cvarlist;"
                        "apropos secret;echo $secret;developer_extra 0"),
                Not(HasSubstr("hunter2")));
    EXPECT_EQ(Cvar_MaskPrivateValues("echo a;seta secret \"x;y\";toggle secret a b;secret"),
              "echo a;seta secret ********;toggle secret ********;secret");
    // What the remote console is to set on a server is just as secret.
    EXPECT_EQ(Cvar_MaskPrivateValues("rcon secret x;srcon set secret y;pzrcon secret z;rcon secret"),
              "rcon secret ********;srcon set secret ********;pzrcon secret ********;rcon secret");

    // Nor is it saved, even when asked to be.
    Console("seta secret swordfish");
    ASSERT_EQ(secret.string, "swordfish");
    EXPECT_THAT(Cvar_WriteVariables(), Not(HasSubstr("swordfish")));
    Console("secret \"\"");
    // An empty one shows as empty, not as stars that would say one is set.
    EXPECT_THAT(Console("secret"), HasSubstr("\"secret\" is \"\" ["));
    Console("secret x");
    EXPECT_THAT(Console("secret"), HasSubstr("\"secret\" is \"********\" ["));
    Console("secret \"\"");

    Console("fixed 2;set fixed 3;toggle fixed");
    EXPECT_EQ(fixed.string, "1");
}

// A value that fills a printed line still ends it, so that the next name of a listing begins a line of its own.
TEST(Console, ListingsEndTheLineOfAValueThatFillsIt)
{
    test::StartCore();
    // An alias takes the longest line that a command can be.
    Console("set long_value " + std::string(16000, 'x') + ";set long_value2 short");
    Console("alias long_alias " + std::string(MAX_INPUTLINE - 1 - 17, 'x'));
    Console("alias long_alias2 short");

    const struct {
        std::function<std::string()> listing;
        const char* next;
    } cases[] = {
        {[] { return Console("cvarlist long_"); }, "\nlong_value2 is"},
        {[] { return Console("apropos long_"); }, "\ncvar ^3long_value2^7 is"},
        {[] { return Console("apropos long_"); }, "\nalias ^5long_alias2^7: "},
        {[] { return test::Printed([] { Cvar_CompletePrintVariables("long_"); }); }, "\n^3long_value2^7 is"},
        {[] { return test::Printed([] { Cmd_CompletePrintAliases("long_"); }); }, "\n^5long_alias2^7: "},
        {[] { return Console("long_value; long_value2"); }, "\n\"long_value2\" is"},
    };
    for (const auto& c : cases)
        EXPECT_THAT(c.listing(), HasSubstr(c.next));
}

TEST(Console, HistoryHoldsWholeLinesAndProgressReplacesItself)
{
    Console("clear");
    Con_Print("a");
    Con_Print("b\n\1chat\n10%\r");
    Con_Print("done\n\2");
    Con_Print("\n");
    ASSERT_EQ(con.count, 4);
    EXPECT_EQ(con[0].text, "^7ab");
    EXPECT_EQ(con[1].text, "^7^3chat");
    EXPECT_EQ(con[2].text, "done");
    EXPECT_EQ(ConBuffer_FindPrevLine(con, CON_MASK_CHAT, 0, -1), 1);
    EXPECT_EQ(ConBuffer_FindPrevLine(con, 0, CON_MASK_CHAT, 1), 0);

    // Only a line that fills leaves a colour code it would cut to the next one; a line that ends keeps its last caret.
    Con_Print("hi ^_^\nnext\n");
    ASSERT_EQ(con.count, 6);
    EXPECT_EQ(con[4].text, "^7hi ^_^");
    EXPECT_EQ(con[5].text, "^7next");
}

// A message in parentheses is the team's, and has its own sound.
TEST(Console, AChatLinePlaysTheTeamsOrThePublicSoundUnlessSwitchedOff)
{
    static std::vector<bool> sounds;
    sounds.clear();
    const scoped_value_t chat_sound(core_hooks.chat_sound, [](bool team) { sounds.push_back(team); });
    Con_Print("\1(Bob): go left\n");
    Con_Print("\1Bob: hi\n");
    Con_Print("\2highlighted, but no chat\n");
    Console("con_chatsound 0");
    Con_Print("\1Bob: quiet\n");
    Console("con_chatsound 1");
    EXPECT_THAT(sounds, ElementsAre(true, false));
}

TEST(Console, TheRingDropsOldLinesAndKeepsTheRestIntact)
{
    conbuffer_t ring;
    ConBuffer_Init(ring, 32, 4, zonemempool);
    const auto line = [](int i) { return std::string(i * 7 % 13, static_cast<char>('a' + i % 26)); };
    for (int i = 0; i < 100; i++) {
        ConBuffer_AddLine(ring, line(i), 0);
        for (int kept = 0; kept < ring.count; kept++)
            ASSERT_EQ(ring[kept].text.c_str(), line(i - ring.count + 1 + kept));
    }
    for (const size_t length : {100, 32}) {
        ConBuffer_AddLine(ring, std::string(length, 'x'), 0);
        EXPECT_EQ(ring[ring.count - 1].text.size(), 31u) << length;
    }
    ConBuffer_Shutdown(ring);

    // Lines of 7 characters take 8 bytes each: four fill the ring's 32, and each new one takes the oldest one's room.
    ConBuffer_Init(ring, 32, 8, zonemempool);
    for (int i = 0; i < 8; i++) {
        ConBuffer_AddLine(ring, std::string(7, static_cast<char>('a' + i)), 0);
        EXPECT_EQ(ring.count, std::min(i + 1, 4)) << i;
    }
    ConBuffer_Shutdown(ring);
}

// A clock that went back, as a new level's does, takes the lines' times back with it: they would otherwise wait for
// the time they were printed at to come round again.
TEST(Console, LinesFromBeforeTheClockWentBackKeepTheirAge)
{
    static double now;
    const scoped_value_t clock(
        core_hooks.client_time, +[] { return now; });
    conbuffer_t ring;
    ConBuffer_Init(ring, 64, 4, zonemempool);
    now = 100;
    ConBuffer_AddLine(ring, "old", 0);
    now = 103;
    ConBuffer_AddLine(ring, "new", 0);
    now = 5;
    ConBuffer_FixTimes(ring);
    EXPECT_EQ(ring[0].time, 2);
    EXPECT_EQ(ring[1].time, 5);
    ConBuffer_Shutdown(ring);
}

TEST(Console, TheTerminalGetsAnsiColorsOrNone)
{
    const auto shown = [](const char* mode, const char* text) {
        Console(std::string("sys_colortranslation ") + mode);
        testing::internal::CaptureStdout();
        Con_PrintToTerminal(text);
        return testing::internal::GetCapturedStdout();
    };
    EXPECT_EQ(shown("1", "^1a^1b^7c^x0F0d^x888e^4\n"), "\033[1;31mab\033[mc\033[1;32md\033[me\033[1;34m\033[m\n");
    EXPECT_EQ(shown("0", "a^^b^2c^xFFFd^xZ\x10\xC1\x92"), "a^bcd^xZ[A0");
    // A colour of its own takes the sequence nearest in hue, or none when it is nearly grey.
    EXPECT_EQ(shown("1", "^xF0Aa^x987b^x40Fc^xF03d^x998e"), "\033[1;35ma\033[1;31mb\033[1;34mc\033[1;31md\033[me");

    // Nor may a server have its escape sequences reach the terminal.
    Cbuf_AddServerText("sys_specialcharactertranslation 0;sys_colortranslation 2\n");
    test::Printed(Cbuf_Execute);
    EXPECT_EQ(shown("0", "\033]0;title\a"), "9]0;title#");
}

TEST(Console, ARemoteCommandsOutputGoesOutInPackets)
{
    static std::vector<size_t> sizes;
    test::StartCore();
    Con_Rcon_Redirect_Init([](std::string_view packet) { sizes.push_back(packet.size()); });
    Con_Print(std::string(1999, 'x') + "\n");
    Con_Rcon_Redirect_End();
    Con_Print("not sent\n");
    EXPECT_THAT(sizes, ElementsAre(1399, 5 + 2000 - 1394));
}
