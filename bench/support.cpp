/*
 * Counts the answers that differ and runs a program's checks before its timings, so that one
 * difference is enough to end it with exit code 1 and nothing timed.
 */
#include "support.h"

#include <cstdio>

namespace {

int differences = 0;

} // namespace

void Bench_Differs(std::string_view what, const std::string& ours, const std::string& theirs)
{
    differences++;
    // A string_view need not end in a null, hence the explicit length.
    std::fprintf(stderr, "%.*s differs: ours %s, theirs %s\n", static_cast<int>(what.size()), what.data(), ours.c_str(),
                 theirs.c_str());
}

int Bench_Main(int argc, char** argv, function_ref_t<void()> checks)
{
    benchmark::Initialize(&argc, argv);
    checks();
    if (differences) {
        std::fprintf(stderr, "%d of the answers differ, so nothing was timed\n", differences);
        return 1;
    }
    std::fprintf(stderr, "every check agreed\n");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
