// Work arrays that last as long as the program and only ever grow, so that a steady frame allocates nothing.
#pragma once

#include "core/memory.h"
#include "render/gl_main.h"

// The first `count` elements of `array`. If it has to grow, it loses its contents.
template <typename T>
std::span<T> R_Scratch(std::span<T>& array, size_t count, source_position_t at = source_position_t::here())
{
    if (array.size() < count) [[unlikely]] {
        Mem_FreeArray(array);
        array = Mem_AllocArray<T>(r_renderer_pool, count, at);
    }
    return array.first(count);
}
