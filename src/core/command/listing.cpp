/*
 * Filters names by one argument, then words the closing count from that argument and the tally
 * kept while filtering.
 */
#include "core/command/listing.h"

#include "core/text/wildcard.h"

bool name_filter_t::accept(std::string_view name)
{
    // Case counts for patterns and prefixes alike: "ST" does not accept "status".
    const bool matches = Match_IsPattern(argument) ? Match_PatternWithSeparators(name, argument, letter_case_t::exact)
                                                   : name.starts_with(argument);
    accepted += matches;
    return matches;
}

std::string name_filter_t::summary(const char* noun) const
{
    std::string text = COM_Format("%i %s%s", accepted, noun, accepted > 1 ? "s" : "");
    if (!takes_all())
        text += COM_Format(Match_IsPattern(argument) ? " matching \"%s\"" : " beginning with \"%s\"", argument.c_str());
    return text;
}
