// Records that never move, addressed by index, in blocks that are added on demand.
#pragma once

#include "core/memory.h"

// The bookkeeping, apart from the type of the records. Its memory belongs to the pool.
struct mem_expandablearray_base_t {
    struct block_t {
        uint8_t* records;
        uint8_t* used; // a flag for each record
        size_t used_count;
    };

    mem_pool_t* pool = nullptr;
    size_t record_size = 0;
    size_t records_per_block = 0;
    size_t block_count = 0;
    std::span<block_t> blocks;
};

void Mem_ExpandableArray_FreeArray(mem_expandablearray_base_t& array);
void* Mem_ExpandableArray_AllocRecord(mem_expandablearray_base_t& array);
void* Mem_ExpandableArray_AllocRecordAtIndex(mem_expandablearray_base_t& array, size_t index);
void Mem_ExpandableArray_FreeRecord(mem_expandablearray_base_t& array, void* record);
size_t Mem_ExpandableArray_IndexRange(const mem_expandablearray_base_t& array);
size_t Mem_ExpandableArray_IndexOfRecord(const mem_expandablearray_base_t& array, const void* record);
void* Mem_ExpandableArray_RecordAtIndex(const mem_expandablearray_base_t& array, size_t index);

// A handle without a destructor: the records go with clear(), or with the pool (which runs no destructors).
template <typename T>
class mem_expandablearray_t {
public:
    mem_expandablearray_t() = default;
    mem_expandablearray_t(mem_pool_t* pool, size_t records_per_block) : base{pool, sizeof(T), records_per_block} {}

    // The free record with the lowest index, value-initialised.
    T& alloc() { return *new (Mem_ExpandableArray_AllocRecord(base)) T(); }

    // The record at `index`, made if it is free. The caller bounds the index.
    T& alloc_at(size_t index)
    {
        T* record = at(index);
        return record ? *record : *new (Mem_ExpandableArray_AllocRecordAtIndex(base, index)) T();
    }

    void free(T& record)
    {
        record.~T();
        Mem_ExpandableArray_FreeRecord(base, &record);
    }

    // Frees every record and block; the array stays usable.
    void clear()
    {
        for (T& record : *this)
            record.~T();
        Mem_ExpandableArray_FreeArray(base);
    }

    // Null for a free record, and beyond the end.
    T* at(size_t index) const { return static_cast<T*>(Mem_ExpandableArray_RecordAtIndex(base, index)); }
    size_t index_of(const T& record) const { return Mem_ExpandableArray_IndexOfRecord(base, &record); }
    // One past the highest index in use.
    size_t index_range() const { return Mem_ExpandableArray_IndexRange(base); }

    // Walks the records in use. Records may be freed and added on the way.
    struct end_t {};
    struct iterator_t {
        const mem_expandablearray_t* array;
        size_t index;

        T& operator*() const { return *array->at(index); }
        bool operator==(end_t) const { return index >= array->base.block_count * array->base.records_per_block; }
        iterator_t& operator++()
        {
            do
                index++;
            while (*this != end_t{} && !array->at(index));
            return *this;
        }
    };
    iterator_t begin() const { return ++iterator_t{this, SIZE_MAX}; }
    end_t end() const { return {}; }

private:
    mem_expandablearray_base_t base;
};
