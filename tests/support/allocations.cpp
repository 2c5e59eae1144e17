#include "support/allocations.h"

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

void Count()
{
    allocation_count = allocation_count + 1;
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
    Count();
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) noexcept
{
    Count();
    return __libc_calloc(count, size);
}

void* realloc(void* block, size_t size) noexcept
{
    Count();
    return __libc_realloc(block, size);
}
#endif
}

int test::CountAllocations(function_ref_t<void()> action)
{
#ifdef SANITIZER_OWNS_HEAP
    [[maybe_unused]] static const int hooked = __sanitizer_install_malloc_and_free_hooks(
        [](const volatile void*, size_t) { Count(); }, [](const volatile void*) {});
#endif
    const int before = allocation_count;
    action();
    return allocation_count - before;
}
