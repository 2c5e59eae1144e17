// What stands behind an open file. This class keeps the position and reads ahead; each kind of file only has to move
// bytes at a given offset.
#pragma once

#include "core/bytes.h"

#include <array>
#include <optional>

class fs_stream_t {
public:
    explicit fs_stream_t(int64_t length) : length(length) {}
    virtual ~fs_stream_t() = default;

    int64_t size() const { return length; }
    int64_t tell() const { return position - unread.size(); }

    size_t read(std::span<uint8_t> buffer);
    bool push_back(uint8_t byte);
    bool seek(int64_t target);
    void purge();
    bool write(bytes_t data);
    bool close() { return finish(!write_failed) && !write_failed; }

protected:
    // `buffer` is not empty, and lies inside the content.
    virtual size_t fetch(int64_t offset, std::span<uint8_t> buffer) = 0;
    virtual bool store(int64_t /*offset*/, bytes_t /*data*/) { return false; }
    virtual bool finish(bool /*writes_succeeded*/) { return true; }
    // When a seek leaves the bytes read ahead: false when the content cannot be had as far as `target`.
    virtual bool reach(int64_t /*target*/) { return true; }

    bool appends = false; // every write goes to the end

private:
    size_t take_unread(std::span<uint8_t> buffer);
    size_t advance(std::span<uint8_t> buffer);

    int64_t length;
    int64_t position = 0; // of the byte after `ahead`
    bytes_t ahead;        // the filled part of `storage`
    bytes_t unread;       // its tail
    std::optional<uint8_t> pushed_back;
    bool write_failed = false;
    std::array<uint8_t, 2048> storage;
};
