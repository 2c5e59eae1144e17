/*
 * Passes BakeSample's result to WriteBaked; exit code 2 means a wrong argument count, 1 a standard
 * exception, 0 success.
 */
#include <cstdio>

#include "bake/bake.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: bake_sample SOURCE_FOLDER BASE_DIRECTORY\n", stderr);
        return 2;
    }
    try {
        tools::WriteBaked(tools::BakeSample(argv[1]), argv[2]);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
