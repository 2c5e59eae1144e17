#include "support/paths.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace test {

std::string SourcePath(std::string_view relative)
{
    return SOURCE_DIR "/" + std::string(relative);
}

std::string BuildPath(std::string_view relative)
{
    return BUILD_DIR "/" + std::string(relative);
}

std::string ReadWholeFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

temp_dir_t::temp_dir_t() : root(std::filesystem::temp_directory_path() / "grimtest-XXXXXX")
{
    if (!mkdtemp(root.data()))
        throw std::runtime_error("cannot create " + root);
}

temp_dir_t::~temp_dir_t()
{
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

void temp_dir_t::write(std::string_view relative, std::string_view contents) const
{
    const std::filesystem::path path = *this / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << contents;
}

std::string temp_dir_t::read(std::string_view relative) const
{
    return ReadWholeFile(*this / relative);
}

bool temp_dir_t::exists(std::string_view relative) const
{
    return std::filesystem::exists(*this / relative);
}

} // namespace test
