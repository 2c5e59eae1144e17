// A mod's server program on the dedicated server, as its author meets it: entities spawned from files and text while
// the level runs, tables in string buffers, and a fault in the text it reads, which ends the level and no more.
#include "compiler/compile.h"
#include "core/text/string.h"
#include "support/engine.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>

using testing::HasSubstr;
using testing::Not;

namespace {

namespace fs = std::filesystem;

// Each word after sv_cmd runs one of the author's checks.
constexpr const char* PROGRAM = R"(
include "defs/server.zc";
field note: string;
fn worldspawn() {}
fn StartFrame() {}
fn PlayerPreThink() {}
fn PlayerPostThink() {}
fn SetNewParms() {}
builtin 9999 absent();
fn Deeper(depth: float) -> float { return Deeper(depth + 1) + 1; }
fn marker() { print(sprintf("marker has %d: %s\n", strlen(self.note), substring(self.note, 0, 8))); }
fn GameCommand(line: string)
{
    tokenize_asconsole(line);
    var command = argv(0);
    if command == "load" {
        var found = loadfromfile("extra.ent");
        print(sprintf("loaded %g %g %g\n", found, loadfromfile("missing.ent"), loadfromfile("../x.ent")));
    } else if command == "text" {
        loadentsfromfile(argv(1));
    } else if command == "parse" {
        var e = spawn();
        parseentitydata(e, argv(1));
        print("parsed ", e.note, "\n");
    } else if command == "spin" {
        while true { }
    } else if command == "recurse" {
        Deeper(0);
    } else if command == "absent" {
        absent();
    } else if command == "table" {
        var b = buf_create();
        buf_cvarlist(b, "probe_*", "probe_a?");
        bufstr_set(b, 999999, "last");
        buf_sort(b, 0, 1);
        print(sprintf("table %g %s\n", buf_getsize(b), buf_implode(b, ",")));
        buf_del(b);
        print(sprintf("deleted %g, next %g\n", buf_getsize(b), buf_create()));
    }
}
)";

// Gives each test a base directory of its own with a freshly compiled mod in it. The parameter is
// the text passed to +sv_threaded, so each test runs once with 0 and once with 1.
class ModProgram : public testing::TestWithParam<const char*> {
protected:
    ModProgram()
    {
        fs::create_directory_symlink(fs::path(test::BuildPath("sample")) / "ky1", fs::path(game.path()) / "ky1");
        const zorvac::result_t result = zorvac::Compile({{"main.zc", PROGRAM}}, {test::SourcePath("sample/scripts")});
        // ASSERT macros cannot be used in a constructor, so a compile error is only recorded here
        // and the setup goes on.
        EXPECT_EQ(result.ErrorText(), "");
        program = result.program;
        game.write_bytes("probe/progs.dat", program);
        // The first note is 40000 letters long, so a reader that cuts long values short shows up
        // in the length that marker prints.
        game.write("probe/extra.ent", "{\n\"classname\" \"marker\"\n\"note\" \"" + std::string(40000, 'l') +
                                          "\"\n}\n{ \"classname\" \"marker\" \"note\" \"second\" }\n");
    }

    test::temp_dir_t game;
    std::vector<uint8_t> program;
};

INSTANTIATE_TEST_SUITE_P(, ModProgram, testing::Values("0", "1"),
                         [](const auto& info) { return info.index ? "Threaded" : "Plain"; });

TEST_P(ModProgram, SpawnsFromTextWhileTheLevelRunsAndAFaultInTheTextEndsOnlyTheLevel)
{
    test::server_t server({.arguments = {"-game", "probe", "+sv_threaded", GetParam(), "+set", "probe_b", "1", "+set",
                                         "probe_ab", "1", "+set", "probe_a", "1", "+map", "start"},
                           .basedir = game.path()});
    const std::string loaded = server.run("sv_cmd load");
    EXPECT_THAT(loaded, HasSubstr("marker has 40000: llllllll\nmarker has 6: second\n"));
    // One number for each loadfromfile call: 0 for extra.ent, -1 for the file that does not exist,
    // -4 for the path that climbs out with two dots.
    EXPECT_THAT(loaded, HasSubstr("loaded 0 -1 -4\n"));
    // The escaped quotes keep the entity text one argument, so argv(1) returns all of it. PROGRAM
    // itself declares no field called nokey, and the entity must spawn regardless.
    EXPECT_THAT(server.run(R"(sv_cmd text "{ \"classname\" \"marker\" \"nokey\" \"1\" \"note\" \"third\" }")"),
                HasSubstr("marker has 5: third\n"));
    EXPECT_THAT(server.run("prvm_edicts server note"),
                testing::AllOf(HasSubstr("note           second\n"), HasSubstr("note           third\n")));
    // The pattern probe_a? shuts out probe_ab, which leaves probe_a and probe_b. The sort puts
    // them in descending order and closes the gap before index 999999, so the size is 3. After
    // buf_del the size reads -1, and the next buffer gets number 0.
    EXPECT_THAT(server.run("sv_cmd table"),
                testing::AllOf(HasSubstr("table 3 probe_b,probe_a,last\n"), HasSubstr("deleted -1, next 0\n")));

    // In turn: the text ends before its closing brace, a key has no value, and a function is named
    // that PROGRAM does not define.
    for (const char* broken : {R"({ \"note\" \"open\")", R"({ \"note\" })", R"({ \"think\" \"nothing\" })"}) {
        const std::string printed = server.run(COM_Format(R"(sv_cmd parse "%s")", broken));
        EXPECT_THAT(printed, HasSubstr("Host_Error: PRVM_ED_ParseEdict: ")) << broken;
        EXPECT_THAT(printed, Not(HasSubstr("parsed"))) << broken;
        // The error ended the level, and the next sv_cmd needs a running one.
        EXPECT_THAT(server.run("map start"), HasSubstr("Server spawned.")) << broken;
    }
    EXPECT_THAT(server.run(R"(sv_cmd parse "{ \"note\" \"whole\" }")"), HasSubstr("parsed whole\n"));
    EXPECT_EQ(server.quit(), 0);
}

// A program that breaks the machine's limits ends the level it runs, and one that is damaged starts none; the server
// stays up, and the next map with a sound program runs.
TEST_P(ModProgram, AFaultyProgramEndsTheLevelAndADamagedOneStartsNone)
{
    test::server_t server(
        {.arguments = {"-game", "probe", "+sv_threaded", GetParam(), "+map", "start"}, .basedir = game.path()});
    // Deeper still has to add 1 after its inner call, so each call keeps its frame until the stack
    // is full. Builtin 9999 is declared without harm to loading; the program fails only when it
    // calls it.
    for (const auto& [command, error] :
         {std::pair("spin", "server runaway loop counter hit limit of 10000000 jumps"),
          std::pair("recurse", "Host_Error: stack overflow"), std::pair("absent", "No such builtin #9999 in server")}) {
        EXPECT_THAT(server.run(COM_Format("sv_cmd %s", command)), HasSubstr(error));
        EXPECT_THAT(server.run("status"), Not(HasSubstr("players:"))) << command;
        EXPECT_THAT(server.run("map start"), HasSubstr("Server spawned.")) << command;
        EXPECT_THAT(server.run("status"), HasSubstr("players:")) << command;
    }

    // The last statement's operand, the first global past the program's; then the string block's last byte.
    const auto word = [&](size_t index) {
        // Reads the header's 4-byte word at this index, low byte first. The top byte is left out,
        // so the result holds only for values below 16777216.
        return static_cast<size_t>(program[4 * index] | program[4 * index + 1] << 8 | program[4 * index + 2] << 16);
    };
    const size_t last_statement = word(3) - 1;
    // A statement is 8 bytes, a 2-byte opcode and three 2-byte operands: the last of 100 starts
    // 792 bytes into the block, and 2 more reach its first operand, which two 0xFF bytes turn into
    // 65535. The other entry overwrites the zero that ends the last string.
    const struct {
        size_t at, count;
        uint8_t value;
        std::string error;
    } damage[] = {
        {word(2) + 8 * last_statement + 2, 2, 0xFF,
         COM_Format("out of bounds global index (statement %zu) in server", last_statement)},
        {word(10) + word(11) - 1, 1, 'x', "progs.dat strings are not terminated"},
    };
    for (const auto& d : damage) {
        std::vector<uint8_t> spoiled = program;
        std::fill_n(spoiled.begin() + static_cast<ptrdiff_t>(d.at), d.count, d.value);
        game.write_bytes("probe/progs.dat", spoiled);
        // Starting a map reads progs.dat from disk again, so the spoiled file takes effect, and
        // later the restored one, while the same server keeps running.
        const std::string printed = server.run("map start");
        EXPECT_THAT(printed, HasSubstr(d.error));
        EXPECT_THAT(printed, Not(HasSubstr("Server spawned."))) << d.error;
        game.write_bytes("probe/progs.dat", program);
        EXPECT_THAT(server.run("map start"), HasSubstr("Server spawned.")) << d.error;
    }
    EXPECT_EQ(server.quit(), 0);
}

} // namespace
