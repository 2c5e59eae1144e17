// Splits a source text into tokens.
#pragma once

#include "compiler/compile.h"

namespace zorvac {

struct location_t {
    const source_t* source = nullptr;
    int line = 0;
};

// Abandons the current declaration by throwing a diagnostic_t.
[[noreturn]] void Fail(location_t where, const std::string& message);

struct token_t {
    enum class kind_t { end, word, symbol, number, string };

    kind_t kind = kind_t::end;
    std::string text; // a string's escapes are already replaced
    float number = 0;
    location_t where;
};

// The last token is of kind `end`. The tokens point at `source`.
std::vector<token_t> Tokenize(const source_t& source);

} // namespace zorvac
