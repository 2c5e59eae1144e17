// The owner of a loaded file or of other bytes in a memory pool.
#pragma once

#include "core/bytes.h"
#include "core/memory.h"

#include <memory>

// A zero byte follows the content. A blob without a block tests false; that of an empty file tests true.
// It must not outlive its pool.
class fs_blob_t {
public:
    fs_blob_t() = default;
    // The content is left for the caller to fill.
    fs_blob_t(size_t size, mem_pool_t* pool, source_position_t at = source_position_t::here())
        : block(static_cast<uint8_t*>(Mem_AllocUninitialized(pool, size + 1, MEM_ALIGNMENT, at))), length(size)
    {
        data()[size] = 0;
    }

    explicit operator bool() const { return block != nullptr; }
    size_t size() const { return block ? length : 0; }
    uint8_t* data() { return block.get(); }
    const uint8_t* data() const { return block.get(); }
    std::span<uint8_t> bytes() { return {data(), size()}; }
    bytes_t bytes() const { return {data(), size()}; }
    const char* c_str() const { return block ? reinterpret_cast<const char*>(data()) : ""; }
    std::string_view text() const { return {c_str(), size()}; }

private:
    struct release_t {
        void operator()(uint8_t* block) const { Mem_Free(block); }
    };
    std::unique_ptr<uint8_t, release_t> block;
    size_t length = 0;
};
