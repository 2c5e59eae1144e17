// Info strings: \key\value pairs in one text, as in user information and server replies.
#pragma once

#include "core/text/string.h"

#include <optional>

// Nothing when the key is absent or the text is no info string. The result points into `info`.
std::optional<std::string_view> InfoString_FindValue(std::string_view info, std::string_view key);

// Empty when absent; complains about a key that no info string could hold.
std::string_view InfoString_GetValue(std::string_view info, std::string_view key);

// The text with the pair added, replaced in place or (for an empty value) removed. Prints why and returns nothing
// when the pair cannot be stored, or would not fit into `size` bytes with a terminator.
std::optional<std::string> InfoString_WithValue(std::string_view info, size_t size, std::string_view key,
                                                std::string_view value);

// Whether the pair was stored; a refusal leaves `info` as it was.
template <size_t Size>
bool InfoString_SetValue(fixed_string_t<Size>& info, std::string_view key, std::string_view value)
{
    const auto changed = InfoString_WithValue(info, Size, key, value);
    if (changed)
        info = *changed;
    return changed.has_value();
}

void InfoString_Print(std::string_view info);
