// Script sources from modders: the compiler must answer any text with a program or with errors, and a program it
// writes must load in the machine.
#include "fuzz.h"

#include "compiler/compile.h"
#include "core/error.h"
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

void LoadInMachine(const std::vector<uint8_t>& program)
{
    game->write_bytes("progs.dat", program);
    const prvm_settings_t settings{.name = "server", .headercrc = HeaderCrc(program)};
    PRVM_InitProg(PRVM_SERVERPROG, settings);
    const std::string error = test::HostErrorOf([] { PRVM_LoadProgs("progs.dat"); });
    PRVM_Prog_Reset();
    if (!error.empty()) {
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

constexpr fuzz_row_t ROWS[] = {
    {"source", CompileSource, SampleSources},
};

} // namespace

const fuzz_target_t fuzz_target = {
    [] {
        game = new test::game_dir_t;
        PRVM_Init();
    },
    ROWS,
};
