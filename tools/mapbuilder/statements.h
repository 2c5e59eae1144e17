// The line format of maps and of the sample's other sources: words, then key=value options. Quotes keep blanks, "#"
// starts a comment, and a "\" at the end carries a statement on to the next line.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "writers/geometry.h"

namespace tools {

struct keys_t {
    std::vector<std::pair<std::string, std::string>> pairs;

    void set(const std::string& key, const std::string& value);
    void overlay(const keys_t& more);
    std::string text(std::string_view key, std::string_view fallback = {}) const;
    double number(std::string_view key, double fallback = 0) const;
    xyz_t vector(std::string_view key, xyz_t fallback = {}) const;
    // Throws std::runtime_error for a key that is not among them, which would otherwise be ignored.
    void only(std::span<const std::string_view> known) const;
};

struct statement_t {
    int line = 0;
    std::vector<std::string> words;
    keys_t options;
};

// Throws std::runtime_error, whose text begins with the line number, when a quote is left open.
std::vector<statement_t> ReadStatements(std::string_view text);

// A map's numbers, and so its shapes, lie between -MOST_COORDINATE and MOST_COORDINATE.
constexpr double MOST_COORDINATE = 32000;

// Hands out a statement's words in order. Throws std::runtime_error when they are not what is asked for.
struct words_t {
    std::span<const std::string> rest;

    const std::string& word();
    double number();
    xyz_t point() { return {number(), number(), number()}; }
    void finish();
};

// Separated by blanks, to three decimals.
std::string FormatNumbers(std::initializer_list<double> numbers);

} // namespace tools
