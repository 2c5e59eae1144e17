// Writes the instructions of one function: its frame of locals and temporaries, its jumps, and moves between values.
#pragma once

#include "compiler/module.h"

namespace zorvac {

struct label_t {
    std::optional<size_t> position;
    std::vector<size_t> waiting; // jumps made before it was placed
};

// The load or store opcode for `type`, given the one for floats.
op_t Typed(op_t float_op, const type_t& type);

class emitter_t {
public:
    explicit emitter_t(module_t& module) : module_(module) {}

    location_t where;  // for errors and line numbers
    int frame_top = 0; // the frame is a stack: set this back to release what was allocated since

    // Whether control can arrive at the next instruction.
    bool reachable() const { return reachable_; }
    bool empty() const { return code_.empty(); }

    value_t Allocate(const type_t& type, value_t::kind_t kind = value_t::kind_t::temporary);

    // An instruction without a result.
    void Emit(op_t op, const value_t& a, const std::optional<value_t>& b = {});

    // An instruction whose result goes to a new temporary.
    value_t Compute(op_t op, const type_t& type, const value_t& a, const std::optional<value_t>& b = {});

    // Uses up `from` if it is a temporary.
    void Move(const value_t& from, const value_t& to);

    // The same value where no call can change it.
    value_t Shelter(const value_t& value);

    void Return(op_t op, const std::optional<value_t>& value);
    void Jump(label_t& label);
    void JumpIf(const value_t& condition, bool when, label_t& label);
    void Place(label_t& label);

    // Gives the frame its global words and appends the code to the program.
    void Finish(function_record_t& record);

private:
    int Word(const std::optional<value_t>& value);
    bool Redirect(const value_t& from, const value_t& to);
    void Link(label_t& label);
    void Patch(size_t jump, size_t target);

    module_t& module_;
    std::vector<instruction_t> code_;
    int frame_size_ = 0; // every call saves and restores this many words
    int frame_size_without_result_ = 0;
    bool reachable_ = true;
};

} // namespace zorvac
