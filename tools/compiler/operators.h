// The unary and binary operators: which types they take, and whether they fold or become instructions.
#pragma once

#include "compiler/emitter.h"

namespace zorvac {

// The temporaries from `mark` up hold the operands; the result may take their place.
value_t ApplyUnary(emitter_t& out, const std::string& symbol, const value_t& a, int mark);
value_t ApplyBinary(emitter_t& out, const std::string& symbol, const value_t& a, const value_t& b, int mark);

} // namespace zorvac
