// The fuzz targets: each program holds a table of parsers of outside bytes, and the first byte of an input chooses
// the row. Under the fuzz preset a program is a libFuzzer target; otherwise it runs its seeds and every cut of each,
// so that CI keeps them all working.
#pragma once

#include "core/bytes.h"

#include <span>
#include <vector>

using fuzz_bytes_t = std::vector<uint8_t>;
using seeds_t = std::vector<fuzz_bytes_t>;

struct fuzz_row_t {
    const char* name;
    // Handed the bytes after the choosing one. Must leave the engine as it found it.
    void (*run)(bytes_t input);
    // Valid files, from the content tools' writers, for the fuzzer to start from.
    seeds_t (*seeds)();
};

struct fuzz_target_t {
    // Once, before the first input.
    void (*start)();
    std::span<const fuzz_row_t> rows;
    // Before each input: puts back what an input of any row may leave behind for the next.
    void (*before_each)() = [] {};
};

// Defined by each target's source file.
extern const fuzz_target_t fuzz_target;

// Runs `action`, which a damaged input may abandon with Host_Error.
void Fuzz_Guard(void (*action)(bytes_t), bytes_t input);
