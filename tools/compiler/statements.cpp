/*
 * Turns the statements of a function into instructions. Function declares the parameters,
 * generates the body and closes the record; Statement hands each kind to its method and afterwards
 * releases the temporaries. Names live in locals_ and local_names_, which Block cuts back when it
 * ends, while loop_ points at the loop that a jump out or to the next round refers to. Control
 * flow runs through labels, which may be jumped to before they are placed.
 */
#include "compiler/generator.h"
#include "compiler/operators.h"

#include <utility>

namespace zorvac {
namespace {

using kind_t = statement_t::kind_t;

} // namespace

void generator_t::Function(const declaration_t& function, function_record_t& record)
{
    out_.where = function.where;
    result_ = function.type.result();
    // Parameters are declared like locals, before the body, so the body cannot define one of their
    // names again. A nameless parameter still gets its words.
    for (size_t i = 0; i < function.parameter_names.size(); i++)
        Declare(function.parameter_names[i], out_.Allocate(function.type.parameters()[i], value_t::kind_t::local));
    Block(function.body);

    out_.where.line = function.last_line;
    // Must be asked before the closing instruction is added, which is there even when every path
    // has returned.
    if (out_.reachable() && result_.tag != tag_t::none)
        Fail(out_.where, "'" + function.name + "' can end without returning a value");
    out_.Return(op_t::done, {});
    out_.Finish(record);
}

void generator_t::Statement(const statement_t& statement)
{
    const int mark = out_.frame_top;
    out_.where = statement.where;
    switch (statement.kind) {
    // Returns early to skip the reset of the frame top below, because the new local must keep its
    // words. They are released when the enclosing block's own statement ends.
    case kind_t::variable: return Variable(statement);
    case kind_t::block: Block(statement); break;
    case kind_t::assignment: Assignment(statement); break;
    case kind_t::call: Call(statement.operands[0]); break;
    case kind_t::condition: Condition(statement); break;
    case kind_t::loop: Loop(statement); break;
    case kind_t::leave_loop: out_.Jump(InnermostLoop().end); break;
    case kind_t::next_round: out_.Jump(InnermostLoop().next_round); break;
    case kind_t::leave_function: Return(statement); break;
    case kind_t::animate: Animate(statement); break;
    }
    out_.frame_top = mark;
}

void generator_t::Block(const statement_t& block)
{
    const size_t outer_locals = locals_.size();
    for (const statement_t& statement : block.body)
        Statement(statement);
    // Forgets the block's names, so that a later block may define them again.
    for (size_t i = outer_locals; i < locals_.size(); i++)
        local_names_.erase(locals_[i].first);
    locals_.resize(outer_locals);
}

// A local may hide a global, but not another local.
void generator_t::Declare(const std::string& name, const value_t& variable)
{
    // The size is the index that the variable gets from emplace_back below, so the name has to be
    // entered first.
    if (!name.empty() && !local_names_.emplace(name, locals_.size()).second)
        Fail(out_.where, "'" + name + "' is already defined");
    locals_.emplace_back(name, variable);
}

void generator_t::Variable(const statement_t& variable)
{
    // The type may follow from the value, so room for the widest is set aside below the value's temporaries.
    const int mark = out_.frame_top;
    // With the top at 10, the value's temporaries start at 13. The top then returns to 10 and the
    // local takes its words from there, so a vector at 10 to 12 does not overlap the value moved
    // into it.
    out_.frame_top += 3;
    const bool is_typed = variable.type.tag != tag_t::none;
    // Without a value the local is set to zero each time the statement runs, so in a loop it
    // starts afresh every round.
    const value_t value = variable.operands.empty()
                              ? Constant(variable.type)
                              : Value(variable.operands[0], is_typed ? variable.type : tag_t::any);
    if (!is_typed && value.type.tag == tag_t::null)
        Fail(variable.where, "'" + variable.text + "' needs a type");

    out_.frame_top = mark;
    const value_t local = out_.Allocate(is_typed ? variable.type : value.type, value_t::kind_t::local);
    out_.Move(value, local);
    // Declared only after its value was generated, so the value cannot refer to the new variable.
    Declare(variable.text, local);
}

void generator_t::Assignment(const statement_t& assignment)
{
    const place_t target = Locate(assignment.operands[0]);
    if (target.field) {
        // A field is written through its address. The place is located once, and a compound
        // assignment reads the old value from that same place.
        const value_t address = out_.Compute(op_t::address, tag_t::number, target.value, target.field);
        out_.Emit(Typed(op_t::storep_f, target.type()), AssignedValue(assignment, target), address);
    } else if (target.value.kind == value_t::kind_t::global || target.value.kind == value_t::kind_t::local) {
        out_.Move(AssignedValue(assignment, target), target.value);
    } else {
        Fail(assignment.where, "cannot assign to this");
    }
}

value_t generator_t::AssignedValue(const statement_t& assignment, const place_t& target)
{
    const expression_t& source = assignment.operands[1];
    // The text holds the operator of a compound assignment, "+" for +=, and is empty for a plain
    // one.
    if (assignment.text.empty())
        return Value(source, target.type());

    const int mark = out_.frame_top;
    // The old value is read before the right side runs. A function called there may change the
    // same variable, so the value is sheltered to survive the call.
    value_t old = Load(target, mark);
    if (ContainsCall(source))
        old = out_.Shelter(old);
    const value_t result = ApplyBinary(out_, assignment.text, old, Value(source), mark);
    // An operator may change the type: a vector times a vector is a number, so *= between two
    // vectors is refused.
    CheckType(assignment.where, result.type, target.type());
    return result;
}

void generator_t::Condition(const statement_t& condition)
{
    label_t otherwise, end;
    const bool has_else = condition.body.size() > 1;
    Branch(condition.operands[0], false, otherwise);
    Statement(condition.body[0]);
    // Keeps the first branch from running on into the second.
    if (has_else)
        out_.Jump(end);
    out_.Place(otherwise);
    if (has_else)
        Statement(condition.body[1]);
    out_.Place(end);
}

// The test is written before the loop and again at its foot, so that a round costs one jump.
void generator_t::Loop(const statement_t& statement)
{
    loop_t loop;
    label_t top;
    Branch(statement.operands[0], false, loop.end);
    out_.Place(top);
    // Set for the body alone. The object lives in this call, so the outer pointer must be back
    // before the call ends.
    loop_t* const outer = std::exchange(loop_, &loop);
    Statement(statement.body[0]);
    loop_ = outer;
    // Placed before the step, so that going on to the next round still performs it. Three rounds
    // make four tests, one above the loop and three at its foot.
    out_.Place(loop.next_round);
    Statement(statement.body[1]);
    out_.where = statement.operands[0].where; // the step of a while, which has none, stands past the loop
    Branch(statement.operands[0], true, top);
    out_.Place(loop.end);
}

generator_t::loop_t& generator_t::InnermostLoop()
{
    if (!loop_)
        Fail(out_.where, "not inside a loop");
    return *loop_;
}

void generator_t::Return(const statement_t& leave)
{
    std::optional<value_t> value;
    // A bare return in a function with a result is refused by the type check, since no value is
    // given.
    if (!leave.operands.empty())
        value = Value(leave.operands[0], result_);
    else if (result_.tag != tag_t::none)
        CheckType(leave.where, tag_t::none, result_);
    out_.Return(op_t::return_value, value);
}

void generator_t::Animate(const statement_t& animate)
{
    type_t think(tag_t::function);
    think.parts.emplace_back();
    // The frame is computed first but used only after the second operand, so ValueBefore is told
    // what is still to be evaluated.
    const value_t frame = ValueBefore(animate.operands[0], animate.operands[1], tag_t::number);
    out_.Emit(op_t::state, frame, Value(animate.operands[1], think));
}

} // namespace zorvac
