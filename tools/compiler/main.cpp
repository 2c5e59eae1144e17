// zorvac [-I directory]... [-o program.dat] source.zc
#include "compiler/compile.h"

#include <filesystem>
#include <fstream>
#include <iostream>

namespace {

// Status 2 tells a wrong command line from a failed compilation, which gives 1.
int Usage()
{
    std::cerr << "usage: zorvac [-I directory]... [-o program.dat] source.zc\n"
                 "The source and its includes are looked for under each directory, then in the current one.\n";
    return 2;
}

// Appends to the whole name, a.dat becoming a.dat.part, so the later rename stays within one
// directory.
std::filesystem::path Partial(std::filesystem::path path)
{
    return path += ".part";
}

// Into a file beside `path`, so that a full disk leaves no half program where the engine would load it.
bool WritePartial(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream file(Partial(path), std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::ssize(bytes));
    // Closing flushes the last bytes, so the stream is tested only afterwards. A file that did not
    // open fails the same test.
    file.close();
    if (file)
        return true;
    std::cerr << "zorvac: cannot write " << path << "\n";
    return false;
}

// The program and its line numbers, each whole or not at all.
bool Write(const std::filesystem::path& program, const zorvac::result_t& result)
{
    const std::filesystem::path lines = std::filesystem::path(program).replace_extension(".lno");
    std::error_code error;
    if (WritePartial(program, result.program) && WritePartial(lines, result.line_numbers)) {
        // Both partial files are complete before either is renamed. The program goes last, so a
        // new one does not appear before its line numbers.
        std::filesystem::rename(Partial(lines), lines, error);
        if (!error)
            std::filesystem::rename(Partial(program), program, error);
        if (!error)
            return true;
        std::cerr << "zorvac: cannot write " << program << ": " << error.message() << "\n";
    }
    // Reached on failure only. Removing a file that is not there is no error, so it does not
    // matter how far the writing came.
    std::filesystem::remove(Partial(program), error);
    std::filesystem::remove(Partial(lines), error);
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> directories;
    std::string source;
    std::filesystem::path output;
    for (int i = 1; i < argc; i++) {
        const std::string word = argv[i];
        // An option without its value falls through to Usage, as does a second source.
        if (word == "-I" && i + 1 < argc)
            directories.emplace_back(argv[++i]);
        else if (word == "-o" && i + 1 < argc)
            output = argv[++i];
        else if (source.empty() && !word.starts_with('-'))
            source = word;
        else
            return Usage();
    }
    if (source.empty())
        return Usage();
    // Only the file name is kept, so src/a.zc gives a.dat in the current directory.
    if (output.empty())
        output = std::filesystem::path(source).filename().replace_extension(".dat");
    directories.emplace_back(".");

    const zorvac::result_t result = zorvac::CompileFile(source, directories);
    std::cerr << result.ErrorText();
    // With errors nothing is written, and an earlier output stays as it was.
    return result.ok() && Write(output, result) ? 0 : 1;
}
