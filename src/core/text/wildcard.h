// Matching names against patterns with * and ?.
#pragma once

#include <string_view>

enum class letter_case_t { exact, ignore };

// No wildcard matches one of `separators`.
bool Match_PatternWithSeparators(std::string_view text, std::string_view pattern, letter_case_t letter_case,
                                 std::string_view separators = {}, bool star_needs_one = false);

// For paths: wildcards do not cross directory names.
bool Match_Pattern(std::string_view text, std::string_view pattern, letter_case_t letter_case);

constexpr bool Match_IsPattern(std::string_view text)
{
    return text.find_first_of("*?") != std::string_view::npos;
}
