// The program being built: its names, its global words and its pools of constants.
#pragma once

#include "compiler/program.h"
#include "compiler/syntax.h"

#include <map>

namespace zorvac {

using words_t = std::array<uint32_t, 3>;

// What an expression gives. A constant has no word until an instruction needs it.
struct value_t {
    enum class kind_t { constant, global, local, temporary, returned };

    type_t type;
    kind_t kind = kind_t::constant;
    int word = -1;
    words_t bits{};      // of a constant
    size_t producer = 0; // the instruction that computed a temporary, which may be told to write elsewhere

    bool is_constant() const { return kind == kind_t::constant; }
    float number(int component = 0) const;
};

value_t Constant(const type_t& type, uint32_t bits = 0);
value_t NumberConstant(float number);
value_t VectorConstant(float x, float y, float z);

struct module_t {
    program_t program;
    std::map<std::string, value_t> names;  // constants, globals and functions
    std::map<std::string, value_t> fields; // each a constant: its offset

    // Adds zeroed global words and returns the first.
    int Allocate(int count);

    // The first word of a shared copy of the constant.
    int PoolConstant(const value_t& constant);

    // The string number of a shared copy of the text; never the null string.
    int PoolString(const std::string& text);

private:
    std::map<std::pair<int, words_t>, int> constants_;
    std::map<std::string, int> strings_;
};

} // namespace zorvac
