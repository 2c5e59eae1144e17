// The syntax tree, and the parser that makes it.
#pragma once

#include "compiler/lexer.h"
#include "compiler/types.h"

#include <optional>

namespace zorvac {

struct expression_t {
    enum class kind_t {
        number,
        string, // text
        null,
        name,       // text
        field_name, // .text
        vector,     // [x, y, z]
        unary,      // text is the operator
        binary,     // text is the operator
        choice,     // condition ? yes : no
        member,     // object.text
        index,      // entity[field]
        call,       // function, then arguments
    };

    kind_t kind = kind_t::number;
    location_t where;
    std::string text;
    float number = 0;
    std::vector<expression_t> operands;
};

struct statement_t {
    enum class kind_t {
        block,      // body
        variable,   // var text: type = operands[0]; either the type or the value may be absent
        assignment, // operands[0] text= operands[1]
        call,       // operands[0]
        condition,  // if operands[0] body[0], perhaps else body[1]
        loop,       // while operands[0] body[0], with body[1] as its step
        leave_loop,
        next_round,
        leave_function, // perhaps with operands[0]
        animate,        // frame, function
    };

    kind_t kind = kind_t::block;
    location_t where;
    std::string text;
    type_t type;
    std::vector<expression_t> operands;
    std::vector<statement_t> body;
};

struct declaration_t {
    enum class kind_t { include, crc, host_fields, constant, global, field, builtin, function };

    kind_t kind = kind_t::constant;
    location_t where;
    std::string name;
    type_t type;
    std::optional<int> number; // a directive's or builtin's number, or the word after `@`
    std::optional<expression_t> value;
    std::vector<std::string> parameter_names;
    statement_t body;
    int last_line = 0;
};

std::vector<declaration_t> Parse(const source_t& source);

} // namespace zorvac
