// The form of the statements that the interpreter's fast loop runs. `op` is the number of a handler: an opcode, or
// one of those below. A fused handler also does the statements after it, which stay in their places for jumps to land
// on.
#pragma once

#include "core/memory.h"
#include "vm/program.h"

// The statements that are fused with an IF or an IFNOT of their result, each with its condition.
#define PRVM_FUSED_TESTS(X)                                                                                            \
    X(EQ_F, A.real == B.real)                                                                                          \
    X(NE_F, A.real != B.real)                                                                                          \
    X(EQ_E, A.integer == B.integer)                                                                                    \
    X(NE_E, A.integer != B.integer)                                                                                    \
    X(LE, A.real <= B.real)                                                                                            \
    X(GE, A.real >= B.real)                                                                                            \
    X(LT, A.real < B.real)                                                                                             \
    X(GT, A.real > B.real)

// The arithmetic that takes an operand from a register, when the statement just before computed it (_LAST_A for its
// left operand, _LAST_B for its right): that statement's handler, alone or at the end of a fused one, leaves there the
// word it stored.
#define PRVM_LAST_READERS(X) X(ADD_F, +) X(SUB_F, -) X(MUL_F, *)

// The arithmetic that is fused with the arithmetic after it when that reads its result: as the left operand (_L) or,
// failing that, the right (_R).
// clang-format off
#define PRVM_ARITHMETIC_PAIRS(X) \
    X(ADD_F, +, ADD_F, +) X(ADD_F, +, SUB_F, -) X(ADD_F, +, MUL_F, *) \
    X(SUB_F, -, ADD_F, +) X(SUB_F, -, SUB_F, -) X(SUB_F, -, MUL_F, *) \
    X(MUL_F, *, ADD_F, +) X(MUL_F, *, SUB_F, -) X(MUL_F, *, MUL_F, *)
// clang-format on

enum prvm_extra_handler_t : uint16_t {
    HANDLER_BAD_OPCODE = PRVM_NUM_OPS,
    HANDLER_ADDRESS_STOREP,
    HANDLER_ADDRESS_STOREP_V,
    HANDLER_ADDRESS_FIELD,     // a one-word read of the field whose address was just taken: the same checks
    HANDLER_REMAINDER,         // a - b * (a / b | k): DIV, BITOR, MUL_F and SUB_F, each reading the result before it
    HANDLER_REMAINDER_OF_LAST, // the same, whose a is the result just before, as for PRVM_LAST_READERS
#define X(op, condition) HANDLER_##op##_IF, HANDLER_##op##_IFNOT,
    PRVM_FUSED_TESTS(X)
#undef X
#define X(first, first_sign, second, second_sign) HANDLER_##first##_##second##_L, HANDLER_##first##_##second##_R,
        PRVM_ARITHMETIC_PAIRS(X)
#undef X
#define X(op, sign) HANDLER_##op##_LAST_A, HANDLER_##op##_LAST_B,
            PRVM_LAST_READERS(X)
#undef X
                PRVM_NUM_HANDLERS
};

// For statements and functions that have been checked.
std::span<const prvm_statement_t> PRVM_ThreadStatements(std::span<const prvm_statement_t> statements,
                                                        std::span<const prvm_loaded_function_t> functions,
                                                        mem_pool_t* pool);
