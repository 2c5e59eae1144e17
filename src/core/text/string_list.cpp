/*
 * Puts names into a repeatable order, and collects the names in a directory in whatever order the
 * system gives them.
 */
#include "core/text/string_list.h"

#include "core/scope.h"
#include "core/text/string.h"

#include <algorithm>
#include <dirent.h>

void StringList_Sort(stringlist_t& list)
{
    std::sort(list.begin(), list.end(), [](const std::string& a, const std::string& b) {
        const int order = CompareNoCase(a, b);
        // std::sort may swap names that compare equal; the byte comparison puts Readme before
        // readme every time.
        return order != 0 ? order < 0 : a < b;
    });
}

void StringList_ListDirectory(stringlist_t& list, std::string_view base, std::string_view path)
{
    // Nothing is put between the two parts, so they must bring their own slashes. A directory that
    // cannot be opened adds nothing.
    DIR* directory = opendir(std::string(base).append(path).c_str());
    if (!directory)
        return;
    scope_exit_t close([&] { closedir(directory); });

    while (const dirent* entry = readdir(directory)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..")
            list.push_back(std::string(path).append(name));
    }
}
