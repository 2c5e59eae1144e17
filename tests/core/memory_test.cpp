#include "core/console.h"
#include "core/console/log.h"
#include "core/cvar.h"
#include "core/error.h"
#include "core/expandable_array.h"
#include "core/hooks.h"
#include "core/host_state.h"
#include "core/system.h"
#include "core/thread.h"
#include "support/console.h"

#include <gmock/gmock.h>
#include <unistd.h>

using testing::HasSubstr;
using testing::Not;

TEST(Memory, PoolsAccountForTheirBlocksAndTakeTheirChildrenAlong)
{
    mem_pool_t* parent = Mem_AllocPool("parent");
    mem_pool_t* grandchild = Mem_AllocPool("grandchild", 0, Mem_AllocPool("child", 0, parent));

    auto* text = static_cast<char*>(Mem_Realloc(grandchild, Mem_StrDup(parent, "abc"), 32));
    EXPECT_EQ(std::string(text, 5), std::string("abc\0\0", 5));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(Mem_Alloc(grandchild, 8, 256)) % 256, 0u);
    EXPECT_EQ(Mem_PoolSize(parent), 0u);
    EXPECT_EQ(Mem_PoolSize(grandchild), 40u);
    EXPECT_THAT(test::Console("memlist 0"), HasSubstr("32 bytes allocated at memory_test.cpp"));

    Mem_EmptyPool(parent);
    EXPECT_EQ(Mem_PoolSize(grandchild), 0u);
    Mem_FreePool(parent);
    EXPECT_THAT(test::Console("memlist"), Not(HasSubstr("child")));
}

// The fatal message goes to the terminal, which the death test reads on standard error.
void ToStandardError()
{
    test::StartCore();
    sys_nostdout = false;
    dup2(STDERR_FILENO, STDOUT_FILENO);
}

TEST(MemoryDeathTest, EachMisuseIsFatalAndSaysWhereTheBlockCameFrom)
{
    const struct {
        void (*misuse)();
        const char* message;
    } cases[] = {
        {[] {
             auto* block = static_cast<volatile char*>(Mem_Alloc(tempmempool, 5));
             block[5] = 0;
             Mem_Free(const_cast<char*>(block));
         },
         // Under AddressSanitizer the write itself is caught.
         R"(Mem_Free: trashed header sentinel 2 \(alloc at memory_test.cpp:[0-9]+, free at memory_test.cpp:[0-9]+\))"
         "|AddressSanitizer: use-after-poison"},
        {[] {
             auto* block = static_cast<volatile char*>(Mem_Alloc(tempmempool, 5));
             block[-1] = 0;
             Mem_Free(const_cast<char*>(block));
         },
         R"(Mem_Free: trashed header sentinel 1 \(alloc at memory_test.cpp:[0-9]+, free at memory_test.cpp:[0-9]+\))"
         "|AddressSanitizer: use-after-poison"},
        {[] {
             auto* block = static_cast<volatile char*>(Mem_Alloc(zonemempool, 24));
             block[24] = 0;
             Mem_CheckSentinelsGlobal();
         },
         R"(Mem_Free: trashed tail sentinel 2 \(alloc at memory_test.cpp:[0-9]+, sentinel check at memory_test.cpp:[0-9]+\))"
         "|AddressSanitizer: use-after-poison"},
        {[] {
             Cvar_SetQuick(developer_memorydebug, "1");
             void* block = Mem_Alloc(tempmempool, 16);
             Mem_Free(block);
             Mem_Free(block);
         },
         R"(Mem_Free: data is not allocated \(called at memory_test.cpp:[0-9]+\))"},
        {[] {
             mem_pool_t* pool = Mem_AllocPool("stale");
             mem_pool_t* copy = pool;
             Mem_FreePool(pool);
             Mem_FreePool(copy);
         },
         R"(Mem_FreePool: pool already free \(freepool at memory_test.cpp:[0-9]+\))"},
    };
    for (const auto& c : cases) {
        EXPECT_EXIT(
            {
                ToStandardError();
                c.misuse();
            },
            testing::ExitedWithCode(1), c.message);
    }
}

TEST(Memory, FreeingABlockGivesBackAllThatItsAllocationTook)
{
    const auto allocated = [] {
        const std::string stats = test::Console("memstats");
        const size_t at = stats.find("total allocated size: ");
        return at == std::string::npos ? std::string() : stats.substr(at, stats.find(' ', at + 22) - at);
    };
    const std::string before = allocated();
    ASSERT_FALSE(before.empty());
    for (const size_t alignment : {1, 16, 4096}) {
        void* block = Mem_Alloc(zonemempool, 100, alignment);
        EXPECT_NE(allocated(), before) << alignment;
        Mem_Free(block);
        EXPECT_EQ(allocated(), before) << alignment;
    }
}

// The figures worked out by hand: kilobytes rounded up, and the change since the pool was last listed.
TEST(Memory, ListingsShowWhatWasAllocatedAndWhatChangedSinceTheLast)
{
    const auto pool_line = [](const std::string& listing) {
        const size_t name = listing.find(" counted ");
        const size_t start = listing.rfind('\n', name) + 1;
        return name == std::string::npos ? std::string() : listing.substr(start, listing.find('\n', name) - start);
    };
    const auto pooled_bytes = [] {
        const std::string stats = test::Console("memstats");
        const size_t at = stats.find("memory pools, totalling ");
        return at == std::string::npos ? -1 : std::atoll(stats.c_str() + at + 24);
    };
    const long long before = pooled_bytes();
    mem_pool_t* pool = Mem_AllocPool("counted");
    void* large = Mem_Alloc(pool, 3000);
    Mem_Alloc(pool, 100, 64);
    EXPECT_EQ(pooled_bytes(), before + 3100);

    const std::string listing = test::Console("memlist 2");
    EXPECT_THAT(pool_line(listing),
                testing::MatchesRegex(" +4k \\( +[0-9]+k actual\\) counted \\(\\+3100 byte change\\) "));
    EXPECT_THAT(listing, HasSubstr("      3000 bytes allocated at memory_test.cpp"));
    EXPECT_THAT(listing, Not(HasSubstr("       100 bytes allocated at memory_test.cpp")));

    Mem_Free(large);
    const std::string after_free = pool_line(test::Console("memlist"));
    EXPECT_THAT(after_free, testing::StartsWith("         1k ("));
    EXPECT_THAT(after_free, HasSubstr("counted (-3000 byte change)"));
    EXPECT_THAT(pool_line(test::Console("memlist")), HasSubstr("counted (+0 byte change)"));
    Mem_FreePool(pool);
    EXPECT_EQ(pooled_bytes(), before);
}

TEST(ExpandableArray, RecordsNeverMoveAndFreeOnesAreReused)
{
    mem_expandablearray_t<int> array(zonemempool, 2);
    int& first = array.alloc() = 7;
    for (int i = 1; i < 300; i++)
        array.alloc() = i;
    EXPECT_EQ(array.at(0), &first);

    for (int& record : array) {
        if (record != 7)
            array.free(record);
    }
    EXPECT_EQ(array.index_range(), 8u);
    EXPECT_EQ(array.index_of(array.alloc()), 1u);
    EXPECT_EQ(array.index_of(array.alloc_at(1000)), 1000u);
    array.clear();
    EXPECT_EQ(array.at(0), nullptr);
}

TEST(Threads, ShareAPoolAndMeetAtABarrier)
{
    static barrier_t barrier(2);
    const auto work = [](void*) {
        for (int round = 0; round < 200; round++) {
            pool_vector_t<int> numbers(round, tempmempool);
            barrier.wait();
        }
        return Thread_IsMain() ? 1 : 2;
    };
    thread_t* other = Thread_CreateThread(work, nullptr);
    EXPECT_EQ(work(nullptr), 1);
    EXPECT_EQ(Thread_WaitThread(other), 2);
    EXPECT_EQ(Mem_PoolSize(tempmempool), 0u);
}

// As when the main thread finds memory misused while the server's thread runs: the shutdown waits for that thread,
// which may be allocating, so the fault must not be reported with the pools still locked.
TEST(ThreadsDeathTest, AFatalMisuseOfMemoryLeavesThePoolsToTheShutdown)
{
    EXPECT_EXIT(
        {
            ToStandardError();
            alarm(10); // a shutdown that waits for ever ends here, and fails the test
            core_hooks.shutdown = [] {
                thread_t* other = Thread_CreateThread(
                    [](void*) {
                        Mem_Free(Mem_Alloc(tempmempool, 16));
                        return 0;
                    },
                    nullptr);
                std::fprintf(stderr, "the other thread allocated and ended with %d\n", Thread_WaitThread(other));
            };
            mem_pool_t* pool = Mem_AllocPool("stale");
            mem_pool_t* copy = pool;
            Mem_FreePool(pool);
            Mem_FreePool(copy);
        },
        testing::ExitedWithCode(1), "pool already free .*the other thread allocated and ended with 0\n$");
}

// Locks let go of out of the order they were taken in, and those taken twice, are let go of as often as they are held.
TEST(Threads, LetGoOfTheLocksTheyHoldEachAsOftenAsItIsHeld)
{
    static mutex_t first, second, twice, kept;
    static barrier_t checked(2);
    thread_t* other = Thread_CreateThread(
        [](void*) {
            first.lock();
            second.lock();
            first.unlock();
            twice.lock();
            twice.lock();
            kept.lock();
            Thread_ReleaseHeldLocks(&kept);
            checked.wait();
            checked.wait();
            kept.unlock();
            return 0;
        },
        nullptr);
    checked.wait();
    std::string free;
    for (mutex_t* lock : {&first, &second, &twice, &kept}) {
        const bool taken = lock->try_lock();
        free += taken ? "1" : "0";
        if (taken)
            lock->unlock();
    }
    checked.wait();
    EXPECT_EQ(Thread_WaitThread(other), 0);
    EXPECT_EQ(free, "1110");
}

// As when the main thread runs out of memory holding a lock that the server's thread is waiting for, as it prints or
// opens a file in a tick: the shutdown waits for that thread, and the failing code never lets go of what it held. The
// server's own lock stays held, since a tick must not run on what a failing command left half changed.
TEST(ThreadsDeathTest, AFatalErrorLetsGoOfTheLocksItWasRaisedUnderBeforeTheShutdown)
{
    static mutex_t files;
    const struct {
        void (*fail)();
        void (*wait_in_other_thread)();
        const char* output;
    } cases[] = {
        // Opening the log is the print core's, under the console's lock.
        {[] {
             Log_Start();
             core_hooks.open_for_append = [](zstring_t) {
                 Mem_Alloc(tempmempool, SIZE_MAX);
                 return -1;
             };
             Cvar_SetQuick(log_file, "never.log");
             Con_Print("a line for the log\n");
         },
         [] { Con_Print("the other thread printed\n"); },
         "Zorva Error: Mem_Alloc: out of memory .*the other thread printed\n"
         "the other thread ended, the server's lock free\n$"},
        {[] {
             const lock_guard_t server(server_mutex), lock(files);
             Mem_Alloc(tempmempool, SIZE_MAX);
         },
         [] { const lock_guard_t lock(files); },
         "Zorva Error: Mem_Alloc: out of memory .*the other thread ended, the server's lock held\n$"},
    };
    static void (*wait_in_other_thread)();
    for (const auto& c : cases) {
        EXPECT_EXIT(
            {
                ToStandardError();
                alarm(10); // a shutdown that waits for ever ends here, and fails the test
                wait_in_other_thread = c.wait_in_other_thread;
                core_hooks.shutdown = [] {
                    thread_t* other = Thread_CreateThread(
                        [](void*) {
                            wait_in_other_thread();
                            const bool server_lock_free = server_mutex.try_lock();
                            if (server_lock_free)
                                server_mutex.unlock();
                            return server_lock_free ? 0 : 2;
                        },
                        nullptr);
                    const int result = Thread_WaitThread(other);
                    std::fprintf(stderr, "the other thread ended, the server's lock %s\n",
                                 result == 0 ? "free" : "held");
                };
                c.fail();
            },
            testing::ExitedWithCode(1), c.output);
    }
}

// As when the server's thread finds memory damaged in a tick, holding its lock, while the main thread draws: only the
// main thread may close the window and the sound, so the shutdown is left to it, and the other thread lets go of its
// locks on its way out.
TEST(ThreadsDeathTest, AFatalErrorOnAnotherThreadEndsTheProgramFromTheMainThread)
{
    static mutex_t held;
    EXPECT_EXIT(
        {
            ToStandardError();
            // So that the second free is found before the block is touched, which the address checker would report.
            Cvar_SetQuick(developer_memorydebug, "1");
            core_hooks.shutdown = [] {
                const bool free = held.try_lock();
                std::fprintf(stderr, "shut down on the %s thread, the lock %s\n", Thread_IsMain() ? "main" : "other",
                             free ? "free" : "held");
            };
            thread_t* other = Thread_CreateThread(
                [](void*) {
                    const lock_guard_t lock(held);
                    void* block = Mem_Alloc(tempmempool, 16);
                    Mem_Free(block);
                    Mem_Free(block);
                    return 0;
                },
                nullptr);
            EXPECT_EQ(Thread_WaitThread(other), 1);
            Sys_EndAfterFatalErrorElsewhere();
            std::fprintf(stderr, "went on\n");
        },
        testing::ExitedWithCode(1),
        "Zorva Error: Mem_Free: data is not allocated .*shut down on the main thread, the lock free\n$");
}
