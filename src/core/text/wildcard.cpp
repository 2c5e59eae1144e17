#include "core/text/wildcard.h"

#include "core/text/string.h"

namespace {

// Matches text that holds no separator. Only the last star is ever gone back to, so no pattern takes more than
// quadratic time.
bool MatchComponent(std::string_view text, std::string_view pattern, letter_case_t letter_case, bool star_needs_one)
{
    const auto same = [&](char a, char b) {
        return letter_case == letter_case_t::ignore ? ToLower(a) == ToLower(b) : a == b;
    };

    size_t t = 0, p = 0;
    size_t after_star = 0, star_end = 0;
    while (t < text.size()) {
        if (CharAt(pattern, p) == '*') {
            // A star that needs a character takes it at once, like a '?' before a star.
            after_star = ++p;
            star_end = star_needs_one ? ++t : t;
        } else if (p < pattern.size() && (pattern[p] == '?' || same(pattern[p], text[t]))) {
            p++;
            t++;
        } else if (after_star > 0) {
            p = after_star;
            t = ++star_end;
        } else {
            return false;
        }
    }
    return star_needs_one ? p == pattern.size() : pattern.find_first_not_of('*', p) == std::string_view::npos;
}

} // namespace

bool Match_PatternWithSeparators(std::string_view text, std::string_view pattern, letter_case_t letter_case,
                                 std::string_view separators, bool star_needs_one)
{
    for (;;) {
        const size_t text_end = text.find_first_of(separators);
        const size_t pattern_end = pattern.find_first_of(separators);
        if (CharAt(text, text_end) != CharAt(pattern, pattern_end) ||
            !MatchComponent(text.substr(0, text_end), pattern.substr(0, pattern_end), letter_case, star_needs_one))
            return false;
        if (text_end == std::string_view::npos || pattern_end == std::string_view::npos)
            return text_end == pattern_end;
        text.remove_prefix(text_end + 1);
        pattern.remove_prefix(pattern_end + 1);
    }
}

bool Match_Pattern(std::string_view text, std::string_view pattern, letter_case_t letter_case)
{
    return Match_PatternWithSeparators(text, pattern, letter_case, "/\\:");
}
