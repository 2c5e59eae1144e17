// Small numeric services: vectors from text, and fractions.
#pragma once

#include "core/math/vector.h"

#include <string_view>

struct parsed_vector_t {
    vec3_t value; // missing components are 0
    int count;
};

// Up to three numbers, optionally in single quotes.
parsed_vector_t Math_ParseVector(std::string_view text);

struct fraction_t {
    int numerator, denominator;
};

fraction_t COM_ApproximateFraction(double value, int max_denominator);
