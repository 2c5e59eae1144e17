// Working memory that only grows, so that a steady frame allocates nothing.
#pragma once

#include "render/surfaces/scratch.h"

#include <algorithm>

// In the renderer's pool, until it is released.
template <typename T>
class scratch_array_t {
public:
    // When it has to grow, it forgets its contents and is zero again.
    std::span<T> reserve(size_t count, source_position_t at = source_position_t::here())
    {
        constexpr size_t step = 256;
        return R_Scratch(elements, (count + step - 1) / step * step, at).first(count);
    }
    void release() { Mem_FreeArray(elements); }

    std::span<T> all() const { return elements; }
    T& operator[](size_t index) const { return elements[index]; }

private:
    std::span<T> elements;
};

// Its capacity is settled whenever it is emptied.
template <typename T>
class scratch_list_t {
public:
    void reset(size_t capacity, source_position_t at = source_position_t::here())
    {
        array.reserve(capacity, at);
        count = 0;
    }
    void release()
    {
        array.release();
        count = 0;
    }

    void add(const T& element) { array[count++] = element; }
    size_t size() const { return count; }
    std::span<T> elements() const { return array.all().first(count); }

private:
    scratch_array_t<T> array;
    size_t count = 0;
};

// A set of indices that is emptied without touching its memory.
class stamp_set_t {
public:
    void reset(size_t index_range, source_position_t at = source_position_t::here())
    {
        stamps.reserve(index_range, at);
        if (++generation == 0) {
            std::fill(stamps.all().begin(), stamps.all().end(), 0);
            generation = 1;
        }
    }
    void release() { stamps.release(); }

    bool contains(size_t index) const { return stamps[index] == generation; }
    // False when it was there already.
    bool insert(size_t index) { return std::exchange(stamps[index], generation) != generation; }

private:
    scratch_array_t<unsigned> stamps;
    unsigned generation = 0;
};
