#include "support/paths.h"

#include "support/process.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace test {

// An emulator runs the program and its software GL a few dozen times slower than this machine would, and on a busy
// machine the first frames of a level, which compile their shaders, took longer than 90 seconds there. The build gives
// the factor, the same by which it lets each test run longer.
extern const double DEFAULT_TIMEOUT = 90.0 * EMULATOR_PATIENCE;

std::string SourcePath(std::string_view relative)
{
    return SOURCE_DIR "/" + std::string(relative);
}

std::string BuildPath(std::string_view relative)
{
    return BUILD_DIR "/" + std::string(relative);
}

namespace {

std::vector<std::string> Words(std::string_view text)
{
    std::vector<std::string> words;
    for (std::string_view rest = text; !rest.empty();) {
        const size_t end = std::min(rest.find('|'), rest.size());
        words.emplace_back(rest.substr(0, end));
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    return words;
}

} // namespace

std::vector<std::string> ProgramCommand(std::string_view relative)
{
    std::vector<std::string> words = Words(EMULATOR);
    words.push_back(BuildPath(relative));
    return words;
}

std::vector<std::string> OtherEngineCommand()
{
    const char* command = std::getenv("GRIMHOLLOW_TEST_OTHER_ENGINE");
    return Words(command ? command : "");
}

std::string ReadWholeFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

temp_dir_t::temp_dir_t(std::string_view inside) : top(std::filesystem::temp_directory_path() / "grimtest-XXXXXX")
{
    if (!mkdtemp(top.data()))
        throw std::runtime_error("cannot create " + top);
    root = inside.empty() ? top : top + "/" + std::string(inside);
    std::filesystem::create_directories(root);
}

temp_dir_t::~temp_dir_t()
{
    std::error_code ignored;
    std::filesystem::remove_all(top, ignored);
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
