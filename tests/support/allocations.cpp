/*
 * Measures the heap use of an action on the calling thread. Normally malloc, calloc and realloc
 * are replaced here by versions that note the size and forward to glibc; in a sanitizer build a
 * hook notes it instead. Either way Count() updates two thread-local tallies, which the measuring
 * functions read once the action has run.
 */
#include "support/allocations.h"

#include <cstdint>
#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define SANITIZER_OWNS_HEAP
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define SANITIZER_OWNS_HEAP
#endif
#endif

namespace {
thread_local volatile int allocation_count = 0;
thread_local volatile size_t largest_allocation = 0;

void Count(size_t size)
{
    allocation_count = allocation_count + 1;
    if (size > largest_allocation)
        largest_allocation = size;
}
} // namespace

extern "C" {
#ifdef SANITIZER_OWNS_HEAP
int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t), void (*)(const volatile void*));
#else
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);

void* malloc(size_t size) noexcept
{
    Count(size);
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) noexcept
{
    // A product that would overflow is noted as SIZE_MAX: with a size of 16, any count above
    // SIZE_MAX / 16. A size of 0 divides by 1 instead, and notes 0.
    Count(count > SIZE_MAX / (size ? size : 1) ? SIZE_MAX : count * size);
    return __libc_calloc(count, size);
}

void* realloc(void* block, size_t size) noexcept
{
    Count(size);
    return __libc_realloc(block, size);
}
#endif
}

namespace {
void Hook()
{
#ifdef SANITIZER_OWNS_HEAP
    // Being static, this installs the hook at the first measurement and not again at later ones.
    [[maybe_unused]] static const int hooked = __sanitizer_install_malloc_and_free_hooks(
        [](const volatile void*, size_t size) { Count(size); }, [](const volatile void*) {});
#endif
}
} // namespace

int test::CountAllocations(function_ref_t<void()> action)
{
    Hook();
    const int before = allocation_count;
    action();
    return allocation_count - before;
}

size_t test::LargestAllocation(function_ref_t<void()> action)
{
    Hook();
    largest_allocation = 0;
    action();
    return largest_allocation;
}
