// The client-side program's builtins, by the numbers that programs call them by.
#pragma once

#include "vm/prog.h"

#include <span>

extern const std::span<const prvm_builtin_t> vm_cl_builtins;
