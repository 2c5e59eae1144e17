// A client-side program that takes some of the player's keys and commands and leaves the rest to the engine, and reads
// the scoreboard, the stats and plays sounds of its own, in the real program.
#include "compiler/compile.h"
#include "core/text/string.h"
#include "support/client.h"

#include <gmock/gmock.h>

#include <filesystem>

using testing::HasSubstr;
using testing::Not;

namespace {

namespace fs = std::filesystem;

constexpr int KEY_J = 'j', KEY_K = 'k', KEY_L = 'l';

// Each player's frags are ten times his entity number, and the stats are what the server's settings say.
constexpr const char* SERVER_PROGRAM = R"(
include "server/progs.zc";

field probe_int, probe_float: float;
field probe_text: string;

fn SV_OnEntityPostSpawnFunction()
{
    if self != world {
        return;
    }
    addstat(40, STAT_AS_INTEGER, .probe_int);
    addstat(41, STAT_AS_FLOAT, .probe_float);
    addstat(252, STAT_AS_STRING, .probe_text);
    var setter = spawn();
    setter.think = SetProbes;
    setter.nextthink = time + 0.1;
}

fn SetProbes()
{
    self.nextthink = time + 0.1;
    if self.probe_text != cvar_string("probe_text") {
        if self.probe_text {
            strunzone(self.probe_text);
        }
        self.probe_text = strzone(cvar_string("probe_text"));
    }
    for var player = find(world, .classname, "player"); player; player = find(player, .classname, "player") {
        player.fragcount = etof(player) * 10;
        player.probe_int = cvar("probe_int");
        player.probe_float = cvar("probe_float");
        player.probe_text = self.probe_text;
    }
}
)";

// It takes the release of k but not its press, the press of j but not its release, and neither stroke of l.
constexpr const char* CLIENT_PROGRAM = R"(
include "defs/client.zc";

fn CSZC_Init()
{
    registercmd("probe_command");
    registercmd("probe_keys");
    registercmd("probe_stats");
    registercmd("probe_sound");
}

fn PrintKeys(player: float)
{
    print(sprintf("probe: player %d name=[%s] frags=[%s] colors=[%s]", player, getplayerkey(player, "name"),
                  getplayerkey(player, "frags"), getplayerkey(player, "colors")));
    print(sprintf(" top=[%s] TOP=[%s] bottom=[%s] view=[%s]", getplayerkey(player, "topcolor"),
                  getplayerkey(player, "TOPCOLOR"), getplayerkey(player, "bottomcolor"),
                  getplayerkey(player, "viewentity")));
    print(sprintf(" ping=[%s] pl=[%s] moveloss=[%s] enter=[%s] other=[%s]\n", getplayerkey(player, "ping"),
                  getplayerkey(player, "pl"), getplayerkey(player, "movementloss"), getplayerkey(player, "entertime"),
                  getplayerkey(player, "nonsense")));
}
fn CSZC_UpdateView(width: float, height: float) {}
fn CSZC_InputEvent(released: float, key: float, character: float) -> float
{
    print(sprintf("probe: key %d released=%d\n", key, released));
    if key == 107 {
        return released;
    }
    if key == 106 {
        return !released;
    }
    return false;
}
fn CSZC_ConsoleCommand(line: string) -> float
{
    var words = tokenize(line);
    if argv(0) == "probe_keys" {
        for var player = -5; player <= 4; player++ {
            PrintKeys(player);
        }
        return true;
    }
    if argv(0) == "probe_stats" {
        print(sprintf("probe: stati %d %d %d %d %d %d\n", getstati(40), getstati(40, 4, 8), getstati(40, 5, 32),
                      getstati(40, 31), getstati(40, 0, 40), getstati(40, 32, 8)));
        print(sprintf("probe: statf %.9g stats [%s][%s]\n", getstatf(41), getstats(252), getstats(253)));
        return true;
    }
    if argv(0) == "probe_sound" {
        var source = spawn();
        setorigin(source, [64, 0, 0]);
        if argv(1) == "point" {
            pointsound([64, 0, 0], argv(2), stof(argv(3)), stof(argv(4)));
        } else if argv(1) == "ambient" {
            ambientsound(argv(2), [64, 0, 0], stof(argv(3)), stof(argv(4)));
        } else {
            sound(source, stof(argv(1)), argv(2), stof(argv(3)), stof(argv(4)));
        }
        print("probe: sound done\n");
        return true;
    }
    print(sprintf("probe: command [%s]\n", line));
    return words == 2;
}
)";

class probe_game_t {
public:
    probe_game_t()
    {
        const fs::path sample = test::BuildPath("sample");
        fs::create_directory_symlink(sample / "ky1", fs::path(dir.path()) / "ky1");
        dir.write_bytes("probe/progs.dat", Compile(SERVER_PROGRAM));
        dir.write_bytes("probe/csprogs.dat", Compile(CLIENT_PROGRAM));
    }

    std::string path() const { return dir.path(); }

private:
    static std::vector<uint8_t> Compile(const char* text)
    {
        const zorvac::result_t result = zorvac::Compile({{"main.zc", text}}, {test::SourcePath("sample/scripts")});
        EXPECT_EQ(result.ErrorText(), "");
        return result.program;
    }

    test::temp_dir_t dir;
};

// A key's release reaches the engine's binding when its press did, whatever the program takes of it: a "+" command
// whose release the program took would otherwise hold on for good, as a player left running forward.
TEST(ClientProgramInput, AReleaseEndsTheCommandThatItsPressBegan)
{
    const probe_game_t game;
    test::client_options_t options;
    options.arguments = {"-game", "probe"};
    options.basedir = game.path();
    options.x_server = true;
    test::client_t client(options);
    ASSERT_TRUE(client.play("map start"));
    client.run("alias +probe \"echo probe began $1\"\nalias -probe \"echo probe ended $1\"\n"
               "bind j +probe\nbind k +probe\nbind l +probe");

    const struct {
        const char* key;
        int number;
        bool began, ended;
    } cases[] = {
        // The program took the press: the engine's release has nothing to end, and runs as it always did.
        {"j", KEY_J, false, true},
        {"k", KEY_K, true, true},
        {"l", KEY_L, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const size_t start = client.output().size();
        client.xdotool(COM_Format("key %s", c.key));
        const std::string released = COM_Format("probe: key %i released=1\n", c.number);
        ASSERT_TRUE(client.wait_for(released));
        client.wait_frames(3);
        const std::string output = client.output().substr(start);
        EXPECT_THAT(output, HasSubstr(COM_Format("probe: key %i released=0\n", c.number)));
        const std::string began = COM_Format("probe began %i", c.number),
                          ended = COM_Format("probe ended %i", c.number);
        EXPECT_EQ(Contains(output, began), c.began) << output;
        EXPECT_EQ(Contains(output, ended), c.ended) << output;
    }

    // A claimed command goes to the program first, and to its own handler when the program leaves it.
    EXPECT_THAT(client.run("probe_command taken"), HasSubstr("probe: command [probe_command taken]"));
    const std::string left = client.run("probe_command\necho after");
    EXPECT_THAT(left, HasSubstr("probe: command [probe_command]"));
    EXPECT_THAT(left, HasSubstr("after"));
    EXPECT_EQ(client.quit(), 0);
    EXPECT_THAT(client.output(), Not(HasSubstr("Host_Error")));
}

std::string Keys(test::client_t& client, int player)
{
    const std::string printed = client.run("probe_keys");
    const std::string line = COM_Format("probe: player %i ", player);
    const size_t at = printed.find(line);
    if (at == std::string::npos)
        return "(not printed)";
    return printed.substr(at + line.size(), printed.find('\n', at) - at - line.size());
}

// Stats of each kind at their edges, as the server sends them and the program reads them back.
TEST(ClientProgramInput, StatsReadBackAtTheirEdges)
{
    const probe_game_t game;
    test::client_t client({{.arguments = {"-game", "probe"}, .basedir = game.path()}});
    ASSERT_TRUE(client.play("map start"));
    const struct {
        const char *integer, *real, *text, *stati, *statf;
    } cases[] = {
        // 4660 is 0x1234: bits 4 to 11 are 0x23; a count of 32 is the whole stat wherever it starts.
        // The server sends a string of fifteen characters at most, and its end.
        {"4660", "3.25", "abcdefghijklmno", "4660 35 4660 0 4660 0", "3.25 stats [abcdefghijklmno][]"},
        {"-1", "-0", "", "-1 255 -1 1 -1 0", "-0 stats [][]"},
        // Beyond what 32 bits hold, the integer saturates.
        {"3e9", "1e38", "abcdefghijklmnopqrstuvwxyz", "2147483647 255 2147483647 0 2147483647 0",
         "9.99999968e+37 stats [abcdefghijklmno][]"},
        {"-3e9", "-1e-40", "x", "-2147483648 0 -2147483648 1 -2147483648 0", "-9.9999461e-41 stats [x][]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.integer);
        client.run(
            COM_Format("set probe_int %s\nset probe_float %s\nset probe_text \"%s\"", c.integer, c.real, c.text));
        const std::string stati = COM_Format("probe: stati %s\n", c.stati),
                          statf = COM_Format("probe: statf %s\n", c.statf);
        EXPECT_TRUE(test::KeepTrying([&] {
            const std::string printed = client.run("probe_stats");
            return Contains(printed, stati) && Contains(printed, statf);
        })) << client.run("probe_stats\nprvm_edictget server 1 probe_int\nprvm_edictget server 1 probe_float");
    }
    EXPECT_THAT(client.run("probe_stats"), HasSubstr("VM_CL_getstats: index>MAX_CL_STATS-4 or index<0"));
    EXPECT_EQ(client.quit(), 0);
}

// The program's sounds with levels in and out of range, and one that was never precached.
TEST(ClientProgramInput, SoundsWarnOfLevelsOutOfRangeAndPlayTheRest)
{
    const probe_game_t game;
    test::client_t client({{.arguments = {"-game", "probe"}, .basedir = game.path()}});
    ASSERT_TRUE(client.play("map start"));
    const struct {
        const char *arguments, *warning;
    } cases[] = {
        {"1 husk/sight.wav 1 1", nullptr},
        {"7 husk/sight.wav 0 4", nullptr},
        {"1 husk/sight.wav 1.5 1", "VM_CL_sound: volume must be in range 0-1"},
        {"1 husk/sight.wav nan 1", "VM_CL_sound: volume must be in range 0-1"},
        {"1 husk/sight.wav 1 4.5", "VM_CL_sound: attenuation must be in range 0-4"},
        {"8 husk/sight.wav 1 1", "VM_CL_sound: channel must be in range 0-7"},
        {"-1 husk/sight.wav 1 1", "VM_CL_sound: channel must be in range 0-7"},
        {"1 probe/never.wav 1 1", nullptr},
        {"point husk/sight.wav 1 1", nullptr},
        {"point husk/sight.wav -0.5 1", "VM_CL_pointsound: volume must be in range 0-1"},
        {"point husk/sight.wav 1 -1", "VM_CL_pointsound: attenuation must be in range 0-4"},
        {"ambient husk/sight.wav 1e30 -1", nullptr},
        {"ambient probe/never.wav 1 1", nullptr},
    };
    for (const auto& c : cases) {
        const std::string printed = client.run(COM_Format("probe_sound %s", c.arguments));
        EXPECT_THAT(printed, HasSubstr("probe: sound done")) << c.arguments;
        if (c.warning)
            EXPECT_THAT(printed, HasSubstr(c.warning)) << c.arguments;
        else
            EXPECT_THAT(printed, Not(HasSubstr("must be in range"))) << c.arguments;
    }
    EXPECT_EQ(client.quit(), 0);
    EXPECT_THAT(client.output(), Not(HasSubstr("Host_Error")));
}

// Every key of the table for each player, by slot and by frag order, as players join and leave.
TEST(ClientProgramInput, PlayerKeysFollowPlayersInSlotAndFragOrder)
{
    const probe_game_t game;
    test::server_t server(
        {.arguments = {"-game", "probe", "+maxplayers", "4", "+map", "start"}, .basedir = game.path()});
    const auto player = [&](const char* name, const char* color) {
        auto client = std::make_unique<test::client_t>(
            test::client_options_t{{.arguments = {"-game", "probe", "+name", name}, .basedir = game.path()}});
        EXPECT_TRUE(client->play("connect " + server.address()));
        client->run(COM_Format("color %s", color));
        return client;
    };
    auto first = player("First", "3 5"), second = player("Second", "12 1"), third = player("Third", "0 0");
    const std::string first_keys =
        "name=[First] frags=[10] colors=[53] top=[48] TOP=[48] bottom=[80] view=[1] ping=[0] "
        "pl=[0] moveloss=[0] enter=[0.000000] other=[]";
    const std::string second_keys = "name=[Second] frags=[20] colors=[193] top=[192] TOP=[192] bottom=[16] view=[2] "
                                    "ping=[0] pl=[0] moveloss=[0] enter=[0.000000] other=[]";
    const std::string third_keys = "name=[Third] frags=[30] colors=[0] top=[0] TOP=[0] bottom=[0] view=[3] ping=[0] "
                                   "pl=[0] moveloss=[0] enter=[0.000000] other=[]";
    // The keys of a slot that no one has, or of a place in the order that no one holds.
    const std::string none = "name=[] frags=[] colors=[] top=[] TOP=[] bottom=[] view=[] ping=[] pl=[] moveloss=[] "
                             "enter=[] other=[]";
    const std::string free_slot = "name=[] frags=[0] colors=[0] top=[0] TOP=[0] bottom=[0] view=[%i] ping=[0] pl=[0] "
                                  "moveloss=[0] enter=[0.000000] other=[]";
    ASSERT_TRUE(test::KeepTrying([&] { return Keys(*first, 1) == second_keys && Keys(*first, 2) == third_keys; }))
        << Keys(*first, 1) << "\n"
        << Keys(*first, 2);
    const std::pair<int, std::string> joined[] = {
        {-5, none},        {-4, none},       {-3, first_keys},
        {-2, second_keys}, {-1, third_keys}, {0, first_keys},
        {1, second_keys},  {2, third_keys},  {3, COM_Format(free_slot.c_str(), 4)},
        {4, none},
    };
    for (const auto& [number, keys] : joined)
        EXPECT_EQ(Keys(*first, number), keys) << number;

    EXPECT_EQ(second->quit(), 0);
    second.reset();
    ASSERT_TRUE(test::KeepTrying([&] { return Keys(*first, 1) == COM_Format(free_slot.c_str(), 2); }))
        << Keys(*first, 1);
    const std::pair<int, std::string> left[] = {
        {-3, none}, {-2, first_keys}, {-1, third_keys}, {0, first_keys}, {2, third_keys},
    };
    for (const auto& [number, keys] : left)
        EXPECT_EQ(Keys(*first, number), keys) << number;
    EXPECT_EQ(first->quit(), 0);
    EXPECT_EQ(third->quit(), 0);
    EXPECT_EQ(server.quit(), 0);
}

} // namespace
