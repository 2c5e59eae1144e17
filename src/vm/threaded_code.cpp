#include "vm/threaded_code.h"

#include <optional>
#include <tuple>
#include <vector>

namespace {

using enum prvm_op_t;

std::optional<prvm_extra_handler_t> Fuse(const prvm_statement_t& first, const prvm_statement_t& second)
{
    if (first.op == ADDRESS && second.is_between(STOREP_F, STOREP_FNC) && second.b == first.c)
        return second.op == STOREP_V ? HANDLER_ADDRESS_STOREP_V : HANDLER_ADDRESS_STOREP;
    // As `e.f = e.f + 1` compiles. The address must not have been stored over the entity or the offset.
    if (first.op == ADDRESS && second.is_between(FIELD_F, FIELD_FNC) && second.op != FIELD_V && second.a == first.a &&
        second.b == first.b && first.c != first.a && first.c != first.b)
        return HANDLER_ADDRESS_FIELD;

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

// The statements whose handlers leave their one-word result in a register, as do the fused handlers that end with
// them.
bool LeavesResult(const prvm_statement_t& statement)
{
    return statement.op == ADD_F || statement.op == SUB_F || statement.op == MUL_F || statement.op == DIV ||
           statement.op == MUL_V || (statement.is_between(FIELD_F, FIELD_FNC) && statement.op != FIELD_V);
}

std::optional<prvm_extra_handler_t> ReadsLast(const prvm_statement_t& statement, uint16_t result)
{
#define X(reader, sign)                                                                                                \
    if (statement.op == reader && (statement.a == result || statement.b == result))                                    \
        return statement.a == result ? HANDLER_##reader##_LAST_A : HANDLER_##reader##_LAST_B;
    PRVM_LAST_READERS(X)
#undef X
    return std::nullopt;
}

// The statements that the loop may come to other than from the one before: a function's first, a jump's target, and
// the one after a call, where its return comes back. Every other statement runs straight after the one before it.
std::vector<bool> EntryPoints(std::span<const prvm_statement_t> statements,
                              std::span<const prvm_loaded_function_t> functions)
{
    std::vector<bool> entered(statements.size());
    for (const prvm_loaded_function_t& function : functions)
        if (!function.is_builtin())
            entered[function.first_statement] = true;
    for (size_t i = 0; i < statements.size(); i++) {
        const prvm_statement_t& statement = statements[i];
        if (statement.is_between(IF, IFNOT) || statement.op == GOTO)
            entered[i + statement.jump_distance()] = true;
        else if (statement.is_between(CALL0, CALL8) && i + 1 < statements.size())
            entered[i + 1] = true;
    }
    return entered;
}

} // namespace

std::span<const prvm_statement_t> PRVM_ThreadStatements(std::span<const prvm_statement_t> statements,
                                                        std::span<const prvm_loaded_function_t> functions,
                                                        mem_pool_t* pool)
{
    const auto code = Mem_CopyArray(pool, statements);
    const std::vector<bool> entered = EntryPoints(statements, functions);
    // What the statement before left in the register, if this one can only be come to from there.
    const auto last = [&](size_t i) -> std::optional<uint16_t> {
        if (i == 0 || entered[i] || !LeavesResult(statements[i - 1]))
            return std::nullopt;
        return statements[i - 1].c;
    };
    // The last statement is known to be a return or a jump.
    for (size_t i = 0; i + 1 < code.size(); i++) {
        const prvm_statement_t& statement = statements[i];
        const std::optional<uint16_t> result = last(i);
        if (i + 4 <= code.size() && IsRemainder(statements.subspan(i).first<4>())) {
            const bool of_last = result == statement.a;
            code[i].op = static_cast<prvm_op_t>(of_last ? HANDLER_REMAINDER_OF_LAST : HANDLER_REMAINDER);
            continue;
        }
        // Taking an operand from the register comes before fusing with the next statement, which would not.
        if (const auto reader = result ? ReadsLast(statement, *result) : std::nullopt) {
            code[i].op = static_cast<prvm_op_t>(*reader);
            continue;
        }
        const auto handler = statement.is_known() ? Fuse(statement, statements[i + 1]) : HANDLER_BAD_OPCODE;
        if (handler)
            code[i].op = static_cast<prvm_op_t>(*handler);
    }
    return code;
}
