/*
 * mmap sets aside the whole range without access, and mprotect later opens a longer and longer
 * prefix of it, so the start address stays the same until the destructor unmaps everything.
 */
#include "vm/reserved_memory.h"

#include <sys/mman.h>

reserved_memory_t::~reserved_memory_t()
{
    if (start)
        munmap(start, reserved);
}

bool reserved_memory_t::reserve(size_t max_size)
{
    void* range = mmap(nullptr, max_size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (range == MAP_FAILED)
        return false;
    start = range;
    reserved = max_size;
    return true;
}

bool reserved_memory_t::grow(size_t size)
{
    if (size <= usable)
        return true;
    if (size > reserved || mprotect(start, size, PROT_READ | PROT_WRITE) != 0)
        return false;
    usable = size;
    return true;
}
