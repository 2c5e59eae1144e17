// Breaking text into lines of a given width.
#pragma once

#include "core/function_ref.h"

#include <string_view>

struct wrapped_word_t {
    size_t length; // bytes that fit
    float width;
};

struct wrapped_line_t {
    std::string_view text; // may be empty
    float width;
    bool is_continuation;
};

// `measure` gets a word and the width available (negative: no limit). `emit` gets each line; the sum of its results
// is returned.
int COM_Wordwrap(std::string_view text, float continuation_width, float max_width,
                 function_ref_t<wrapped_word_t(std::string_view word, float available)> measure,
                 function_ref_t<int(const wrapped_line_t&)> emit);
