#include <cstdio>
#include <fstream>

#include "bake/bake.h"

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: bake_sample SOURCE_FOLDER BASE_DIRECTORY\n", stderr);
        return 2;
    }
    try {
        for (const tools::archive_entry_t& file : tools::BakeSample(argv[1])) {
            const tools::path_t path = tools::path_t(argv[2]) / file.name;
            std::filesystem::create_directories(path.parent_path());
            std::ofstream out(path, std::ios::binary);
            if (!out.write(reinterpret_cast<const char*>(file.content.data()), file.content.size()).flush())
                throw std::runtime_error("cannot write " + path.string());
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
