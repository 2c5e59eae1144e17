/*
 * Splits text into tokens, with one scanner serving several grammars that differ in line ends,
 * escapes, comments, quotes and punctuation. Each COM_ParseToken call picks a grammar and takes
 * one token off the front of the caller's view, so calling again with the same view walks through
 * the text until nothing is returned. The characters are gathered in a buffer that belongs to the
 * thread. COM_ReadAndTokenizeLine stands apart: it splits a whole line at once into views of the
 * text itself and leaves that buffer alone.
 */
#include "core/text/tokenizer.h"

namespace {

enum class escape_rule_t { none, all, quote_and_backslash };

struct grammar_t {
    newlines_t newlines;
    escape_rule_t escapes;
    bool block_comments;
    std::string_view quotes;
    std::string_view punctuation;
};

// Each token scanned on this thread is written over the one before.
thread_local char com_token[MAX_INPUTLINE];

// Serves for one token, since `length` is not set back. It holds references, so the text and the
// grammar must outlive it; the temporary grammars below last to the end of the statement that
// calls next().
class scanner_t {
public:
    scanner_t(std::string_view& text, const grammar_t& grammar) : text(text), grammar(grammar) {}

    std::optional<token_t> next()
    {
        skip_blanks_and_comments();
        const char first = peek();
        // A zero byte inside the text ends it just as its real end does. Clearing the view makes
        // later calls return nothing as well.
        if (first == 0) {
            text = {};
            return {};
        }

        const bool quoted = is_one_of(grammar.quotes);
        if (quoted)
            read_quoted();
        else if (first == '\r' || first == '\n')
            read_line_end();
        else if (is_one_of(grammar.punctuation))
            keep(take());
        else
            read_word();

        com_token[length] = 0;
        // Empty quotes give a token of length 0 with the quoted mark, which differs from the empty
        // result at the end of the text.
        return token_t{{com_token, length}, quoted};
    }

private:
    char peek(size_t ahead = 0) const { return CharAt(text, ahead); }
    bool is_one_of(std::string_view set) const { return set.find(peek()) != std::string_view::npos; }
    bool at_line_end() const { return peek() == '\r' || peek() == '\n'; }

    char take()
    {
        const char c = text.front();
        text.remove_prefix(1);
        return c;
    }

    void keep(char c)
    {
        // Characters past the 16,383rd are dropped but still taken from the text, so the next
        // token starts in the right place.
        if (length < sizeof com_token - 1)
            com_token[length++] = c;
    }

    void skip_blanks_and_comments()
    {
        for (;;) {
            if (peek() == ' ' || peek() == '\t' || (at_line_end() && grammar.newlines == newlines_t::skip)) {
                take();
            } else if (text.starts_with("//")) {
                // Stops in front of the line end, which is still to be returned as a token when
                // the grammar keeps newlines.
                while (peek() != 0 && !at_line_end())
                    take();
            } else if (grammar.block_comments && text.starts_with("/*")) {
                while (peek() != 0 && !text.starts_with("*/"))
                    take();
                if (peek() != 0)
                    text.remove_prefix(2);
            } else {
                return;
            }
        }
    }

    void read_line_end()
    {
        // A carriage return and line feed together make one token, and any form of line end comes
        // out as \n.
        if (take() == '\r' && peek() == '\n')
            take();
        keep('\n');
    }

    void read_word()
    {
        // Quotes and comment marks count only at the start of a token: a"b and a//b are single
        // words.
        while (peek() != 0 && !IsWhitespace(peek()) && !is_one_of(grammar.punctuation))
            keep(take());
    }

    void read_quoted()
    {
        const char quote = take();
        // A quote left open runs to the end of the text, across line ends.
        while (peek() != 0) {
            const char c = take();
            if (c == quote)
                return;
            if (c == '\\')
                read_escape();
            else
                keep(c);
        }
    }

    // The backslash is already taken. For \q, the rule `all` keeps q alone; `quote_and_backslash`
    // keeps the backslash and leaves q to be read as usual. Under `none` the backslash in \" is
    // kept and the quote then closes the token.
    void read_escape()
    {
        if (grammar.escapes == escape_rule_t::all) {
            if (peek() != 0) {
                const char c = take();
                keep(c == 'n' ? '\n' : c == 't' ? '\t' : c);
            }
        } else if (grammar.escapes == escape_rule_t::quote_and_backslash && is_one_of("\"\\")) {
            keep(take());
        } else {
            keep('\\');
        }
    }

    std::string_view& text;
    const grammar_t& grammar;
    size_t length = 0;
};

std::string_view TakeUntil(std::string_view& text, std::string_view stops)
{
    // Without a stop the whole text is taken; otherwise the stop stays at the front of `text`.
    const std::string_view taken = text.substr(0, text.find_first_of(stops));
    text.remove_prefix(taken.size());
    return taken;
}

} // namespace

std::optional<token_t> COM_ParseToken_Simple(std::string_view& text, newlines_t newlines, escapes_t escapes)
{
    const escape_rule_t rule = escapes == escapes_t::parse ? escape_rule_t::all : escape_rule_t::none;
    return scanner_t(text, {newlines, rule, true, "\"", ""}).next();
}

std::optional<token_t> COM_ParseToken_ZC(std::string_view& text, newlines_t newlines)
{
    return scanner_t(text, {newlines, escape_rule_t::all, true, "\"'", "()[]{},:;"}).next();
}

std::optional<token_t> COM_ParseToken_VM_Tokenize(std::string_view& text, newlines_t newlines)
{
    return COM_ParseToken_ZC(text, newlines);
}

std::optional<token_t> COM_ParseToken_Console(std::string_view& text)
{
    return scanner_t(text, {newlines_t::skip, escape_rule_t::quote_and_backslash, false, "\"", ""}).next();
}

std::optional<size_t> COM_ReadAndTokenizeLine(std::string_view& text, std::span<std::string_view> words,
                                              std::string_view comment_prefix)
{
    std::string_view line = UpToZero(TakeUntil(text, "\r\n"));
    // The view moves past the line before its words are counted, so after a line with too many
    // words the caller can go on with the next one.
    text.remove_prefix(text.starts_with("\r\n") ? 2 : !text.empty());

    size_t count = 0;
    for (;;) {
        while (line.starts_with(' ') || line.starts_with('\t'))
            line.remove_prefix(1);
        if (line.empty() || (!comment_prefix.empty() && line.starts_with(comment_prefix)))
            return count;
        // Reached only when another word follows, so a line with exactly as many words as `words`
        // holds is accepted.
        if (count == words.size())
            return {};

        if (line.starts_with('"')) {
            line.remove_prefix(1);
            words[count++] = TakeUntil(line, "\"");
            // Skips the closing quote, if there was one. No blank is needed after it: "a"b gives
            // two words.
            line.remove_prefix(!line.empty());
        } else {
            words[count++] = TakeUntil(line, " \t");
        }
    }
}
