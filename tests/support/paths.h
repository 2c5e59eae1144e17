// Where a test finds the project's files, and a scratch directory that removes itself.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace test {

std::string SourcePath(std::string_view relative);
std::string BuildPath(std::string_view relative);
// The words that start one of the build's own programs: under an emulator when the build is for another machine.
std::vector<std::string> ProgramCommand(std::string_view relative);
// The engine as built for a machine of the other byte order, from GRIMHOLLOW_TEST_OTHER_ENGINE (words separated by
// "|"), which scripts/test --big-endian sets. Empty when there is none.
std::vector<std::string> OtherEngineCommand();

class temp_dir_t {
public:
    // With `inside`, the directory is that path under a fresh one, and both go at the end.
    explicit temp_dir_t(std::string_view inside = "");
    ~temp_dir_t();
    temp_dir_t(const temp_dir_t&) = delete;
    temp_dir_t& operator=(const temp_dir_t&) = delete;

    const std::string& path() const { return root; }
    std::string operator/(std::string_view relative) const { return root + "/" + std::string(relative); }

    // Creates the directories on the way.
    void write(std::string_view relative, std::string_view contents) const;
    template <typename Bytes>
    void write_bytes(std::string_view relative, const Bytes& bytes) const
    {
        write(relative, {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
    }

    // Empty when the file is missing.
    std::string read(std::string_view relative) const;
    bool exists(std::string_view relative) const;

private:
    std::string top;
    std::string root;
};

std::string ReadWholeFile(const std::string& path);

} // namespace test
