/*
 * Takes the directory, name and extension of a path apart by searching for the last separator or
 * dot, without touching the disk.
 */
#include "core/text/file_name.h"

std::string_view FS_FileWithoutPath(std::string_view path)
{
    // Without a separator npos + 1 wraps to 0, which keeps the whole path.
    return path.substr(path.find_last_of("/\\:") + 1);
}

std::string_view FS_FileExtension(std::string_view path)
{
    const std::string_view file = FS_FileWithoutPath(path);
    const size_t dot = file.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : file.substr(dot + 1);
}

std::string FS_StripExtension(std::string_view path)
{
    // The dot must be in the file name itself, so that maps.old/start is left whole.
    return std::string(Contains(FS_FileWithoutPath(path), ".") ? path.substr(0, path.rfind('.')) : path);
}

std::string FS_DefaultExtension(std::string_view path, std::string_view extension)
{
    const size_t last = path.find_last_of("./");
    const bool has_extension = last != 0 && CharAt(path, last) == '.';
    return std::string(path).append(has_extension ? "" : extension);
}
