// The ZorvaC compiler: source texts in, a program file and its line numbers out. docs/modding.md describes the
// language.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zorvac {

struct source_t {
    std::string name; // what `include` and the program call it
    std::string text;
    std::string path = {}; // where it was read from, for error messages; empty for a source handed in

    const std::string& shown() const { return path.empty() ? name : path; }
};

struct diagnostic_t {
    std::string file;
    int line = 0;
    std::string message;
};

struct result_t {
    std::vector<uint8_t> program;      // the .dat file; empty after errors
    std::vector<uint8_t> line_numbers; // the .lno file
    std::vector<diagnostic_t> errors;

    bool ok() const { return errors.empty(); }

    // One "file:line: message" line for each error.
    std::string ErrorText() const;
};

// Compiles all of `sources`, in order, into one program. `include "name";` looks among them first, then under each of
// `directories`; no source is read twice.
result_t Compile(const std::vector<source_t>& sources, const std::vector<std::string>& directories = {});

// Compiles the file `name`, which is found under `directories` as an include would be.
result_t CompileFile(const std::string& name, const std::vector<std::string>& directories);

} // namespace zorvac
