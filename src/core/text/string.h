// The engine's two string types, and comparisons and conversions of plain ASCII text.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

// The longest command line, token or printed message, with its terminator.
inline constexpr size_t MAX_INPUTLINE = 16384;

// A string_view that is known to be followed by a zero byte, so that it can also go to "%s" and the C library.
class zstring_t : public std::string_view {
public:
    constexpr zstring_t() : std::string_view("") {}
    constexpr zstring_t(const char* text) : std::string_view(text) {}
    constexpr zstring_t(const char* text, size_t length) : std::string_view(text, length) {}
    zstring_t(const std::string& text) : std::string_view(text) {}
    zstring_t(std::nullptr_t) = delete;

    constexpr const char* c_str() const { return data(); }
    constexpr zstring_t tail(size_t start) const
    {
        return start < size() ? zstring_t(data() + start, size() - start) : "";
    }

private:
    using std::string_view::remove_suffix;
};

// Formats into `buffer`, always terminated. Returns the length, or -1 when the text was cut.
[[gnu::format(printf, 2, 3)]] int COM_Snprintf(std::span<char> buffer, const char* format, ...);
[[gnu::format(printf, 2, 0)]] int COM_Vsnprintf(std::span<char> buffer, const char* format, va_list args);

// Formats into one of this thread's eight rotating buffers, cutting at 1,023 characters.
[[gnu::format(printf, 1, 2)]] zstring_t COM_FormatTemp(const char* format, ...);

// Formats text of any length.
[[gnu::format(printf, 1, 2)]] std::string COM_Format(const char* format, ...);

// Text stored in place, in Size bytes with the terminator. What does not fit is cut; nothing is ever allocated.
// Zero-filled memory is a valid empty string.
template <size_t Size>
class fixed_string_t {
public:
    constexpr fixed_string_t() { chars[0] = 0; }
    explicit fixed_string_t(std::string_view text) { *this = text; }

    // `text` may be a part of this string.
    fixed_string_t& operator=(std::string_view text)
    {
        length = 0;
        append(text);
        return *this;
    }

    // False when the text was cut.
    bool append(std::string_view text)
    {
        const size_t count = text.size() < room() ? text.size() : room();
        if (count > 0)
            std::memmove(chars + length, text.data(), count);
        length += count;
        chars[length] = 0;
        return count == text.size();
    }

    [[gnu::format(printf, 2, 3)]] bool appendf(const char* format, ...)
    {
        va_list args;
        va_start(args, format);
        const int written = COM_Vsnprintf({chars + length, Size - length}, format, args);
        va_end(args);
        length += written >= 0 ? written : std::strlen(chars + length);
        return written >= 0;
    }

    fixed_string_t& operator+=(std::string_view text)
    {
        append(text);
        return *this;
    }
    fixed_string_t& operator+=(char c) { return *this += std::string_view(&c, 1); }

    void truncate(size_t new_length)
    {
        if (new_length < length)
            chars[length = new_length] = 0;
    }
    void clear() { truncate(0); }

    static constexpr size_t capacity() { return Size - 1; }
    size_t room() const { return capacity() - length; }
    size_t size() const { return length; }
    bool empty() const { return length == 0; }
    char& operator[](size_t index) { return chars[index]; }
    char operator[](size_t index) const { return chars[index]; }
    char* begin() { return chars; }
    char* end() { return chars + length; }
    const char* begin() const { return chars; }
    const char* end() const { return chars + length; }

    const char* c_str() const { return chars; }
    zstring_t view() const { return {chars, length}; }
    operator zstring_t() const { return view(); }
    template <size_t OtherSize>
    bool operator==(const fixed_string_t<OtherSize>& other) const
    {
        return view() == other.view();
    }
    bool operator==(std::string_view text) const { return view() == text; }

private:
    unsigned length = 0;
    char chars[Size];
};

using line_string_t = fixed_string_t<MAX_INPUTLINE>;

constexpr bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

constexpr bool IsWhitespace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// 0..15, or -1 for any other character.
constexpr int HexDigitValue(char c)
{
    return IsDigit(c) ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

constexpr char ToLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr char ToUpper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The character at `index`, or zero past the end.
constexpr char CharAt(std::string_view text, size_t index)
{
    return index < text.size() ? text[index] : '\0';
}

constexpr bool Contains(std::string_view text, std::string_view part)
{
    return text.find(part) != std::string_view::npos;
}

constexpr std::string_view UpToZero(std::string_view text)
{
    return text.substr(0, text.find('\0'));
}

int CompareNoCase(std::string_view a, std::string_view b);
bool EqualsNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view text, std::string_view start);
bool EndsWithNoCase(std::string_view text, std::string_view end);

std::string COM_ToLowerString(std::string_view text);
std::string COM_ToUpperString(std::string_view text);

// True unless the texts differ before either of them ends.
bool COM_StringBeginsWith(std::string_view text, std::string_view start);

// The number at the start of the text, as atof and atoi read it (0 when there is none); integers saturate.
double COM_ToDouble(std::string_view text);
float COM_ToFloat(std::string_view text);
int COM_ToInt(std::string_view text);
