/*
 * Formats text into fixed or growing storage, compares ASCII text without regard to case, and
 * reads numbers from views. The formatters for fixed storage meet in COM_Vsnprintf, which settles
 * how cut text is ended and reported. The comparisons that ignore case rest on CompareNoCase, and
 * the number readers on NumberText, which supplies the terminator that a view lacks.
 */
#include "core/text/string.h"

#include "core/numeric.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

int COM_Vsnprintf(std::span<char> buffer, const char* format, va_list args)
{
    if (buffer.empty())
        return -1;
    const int length = std::vsnprintf(buffer.data(), buffer.size(), format, args);
    if (length < 0)
        buffer[0] = 0;
    // As a size_t a negative length exceeds the size of the buffer, so one comparison catches both
    // a failure and a cut.
    return static_cast<size_t>(length) < buffer.size() ? length : -1;
}

int COM_Snprintf(std::span<char> buffer, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int length = COM_Vsnprintf(buffer, format, args);
    va_end(args);
    return length;
}

zstring_t COM_FormatTemp(const char* format, ...)
{
    thread_local char ring[8][1024];
    thread_local size_t next;
    // The ninth call on a thread writes over the text of the first, so a result must be used or
    // copied before then.
    auto& buffer = ring[next++ % std::size(ring)];

    va_list args;
    va_start(args, format);
    COM_Vsnprintf(buffer, format, args);
    va_end(args);
    return buffer;
}

std::string COM_Format(const char* format, ...)
{
    va_list args, again;
    va_start(args, format);
    // The measuring pass uses up `args`, so the writing pass needs its own copy.
    va_copy(again, args);
    std::string text(std::max(std::vsnprintf(nullptr, 0, format, args), 0), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    va_end(args);
    return text;
}

int CompareNoCase(std::string_view a, std::string_view b)
{
    for (size_t i = 0; i < a.size() && i < b.size(); i++) {
        // Compared as unsigned bytes, so that those above 127 sort after ASCII even where char is
        // signed.
        if (const int difference = static_cast<uint8_t>(ToLower(a[i])) - static_cast<uint8_t>(ToLower(b[i])))
            return difference;
    }
    return (a.size() > b.size()) - (a.size() < b.size());
}

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && CompareNoCase(a, b) == 0;
}

bool StartsWithNoCase(std::string_view text, std::string_view start)
{
    return EqualsNoCase(text.substr(0, start.size()), start);
}

bool EndsWithNoCase(std::string_view text, std::string_view end)
{
    return text.size() >= end.size() && EqualsNoCase(text.substr(text.size() - end.size()), end);
}

std::string COM_ToLowerString(std::string_view text)
{
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(), ToLower);
    return result;
}

std::string COM_ToUpperString(std::string_view text)
{
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(), ToUpper);
    return result;
}

bool COM_StringBeginsWith(std::string_view text, std::string_view start)
{
    // Either text may be the shorter: ma and map match in both orders, and an empty text matches
    // everything.
    return text.starts_with(start) || start.starts_with(text);
}

namespace {

// The C library wants a terminator; no number is as long as this.
fixed_string_t<512> NumberText(std::string_view text)
{
    // Leading blanks are dropped before the copy so that they take none of its 511 characters.
    // Blanks alone give an empty text, which reads as 0.
    return fixed_string_t<512>(text.substr(std::min(text.find_first_not_of(" \t\r\n"), text.size())));
}

} // namespace

double COM_ToDouble(std::string_view text)
{
    return std::strtod(NumberText(text).c_str(), nullptr);
}

float COM_ToFloat(std::string_view text)
{
    return static_cast<float>(COM_ToDouble(text));
}

int COM_ToInt(std::string_view text)
{
    using limits = std::numeric_limits<int>;
    // Read as long long first, so that 3000000000 is brought down to 2147483647 instead of
    // wrapping in the cast.
    return static_cast<int>(Clamp(std::strtoll(NumberText(text).c_str(), nullptr, 10), limits::min(), limits::max()));
}
