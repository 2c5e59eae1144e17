// The owner of a loaded file or of other bytes in a memory pool.
#pragma once

#include "core/bytes.h"
#include "core/memory.h"

#include <utility>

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

    fs_blob_t(fs_blob_t&& other) noexcept
        : block(std::exchange(other.block, nullptr)), length(std::exchange(other.length, 0))
    {
    }
    fs_blob_t& operator=(fs_blob_t&& other) noexcept
    {
        if (this != &other) {
            release();
            block = std::exchange(other.block, nullptr);
            length = std::exchange(other.length, 0);
        }
        return *this;
    }
    ~fs_blob_t() { release(); }

    explicit operator bool() const { return block != nullptr; }
    size_t size() const { return block ? length : 0; }
    uint8_t* data() { return block; }
    const uint8_t* data() const { return block; }
    std::span<uint8_t> bytes() { return {data(), size()}; }
    bytes_t bytes() const { return {data(), size()}; }
    const char* c_str() const { return block ? reinterpret_cast<const char*>(data()) : ""; }
    std::string_view text() const { return {c_str(), size()}; }

private:
    // Owned; a hand-written owner rather than std::unique_ptr keeps <memory> out of every file that reads one.
    uint8_t* block = nullptr;
    size_t length = 0;

    void release()
    {
        if (block)
            Mem_Free(block);
    }
};
