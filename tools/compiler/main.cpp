// zorvac [-I directory]... [-o program.dat] source.zc
#include "compiler/compile.h"

#include <filesystem>
#include <fstream>
#include <iostream>

namespace {

int Usage()
{
    std::cerr << "usage: zorvac [-I directory]... [-o program.dat] source.zc\n"
                 "The source and its includes are looked for under each directory, then in the current one.\n";
    return 2;
}

bool Write(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), std::ssize(bytes));
    file.close();
    if (!file)
        std::cerr << "zorvac: cannot write " << path << "\n";
    return file.good();
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> directories;
    std::string source;
    std::filesystem::path output;
    for (int i = 1; i < argc; i++) {
        const std::string word = argv[i];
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
    if (output.empty())
        output = std::filesystem::path(source).filename().replace_extension(".dat");
    directories.emplace_back(".");

    const zorvac::result_t result = zorvac::CompileFile(source, directories);
    std::cerr << result.ErrorText();
    if (!result.ok() || !Write(output, result.program))
        return 1;
    return Write(output.replace_extension(".lno"), result.line_numbers) ? 0 : 1;
}
