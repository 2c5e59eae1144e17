/*
 * Compiles expression trees into instructions, and gives back for each one a value that is a
 * constant, a global, a frame word or the shared return word. Unchecked chooses the method by the
 * kind of expression, and Value adds the type check. Methods note the top of the frame before they
 * evaluate operands and set it back afterwards, so temporaries are reused. Because a call can
 * change globals and overwrites the parameter and return words, values needed after one are first
 * copied into the frame. Conditions become jumps through Branch, which skips operands that cannot
 * matter.
 */
#include "compiler/generator.h"
#include "compiler/operators.h"

#include <algorithm>

namespace zorvac {
namespace {

using kind_t = expression_t::kind_t;

// These two operators are kept apart from the others because their right side may have to be
// skipped, which takes jumps and not an operator instruction.
bool IsLogic(const expression_t& expression)
{
    return expression.kind == kind_t::binary && (expression.text == "&&" || expression.text == "||");
}

value_t Component(const value_t& vector, int index)
{
    // A constant vector may have no word to add an index to, so its number is taken out directly.
    // Otherwise the part lies index words further on and keeps the vector's kind, so Shelter still
    // treats it correctly.
    if (vector.is_constant())
        return NumberConstant(vector.number(index));
    return {tag_t::number, vector.kind, vector.word + index};
}

// As the call writes it: 'Heal', 'self.think', or nothing for a function that comes out of an expression.
std::string CalleeName(const expression_t& callee)
{
    if (callee.kind == kind_t::name)
        return " to '" + callee.text + "'";
    if (callee.kind == kind_t::member && callee.operands[0].kind == kind_t::name)
        return " to '" + callee.operands[0].text + "." + callee.text + "'";
    return "";
}

void CheckArgumentCount(const expression_t& call, const type_t& function, size_t count)
{
    // With one required and three declared parameters, four arguments give "expected 1 to 3
    // arguments, found 4". A variadic function is limited only by MAX_PARAMETERS.
    const size_t least = function.required;
    const size_t most = function.variadic() ? MAX_PARAMETERS : function.parameters().size();
    if (count >= least && count <= most)
        return;
    const std::string range = std::to_string(least) + (most > least ? " to " + std::to_string(most) : "");
    Fail(call.where, "expected " + range + (most == 1 ? " argument" : " arguments") + CalleeName(call.operands[0]) +
                         ", found " + std::to_string(count));
}

} // namespace

// Searches the whole tree, so a call deep inside an argument or operand counts too.
bool ContainsCall(const expression_t& expression)
{
    return expression.kind == kind_t::call || std::ranges::any_of(expression.operands, ContainsCall);
}

void CheckType(location_t where, const type_t& given, const type_t& wanted)
{
    if (!wanted.Accepts(given))
        Fail(where, "expected " + (wanted.tag == tag_t::any ? "a value" : wanted.Name()) + ", found " + given.Name());
}

value_t generator_t::Evaluate(const expression_t& expression, const type_t& wanted)
{
    const value_t value = Value(expression, wanted);
    // A constant must also have needed no instructions, since there is no function to run them in.
    // The generator therefore has to be unused before this. A global's name fails here, as its
    // value is known only when the program runs.
    if (!value.is_constant() || !out_.empty())
        Fail(expression.where, "expected a constant");
    return value;
}

value_t generator_t::Value(const expression_t& expression, const type_t& wanted)
{
    const value_t value = Unchecked(expression);
    CheckType(expression.where, value.type, wanted);
    return value;
}

// A value that is still needed after `later` has been evaluated.
value_t generator_t::ValueBefore(const expression_t& expression, const expression_t& later, const type_t& wanted)
{
    const value_t value = Value(expression, wanted);
    // In x + f(), a global x is copied first because f may assign to it; a local x is used where
    // it is.
    return ContainsCall(later) ? out_.Shelter(value) : value;
}

value_t generator_t::Unchecked(const expression_t& expression)
{
    switch (expression.kind) {
    case kind_t::number: return NumberConstant(expression.number);
    case kind_t::string: return Constant(tag_t::string, module_.PoolString(expression.text));
    case kind_t::null: return Constant(tag_t::null);
    case kind_t::name: return Name(expression);
    case kind_t::field_name: return FieldName(expression);
    case kind_t::vector: return Vector(expression);
    case kind_t::unary:
    case kind_t::binary: return IsLogic(expression) ? Logic(expression) : Operation(expression);
    case kind_t::choice: return Choice(expression);
    case kind_t::call: return Call(expression);
    case kind_t::member:
    case kind_t::index: break;
    }
    // Members and indexed fields are first located and then loaded. The mark comes before both, so
    // the load can reuse the words that locating took.
    const int mark = out_.frame_top;
    return Load(Locate(expression), mark);
}

value_t generator_t::Name(const expression_t& name)
{
    // Locals are searched first, so a local hides a global, constant or function of the same name.
    if (const auto local = local_names_.find(name.text); local != local_names_.end())
        return locals_[local->second].second;
    const auto found = module_.names.find(name.text);
    if (found == module_.names.end())
        Fail(name.where, "unknown name '" + name.text + "'");
    return found->second;
}

value_t generator_t::FieldName(const expression_t& name)
{
    const auto found = module_.fields.find(name.text);
    if (found == module_.fields.end())
        Fail(name.where, "unknown field '" + name.text + "'");
    return found->second;
}

value_t generator_t::Vector(const expression_t& vector)
{
    const int mark = out_.frame_top;
    // The result is reserved before its parts, so each part can be moved in before the next is
    // evaluated, and a call in a later part cannot spoil it.
    const value_t result = out_.Allocate(tag_t::vector);
    std::array<value_t, 3> parts;
    for (int i = 0; i < 3; i++) {
        parts[i] = Value(vector.operands[i], tag_t::number);
        // Constant parts are put off until all three are known. If each is constant, no
        // instruction has been written and the whole vector can be a constant.
        if (!parts[i].is_constant())
            out_.Move(parts[i], Component(result, i));
        // Drops the part's temporaries but keeps the three words of the result.
        out_.frame_top = mark + 3;
    }
    if (std::ranges::all_of(parts, &value_t::is_constant)) {
        out_.frame_top = mark;
        return VectorConstant(parts[0].number(), parts[1].number(), parts[2].number());
    }
    for (int i = 0; i < 3; i++)
        if (parts[i].is_constant())
            out_.Move(parts[i], Component(result, i));
    return result;
}

value_t generator_t::Operation(const expression_t& operation)
{
    // Taken before the operands, so that the operator can place its result over their temporaries.
    const int mark = out_.frame_top;
    if (operation.kind == kind_t::unary)
        return ApplyUnary(out_, operation.text, Value(operation.operands[0]), mark);
    const value_t left = ValueBefore(operation.operands[0], operation.operands[1]);
    const value_t right = Value(operation.operands[1]);
    // Compiling the operands may have moved this to another line, so it is set back for the
    // operator's own errors and line number.
    out_.where = operation.where;
    return ApplyBinary(out_, operation.text, left, right, mark);
}

value_t generator_t::Logic(const expression_t& logic)
{
    const value_t result = out_.Allocate(tag_t::number);
    label_t end;
    // Starts at 0 and becomes 1 only if no jump to the end was taken, so 5 && 7 gives 1 and not 7.
    // As this writes instructions even for constant operands, such an expression cannot stand
    // where a constant is required.
    out_.Move(NumberConstant(0), result);
    Branch(logic, false, end);
    out_.Move(NumberConstant(1), result);
    out_.Place(end);
    return result;
}

value_t generator_t::Choice(const expression_t& choice)
{
    label_t otherwise, end;
    Branch(choice.operands[0], false, otherwise);
    const value_t yes = Value(choice.operands[1]);
    value_t result = out_.Allocate(yes.type);
    // Marked after the result was allocated, so that resetting the frame keeps it.
    const int mark = out_.frame_top;
    out_.Move(yes, result);
    out_.Jump(end);

    out_.Place(otherwise);
    const value_t no = Value(choice.operands[2]);
    // One branch may have a type that takes in the other's. If the second accepts the first, the
    // result gets the second's type; if not, the second must fit the first's, or the check fails.
    if (no.type.Accepts(yes.type))
        result.type = no.type;
    CheckType(choice.where, no.type, result.type);
    out_.Move(no, result);
    out_.Place(end);
    out_.frame_top = mark;
    return result;
}

value_t generator_t::Call(const expression_t& call)
{
    const int mark = out_.frame_top;
    // Operand 0 is the function itself; the arguments follow it.
    const std::span arguments = std::span(call.operands).subspan(1);
    value_t function = Value(call.operands[0]);
    if (function.type.tag != tag_t::function)
        Fail(call.where, "cannot call " + function.type.Name());
    CheckArgumentCount(call, function.type, arguments.size());
    // The function may come from a global variable, which a call among the arguments could
    // reassign before this call is made.
    if (std::ranges::any_of(arguments, ContainsCall))
        function = out_.Shelter(function);

    PassArguments(function.type, arguments);
    out_.where = call.where;
    // The call opcodes follow each other by argument count, so two arguments give call0 + 2.
    out_.Emit(static_cast<op_t>(static_cast<size_t>(op_t::call0) + arguments.size()), function);
    out_.frame_top = mark;
    // The result stays in the shared return word. Its kind tells Shelter to copy it if another
    // call follows before it is used.
    return {function.type.result(), value_t::kind_t::returned, RETURN_WORD};
}

// Every call uses the same parameter words, so an argument waits in the frame while a later one makes a call.
void generator_t::PassArguments(const type_t& function, std::span<const expression_t> arguments)
{
    const auto pass = [&](size_t i, const value_t& value) {
        // Each parameter has three words whatever its type, so the argument at index 2 starts at
        // FIRST_PARAMETER_WORD + 6.
        out_.Move(value, {value.type, value_t::kind_t::global, FIRST_PARAMETER_WORD + 3 * static_cast<int>(i)});
    };

    std::vector<value_t> waiting;
    for (size_t i = 0; i < arguments.size(); i++) {
        const int mark = out_.frame_top;
        const bool is_declared = i < function.parameters().size();
        // Arguments past the declared parameters, which only a variadic function can have, are
        // checked against its type for the rest.
        const value_t value = Value(arguments[i], is_declared ? function.parameters()[i] : function.rest);
        // In f(a, g(b), c), a has to wait because g will use the parameter words. The result of
        // g(b) and c go straight to their places, as no call comes after them.
        if (std::ranges::any_of(arguments.subspan(i + 1), ContainsCall)) {
            waiting.push_back(out_.Shelter(value));
        } else {
            pass(i, value);
            // Only an argument already passed gives up its temporaries; the waiting ones hold
            // theirs until Call resets the frame.
            out_.frame_top = mark;
        }
    }
    // If an argument has a call after it, so does each one before it. Those that wait are
    // therefore always the first ones, and the index in this list is also the argument's position.
    for (size_t i = 0; i < waiting.size(); i++)
        pass(i, waiting[i]);
}

generator_t::place_t generator_t::Locate(const expression_t& expression)
{
    if (expression.kind == kind_t::member)
        return Member(expression);
    // An expression that names no field is a place without one, which Load hands back unchanged.
    if (expression.kind != kind_t::index)
        return {Value(expression), {}};
    // The entity is evaluated first and must survive any call made while the field is worked out.
    const value_t entity = ValueBefore(expression.operands[0], expression.operands[1], tag_t::entity);
    const value_t field = Value(expression.operands[1]);
    if (field.type.tag != tag_t::field)
        Fail(expression.where, "expected a field, found " + field.type.Name());
    return {entity, field};
}

generator_t::place_t generator_t::Member(const expression_t& member)
{
    const int mark = out_.frame_top;
    // Works from the inside out: for self.enemy.origin.y, the enemy is loaded, origin is located
    // in it, and the axis is applied last.
    const place_t object = Locate(member.operands[0]);
    if (object.type().tag == tag_t::entity)
        return {Load(object, mark), FieldName(member)};

    const bool is_axis = member.text == "x" || member.text == "y" || member.text == "z";
    if (object.type().tag != tag_t::vector || !is_axis)
        Fail(member.where, object.type().Name() + " has no member '" + member.text + "'");
    const int axis = member.text[0] - 'x';
    // With a constant field offset, the axis is added to it and a single number is read: if origin
    // is at 10, its y is the field at 11. A field known only at run time has no offset to add to,
    // so the whole vector is loaded and the component picked from it.
    if (object.field && object.field->is_constant())
        return {object.value, Constant(FieldOf(tag_t::number), object.field->bits[0] + axis)};
    return {Component(Load(object, mark), axis), {}};
}

// As with an operator, the result may take the place of the temporaries from `mark` up.
value_t generator_t::Load(const place_t& place, int mark)
{
    if (!place.field)
        return place.value;
    // A result of one word may take over an operand's temporary. The three words of a vector are
    // kept clear of the entity and field that they are read through.
    if (place.type().tag != tag_t::vector)
        out_.frame_top = mark;
    return out_.Compute(Typed(op_t::field_f, place.type()), place.type(), place.value, place.field);
}

// Jumps to `target` if the truth of `condition` equals `when`.
void generator_t::Branch(const expression_t& condition, bool when, label_t& target)
{
    // Negation costs no instruction; it only reverses which outcome jumps.
    if (condition.kind == kind_t::unary && condition.text == "!")
        return Branch(condition.operands[0], !when, target);
    if (!IsLogic(condition))
        return BranchOnValue(condition, when, target);

    const bool decisive = condition.text == "||"; // the truth of the left side that makes the right side needless
    label_t undecided;
    // For a && b with when false, either side being false jumps to the target. With when true, a
    // false left side jumps past the right side to undecided, and only a true right side reaches
    // the target. With || the roles of true and false are swapped.
    Branch(condition.operands[0], decisive, when == decisive ? target : undecided);
    Branch(condition.operands[1], when, target);
    out_.Place(undecided);
}

void generator_t::BranchOnValue(const expression_t& condition, bool when, label_t& target)
{
    const int mark = out_.frame_top;
    const value_t value = Value(condition);
    const tag_t tag = value.type.tag;
    // For these types the "!" operator decides the truth and the jump tests its result, so the
    // sense is reversed.
    if (tag == tag_t::vector || tag == tag_t::string || tag == tag_t::field)
        out_.JumpIf(ApplyUnary(out_, "!", value, mark), !when, target);
    else if (tag != tag_t::number || !value.is_constant())
        out_.JumpIf(value, when, target);
    else if ((value.number() != 0) == when)
        out_.Jump(target);
    // The jump has already used the condition, so its temporaries are free on both paths.
    out_.frame_top = mark;
}

} // namespace zorvac
