// What cvarlist and cmdlist share: choosing names by the command's argument, and the closing count.
#pragma once

#include "core/text/string.h"

class name_filter_t {
public:
    // A prefix, a wildcard pattern, or empty for all.
    explicit name_filter_t(zstring_t argument) : argument(argument) {}

    // Counts the names that it accepts.
    bool accept(std::string_view name);

    int count() const { return accepted; }
    bool takes_all() const { return argument.empty(); }
    // As in: 2 Commands beginning with "st"
    std::string summary(const char* noun) const;

private:
    zstring_t argument;
    int accepted = 0;
};

// Whether completing `partial` offers `name`.
inline bool Completes(std::string_view name, std::string_view partial)
{
    return !partial.empty() && StartsWithNoCase(name, partial);
}
