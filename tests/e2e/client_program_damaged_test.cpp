// A remote server's client-side program that is damaged, or written to do harm: the client refuses it as it loads, or
// stops it where it breaks the machine's limits, says why, and leaves that server; it stays up and can play on.
#include "compiler/compile.h"
#include "core/text/string.h"
#include "support/client.h"

#include <gmock/gmock.h>

#include <filesystem>

using testing::HasSubstr;

namespace {

namespace fs = std::filesystem;

// probe_fault chooses what its view update does.
constexpr const char* PROGRAM = R"(
include "defs/client.zc";

builtin 9999 absent();

fn Deeper(depth: float) -> float { return Deeper(depth + 1) + 1; }

fn CSZC_Init()
{
    print("probe: program started\n");
}
fn CSZC_UpdateView(width: float, height: float)
{
    var fault = cvar_string("probe_fault");
    if fault == "spin" {
        while true { }
    } else if fault == "recurse" {
        Deeper(0);
    } else if fault == "absent" {
        absent();
    }
}
fn CSZC_InputEvent(released: float, key: float, character: float) -> float { return false; }
fn CSZC_ConsoleCommand(line: string) -> float { return false; }
)";

using bytes_t = std::vector<uint8_t>;

bytes_t Compile()
{
    const zorvac::result_t result = zorvac::Compile({{"main.zc", PROGRAM}}, {test::SourcePath("sample/scripts")});
    EXPECT_EQ(result.ErrorText(), "");
    return result.program;
}

// Header words, as the program file has them.
enum : size_t { VERSION, STATEMENTS = 2, NUM_STATEMENTS, FUNCTIONS = 8, NUM_FUNCTIONS, STRINGS, NUM_STRINGS };
constexpr size_t STATEMENT_SIZE = 8, FUNCTION_SIZE = 36;

int32_t Word(const bytes_t& bytes, size_t at)
{
    return static_cast<int32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                                static_cast<uint32_t>(bytes[at + 3]) << 24);
}

int32_t HeaderWord(const bytes_t& bytes, size_t word)
{
    return Word(bytes, 4 * word);
}

void Put(bytes_t& bytes, size_t at, int32_t value, int size)
{
    for (int i = 0; i < size; i++)
        bytes[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i));
}

TEST(DamagedClientProgram, IsRefusedOrStoppedWithItsReasonAndTheClientStaysUp)
{
    const bytes_t program = Compile();
    const int32_t statements = HeaderWord(program, STATEMENTS),
                  last_statement = HeaderWord(program, NUM_STATEMENTS) - 1;
    const size_t last_function =
        HeaderWord(program, FUNCTIONS) + (HeaderWord(program, NUM_FUNCTIONS) - 1) * FUNCTION_SIZE;
    const size_t last_string = HeaderWord(program, STRINGS) + HeaderWord(program, NUM_STRINGS) - 1;
    const struct {
        const char* fault;
        size_t at; // of the `size` bytes, little-endian, that `value` spoils
        int32_t value;
        int size;
        std::string message;
    } cases[] = {
        {"", 0, 7, 4, "has wrong version number (7 should be 6)"},
        {"", last_string, 'x', 1, "strings are not terminated"},
        {"", last_function, last_statement + 1, 4,
         COM_Format("out of bounds function statement (function %d) in client",
                    HeaderWord(program, NUM_FUNCTIONS) - 1)},
        // The operand of the last statement, a return, is the first global past the program's.
        {"", statements + last_statement * STATEMENT_SIZE + 2, 0xFFFF, 2,
         COM_Format("out of bounds global index (statement %d) in client", last_statement)},
        {"spin", 0, 0, 0, "CL_VM_Error: client runaway loop counter hit limit of 10000000 jumps"},
        {"recurse", 0, 0, 0, "CL_VM_Error: stack overflow"},
        {"absent", 0, 0, 0, "CL_VM_Error: No such builtin #9999 in client"},
    };

    test::temp_dir_t server_game, client_game;
    fs::create_directory_symlink(fs::path(test::BuildPath("sample")) / "ky1", fs::path(server_game.path()) / "ky1");
    fs::create_directory_symlink(fs::path(test::BuildPath("sample")) / "ky1", fs::path(client_game.path()) / "ky1");
    fs::create_directory(fs::path(client_game.path()) / "probe");
    server_game.write_bytes("probe/csprogs.dat", program);
    test::server_t server({.arguments = {"-game", "probe", "+map", "start"}, .basedir = server_game.path()});
    test::client_t client({{.arguments = {"-game", "probe"}, .basedir = client_game.path()}});

    for (const auto& c : cases) {
        bytes_t spoiled = program;
        Put(spoiled, c.at, c.value, c.size);
        server_game.write_bytes("probe/csprogs.dat", spoiled);
        server.run("map start");
        client.run(COM_Format("set probe_fault \"%s\"", c.fault));
        const size_t start = client.output().size();
        client.run("connect " + server.address());
        ASSERT_TRUE(client.wait_for(c.message)) << c.message << "\n" << client.output().substr(start);
        if (*c.fault) {
            EXPECT_THAT(client.output().substr(start), HasSubstr("probe: program started")) << c.message;
        }
        EXPECT_TRUE(server.run_until("status", "0 active")) << c.message;
        EXPECT_THAT(client.run("echo still here"), HasSubstr("still here")) << c.message;
    }

    // The player can still play his own game, which has no such program.
    ASSERT_TRUE(client.play("map start"));
    EXPECT_EQ(client.quit(), 0);
    EXPECT_EQ(server.quit(), 0);
}

} // namespace
