// The owner of a loaded file or of other bytes in a memory pool.
#pragma once

#include <cstdint>
#include <memory>
#include <source_location>
#include <span>
#include <string_view>

struct mempool_t;

// A zero byte follows the content. A blob without a block tests false; that of an empty file tests true.
// It must not outlive its pool.
class fs_blob_t {
public:
    fs_blob_t() = default;
    // The content starts zeroed. A null pool means tempmempool.
    fs_blob_t(size_t size, mempool_t* pool, std::source_location caller = std::source_location::current());

    explicit operator bool() const { return block != nullptr; }
    size_t size() const { return block ? length : 0; }
    uint8_t* data() { return block.get(); }
    const uint8_t* data() const { return block.get(); }
    std::span<uint8_t> bytes() { return {data(), size()}; }
    std::span<const uint8_t> bytes() const { return {data(), size()}; }
    const char* c_str() const { return block ? reinterpret_cast<const char*>(data()) : ""; }
    std::string_view text() const { return {c_str(), size()}; }

private:
    struct release_t {
        void operator()(uint8_t* block) const;
    };
    std::unique_ptr<uint8_t, release_t> block;
    size_t length = 0;
};
