// What every benchmark program shares: a check that the engine and its peer computed the same, before anything is
// timed, and a main that runs the checks and then the timings.
//
// A benchmark is named "<row>/ours" or "<row>/theirs", so that scripts/bench can pair the two sides of a row.
#pragma once

#include "core/function_ref.h"

#include <benchmark/benchmark.h>

#include <sstream>
#include <string>
#include <string_view>

// Notes a difference between the two sides. The program then times nothing and fails.
void Bench_Differs(std::string_view what, const std::string& ours, const std::string& theirs);

template <typename T>
bool Bench_Same(std::string_view what, const T& ours, const T& theirs)
{
    if (ours == theirs)
        return true;
    std::ostringstream a, b;
    a << ours;
    b << theirs;
    Bench_Differs(what, a.str(), b.str());
    return false;
}

// Runs `checks`, then, if every one agreed, the benchmarks that the command line selects.
int Bench_Main(int argc, char** argv, function_ref_t<void()> checks);
