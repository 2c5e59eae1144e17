// The checked reader through which every file from outside is read.
#pragma once

#include "core/bytes.h"
#include "core/math/vector.h"

// A reader never leaves its bytes. What it does with a read that it refuses depends on how it was made:
// - without a name it becomes `!ok()` for good, yields zeros and empty spans, and the caller tests ok();
// - with a name it raises Host_Error, naming the file, so a loader reads as if nothing could go wrong.
class byte_reader_t {
public:
    byte_reader_t() = default;
    explicit byte_reader_t(bytes_t data, std::endian order = std::endian::little) : data(data), order(order) {}
    // `name` must outlive the reader and its slices.
    byte_reader_t(bytes_t data, const char* name, std::endian order = std::endian::little)
        : data(data), name(name), order(order)
    {
    }

    bool ok() const { return !failed; }
    size_t size() const { return data.size(); }
    size_t position() const { return cursor; }
    size_t remaining() const { return data.size() - cursor; }
    bool at_end() const { return remaining() == 0; }
    bytes_t rest() const { return data.subspan(cursor); }

    uint8_t u8() { return read<uint8_t>(); }
    int8_t i8() { return read<int8_t>(); }
    uint16_t u16() { return read<uint16_t>(); }
    int16_t i16() { return read<int16_t>(); }
    uint32_t u32() { return read<uint32_t>(); }
    int32_t i32() { return read<int32_t>(); }
    uint64_t u64() { return read<uint64_t>(); }
    float f32() { return read<float>(); }
    vec2_t vec2() { return {f32(), f32()}; }
    vec3_t vec3() { return {f32(), f32(), f32()}; }
    vec4_t vec4() { return {f32(), f32(), f32(), f32()}; }

    // A 32-bit number in 0..max.
    int count(int64_t max) { return checked(i32(), max, "bad count"); }
    // A 32-bit number in 0..limit-1.
    int index(int64_t limit) { return checked(i32(), limit - 1, "bad index"); }

    // Negative lengths and offsets arrive here as huge ones, and are refused like them.
    bytes_t bytes(size_t length)
    {
        if (length > remaining()) [[unlikely]] {
            refuse("unexpected end of data");
            return {};
        }
        cursor += length;
        return data.subspan(cursor - length, length);
    }
    void skip(size_t length) { bytes(length); }
    void seek(size_t offset);

    // A field of `length` bytes, up to its first zero.
    std::string_view text(size_t length);
    // Text up to a zero byte, which is consumed.
    std::string_view zero_terminated();

    // Readers of their own over a part of the data, which refuse in the same way. A slice that does not lie inside
    // is refused by this reader, and is itself not ok().
    byte_reader_t slice(size_t offset, size_t length);
    byte_reader_t slice(size_t offset) { return slice(offset, offset <= size() ? size() - offset : 0); }
    byte_reader_t records(size_t offset, size_t count, size_t record_size);
    // The next `length` bytes, which are consumed.
    byte_reader_t take(size_t length);

    // For the caller's own tests of what it has read.
    void refuse(const char* reason);
    void require(bool condition, const char* reason)
    {
        if (!condition) [[unlikely]]
            refuse(reason);
    }

private:
    template <typename T>
    T read()
    {
        const bytes_t field = bytes(sizeof(T));
        return field.empty() ? T{} : LoadBytes<T>(field.data(), order);
    }

    int checked(int value, int64_t max, const char* reason)
    {
        require(value >= 0 && value <= max, reason);
        return failed ? 0 : value;
    }

    bytes_t data;
    size_t cursor = 0;
    const char* name = nullptr;
    std::endian order = std::endian::little;
    bool failed = false;
};
