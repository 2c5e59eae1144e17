// Lists of names: sorting, and reading a directory into one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

using stringlist_t = std::vector<std::string>;

// Ignoring case; names that differ in case alone go by their bytes.
void StringList_Sort(stringlist_t& list);

// Appends path + name for each entry of the real directory base + path, except "." and "..".
void StringList_ListDirectory(stringlist_t& list, std::string_view base, std::string_view path);
