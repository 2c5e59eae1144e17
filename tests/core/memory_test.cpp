#include "core/expandable_array.h"
#include "core/thread.h"
#include "support/console.h"

#include <gmock/gmock.h>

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

TEST(MemoryDeathTest, AnOverrunIsFatal)
{
    const auto overrun = [] {
        auto* block = static_cast<volatile char*>(Mem_Alloc(tempmempool, 5));
        block[5] = 0;
        Mem_Free(const_cast<char*>(block));
    };
    EXPECT_EXIT(overrun(), testing::ExitedWithCode(1), "");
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
