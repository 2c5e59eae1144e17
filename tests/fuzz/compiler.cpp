// Script sources from modders: the compiler must answer any text with a program or with errors, and a program it
// writes must load in the machine.
#include "fuzz.h"

#include "compiler/compile.h"
#include "core/cmd.h"
#include "support/console.h"
#include "support/game_dir.h"
#include "support/paths.h"
#include "vm/prog.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>

namespace {

test::game_dir_t* game; // to the end of the process: static destruction would outlive the file system

std::string Scripts()
{
    return test::SourcePath("sample/scripts");
}

uint16_t HeaderCrc(const std::vector<uint8_t>& program)
{
    return static_cast<uint16_t>(program.at(4) | program.at(5) << 8);
}

// The language lets a global follow any console variable, but the console makes none without a name or with a
// command's, and the machine refuses to load a program whose global names one.
bool NamesAnUnmakeableCvar(std::string_view error)
{
    constexpr std::string_view REFUSAL = "PRVM_LoadProgs: could not create cvar for autocvar global autocvar_";
    if (!error.starts_with(REFUSAL))
        return false;
    error.remove_prefix(REFUSAL.size());
    const std::string_view name = error.substr(0, error.find(' '));
    return name.empty() || Cmd_Exists(name);
}

void LoadInMachine(const std::vector<uint8_t>& program)
{
    game->write_bytes("progs.dat", program);
    const prvm_settings_t settings{.name = "server", .headercrc = HeaderCrc(program)};
    PRVM_InitProg(PRVM_SERVERPROG, settings);
    const std::string error = test::HostErrorOf([] { PRVM_LoadProgs("progs.dat"); });
    PRVM_Prog_Reset();
    if (!error.empty() && !NamesAnUnmakeableCvar(error)) {
        std::fprintf(stderr, "a compiled program does not load: %s\n", error.c_str());
        std::abort();
    }
}

// The input is a source of its own, which may include the sample's.
void CompileSource(bytes_t input)
{
    const zorvac::result_t result =
        zorvac::Compile({{"fuzz.zc", std::string(input.begin(), input.end())}}, {Scripts()});
    if (result.ok() == result.program.empty() || (!result.ok() && result.ErrorText().empty())) {
        std::fprintf(stderr, "errors and program disagree\n");
        std::abort();
    }
    if (result.ok())
        LoadInMachine(result.program);
}

seeds_t SampleSources()
{
    std::vector<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(Scripts()))
        if (entry.is_regular_file())
            paths.push_back(entry.path());
    std::ranges::sort(paths);
    seeds_t seeds;
    for (const std::filesystem::path& path : paths) {
        std::ifstream file(path, std::ios::binary);
        seeds.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    return seeds;
}

// Texts and formats that a modder writes beside the sample's sources: several-byte characters in strings and
// comments.
constexpr const char* FORMATS_SOURCE = "include \"defs/server.zc\";\n// caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac\n"
                                       R"(
fn Formats(count: float, where: vector) -> string
{
    var name = "\xc3\x89mile \xe2\x82\xac \xf0\x9f\x98\x80 \\ \"q\"";
    return sprintf("%-8s|%5.2f|%+d|%x|%c|%v|%%|%2$*1$d|%.*s", name, count, -3, 255, 0x263A, where, 4, "\xc3\xa9t\xc3\xa9");
}
)";

// Globals that follow a console variable of no name, and one of a command's name.
constexpr const char* UNMAKEABLE_CVAR_SOURCE = "var autocvar_: float;\n";
constexpr const char* COMMAND_CVAR_SOURCE = "var autocvar_echo = \"x\";\n";

seeds_t Seeds()
{
    seeds_t seeds = SampleSources();
    for (const std::string_view source : {std::string_view(FORMATS_SOURCE), std::string_view(UNMAKEABLE_CVAR_SOURCE),
                                          std::string_view(COMMAND_CVAR_SOURCE)})
        seeds.emplace_back(source.begin(), source.end());
    return seeds;
}

constexpr fuzz_row_t ROWS[] = {
    {"source", CompileSource, Seeds},
};

} // namespace

const fuzz_target_t fuzz_target = {
    [] {
        game = new test::game_dir_t;
        PRVM_Init();
    },
    ROWS,
};
