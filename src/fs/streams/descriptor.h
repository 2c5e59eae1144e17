// An owned file descriptor. Transfers name their offset, so threads and open entries can share one.
#pragma once

#include "core/bytes.h"

#include <utility>

class descriptor_t {
public:
    descriptor_t() = default;
    explicit descriptor_t(int fd) : fd(fd) {}
    descriptor_t(descriptor_t&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    descriptor_t& operator=(descriptor_t&&) = delete;
    ~descriptor_t() { close(); }

    explicit operator bool() const { return fd >= 0; }
    int get() const { return fd; }

    // -1 for anything but a regular file.
    int64_t size() const;
    // Short only at the end of the file or on an error.
    size_t read_at(int64_t offset, std::span<uint8_t> buffer) const;
    bool read_all_at(int64_t offset, std::span<uint8_t> buffer) const
    {
        return read_at(offset, buffer) == buffer.size();
    }
    // A negative offset is the descriptor's own, for appending and for what cannot seek.
    bool write_at(int64_t offset, bytes_t data) const;
    bool close();

private:
    int fd = -1;
};
