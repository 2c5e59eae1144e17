#include "fuzz.h"

#include "core/console/log.h"
#include "core/error.h"
#include "support/console.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace {

bool started = false;
// With GRIMHOLLOW_FUZZ_ROW naming a row, the inputs of every other row are passed over, so that a whole run is
// spent on that one format.
const fuzz_row_t* only_row = nullptr;

void Start()
{
    if (!std::exchange(started, true)) {
        test::StartCore();
        // As the program does once it has started: else the console's lines queue for a log that never opens, and a
        // long run's warnings fill the memory.
        Log_Start();
        fuzz_target.start();
        if (const char* name = std::getenv("GRIMHOLLOW_FUZZ_ROW")) {
            const auto row = std::find_if(fuzz_target.rows.begin(), fuzz_target.rows.end(),
                                          [&](const fuzz_row_t& r) { return std::string_view(r.name) == name; });
            if (row == fuzz_target.rows.end()) {
                std::fprintf(stderr, "No fuzz row is named %s\n", name);
                std::exit(1);
            }
            only_row = &*row;
        }
    }
}

// Each input finds the engine as the start left it.
void RunRow(const fuzz_row_t& row, bytes_t input)
{
    fuzz_target.before_each();
    Fuzz_Guard(row.run, input);
}

void RunInput(bytes_t input)
{
    if (input.empty())
        return;
    const fuzz_row_t& row = fuzz_target.rows[input[0] % fuzz_target.rows.size()];
    if (only_row && &row != only_row)
        return;
    RunRow(row, input.subspan(1));
}

// Each seed, prefixed with its row's byte, into `directory`.
void WriteSeeds(const std::filesystem::path& directory)
{
    std::filesystem::create_directories(directory);
    for (size_t row = 0; row < fuzz_target.rows.size(); row++) {
        int number = 0;
        for (const fuzz_bytes_t& seed : fuzz_target.rows[row].seeds()) {
            std::ofstream file(directory / (std::string(fuzz_target.rows[row].name) + "-" + std::to_string(number++)),
                               std::ios::binary);
            file.put(static_cast<char>(row));
            file.write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
        }
    }
}

} // namespace

void Fuzz_Guard(void (*action)(bytes_t), bytes_t input)
{
    try {
        action(input);
    } catch (const frame_abort_t&) {
    }
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (const char* directory = std::getenv("GRIMHOLLOW_FUZZ_SEEDS")) {
        Start();
        WriteSeeds(directory);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Start();
    RunInput({data, size});
    return 0;
}

#ifndef GRIMHOLLOW_LIBFUZZER
// Without libFuzzer: the inputs in the files named, or else every seed whole and up to 256 cuts of each.
int main(int argc, char** argv)
{
    // As libFuzzer does before its first input: asked for the seeds, the program writes them and ends.
    LLVMFuzzerInitialize(&argc, &argv);
    Start();
    if (argc > 1) {
        for (int i = 1; i < argc; i++) {
            std::ifstream file(argv[i], std::ios::binary);
            const fuzz_bytes_t input{std::istreambuf_iterator<char>(file), {}};
            RunInput(input);
            std::printf("%s: run\n", argv[i]);
        }
        return 0;
    }
    size_t inputs = 0;
    for (const fuzz_row_t& row : fuzz_target.rows) {
        for (const fuzz_bytes_t& seed : row.seeds()) {
            const size_t step = std::max<size_t>(4, seed.size() / 256);
            for (size_t length = 0; length < seed.size(); length += step) {
                RunRow(row, bytes_t(seed).first(length));
                inputs++;
            }
            RunRow(row, seed);
            inputs++;
        }
        std::printf("%s: seeds and their cuts run\n", row.name);
    }
    std::printf("%zu inputs run\n", inputs);
    return 0;
}
#endif
