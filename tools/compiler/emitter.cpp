/*
 * Collects the instructions of one function and appends them to the program once its frame size is
 * known. Until then, frame words carry provisional numbers and jumps carry distances relative to
 * themselves, so only the frame words need changing at the end. Temporaries live on a stack that
 * callers release by setting frame_top back. A computed value remembers which instruction made it,
 * so a following move can often redirect that instruction instead of adding a copy.
 */
#include "compiler/emitter.h"

#include <algorithm>
#include <utility>

namespace zorvac {
namespace {

using kind_t = value_t::kind_t;

// Frame words are numbered from here until Finish knows where the frame lies.
constexpr int FRAME_BASE = 1 << 24;

} // namespace

// Relies on the opcodes for the six types following each other in the order of this table: a
// vector gives float_op + 1, an entity float_op + 3. Null is handled as an entity.
op_t Typed(op_t float_op, const type_t& type)
{
    constexpr tag_t ORDER[] = {tag_t::number, tag_t::vector, tag_t::string,
                               tag_t::entity, tag_t::field,  tag_t::function};
    const tag_t tag = type.tag == tag_t::null ? tag_t::entity : type.tag;
    return static_cast<op_t>(static_cast<int>(float_op) + (std::ranges::find(ORDER, tag) - ORDER));
}

value_t emitter_t::Allocate(const type_t& type, kind_t kind)
{
    const value_t value{type, kind, FRAME_BASE + frame_top};
    frame_top += type.words();
    // Refused at once: past this, each further local would only make the compiler slower.
    if (frame_top > MAX_FRAME_WORDS)
        Fail(where, "the function needs more than 16384 words for its parameters and locals");
    // The highest point ever reached sets the frame's size, since released words are used again.
    frame_size_ = std::max(frame_size_, frame_top);
    return value;
}

int emitter_t::Word(const std::optional<value_t>& value)
{
    if (!value)
        return 0;
    // A negative word marks a constant without a place of its own, which gets one from the pool.
    return value->word >= 0 ? value->word : module_.PoolConstant(*value);
}

void emitter_t::Emit(op_t op, const value_t& a, const std::optional<value_t>& b)
{
    code_.push_back({op, Word(a), Word(b), 0, where.line});
}

value_t emitter_t::Compute(op_t op, const type_t& type, const value_t& a, const std::optional<value_t>& b)
{
    // Kept so that Redirect can take back the growth if the result never needs its temporary.
    frame_size_without_result_ = frame_size_;
    value_t result = Allocate(type);
    code_.push_back({op, Word(a), Word(b), result.word, where.line});
    // Counted from one, so 0 can mean no producer, and equality with the code's size means that
    // the producer is still the last instruction.
    result.producer = code_.size();
    return result;
}

// Makes the last instruction write straight to `to`, where that gives the same result as a copy.
bool emitter_t::Redirect(const value_t& from, const value_t& to)
{
    if (from.producer == 0 || from.producer != code_.size())
        return false;
    instruction_t& last = code_.back();
    if (last.op == op_t::mul_fv || last.op == op_t::mul_vf) {
        // If the factor lies inside the target vector, as in v = v * v.x, writing the first
        // component could change it before the others are computed. Such a product goes through a
        // temporary.
        const int factor = last.op == op_t::mul_fv ? last.a : last.b;
        if (factor >= to.word && factor < to.word + 3)
            return false;
    }
    last.c = to.word;
    // For a global target the sum is negative, so the size simply falls back to what it was before
    // the temporary.
    frame_size_ = std::max(frame_size_without_result_, to.word + to.type.words() - FRAME_BASE);
    return true;
}

void emitter_t::Move(const value_t& from, const value_t& to)
{
    if (from.word != to.word && !Redirect(from, to))
        Emit(Typed(op_t::store_f, to.type), from, to);
}

value_t emitter_t::Shelter(const value_t& value)
{
    // Globals and the shared return word can be overwritten by a call. Frame words are saved and
    // restored around it, and constants do not change.
    if (value.kind != kind_t::global && value.kind != kind_t::returned)
        return value;
    const value_t copy = Allocate(value.type);
    Move(value, copy);
    return copy;
}

void emitter_t::Return(op_t op, const std::optional<value_t>& value)
{
    code_.push_back({op, Word(value), 0, 0, where.line});
    reachable_ = false;
}

void emitter_t::Jump(label_t& label)
{
    // Code that cannot be reached adds no jump, so it cannot make the label look reachable either.
    if (!reachable_)
        return;
    code_.push_back({op_t::jump, 0, 0, 0, where.line});
    Link(label);
    reachable_ = false;
}

void emitter_t::JumpIf(const value_t& condition, bool when, label_t& label)
{
    if (!reachable_)
        return;
    Emit(when ? op_t::jump_if : op_t::jump_if_not, condition);
    Link(label);
}

void emitter_t::Link(label_t& label)
{
    // A placed label means a backward jump, whose distance is known at once; a forward jump waits
    // for Place. The jump must be the last instruction when this runs.
    if (label.position)
        Patch(code_.size() - 1, *label.position);
    else
        label.waiting.push_back(code_.size() - 1);
}

void emitter_t::Place(label_t& label)
{
    label.position = code_.size();
    for (size_t jump : label.waiting)
        Patch(jump, code_.size());
    // Code after a label is live if control falls into it or some forward jump leads there.
    reachable_ = reachable_ || !label.waiting.empty();
}

void emitter_t::Patch(size_t jump, size_t target)
{
    // A jump at 5 to a target at 9 stores 4, and one back from 9 to 5 stores -4. A conditional
    // jump keeps it in b because a holds its condition.
    const int distance = static_cast<int>(target) - static_cast<int>(jump);
    if (!std::in_range<int16_t>(distance))
        Fail(where, "too much code to jump over");
    instruction_t& instruction = code_[jump];
    (instruction.op == op_t::jump ? instruction.a : instruction.b) = distance;
}

void emitter_t::Finish(function_record_t& record)
{
    std::vector<instruction_t>& statements = module_.program.statements;
    record.first_statement = static_cast<int>(statements.size());
    // The frame can be placed only now, when the whole body has shown its largest size. With
    // first_local at 300, the provisional word FRAME_BASE + 5 becomes 305. Global words and jump
    // distances lie below FRAME_BASE and stay as they are.
    record.first_local = module_.Allocate(frame_size_);
    record.local_words = frame_size_;
    for (instruction_t instruction : code_) {
        for (int* operand : {&instruction.a, &instruction.b, &instruction.c})
            if (*operand >= FRAME_BASE)
                *operand += record.first_local - FRAME_BASE;
        statements.push_back(instruction);
    }
}

} // namespace zorvac
