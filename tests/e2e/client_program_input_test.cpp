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

constexpr const char* SERVER_PROGRAM = R"(
include "server/progs.zc";
)";

// It takes the release of k but not its press, the press of j but not its release, and neither stroke of l.
constexpr const char* CLIENT_PROGRAM = R"(
include "defs/client.zc";

fn CSZC_Init() { registercmd("probe_command"); }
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
    print(sprintf("probe: command [%s]\n", line));
    return tokenize(line) == 2;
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
        const std::string began = COM_Format("probe began %i", c.number), ended = COM_Format("probe ended %i", c.number);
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

} // namespace
