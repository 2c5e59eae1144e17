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

enum prvm_extra_handler_t : uint16_t {
    HANDLER_BAD_OPCODE = PRVM_NUM_OPS,
    HANDLER_ADDRESS_STOREP,
    HANDLER_ADDRESS_STOREP_V,
    HANDLER_REMAINDER, // a - b * (a / b | k): DIV, BITOR, MUL_F and SUB_F, each reading the result before it
#define X(op, condition) HANDLER_##op##_IF, HANDLER_##op##_IFNOT,
    PRVM_FUSED_TESTS(X)
#undef X
        PRVM_NUM_HANDLERS
};

// For statements that have been checked.
std::span<const prvm_statement_t> PRVM_ThreadStatements(std::span<const prvm_statement_t> statements, mem_pool_t* pool);
