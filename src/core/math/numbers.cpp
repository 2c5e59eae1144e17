/*
 * Reads up to three numbers from the front of a shrinking text view, and finds a fraction near a
 * value by trying one denominator after another.
 */
#include "core/math/numbers.h"

#include "core/text/string.h"

#include <algorithm>
#include <cmath>

parsed_vector_t Math_ParseVector(std::string_view text)
{
    const auto skip_to = [&](size_t position) { text.remove_prefix(std::min(position, text.size())); };

    parsed_vector_t parsed{};
    skip_to(text.starts_with('\''));
    while (parsed.count < 3 && !text.starts_with('\'')) {
        // A search that finds nothing returns npos, which skip_to clamps, so the view becomes
        // empty.
        skip_to(text.find_first_not_of(" \t"));
        const float value = COM_ToFloat(text);
        const char first = CharAt(text, 0);
        // A zero counts only when the text starts like a number; otherwise it means nothing was
        // read.
        if (value == 0 && !IsDigit(first) && first != '+' && first != '-')
            break;
        parsed.value[parsed.count++] = value;
        skip_to(text.find_first_of(" \t'"));
    }
    return parsed;
}

fraction_t COM_ApproximateFraction(double value, int max_denominator)
{
    fraction_t best{0, 1};
    double best_error = std::abs(value);
    for (int denominator = 1; denominator <= max_denominator; denominator++) {
        const int numerator = SaturateToInt(std::floor(value * denominator + 0.5));
        const double error = std::abs(value - static_cast<double>(numerator) / denominator);
        // Strictly less, so a tie keeps the smaller denominator: 0.5 gives 1/2, not 2/4.
        if (error < best_error) {
            best = {numerator, denominator};
            best_error = error;
        }
    }
    return best;
}
