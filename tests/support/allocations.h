// Showing that a hot path leaves the heap alone, and that a loader asks for no more than its input can fill.
#pragma once

#include "core/function_ref.h"

#include <cstddef>

namespace test {

// How often this thread asks for heap memory while `action` runs, whether through new, malloc or a pool.
int CountAllocations(function_ref_t<void()> action);
// The largest block that this thread asks for while `action` runs, in bytes.
size_t LargestAllocation(function_ref_t<void()> action);

} // namespace test
