#include "vm/threaded_code.h"

#include <optional>
#include <tuple>

namespace {

using enum prvm_op_t;

std::optional<prvm_extra_handler_t> Fuse(const prvm_statement_t& first, const prvm_statement_t& second)
{
    if (first.op == ADDRESS && second.is_between(STOREP_F, STOREP_FNC) && second.b == first.c)
        return second.op == STOREP_V ? HANDLER_ADDRESS_STOREP_V : HANDLER_ADDRESS_STOREP;

    if (second.is_between(IF, IFNOT) && second.a == first.c) {
#define X(test, condition)                                                                                             \
    if (first.op == test)                                                                                              \
        return second.op == IF ? HANDLER_##test##_IF : HANDLER_##test##_IFNOT;
        PRVM_FUSED_TESTS(X)
#undef X
    }
#define X(one, one_sign, two, two_sign)                                                                                \
    if (first.op == one && second.op == two && (second.a == first.c || second.b == first.c))                           \
        return second.a == first.c ? HANDLER_##one##_##two##_L : HANDLER_##one##_##two##_R;
    PRVM_ARITHMETIC_PAIRS(X)
#undef X
    return std::nullopt;
}

// The remainder as the compiler writes it, with no room for another statement's result to come in between.
bool IsRemainder(std::span<const prvm_statement_t, 4> run)
{
    const auto& [quotient, whole, product, difference] = std::tie(run[0], run[1], run[2], run[3]);
    return quotient.op == DIV && whole.op == BITOR && whole.a == quotient.c && product.op == MUL_F &&
           product.b == whole.c && difference.op == SUB_F && difference.b == product.c;
}

} // namespace

std::span<const prvm_statement_t> PRVM_ThreadStatements(std::span<const prvm_statement_t> statements, mem_pool_t* pool)
{
    const auto code = Mem_CopyArray(pool, statements);
    // The last statement is known to be a return or a jump.
    for (size_t i = 0; i + 1 < code.size(); i++) {
        if (i + 4 <= code.size() && IsRemainder(statements.subspan(i).first<4>())) {
            code[i].op = static_cast<prvm_op_t>(HANDLER_REMAINDER);
            continue;
        }
        const auto handler = statements[i].is_known() ? Fuse(statements[i], statements[i + 1]) : HANDLER_BAD_OPCODE;
        if (handler)
            code[i].op = static_cast<prvm_op_t>(*handler);
    }
    return code;
}
