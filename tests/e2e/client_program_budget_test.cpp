// A remote server's client-side program that would take the player's memory or disk: the client fetches it, runs it,
// and stops it where its budget ends, with a message that says which; the client itself stays up and can play on.
#include "compiler/compile.h"
#include "core/text/string.h"
#include "support/client.h"

#include <gmock/gmock.h>

#include <filesystem>

using testing::HasSubstr;

namespace {

namespace fs = std::filesystem;

// The address sanitizer, which the program is built with when the tests are, holds freed blocks back before it hands
// them out again, up to 256 MB by default; they stay resident.
#if defined(__SANITIZE_ADDRESS__)
#define WITH_ADDRESS_SANITIZER
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define WITH_ADDRESS_SANITIZER
#endif
#endif
#ifdef WITH_ADDRESS_SANITIZER
constexpr long HELD_BACK_KILOBYTES = 256 << 10;
#else
constexpr long HELD_BACK_KILOBYTES = 0;
#endif

// Each of its view updates takes more of what probe_attack names, and never gives any back; its writes stop at
// about three times the data folder's budget, so that a budget that fails does not fill the disk.
constexpr const char* HOSTILE_PROGRAM = R"(
include "defs/client.zc";

var buffer = -1;
var file = -1;
var chunk: string;
var written = 0;

fn CSZC_Init()
{
    chunk = "x";
    for var i = 0; i < 14; i++ {
        chunk = strcat(chunk, chunk);
    }
    chunk = strzone(chunk);
    print("probe: hostile program started\n");
}
fn CSZC_UpdateView(width: float, height: float)
{
    var attack = cvar_string("probe_attack");
    for var i = 0; i < 400; i++ {
        if attack == "zone" {
            strzone(chunk);
        } else if attack == "buffers" {
            if buffer < 0 {
                buffer = buf_create();
            }
            bufstr_add(buffer, chunk, 1);
        } else if attack == "disk" && written < 12000 {
            written++;
            if file < 0 {
                file = fopen("fill.txt", 2);
            }
            fputs(file, chunk);
        }
    }
}
fn CSZC_InputEvent(released: float, key: float, character: float) -> float { return false; }
fn CSZC_ConsoleCommand(line: string) -> float { return false; }
)";

std::vector<uint8_t> Compile(const char* text)
{
    const zorvac::result_t result = zorvac::Compile({{"main.zc", text}}, {test::SourcePath("sample/scripts")});
    EXPECT_EQ(result.ErrorText(), "");
    return result.program;
}

// The sample's game data under the game directory "probe". Only the server's has the client-side program.
class game_t {
public:
    explicit game_t(bool with_client_program)
    {
        fs::create_directory_symlink(fs::path(test::BuildPath("sample")) / "ky1", fs::path(dir.path()) / "ky1");
        fs::create_directory(fs::path(dir.path()) / "probe");
        if (with_client_program)
            dir.write_bytes("probe/csprogs.dat", Compile(HOSTILE_PROGRAM));
    }

    std::string path() const { return dir.path(); }

private:
    test::temp_dir_t dir;
};

// Of the process, in kilobytes, from /proc.
long ResidentKilobytes(int pid)
{
    const std::string status = test::ReadWholeFile(COM_Format("/proc/%d/status", pid));
    const size_t at = status.find("VmRSS:");
    return at == std::string::npos ? -1 : std::atol(status.c_str() + at + 6);
}

TEST(ClientProgramBudget, AHostileServersProgramIsStoppedWhereItsBudgetEndsAndTheClientStaysUp)
{
    const game_t server_game(true), client_game(false);
    test::server_t server({.arguments = {"-game", "probe", "+map", "start"}, .basedir = server_game.path()});
    test::client_t client({{.arguments = {"-game", "probe"}, .basedir = client_game.path()}});
    client.run("echo ready");
    const long resident_before = ResidentKilobytes(client.process.pid());

    const struct {
        const char *attack, *message;
    } attacks[] = {
        {"zone", "CL_VM_Error: client: ran out of zone string memory (refusing to hold over 64MB)"},
        {"buffers", "CL_VM_Error: client: ran out of string buffer memory (refusing to hold over 64MB)"},
        {"disk", "CL_VM_Error: client: ran out of room in the data folder (refusing to hold over 64MB)"},
    };
    for (const auto& attack : attacks) {
        client.run(COM_Format("set probe_attack %s", attack.attack));
        const size_t start = client.output().size();
        client.run("connect " + server.address());
        ASSERT_TRUE(client.wait_for(attack.message)) << attack.attack;
        EXPECT_THAT(client.output().substr(start), HasSubstr("probe: hostile program started"));
        EXPECT_TRUE(server.run_until("status", "0 active")) << "the client has left the server";
        EXPECT_THAT(client.run("echo still here"), HasSubstr("still here")) << attack.attack;
    }
    // The program's pool and buffers were given back when it stopped, or when the next level's program replaced it.
    EXPECT_LT(ResidentKilobytes(client.process.pid()) - resident_before, (400 << 10) + HELD_BACK_KILOBYTES);
    EXPECT_LE(client.userdir.read("probe/data/fill.txt").size(), size_t{64} << 20);

    // The player can still play: his own game runs without the program.
    ASSERT_TRUE(client.play("map start"));
    EXPECT_EQ(client.quit(), 0);
    EXPECT_EQ(server.quit(), 0);
}

} // namespace
