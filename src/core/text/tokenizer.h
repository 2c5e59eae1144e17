// The tokenizers for configuration, entity, script and command text.
//
// Each call takes one token off the front of `text`; at the end (or at a zero byte) it empties `text` and returns
// nothing. The token lies in this thread's com_token until the next call, cut at 16,383 characters.
#pragma once

#include "core/text/string.h"

#include <optional>
#include <vector>

struct token_t : zstring_t {
    bool quoted = false;
};

enum class newlines_t { skip, as_token };
enum class escapes_t { keep, parse };

// Words, "quoted text", and comments of both kinds.
std::optional<token_t> COM_ParseToken_Simple(std::string_view& text, newlines_t newlines = newlines_t::skip,
                                             escapes_t escapes = escapes_t::keep);

// The same with escapes, 'single quotes', and each of ( ) [ ] { } , : ; as a token of its own.
std::optional<token_t> COM_ParseToken_ZC(std::string_view& text, newlines_t newlines = newlines_t::skip);
std::optional<token_t> COM_ParseToken_VM_Tokenize(std::string_view& text, newlines_t newlines = newlines_t::skip);

// Command lines: no block comments, and only \" and \\ are escapes.
std::optional<token_t> COM_ParseToken_Console(std::string_view& text);

// Takes one line off `text` and splits it into plain and quoted words, which point into the text. Returns how many
// there are, or nothing when `words` is too small.
std::optional<size_t> COM_ReadAndTokenizeLine(std::string_view& text, std::span<std::string_view> words,
                                              std::string_view comment_prefix = {});
