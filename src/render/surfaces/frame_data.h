// The frame-data arena: memory that lasts until the next frame begins. Once a request does not fit, all fail for the
// rest of the frame, and the next frame has a megabyte more.
#pragma once

#include "core/memory.h"

#include <cstring>

struct frame_data_t {
    std::span<std::byte> data;
    size_t current = 0; // bytes handed out
    bool overflow = false;
};

extern frame_data_t r_framedata;

void R_FrameData_BeginFrame();
void R_FrameData_Free();

// Uninitialised and aligned to MEM_ALIGNMENT; null when there is no room.
void* R_FrameData_Get(size_t bytes);

// These two are empty when there is no room.
template <typename T>
std::span<T> R_FrameData_GetArray(size_t count)
{
    static_assert(std::is_trivially_copyable_v<T>);
    T* elements = static_cast<T*>(R_FrameData_Get(Mem_ArraySize(count, sizeof(T))));
    return {elements, elements ? count : 0};
}

template <typename T>
std::span<std::remove_const_t<T>> R_FrameData_Store(std::span<T> source)
{
    const auto copy = R_FrameData_GetArray<std::remove_const_t<T>>(source.size());
    if (!copy.empty())
        std::memcpy(copy.data(), source.data(), source.size_bytes());
    return copy;
}
