/*
 * Cuts map text into statements and hands out their words and options as checked values.
 * ReadStatements passes each line to ReadWords, which sorts what it finds into plain words, kept
 * in order, and key=value options. Words are then taken from front to back through words_t, with
 * finish() refusing leftovers, while options are looked up by key in keys_t. Mistakes are thrown
 * as std::runtime_error, and only the one for an open quote has a line number put in front here.
 */
#include "mapbuilder/statements.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace tools {
namespace {

constexpr std::string_view UTF8_BYTE_ORDER_MARK = "\xef\xbb\xbf";

// Splits at blanks outside quotes, up to a comment. Returns false if a quote is left open.
bool ReadWords(std::string_view line, statement_t& statement)
{
    std::string word;
    size_t equals = std::string::npos;
    bool quoted = false;
    // Runs one step past the last character so that a word ending with the line is stored too.
    for (size_t i = 0; i <= line.size(); i++) {
        const bool at_end = i == line.size() || (!quoted && line[i] == '#');
        if (!at_end && line[i] == '"') {
            // Quotes are dropped and do not end a word, so a"b c"d is the single word ab cd.
            quoted = !quoted;
        } else if (!at_end && (quoted || uint8_t(line[i]) > ' ')) {
            // Remembers where the last unquoted = falls within the word: a=b=c sets a=b to c,
            // while a quoted = leaves a plain word. The cast keeps bytes above 127, as in UTF-8
            // letters, from counting as blanks where char is signed.
            equals = !quoted && line[i] == '=' ? word.size() : equals;
            word += line[i];
        } else if (!word.empty()) {
            if (equals == std::string::npos)
                statement.words.push_back(word);
            else
                statement.options.set(word.substr(0, equals), word.substr(equals + 1));
            word.clear();
            equals = std::string::npos;
        }
        if (at_end)
            break;
    }
    return !quoted;
}

} // namespace

std::vector<statement_t> ReadStatements(std::string_view text)
{
    if (text.starts_with(UTF8_BYTE_ORDER_MARK)) // some editors begin every file with one
        text.remove_prefix(UTF8_BYTE_ORDER_MARK.size());
    std::vector<statement_t> statements;
    statement_t statement;
    for (int line = 1; !text.empty(); line++) {
        // A line ends with LF, CR LF or, as old editors wrote, a CR alone.
        const size_t length = std::min(text.find_first_of("\r\n"), text.size());
        // A statement continued over several lines keeps the number of its first.
        statement.line = statement.line ? statement.line : line;
        if (!ReadWords(text.substr(0, length), statement))
            throw std::runtime_error(std::to_string(line) + ": a quote is not closed");
        // The outer min covers a last line that has no line end, where length + 1 would pass the
        // end of the text.
        text.remove_prefix(std::min(length + (text.substr(length).starts_with("\r\n") ? 2 : 1), text.size()));
        // A lone backslash as the last word joins the next line on. Since ReadWords has already
        // dropped any comment, one may follow the backslash.
        if (!statement.words.empty() && statement.words.back() == "\\") {
            statement.words.pop_back();
            continue;
        }
        if (!statement.words.empty())
            statements.push_back(statement);
        statement = {};
    }
    return statements;
}

void keys_t::set(const std::string& key, const std::string& value)
{
    // A repeated key keeps only its latest value and moves to the end of the order.
    std::erase_if(pairs, [&](const auto& pair) { return pair.first == key; });
    pairs.emplace_back(key, value);
}

std::string keys_t::text(std::string_view key, std::string_view fallback) const
{
    for (const auto& [name, value] : pairs)
        if (name == key)
            return value;
    return std::string(fallback);
}

double keys_t::number(std::string_view key, double fallback) const
{
    return vector(key, {fallback}).x;
}

// Up to three numbers, each in place of the fallback's. Anything else is a mistake, such as "1,0.5,0.2" or "ten", that
// would otherwise leave the fallback in place without a word.
xyz_t keys_t::vector(std::string_view key, xyz_t fallback) const
{
    const auto pair = std::find_if(pairs.begin(), pairs.end(), [&](const auto& p) { return p.first == key; });
    if (pair == pairs.end())
        return fallback;
    const char* at = pair->second.c_str();
    // With a fallback of (1, 2, 3), "10 20" gives (10, 20, 3). A fourth number stays unread and is
    // refused below.
    for (int i = 0; i < 3 && *at; i++) {
        char* end = nullptr;
        const double value = std::strtod(at, &end);
        if (end == at || std::isnan(value) || (*end && uint8_t(*end) > ' '))
            break;
        (i == 0 ? fallback.x : i == 1 ? fallback.y : fallback.z) = value;
        for (at = end; *at && uint8_t(*at) <= ' ';)
            at++;
    }
    if (*at || pair->second.empty())
        throw std::runtime_error("expected numbers in " + pair->first + "=\"" + pair->second + "\"");
    return fallback;
}

void keys_t::only(std::span<const std::string_view> known) const
{
    for (const auto& [key, value] : pairs)
        if (std::find(known.begin(), known.end(), key) == known.end())
            throw std::runtime_error("unknown option \"" + key + "\"");
}

void keys_t::overlay(const keys_t& more)
{
    // Where both have a key, the value from more wins.
    for (const auto& [key, value] : more.pairs)
        set(key, value);
}

const std::string& words_t::word()
{
    if (rest.empty())
        throw std::runtime_error("the statement is too short");
    // The reference stays good after the next line, which narrows the view and leaves the strings
    // alone.
    const std::string& first = rest.front();
    rest = rest.subspan(1);
    return first;
}

double words_t::number()
{
    if (rest.empty()) // as a light's range left out, which "too short" would not name
        throw std::runtime_error("the statement ends where a number is expected");
    const std::string& text = word();
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (*end || std::isnan(value))
        throw std::runtime_error("expected a number, found \"" + text + "\"");
    // Also refuses infinity, which strtod accepts as "inf".
    if (!(std::abs(value) <= MOST_COORDINATE))
        throw std::runtime_error("\"" + text + "\" is out of range: a number lies between -32000 and 32000");
    return value;
}

void words_t::finish()
{
    if (!rest.empty())
        throw std::runtime_error("unexpected \"" + word() + "\"");
}

std::string FormatNumbers(std::initializer_list<double> numbers)
{
    std::string text;
    for (const double number : numbers) {
        char digits[32];
        // Rounds to thousandths. Adding 0.0 turns a negative zero into a plain one, so -0.0004 is
        // written as 0 and not -0. %g keeps six significant digits, so 12345.678 becomes 12345.7.
        std::snprintf(digits, sizeof digits, "%g", std::round(number * 1000) / 1000 + 0.0);
        text += (text.empty() ? "" : " ") + std::string(digits);
    }
    return text;
}

} // namespace tools
