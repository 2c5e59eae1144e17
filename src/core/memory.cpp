/*
 * Hands out memory from named pools that can be emptied or freed as a whole, children included. A
 * block has a header in front and a guard word behind, and hangs in the doubly linked chain of its
 * pool; the pools form one global list, newest first. An allocation prepares its block without a
 * lock and takes mem_mutex only to link and count it. Freeing checks the guard words, unlinks the
 * block and then returns it to the system. Damage found on the way ends the program through
 * Sys_Error.
 */
#include "core/memory.h"

#include "core/cmd.h"
#include "core/console.h"
#include "core/console/history.h"
#include "core/cvar.h"
#include "core/error.h"
#include "core/hooks.h"
#include "core/system.h"
#include "core/text/file_name.h"
#include "core/thread.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <sanitizer/asan_interface.h>

cvar_t developer_memory{0, "developer_memory", "0", "prints debugging information about memory allocations"};
// Turns on three things: new blocks that are not zeroed are filled with 0xAF, pools and blocks are
// looked up in the lists before they are emptied or freed, and making or freeing a pool scans all
// guard words.
cvar_t developer_memorydebug{0, "developer_memorydebug", "0", "enables memory corruption checks (very slow)"};

// A guard word whose right value depends on where it lies, so that a copy of one does not pass. AddressSanitizer is
// told to watch those around a block, and catches an overrun as it happens.
class sentinel_t {
public:
    // Call this once the object is in its final place, since the bytes depend on its address.
    void set()
    {
        for (size_t i = 0; i < sizeof bytes; i++)
            bytes[i] = expected(i);
    }

    // Reads bytes that may be poisoned, so AddressSanitizer must not instrument it.
    [[gnu::no_sanitize_address]] bool intact() const
    {
        bool same = true;
        for (size_t i = 0; i < sizeof bytes; i++)
            same &= bytes[i] == expected(i);
        return same;
    }

    void poison() { ASAN_POISON_MEMORY_REGION(bytes, sizeof bytes); }

private:
    uint8_t expected(size_t index) const
    {
        // Takes byte number `index` of the product and sets its lowest bit, so 0x40 becomes 0x41.
        // No expected byte is 0, and memory that was merely zeroed cannot pass.
        return static_cast<uint8_t>(reinterpret_cast<uintptr_t>(this) * 0x9E3779B97F4A7C15 >> 8 * index | 1);
    }

    // Single bytes need no alignment, so a sentinel can follow data of any length directly.
    uint8_t bytes[8] = {};
};

// Directly in front of a block's data; a sentinel follows the data.
struct mem_header_t {
    // Alignment can put the header further on than this address, and std::free needs this one.
    void* base; // what the system allocator gave
    // Leads to the older block, prev to the newer. A null prev marks the head of the chain.
    mem_header_t* next;
    mem_header_t* prev;
    mem_pool_t* pool;
    // What the caller asked for, without overhead; tail() is found from it.
    size_t size;
    const char* file;
    int line;
    // Kept so that unlinking takes off the pool exactly what the allocation added.
    unsigned overhead;
    sentinel_t sentinel;

    void* data() { return this + 1; }
    sentinel_t& tail() { return *reinterpret_cast<sentinel_t*>(static_cast<char*>(data()) + size); }
};
// Padding after the sentinel would leave a gap before the data in which an underrun goes
// unnoticed.
static_assert(offsetof(mem_header_t, sentinel) + sizeof(sentinel_t) == sizeof(mem_header_t));

struct mem_pool_t {
    sentinel_t leading_sentinel;
    char name[128];
    unsigned flags;
    mem_pool_t* next;
    mem_pool_t* parent;
    source_position_t created_at;
    mem_header_t* chain; // the newest block
    size_t total_size;
    size_t overhead;
    // The total_size at the last Mem_PrintList, from which the next one works out the change.
    size_t listed_size;
    sentinel_t trailing_sentinel;

    size_t real_size() const { return sizeof *this + total_size + overhead; }
};

namespace {

constexpr int ALLOCATION_ATTEMPTS = 500;
// A size limit of 1 GB for the block listing, which leaves just the pools unless a block is that
// large.
constexpr size_t NO_BLOCKS = size_t{1} << 30;
constexpr double MEGABYTE = 1 << 20;

// Printing may allocate, so whoever prints while holding this takes con_mutex first.
constinit mutex_t mem_mutex;

constinit mem_pool_t temp_pool{.name = "Temporary Memory", .flags = POOLFLAG_TEMP, .created_at = {__FILE__, __LINE__}};
// Both built-in pools are constant-initialised and already linked, so they can be used before any
// constructor of a static object runs.
constinit mem_pool_t zone_pool{.name = "Zone", .next = &temp_pool, .created_at = {__FILE__, __LINE__}};
constinit mem_pool_t* mem_pools = &zone_pool;

bool IsBuiltIn(const mem_pool_t& pool)
{
    // The sentinels of these two are never set, so PoolFault must pass over them.
    return &pool == &temp_pool || &pool == &zone_pool;
}

const char* ShortName(const char* file)
{
    // The result is used as a C string, so the view must run to the end of the path, where the
    // terminator is.
    return FS_FileWithoutPath(file).data();
}

[[noreturn]] void Fail(const char* format, source_position_t at)
{
    Sys_Error(format, ShortName(at.file), at.line);
}

[[noreturn]] void Fail(const char* format, source_position_t made_at, source_position_t at)
{
    Sys_Error(format, ShortName(made_at.file), made_at.line, ShortName(at.file), at.line);
}

// A fault found under mem_mutex is reported once the mutex is let go of: the report prints, and ends the program
// through a shutdown that waits for the other threads, which may be waiting for the mutex.
struct fault_t {
    const char* format;
    std::optional<source_position_t> made_at; // of the pool or the block, when the message names it
};

void FailIf(const std::optional<fault_t>& fault, source_position_t at)
{
    // A fault with made_at needs a message with two pairs of file and line, the place of creation
    // first; one without needs a single pair.
    if (fault && fault->made_at)
        Fail(fault->format, *fault->made_at, at);
    if (fault)
        Fail(fault->format, at);
}

std::optional<fault_t> PoolFault(const mem_pool_t& pool, const char* leading_message, const char* trailing_message)
{
    if (IsBuiltIn(pool))
        return {};
    if (!pool.leading_sentinel.intact())
        return fault_t{leading_message, pool.created_at};
    if (!pool.trailing_sentinel.intact())
        return fault_t{trailing_message, pool.created_at};
    return {};
}

std::optional<fault_t> BlockFault(mem_header_t& block, const char* header_message, const char* tail_message)
{
    // The header goes first, because tail() relies on the size stored in it.
    if (!block.sentinel.intact())
        return fault_t{header_message, source_position_t{block.file, block.line}};
    if (!block.tail().intact())
        return fault_t{tail_message, source_position_t{block.file, block.line}};
    return {};
}

// Zeroing is left to calloc, which need not touch the pages of a large block.
void* SystemAlloc(size_t size, bool zeroed, const char* failure_message, source_position_t at)
{
    // A size above PTRDIFF_MAX can never succeed, so it goes to the report without waiting.
    // Otherwise a failed try sleeps, and memory freed meanwhile may let a later one succeed.
    for (int attempt = 0; attempt < ALLOCATION_ATTEMPTS && size <= PTRDIFF_MAX; attempt++) {
        if (void* memory = zeroed ? std::calloc(size, 1) : std::malloc(size))
            return memory;
        Sys_Sleep(1000);
    }
    // First with all blocks, then with the pools alone. Both printers take con_mutex and then
    // mem_mutex, so this function must not be called with mem_mutex held.
    for (const size_t min_block_size : {size_t{0}, NO_BLOCKS}) {
        Mem_PrintList(min_block_size);
        Mem_PrintStats();
    }
    Fail(failure_message, at);
}

void* Mem_AllocBlock(mem_pool_t* pool, size_t size, size_t alignment, bool zeroed, source_position_t at)
{
    // No block is made for a size of 0, and this comes before the pool is looked at.
    if (size == 0)
        return nullptr;
    if (!pool)
        Fail("Mem_Alloc: pool == NULL (alloc at %s:%i)", at);
    if (developer_memory)
        Con_DevPrintf("Mem_Alloc: pool %s, file %s:%i, size %zu bytes\n", pool->name, ShortName(at.file), at.line,
                      size);

    // Must be a power of two, or the mask below does not round properly.
    alignment = std::max(alignment, MEM_ALIGNMENT);
    const size_t overhead = sizeof(mem_header_t) + alignment + sizeof(sentinel_t);
    // Adding the overhead to a huge size would wrap round to a small one. Clamped, the sum is at
    // most SIZE_MAX, which SystemAlloc refuses.
    void* base = SystemAlloc(std::min(size, SIZE_MAX - overhead) + overhead, zeroed,
                             "Mem_Alloc: out of memory (alloc at %s:%i)", at);
    // Covers the whole allocation, so it has to come before the header and the sentinels are
    // written.
    if (developer_memorydebug && !zeroed)
        std::memset(base, 0xAF, size + overhead);

    // Leaves room for the header, then rounds up. With a 64-byte header, an alignment of 16 and
    // base 0x1008, 0x1048 becomes 0x1050, and the header starts at 0x1010.
    const uintptr_t data = (reinterpret_cast<uintptr_t>(base) + sizeof(mem_header_t) + alignment - 1) & -alignment;
    auto* block = new (reinterpret_cast<mem_header_t*>(data) - 1)
        mem_header_t{base, nullptr, nullptr, pool, size, at.file, at.line, static_cast<unsigned>(overhead)};
    for (sentinel_t* sentinel : {&block->sentinel, &block->tail()}) {
        // Set before poisoning, since a write to poisoned bytes would be reported.
        sentinel->set();
        sentinel->poison();
    }
    // Carries the poison on from the tail to the end of the allocation, over the unused alignment
    // space. The tail is at data + size and the end at base + size + overhead, so size drops out.
    ASAN_POISON_MEMORY_REGION(&block->tail(), reinterpret_cast<uintptr_t>(base) + overhead - data);

    lock_guard_t lock(mem_mutex);
    pool->total_size += size;
    pool->overhead += overhead;
    // The new block becomes the head, and the former head, if there is one, must point back to it.
    block->next = std::exchange(pool->chain, block);
    if (block->next)
        block->next->prev = block;
    return block->data();
}

// False, with nothing changed, when the block is not in its pool's chain.
bool UnlinkBlock(mem_header_t& block)
{
    lock_guard_t lock(mem_mutex);
    mem_pool_t& pool = *block.pool;
    // The pointer that ought to lead to this block: the next of its newer neighbour, or the chain
    // itself for the head. One assignment through it then serves both cases.
    mem_header_t*& link = block.prev ? block.prev->next : pool.chain;
    if (link != &block || (block.next && block.next->prev != &block))
        return false;
    link = block.next;
    if (block.next)
        block.next->prev = block.prev;
    pool.total_size -= block.size;
    pool.overhead -= block.overhead;
    return true;
}

void Mem_FreeBlock(mem_header_t& block, source_position_t at)
{
    // Checked before the pool, place and size in the header are used.
    FailIf(BlockFault(block, "Mem_Free: trashed header sentinel 1 (alloc at %s:%i, free at %s:%i)",
                      "Mem_Free: trashed header sentinel 2 (alloc at %s:%i, free at %s:%i)"),
           at);
    if (developer_memory)
        Con_DevPrintf("Mem_Free: pool %s, alloc %s:%i, free %s:%i, size %zu bytes\n", block.pool->name,
                      ShortName(block.file), block.line, ShortName(at.file), at.line, block.size);

    // Unlinked before it is released, so that a walk along the chain does not meet freed memory.
    if (!UnlinkBlock(block))
        Fail("Mem_Free: not allocated or double freed (free at %s:%i)", at);
    std::free(block.base);
}

mem_header_t& HeaderOf(const void* data)
{
    // Holds only for a pointer that came from Mem_AllocBlock, which puts the header directly
    // before the data.
    return static_cast<mem_header_t*>(const_cast<void*>(data))[-1];
}

bool IsLiveBlock(const void* data)
{
    lock_guard_t lock(mem_mutex);
    for (mem_pool_t* pool = mem_pools; pool; pool = pool->next) {
        for (mem_header_t* block = pool->chain; block; block = block->next) {
            // Compares addresses and never reads through `data`, so a stale pointer may be asked
            // about. The cost grows with the number of blocks.
            if (block->data() == data)
                return true;
        }
    }
    return false;
}

// The link that points to the pool; it holds null when the pool is not in the list. Under mem_mutex.
mem_pool_t*& LinkTo(const mem_pool_t* pool)
{
    // Starting from the list head itself lets the first pool be unlinked like the others.
    mem_pool_t** link = &mem_pools;
    while (*link && *link != pool)
        link = &(*link)->next;
    return *link;
}

bool IsListed(const mem_pool_t* pool)
{
    lock_guard_t lock(mem_mutex);
    return LinkTo(pool) != nullptr;
}

// Takes the pool out of the list, unless that shows it damaged or already free.
std::optional<fault_t> UnlinkPool(mem_pool_t* pool)
{
    lock_guard_t lock(mem_mutex);
    // The pool is looked up by address before its fields are read, since a freed one must not be
    // touched.
    mem_pool_t*& link = LinkTo(pool);
    if (!link)
        return fault_t{"Mem_FreePool: pool already free (freepool at %s:%i)"};
    std::optional<fault_t> fault =
        PoolFault(*pool, "Mem_FreePool: trashed pool sentinel 1 (allocpool at %s:%i, freepool at %s:%i)",
                  "Mem_FreePool: trashed pool sentinel 2 (allocpool at %s:%i, freepool at %s:%i)");
    if (!fault)
        link = pool->next;
    return fault;
}

std::optional<fault_t> FindDamage()
{
    lock_guard_t lock(mem_mutex);
    for (mem_pool_t* pool = mem_pools; pool; pool = pool->next) {
        if (auto fault = PoolFault(
                *pool,
                "Mem_CheckSentinelsGlobal: trashed pool sentinel 1 (allocpool at %s:%i, sentinel check at %s:%i)",
                "Mem_CheckSentinelsGlobal: trashed pool sentinel 2 (allocpool at %s:%i, sentinel check at %s:%i)"))
            return fault;
        for (mem_header_t* block = pool->chain; block; block = block->next) {
            if (auto fault =
                    BlockFault(*block, "Mem_Free: trashed header sentinel 1 (alloc at %s:%i, sentinel check at %s:%i)",
                               "Mem_Free: trashed tail sentinel 2 (alloc at %s:%i, sentinel check at %s:%i)"))
                return fault;
        }
    }
    return {};
}

// Children are newer than their parent, and so come before it in the list. `after` is the child to go on from.
mem_pool_t* NextChild(const mem_pool_t* parent, const mem_pool_t* after = nullptr)
{
    lock_guard_t lock(mem_mutex);
    mem_pool_t* pool = after ? after->next : mem_pools;
    while (pool && pool->parent != parent)
        pool = pool->next;
    return pool;
}

void FreeBlocks(mem_pool_t& pool, source_position_t at)
{
    // Freeing a block unlinks it, which moves the chain on to the next until it is null.
    while (pool.chain)
        Mem_FreeBlock(*pool.chain, at);
}

// The callers hold con_mutex and mem_mutex.
void PrintBlocks(const mem_pool_t& pool, size_t min_size)
{
    for (const mem_header_t* block = pool.chain; block; block = block->next) {
        if (block->size >= min_size)
            Con_Printf("%10zu bytes allocated at %s:%i\n", block->size, ShortName(block->file), block->line);
    }
}

void MemStats_f()
{
    Mem_CheckSentinelsGlobal();
    core_hooks.print_render_memory();
    Mem_PrintStats();
}

void MemList_f()
{
    if (Cmd_Argc() > 2) {
        Con_Print("MemList_f: unrecognized options\nusage: memlist [all]\n");
        return;
    }
    // Without an argument just the pools are of interest. An argument counts in kilobytes, so 5
    // means 5120 bytes and more, and a negative one acts as 0 and lists all blocks.
    Mem_PrintList(Cmd_Argc() == 1 ? NO_BLOCKS : std::max(COM_ToInt(Cmd_Argv(1)), 0) * size_t{1024});
    Mem_PrintStats();
}

} // namespace

constinit mem_pool_t* const tempmempool = &temp_pool;
constinit mem_pool_t* const zonemempool = &zone_pool;

void Memory_Init_Commands()
{
    Cmd_AddCommand("memstats", MemStats_f, "prints memory system statistics");
    Cmd_AddCommand("memlist", MemList_f,
                   "prints memory pool information (or if used as memlist 5 lists individual allocations of 5K or "
                   "larger, 0 lists all allocations)");
    Cvar_RegisterVariables({&developer_memory, &developer_memorydebug});
}

mem_pool_t* Mem_AllocPool(std::string_view name, unsigned flags, mem_pool_t* parent, source_position_t at)
{
    if (developer_memorydebug)
        Mem_CheckSentinelsGlobal(at);

    auto* pool = new (SystemAlloc(sizeof(mem_pool_t), true, "Mem_AllocPool: out of memory (allocpool at %s:%i)", at))
        mem_pool_t{.flags = flags, .parent = parent, .created_at = at};
    // Copies at most 127 characters; the rest of the array is zero, so a longer name is cut but
    // still terminated.
    name.copy(pool->name, sizeof pool->name - 1);
    pool->leading_sentinel.set();
    pool->trailing_sentinel.set();

    // Taken only now, because SystemAlloc may sleep or print.
    lock_guard_t lock(mem_mutex);
    // Going in at the head is what places children before their parent.
    pool->next = std::exchange(mem_pools, pool);
    return pool;
}

void Mem_FreePool(mem_pool_t*& pool_variable, source_position_t at)
{
    if (developer_memorydebug)
        Mem_CheckSentinelsGlobal(at);

    // The variable may itself lie in the pool.
    mem_pool_t* pool = std::exchange(pool_variable, nullptr);
    if (!pool)
        return;
    // Out of the list first, so that a scan by another thread does not find a pool that is half
    // freed.
    FailIf(UnlinkPool(pool), at);
    FreeBlocks(*pool, at);
    // Freeing a child takes it out of the list, so the search ends when none is left.
    while (mem_pool_t* child = NextChild(pool))
        Mem_FreePool(child, at);
    // Comes last, so that no new pool can get this address while children are still matched by it.
    std::free(pool);
}

void Mem_EmptyPool(mem_pool_t* pool, source_position_t at)
{
    if (!pool)
        Fail("Mem_EmptyPool: pool == NULL (emptypool at %s:%i)", at);
    // Must precede the sentinel check, which reads the pool.
    if (developer_memorydebug && !IsListed(pool))
        Fail("Mem_EmptyPool: pool is already free (emptypool at %s:%i)", at);
    FailIf(PoolFault(*pool, "Mem_EmptyPool: trashed pool sentinel 2 (allocpool at %s:%i, emptypool at %s:%i)",
                     "Mem_EmptyPool: trashed pool sentinel 1 (allocpool at %s:%i, emptypool at %s:%i)"),
           at);

    FreeBlocks(*pool, at);
    // Children are emptied as well but stay listed, ready for use.
    for (mem_pool_t* child = NextChild(pool); child; child = NextChild(pool, child))
        Mem_EmptyPool(child, at);
}

// Bytes asked for, without overhead and without the child pools.
size_t Mem_PoolSize(const mem_pool_t* pool)
{
    lock_guard_t lock(mem_mutex);
    return pool->total_size;
}

void* Mem_Alloc(mem_pool_t* pool, size_t size, size_t alignment, source_position_t at)
{
    return Mem_AllocBlock(pool, size, alignment, true, at);
}

void* Mem_AllocUninitialized(mem_pool_t* pool, size_t size, size_t alignment, source_position_t at)
{
    return Mem_AllocBlock(pool, size, alignment, false, at);
}

void* Mem_Realloc(mem_pool_t* pool, void* data, size_t size, source_position_t at)
{
    // A fresh zeroed block, even when shrinking, so old pointers into the data go stale. Growing
    // from 100 to 150 bytes copies 100 and leaves 50 zero. A size of 0 frees the data and returns
    // null.
    void* resized = Mem_Alloc(pool, size, MEM_ALIGNMENT, at);
    if (data) {
        if (resized)
            std::memcpy(resized, data, std::min(size, HeaderOf(data).size));
        Mem_Free(data, at);
    }
    return resized;
}

void Mem_Free(const void* data, source_position_t at)
{
    if (!data) {
        Con_DevPrintf("Mem_Free: data == NULL (called at %s:%i)\n", ShortName(at.file), at.line);
        return;
    }
    // Searches the lists before the memory in front of `data` is read as a header.
    if (developer_memorydebug && !IsLiveBlock(data))
        Fail("Mem_Free: data is not allocated (called at %s:%i)", at);
    Mem_FreeBlock(HeaderOf(data), at);
}

char* Mem_StrDup(mem_pool_t* pool, std::string_view text, source_position_t at)
{
    // The copy below does not write the terminator: the extra byte has to come zeroed. An empty
    // text still gets a block of one byte.
    char* copy = Mem_AllocArray<char>(pool, text.size() + 1, at).data();
    text.copy(copy, text.size());
    return copy;
}

void Mem_CheckSentinelsGlobal(source_position_t at)
{
    FailIf(FindDamage(), at);
}

void Mem_PrintList(size_t min_block_size)
{
    // Rounds up, so 1 byte shows as 1k and 1025 bytes as 2k.
    const auto kilobytes = [](size_t bytes) { return (bytes + 1023) / 1024; };

    // Before the locks, because the check takes mem_mutex itself and may end the program.
    Mem_CheckSentinelsGlobal();
    lock_guard_t console_lock(con_mutex), lock(mem_mutex);
    Con_Print("memory pool list:\nsize    name\n");
    for (mem_pool_t* pool = mem_pools; pool; pool = pool->next) {
        // The unsigned difference may wrap, and the cast makes it negative again: from 300 bytes
        // down to 100 prints -200.
        const auto change = static_cast<long>(pool->total_size - std::exchange(pool->listed_size, pool->total_size));
        Con_Printf("%10zuk (%10zuk actual) %s (%+li byte change) %s\n", kilobytes(pool->total_size),
                   kilobytes(pool->real_size()), pool->name, change, pool->flags & POOLFLAG_TEMP ? "TEMP" : "");
        PrintBlocks(*pool, min_block_size);
    }
}

void Mem_PrintStats()
{
    Mem_CheckSentinelsGlobal();
    lock_guard_t console_lock(con_mutex), lock(mem_mutex);

    size_t count = 0, total_size = 0, real_size = 0;
    for (const mem_pool_t* pool = mem_pools; pool; pool = pool->next) {
        count++;
        total_size += pool->total_size;
        real_size += pool->real_size();
    }
    Con_Printf("%zu memory pools, totalling %zu bytes (%.3fMB)\n", count, total_size, total_size / MEGABYTE);
    Con_Printf("total allocated size: %zu bytes (%.3fMB)\n", real_size, real_size / MEGABYTE);

    for (const mem_pool_t* pool = mem_pools; pool; pool = pool->next) {
        // A temporary pool should hold nothing by now, so its remaining blocks are listed whatever
        // their size.
        if ((pool->flags & POOLFLAG_TEMP) && pool->chain) {
            Con_Printf("Memory pool %p has sprung a leak totalling %zu bytes (%.3fMB)!  Listing contents...\n",
                       static_cast<const void*>(pool), pool->total_size, pool->total_size / MEGABYTE);
            PrintBlocks(*pool, 0);
        }
    }
}
