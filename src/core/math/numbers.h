// Small numeric services: vectors from text, reciprocals, and fractions.
#pragma once

#include "core/math/vector.h"

#include <array>
#include <string_view>

struct parsed_vector_t {
    vec3_t value; // missing components are 0
    int count;
};

// Up to three numbers, optionally in single quotes.
parsed_vector_t Math_ParseVector(std::string_view text);

// Entry i is 1/i, and entry 0 is 0.
extern const std::array<float, 4096> math_reciprocal_table;

struct fraction_t {
    int numerator, denominator;
};

fraction_t COM_ApproximateFraction(double value, int max_denominator);
