/*
 * Keeps fixed-size records in separately allocated blocks, so that growth never moves a record. An
 * index splits into a block number and a slot, by division and remainder with records_per_block.
 * Each block has a flag per slot and a count of the flags set; allocation and release must change
 * both together, because the searches use the count to skip full or empty blocks. Constructors and
 * destructors are left to the typed wrapper.
 */
#include "core/expandable_array.h"

#include "core/error.h"

#include <algorithm>
#include <cstring>

namespace {

using array_t = mem_expandablearray_base_t;
using block_t = array_t::block_t;

constexpr size_t MIN_BLOCK_LIST = 128;
constexpr size_t NO_RECORD = SIZE_MAX;

void AddBlock(array_t& array)
{
    // Only the list of blocks may move as it grows, to 128 entries at first and to double after
    // that.
    if (array.block_count == array.blocks.size()) {
        const size_t capacity = std::max(2 * array.block_count, MIN_BLOCK_LIST);
        void* list = Mem_Realloc(array.pool, array.blocks.data(), capacity * sizeof(block_t));
        array.blocks = {static_cast<block_t*>(list), capacity};
    }
    // One allocation holds the records and, behind them, their flags: four records of 24 bytes
    // take 100 bytes, with the flags from offset 96. Freeing `records` thus frees both.
    uint8_t* records = Mem_AllocArray<uint8_t>(array.pool, array.records_per_block * (array.record_size + 1)).data();
    array.blocks[array.block_count++] = {records, records + array.records_per_block * array.record_size, 0};
}

size_t FirstFreeIndex(const array_t& array)
{
    size_t first = 0;
    for (const block_t& block : array.blocks.first(array.block_count)) {
        if (block.used_count < array.records_per_block)
            return first + (std::find(block.used, block.used + array.records_per_block, 0) - block.used);
        first += array.records_per_block;
    }
    // With every block full this is one past the last slot, which makes the allocation add a
    // block.
    return first;
}

} // namespace

void Mem_ExpandableArray_FreeArray(array_t& array)
{
    for (const block_t& block : array.blocks.first(array.block_count))
        Mem_Free(block.records);
    Mem_FreeArray(array.blocks);
    array.block_count = 0;
}

void* Mem_ExpandableArray_AllocRecord(array_t& array)
{
    return Mem_ExpandableArray_AllocRecordAtIndex(array, FirstFreeIndex(array));
}

void* Mem_ExpandableArray_AllocRecordAtIndex(array_t& array, size_t index)
{
    while (index >= array.block_count * array.records_per_block)
        AddBlock(array);
    // Taken only after the blocks are added, since AddBlock may move the list that this refers
    // into.
    block_t& block = array.blocks[index / array.records_per_block];
    const size_t slot = index % array.records_per_block;
    // The old flag decides the count: a slot already in use is zeroed again below but not counted
    // twice.
    block.used_count += !std::exchange(block.used[slot], 1);
    return std::memset(block.records + slot * array.record_size, 0, array.record_size);
}

size_t Mem_ExpandableArray_IndexOfRecord(const array_t& array, const void* record)
{
    for (size_t i = 0; i < array.block_count; i++) {
        // The difference is unsigned and wraps to a huge value for a record below the block, so
        // the one comparison that follows rejects both sides.
        const size_t offset =
            reinterpret_cast<uintptr_t>(record) - reinterpret_cast<uintptr_t>(array.blocks[i].records);
        if (offset >= array.records_per_block * array.record_size)
            continue;
        if (offset % array.record_size != 0)
            Sys_Error("Mem_ExpandableArray_FreeRecord: no such record %p\n", record);
        return i * array.records_per_block + offset / array.record_size;
    }
    return NO_RECORD;
}

void Mem_ExpandableArray_FreeRecord(array_t& array, void* record)
{
    // A pointer from outside the blocks is ignored, whereas one into the middle of a record, or to
    // a free slot, is a fatal error.
    const size_t index = Mem_ExpandableArray_IndexOfRecord(array, record);
    if (index == NO_RECORD)
        return;
    block_t& block = array.blocks[index / array.records_per_block];
    if (!std::exchange(block.used[index % array.records_per_block], 0))
        Sys_Error("Mem_ExpandableArray_FreeRecord: record %p is already free!\n", record);
    block.used_count--;
}

size_t Mem_ExpandableArray_IndexRange(const array_t& array)
{
    for (size_t i = array.block_count; i-- > 0;) {
        const block_t& block = array.blocks[i];
        if (block.used_count == 0)
            continue;
        size_t end = array.records_per_block;
        // The count above zero guarantees a set flag, so this stops before `end` reaches 0. With
        // four slots per block and slot 1 of block 1 the last in use, the result is 4 + 2 = 6.
        while (!block.used[end - 1])
            end--;
        return i * array.records_per_block + end;
    }
    return 0;
}

void* Mem_ExpandableArray_RecordAtIndex(const array_t& array, size_t index)
{
    if (index >= array.block_count * array.records_per_block)
        return nullptr;
    const block_t& block = array.blocks[index / array.records_per_block];
    const size_t slot = index % array.records_per_block;
    return block.used[slot] ? block.records + slot * array.record_size : nullptr;
}
