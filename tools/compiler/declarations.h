// Lays out a program's globals and fields and compiles its functions.
#pragma once

#include "compiler/program.h"
#include "compiler/syntax.h"

namespace zorvac {

// Adds at most one error for each declaration; the program is then of no use.
program_t BuildProgram(const std::vector<declaration_t>& declarations, std::vector<diagnostic_t>& errors);

} // namespace zorvac
