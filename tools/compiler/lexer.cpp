/*
 * Cuts a source text into tokens in one forward pass. Tokenize asks a lexer_t for one token after
 * another until the end token comes; for each, blanks and comments are skipped and the first byte
 * left picks the reader. Text after the byte order mark is consumed through Take, which also
 * counts the lines, so a reader that moved on by other means would spoil the line numbers. Errors
 * leave as an exception from Fail, so a caller gets a complete list or none.
 */
#include "compiler/lexer.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string_view>

namespace zorvac {
namespace {

using kind_t = token_t::kind_t;

// Tried in this order and before the single characters, so an entry must not stand after a shorter
// one that begins it. There is no "<<=": it reads as "<<" and then "=".
constexpr std::string_view LONG_SYMBOLS[] = {"...", "->", "==", "!=", "<=", ">=", "&&", "||", "<<", ">>",
                                             "++",  "--", "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^="};
constexpr std::string_view SHORT_SYMBOLS = "+-*/%&|^~!<>=?:;,.@()[]{}";
constexpr std::string_view UTF8_BYTE_ORDER_MARK = "\xef\xbb\xbf";

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool IsLineEnd(char c)
{
    return c == '\n' || c == '\r';
}

// Digits count too, so Next must test for a number first. The cast matters because isalnum is
// undefined for a negative char.
bool IsWordCharacter(char c)
{
    return c == '_' || std::isalnum(static_cast<unsigned char>(c));
}

// A byte that would not print, such as one of a UTF-8 sequence, is named by its number.
std::string Shown(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    if (byte > ' ' && byte < 0x7f)
        return std::string("'") + c + "'";
    constexpr char DIGITS[] = "0123456789abcdef";
    return std::string("0x") + DIGITS[byte >> 4] + DIGITS[byte & 15];
}

class lexer_t {
public:
    // Both views look into the source's own text, so the source must outlive the lexer.
    explicit lexer_t(const source_t& source) : text_(source.text), rest_(text_), where_{&source, 1}
    {
        if (rest_.starts_with(UTF8_BYTE_ORDER_MARK)) // some editors begin every file with one
            rest_.remove_prefix(UTF8_BYTE_ORDER_MARK.size());
    }

    token_t Next()
    {
        SkipBlanksAndComments();
        if (rest_.empty())
            return EndOfFile();
        if (IsDigit(rest_[0]))
            return Number();
        if (IsWordCharacter(rest_[0]))
            return Token(kind_t::word, Take(std::ranges::find_if_not(rest_, IsWordCharacter) - rest_.begin()));
        if (rest_[0] == '"')
            return Token(kind_t::string, Quoted());
        if (rest_[0] == '\'')
            return Character();
        return Symbol();
    }

private:
    token_t Token(kind_t kind, std::string_view text, float number = 0) const
    {
        // The callers take the text before where_ is copied here. That still gives the token's own
        // line, because no token can contain a line end.
        return {kind, std::string(text), number, where_};
    }

    // The end stands on the last line, not on the empty one after the last line end.
    token_t EndOfFile() const
    {
        token_t end = Token(kind_t::end, "end of file");
        if (!text_.empty() && IsLineEnd(text_.back()) && end.where.line > 1)
            end.where.line--;
        return end;
    }

    // A line ends with LF, CR LF or, as old editors wrote, a CR alone.
    std::string_view Take(size_t count)
    {
        // A count of npos takes all that is left, because substr cuts it down. The searches in
        // SkipBlanksAndComments rely on this when they find nothing.
        const std::string_view taken = rest_.substr(0, count);
        rest_.remove_prefix(taken.size());
        for (size_t i = 0; i < taken.size(); i++) {
            // Looks one character past the taken text, so that a CR LF split between two calls
            // still counts once: the CR sees the LF and leaves the counting to it.
            const char next = i + 1 < taken.size() ? taken[i + 1] : rest_.empty() ? '\0' : rest_[0];
            where_.line += taken[i] == '\n' || (taken[i] == '\r' && next != '\n');
        }
        return taken;
    }

    void SkipBlanksAndComments()
    {
        for (;;) {
            Take(rest_.find_first_not_of(" \t\r\n"));
            if (rest_.starts_with("//")) {
                // The line end itself is left for the next round, which takes it as a blank.
                Take(rest_.find_first_of("\r\n"));
            } else if (rest_.starts_with("/*")) {
                const size_t end = rest_.find("*/", 2);
                if (end == std::string_view::npos)
                    Fail(where_, "comment is not closed");
                Take(end + 2);
            } else {
                return;
            }
        }
    }

    token_t Number()
    {
        const char *begin = rest_.data(), *end = begin + rest_.size();
        float value = 0;
        std::from_chars_result read{};
        // Hexadecimal digits are read as a 32-bit integer and then rounded to a float, which is
        // exact up to 2^24; 0xffffffff becomes 4294967296. A minus sign is not part of a number
        // but a symbol before it.
        if (rest_.starts_with("0x")) {
            uint32_t bits = 0;
            read = std::from_chars(begin + 2, end, bits, 16);
            value = static_cast<float>(bits);
        } else {
            read = std::from_chars(begin, end, value);
        }
        if (read.ec == std::errc::result_out_of_range)
            Fail(where_, "number is out of range");
        // A number must not run into a word: "12ab" stops at the 'a' and is refused instead of
        // giving two tokens.
        if (read.ec != std::errc() || (read.ptr != end && IsWordCharacter(*read.ptr)))
            Fail(where_, "malformed number");
        return Token(kind_t::number, Take(read.ptr - begin), value);
    }

    token_t Character()
    {
        // The value is the byte's number, 0x41 for 'A', and is not negative above 0x7f. A
        // character of several UTF-8 bytes fails the size test.
        const std::string text = Quoted();
        if (text.size() != 1)
            Fail(where_, "single quotes hold exactly one character");
        return Token(kind_t::number, text, static_cast<unsigned char>(text[0]));
    }

    std::string Quoted()
    {
        const char quote = Take(1)[0];
        std::string text;
        // The quote is compared with the raw character, before escapes are replaced, so an escaped
        // quote does not end the string.
        for (char c = QuotedCharacter(); c != quote; c = QuotedCharacter())
            text += c == '\\' ? Escape() : c;
        return text;
    }

    // Escapes read through here as well, so neither they nor a backslash at the end of a line can
    // carry a string on to the next line.
    char QuotedCharacter()
    {
        if (rest_.empty() || IsLineEnd(rest_[0]))
            Fail(where_, "missing closing quote");
        if (rest_[0] == '\0') // the program's strings end at one
            Fail(where_, "unexpected character " + Shown(rest_[0]));
        return Take(1)[0];
    }

    char Escape()
    {
        switch (const char c = QuotedCharacter()) {
        case 'n': return '\n';
        case 'r': return '\r';
        case 't': return '\t';
        case 'x': return HexEscape();
        case '\\':
        case '\'':
        case '"': return c;
        default: Fail(where_, std::string("unknown escape \\") + c);
        }
    }

    char HexEscape()
    {
        // Braces guarantee evaluation from left to right; as arguments of a call the two digits
        // could come in either order.
        const char digits[2] = {QuotedCharacter(), QuotedCharacter()};
        uint8_t value = 0;
        // Both digits must be used up, so \x4g fails. Zero is refused for the reason given in
        // QuotedCharacter.
        if (std::from_chars(digits, digits + 2, value, 16).ptr != digits + 2 || value == 0)
            Fail(where_, "\\x needs two hexadecimal digits, 01 to ff");
        return static_cast<char>(value);
    }

    token_t Symbol()
    {
        for (std::string_view symbol : LONG_SYMBOLS)
            if (rest_.starts_with(symbol))
                return Token(kind_t::symbol, Take(symbol.size()));
        if (SHORT_SYMBOLS.find(rest_[0]) == std::string_view::npos)
            Fail(where_, "unexpected character " + Shown(rest_[0]));
        return Token(kind_t::symbol, Take(1));
    }

    std::string_view text_;
    std::string_view rest_;
    location_t where_;
};

} // namespace

// A location without a source is reported under the compiler's own name.
void Fail(location_t where, const std::string& message)
{
    throw diagnostic_t{where.source ? where.source->shown() : "zorvac", where.line, message};
}

std::vector<token_t> Tokenize(const source_t& source)
{
    lexer_t lexer(source);
    std::vector<token_t> tokens;
    do
        tokens.push_back(lexer.Next());
    while (tokens.back().kind != kind_t::end);
    return tokens;
}

} // namespace zorvac
