// Named memory pools. A pool owns every block taken from it, and can be emptied or freed as a whole. Blocks come
// zero-filled, between guard words; running out of memory and a damaged guard are both fatal. Any thread may use any
// pool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

// The caller's place in the source, as a default argument. (Clang 14 has no std::source_location.)
struct source_position_t {
    const char* file;
    int line;

    static constexpr source_position_t here(const char* file = __builtin_FILE(), int line = __builtin_LINE())
    {
        return {file, line};
    }
};

struct mem_pool_t;
struct cvar_t;

// memstats reports what is left in a temporary pool as a leak.
inline constexpr unsigned POOLFLAG_TEMP = 1;
inline constexpr size_t MEM_ALIGNMENT = 16;

// For scratch memory, and for small things that last. Both work from the first instruction of the program.
extern mem_pool_t* const tempmempool;
extern mem_pool_t* const zonemempool;

extern cvar_t developer_memory;
extern cvar_t developer_memorydebug;

void Memory_Init_Commands();

mem_pool_t* Mem_AllocPool(std::string_view name, unsigned flags = 0, mem_pool_t* parent = nullptr,
                          source_position_t at = source_position_t::here());
// With its children. Sets `pool` to null; a null pool is accepted.
void Mem_FreePool(mem_pool_t*& pool, source_position_t at = source_position_t::here());
// Frees the blocks of the pool and of its children.
void Mem_EmptyPool(mem_pool_t* pool, source_position_t at = source_position_t::here());
// The bytes asked for by the pool's live blocks.
size_t Mem_PoolSize(const mem_pool_t* pool);

// Null for a size of 0.
void* Mem_Alloc(mem_pool_t* pool, size_t size, size_t alignment = MEM_ALIGNMENT,
                source_position_t at = source_position_t::here());
// The same for a block that is about to be overwritten whole.
void* Mem_AllocUninitialized(mem_pool_t* pool, size_t size, size_t alignment = MEM_ALIGNMENT,
                             source_position_t at = source_position_t::here());
// Keeps what fits of `data` (which may be null), zeroes the rest and frees the old block.
void* Mem_Realloc(mem_pool_t* pool, void* data, size_t size, source_position_t at = source_position_t::here());
void Mem_Free(const void* data, source_position_t at = source_position_t::here());
char* Mem_StrDup(mem_pool_t* pool, std::string_view text, source_position_t at = source_position_t::here());

void Mem_CheckSentinelsGlobal(source_position_t at = source_position_t::here());
void Mem_PrintList(size_t min_block_size);
void Mem_PrintStats();

// A product that overflows becomes a size that cannot be had.
constexpr size_t Mem_ArraySize(size_t count, size_t element_size)
{
    return count > SIZE_MAX / element_size ? SIZE_MAX : count * element_size;
}

// Value-initialised elements that belong to the pool. No destructor will run, so there must be none.
template <typename T>
std::span<T> Mem_AllocArray(mem_pool_t* pool, size_t count, source_position_t at = source_position_t::here())
{
    static_assert(std::is_trivially_destructible_v<T>);
    T* elements = static_cast<T*>(Mem_Alloc(pool, Mem_ArraySize(count, sizeof(T)), alignof(T), at));
    if constexpr (!std::is_trivially_default_constructible_v<T>) {
        for (size_t i = 0; i < count; i++)
            new (elements + i) T();
    }
    return {elements, count};
}

template <typename T>
T* Mem_New(mem_pool_t* pool, source_position_t at = source_position_t::here())
{
    return Mem_AllocArray<T>(pool, 1, at).data();
}

// A copy, belonging to the pool, of a span, array or vector.
template <typename Range>
auto Mem_CopyArray(mem_pool_t* pool, const Range& source, source_position_t at = source_position_t::here())
{
    using element_t = std::remove_cvref_t<decltype(source[0])>;
    auto copy = Mem_AllocArray<element_t>(pool, std::size(source), at);
    // Plain data in one memcpy: the compiler leaves the loop a byte at a time for bytes, which it cannot tell apart
    // from an overlapping move. Not std::copy, which would bring <algorithm> into nearly every file.
    if constexpr (std::is_trivially_copyable_v<element_t>) {
        if (!copy.empty())
            std::memcpy(copy.data(), std::data(source), copy.size_bytes());
    } else {
        for (size_t i = 0; i < copy.size(); i++)
            copy[i] = source[i];
    }
    return copy;
}

// Frees what Mem_AllocArray gave, and empties the span.
template <typename T>
void Mem_FreeArray(std::span<T>& array, source_position_t at = source_position_t::here())
{
    if (array.data())
        Mem_Free(array.data(), at);
    array = {};
}

// Puts a standard container's memory into a pool. The container must go (or be assigned a fresh one) before the pool
// is emptied or freed.
template <typename T>
struct pool_allocator_t {
    using value_type = T;
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;

    mem_pool_t* pool;
    source_position_t at;

    pool_allocator_t(mem_pool_t* pool = zonemempool, source_position_t at = source_position_t::here())
        : pool(pool), at(at)
    {
    }
    template <typename Other>
    pool_allocator_t(const pool_allocator_t<Other>& other) : pool(other.pool), at(other.at)
    {
    }

    T* allocate(size_t count)
    {
        return static_cast<T*>(Mem_AllocUninitialized(pool, Mem_ArraySize(count, sizeof(T)), alignof(T), at));
    }
    void deallocate(T* elements, size_t) { Mem_Free(elements, at); }

    friend bool operator==(const pool_allocator_t& a, const pool_allocator_t& b) { return a.pool == b.pool; }
};

// pool_vector_t<int> numbers(count, tempmempool);
template <typename T>
using pool_vector_t = std::vector<T, pool_allocator_t<T>>;

// Owns one object in a pool, and destroys it; made by Mem_MakeOwned.
template <typename T>
class pool_ptr_t {
public:
    pool_ptr_t() = default;
    explicit pool_ptr_t(T* object) : object(object) {}
    pool_ptr_t(pool_ptr_t&& other) noexcept : object(std::exchange(other.object, nullptr)) {}
    pool_ptr_t& operator=(pool_ptr_t other) noexcept
    {
        std::swap(object, other.object);
        return *this;
    }
    ~pool_ptr_t() { reset(); }

    void reset()
    {
        if (T* old = std::exchange(object, nullptr)) {
            old->~T();
            Mem_Free(old);
        }
    }

    T* get() const { return object; }
    T* operator->() const { return object; }
    T& operator*() const { return *object; }
    explicit operator bool() const { return object != nullptr; }

private:
    T* object = nullptr;
};

template <typename T>
pool_ptr_t<T> Mem_MakeOwned(mem_pool_t* pool, source_position_t at = source_position_t::here())
{
    return pool_ptr_t<T>(new (Mem_Alloc(pool, sizeof(T), alignof(T), at)) T());
}
