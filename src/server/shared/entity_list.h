// The entities of the current machine whose linked boxes touch a box.
#pragma once

#include "vm/prog.h"

struct world_t;

// The list is a snapshot, which stays good while the program runs and makes lists of its own; an entity in it may be
// freed meanwhile. Lists lie on a stack, so they are only ever local variables, and a steady frame allocates nothing.
class entity_list_t {
public:
    entity_list_t(world_t& grid, const box_t& box);
    ~entity_list_t() { stack.used = first; }
    entity_list_t(const entity_list_t&) = delete;
    entity_list_t& operator=(const entity_list_t&) = delete;

    void sort_by_number();
    void swap(size_t a, size_t b) { std::swap(stack.numbers[first + a], stack.numbers[first + b]); }

    size_t size() const { return count; }
    prvm_edict_t& operator[](size_t index) const { return PRVM_EDICT_NUM(stack.numbers[first + index]); }

    struct iterator_t {
        const entity_list_t& list;
        size_t index;

        prvm_edict_t& operator*() const { return list[index]; }
        void operator++() { index++; }
        bool operator!=(const iterator_t& other) const { return index != other.index; }
    };
    iterator_t begin() const { return {*this, 0}; }
    iterator_t end() const { return {*this, count}; }

private:
    struct stack_t {
        pool_vector_t<int> numbers;
        size_t used = 0;
    };
    static stack_t stacks[PRVM_NUM_MACHINES];

    stack_t& stack = stacks[prog - prvm_prog_list];
    const size_t first = stack.used;
    size_t count = 0;
};
