// The client-side program's builtins, by the numbers that programs call them by.
#pragma once

#include "vm/prog.h"

#include <span>

// A program without a window (a fuzz target) may be given a table of its own.
extern std::span<const prvm_builtin_t> vm_cl_builtins;
