// Listing the maps of the search path with their formats and titles.
#pragma once

#include "core/text/string_list.h"

// Registers "maps", which a dedicated server has too.
void MapList_Init();

// Prints the maps whose names begin with `prefix`, and returns the names.
stringlist_t GetMapList(std::string_view prefix);
