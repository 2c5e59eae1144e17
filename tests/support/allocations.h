// Showing that a hot path leaves the heap alone.
#pragma once

#include "core/function_ref.h"

namespace test {

// How often this thread asks for heap memory while `action` runs, whether through new, malloc or a pool.
int CountAllocations(function_ref_t<void()> action);

} // namespace test
