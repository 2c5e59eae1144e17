/*
 * Chooses an instruction or a folded constant for an operator from the types of its operands.
 * ApplyBinary searches a table first, then tries the cases that the table lacks, ending with
 * operators composed of several others. ApplyUnary and the composed forms go back through
 * ApplyBinary, so constant operands fold there too. Only the last step of a composition gets the
 * caller's mark; inner steps pass the current frame top, which keeps operands that are needed
 * again.
 */
#include "compiler/operators.h"

#include <climits>
#include <cmath>
#include <string_view>

namespace zorvac {
namespace {

constexpr tag_t F = tag_t::number, V = tag_t::vector;

// The whole part, as the machine takes it: beyond an int's range the nearest end, and 0 for NaN. A folded constant
// must be what the machine would have computed.
int Whole(float number)
{
    // Both comparisons are false for NaN, and converting a float outside the range would be
    // undefined. 3.7 gives 3 and -3.7 gives -3.
    if (number > -0x1p31f && number < 0x1p31f)
        return static_cast<int>(number);
    return number > 0 ? INT_MAX : number < 0 ? INT_MIN : 0;
}

// One row for each pair of operand types, which must match exactly. Folded comparisons give 1 or
// 0, and a folded division by 0 gives 0.
struct operator_t {
    std::string_view symbol;
    tag_t left, right, result;
    op_t op;
    float (*fold)(float, float); // applied to each component; null where constants are not folded
};

// clang-format off
constexpr operator_t OPERATORS[] = {
    {"+",  F, F, F, op_t::add_f,   [](float a, float b) { return a + b; }},
    {"+",  V, V, V, op_t::add_v,   [](float a, float b) { return a + b; }},
    {"-",  F, F, F, op_t::sub_f,   [](float a, float b) { return a - b; }},
    {"-",  V, V, V, op_t::sub_v,   [](float a, float b) { return a - b; }},
    {"*",  F, F, F, op_t::mul_f,   [](float a, float b) { return a * b; }},
    {"*",  F, V, V, op_t::mul_fv,  [](float a, float b) { return a * b; }},
    {"*",  V, F, V, op_t::mul_vf,  [](float a, float b) { return a * b; }},
    {"*",  V, V, F, op_t::mul_v,   nullptr},
    {"/",  F, F, F, op_t::div,     [](float a, float b) { return b == 0 ? 0 : a / b; }},
    {"&",  F, F, F, op_t::bit_and, [](float a, float b) { return static_cast<float>(Whole(a) & Whole(b)); }},
    {"|",  F, F, F, op_t::bit_or,  [](float a, float b) { return static_cast<float>(Whole(a) | Whole(b)); }},
    {"<",  F, F, F, op_t::lt,      [](float a, float b) { return static_cast<float>(a < b); }},
    {"<=", F, F, F, op_t::le,      [](float a, float b) { return static_cast<float>(a <= b); }},
    {">",  F, F, F, op_t::gt,      [](float a, float b) { return static_cast<float>(a > b); }},
    {">=", F, F, F, op_t::ge,      [](float a, float b) { return static_cast<float>(a >= b); }},
    {"==", F, F, F, op_t::eq_f,    [](float a, float b) { return static_cast<float>(a == b); }},
    {"!=", F, F, F, op_t::ne_f,    [](float a, float b) { return static_cast<float>(a != b); }},
    {"==", V, V, F, op_t::eq_v,    nullptr},
    {"!=", V, V, F, op_t::ne_v,    nullptr},
    {"==", tag_t::string,   tag_t::string,   F, op_t::eq_s,   nullptr},
    {"==", tag_t::function, tag_t::function, F, op_t::eq_fnc, nullptr},
    {"!=", tag_t::function, tag_t::function, F, op_t::ne_fnc, nullptr},
};
// clang-format on

value_t Fold(const operator_t& entry, const value_t& a, const value_t& b)
{
    // A float beside a vector is read at component 0 each time, so 2 * (1, 2, 3) folds to (2, 4,
    // 6).
    const auto component = [&](int i) {
        return entry.fold(a.number(entry.left == V ? i : 0), b.number(entry.right == V ? i : 0));
    };
    return entry.result == V ? VectorConstant(component(0), component(1), component(2)) : NumberConstant(component(0));
}

value_t Instruct(emitter_t& out, op_t op, tag_t result, const value_t& a, const std::optional<value_t>& b, int mark)
{
    // A vector is written while its operands are still being read, so it cannot share their words.
    if (result != V)
        out.frame_top = mark;
    return out.Compute(op, result, a, b);
}

// The operators on two floats that the machine lacks, made of those it has.
std::optional<value_t> ComposeOnFloats(emitter_t& out, const std::string& symbol, const value_t& a, const value_t& b,
                                       int mark)
{
    // Marks at the current top, so that a step does not give up a or b while a later step still
    // reads them.
    const auto step = [&](const char* inner, const value_t& left, const value_t& right) {
        return ApplyBinary(out, inner, left, right, out.frame_top);
    };
    // Computes a - b * whole(a / b), where "| 0" cuts off the fraction. For 7 % 3: 2.33 becomes 2,
    // times 3 is 6, leaving 1. The sign follows a, so -7 % 3 is -1.
    if (symbol == "%")
        return ApplyBinary(out, "-", a, step("*", b, step("|", step("/", a, b), NumberConstant(0))), mark);
    // The common bits are all contained in a | b, so subtracting them borrows nothing: 6 ^ 3 is 7
    // - 2 = 5.
    if (symbol == "^") {
        const value_t either = step("|", a, b);
        return ApplyBinary(out, "-", either, step("&", a, b), mark);
    }
    if (symbol != "<<" && symbol != ">>")
        return std::nullopt;
    // The shift becomes a multiplication by a power of two that is worked out here, during
    // compilation.
    if (!b.is_constant())
        Fail(out.where, "a shift count must be a constant");
    // 5 << 2 is 5 * 4 = 20. 5 >> 1 is 5 * 0.5 = 2.5, which the final "| 0" cuts to 2. Cutting goes
    // towards zero, so -5 >> 1 gives -2, not the -3 of an arithmetic shift.
    const value_t scaled = step("*", a, NumberConstant(std::exp2(symbol == "<<" ? b.number() : -b.number())));
    return ApplyBinary(out, "|", scaled, NumberConstant(0), mark);
}

} // namespace

value_t ApplyUnary(emitter_t& out, const std::string& symbol, const value_t& a, int mark)
{
    const tag_t tag = a.type.tag;
    if (symbol == "-" && (tag == F || tag == V))
        return ApplyBinary(out, "*", a, NumberConstant(-1), mark);
    // In two's complement ~a equals -1 - a, so ~5 gives -6.
    if (symbol == "~" && tag == F)
        return ApplyBinary(out, "-", NumberConstant(-1), a, mark);
    if (symbol != "!" || tag == tag_t::field)
        Fail(out.where, "'" + symbol + "' does not apply to " + a.type.Name());
    // Only numbers fold here; a constant of another type still becomes an instruction.
    if (tag == F && a.is_constant())
        return NumberConstant(a.number() == 0);
    // The machine's list of "not" instructions has none for a field, which is why fields were
    // refused above and the one for functions is named outright.
    return Instruct(out, tag == tag_t::function ? op_t::not_fnc : Typed(op_t::not_f, a.type), F, a, {}, mark);
}

value_t ApplyBinary(emitter_t& out, const std::string& symbol, const value_t& a, const value_t& b, int mark)
{
    const tag_t left = a.type.tag, right = b.type.tag;
    for (const operator_t& entry : OPERATORS) {
        if (entry.symbol != symbol || entry.left != left || entry.right != right)
            continue;
        if (entry.fold && a.is_constant() && b.is_constant())
            return Fold(entry, a, b);
        return Instruct(out, entry.op, entry.result, a, b, mark);
    }

    // The machine's own test for unequal strings gives any number but 0.
    if (symbol == "!=" && left == tag_t::string && right == tag_t::string)
        return ApplyUnary(out, "!", ApplyBinary(out, "==", a, b, mark), mark);
    // Takes pairs that have no row of their own. It is enough that one type accepts the other,
    // whichever side it stands on.
    if ((symbol == "==" || symbol == "!=") && (a.type.Accepts(b.type) || b.type.Accepts(a.type)))
        return Instruct(out, symbol == "==" ? op_t::eq_e : op_t::ne_e, F, a, b, mark);
    // Multiplies by the reciprocal: (2, 4, 6) / 2 becomes (2, 4, 6) * 0.5. The inner division
    // marks at the current top because the vector is still to be read.
    if (symbol == "/" && left == V && right == F)
        return ApplyBinary(out, "*", a, ApplyBinary(out, "/", NumberConstant(1), b, out.frame_top), mark);
    if (left == F && right == F)
        if (const std::optional<value_t> composed = ComposeOnFloats(out, symbol, a, b, mark))
            return *composed;
    Fail(out.where, "'" + symbol + "' does not apply to " + a.type.Name() + " and " + b.type.Name());
}

} // namespace zorvac
