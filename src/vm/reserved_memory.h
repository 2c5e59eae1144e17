// Memory that grows without moving: the address range is set aside at once, and backed as it is needed.
#pragma once

#include <cstddef>

class reserved_memory_t {
public:
    reserved_memory_t() = default;
    ~reserved_memory_t();
    reserved_memory_t(const reserved_memory_t&) = delete;
    reserved_memory_t& operator=(const reserved_memory_t&) = delete;

    // Once only.
    [[nodiscard]] bool reserve(size_t max_size);
    // Makes the first `size` bytes usable. New bytes are zero; those beyond fault when touched.
    [[nodiscard]] bool grow(size_t size);

    size_t size() const { return usable; }
    template <typename T>
    T* data() const
    {
        return static_cast<T*>(start);
    }

private:
    void* start = nullptr;
    size_t reserved = 0;
    size_t usable = 0;
};
