// The output buffer that every writer fills.
#pragma once

#include <bit>
#include <cstdint>
#include <string_view>
#include <vector>

#include "writers/geometry.h"

namespace tools {

using bytes_t = std::vector<uint8_t>;

inline bytes_t ToBytes(std::string_view text)
{
    return {text.begin(), text.end()};
}

// Appends numbers in one byte order; the calls chain. Integers are cut to the width asked for.
class output_t {
public:
    explicit output_t(std::endian order = std::endian::little) : order(order) {}

    output_t& u8(int64_t value) { return integer(value, 1); }
    output_t& u16(int64_t value) { return integer(value, 2); }
    output_t& u32(int64_t value) { return integer(value, 4); }
    output_t& f32(double value) { return u32(std::bit_cast<uint32_t>(float(value))); }
    output_t& f32(const xyz_t& v) { return f32(v.x).f32(v.y).f32(v.z); }
    output_t& direction(const xyz_t& unit); // the angle from +z, then the angle around z, in 256ths of a turn
    output_t& zeros(size_t count);
    output_t& text(std::string_view characters);               // no terminator
    output_t& name(std::string_view characters, size_t field); // cut or zero-padded to the field
    output_t& append(const bytes_t& more);
    output_t& align(size_t multiple);

    void patch32(size_t position, int64_t value);
    void point_here(size_t position) { patch32(position, size()); } // fills in an offset from the start
    void lump(size_t position, const bytes_t& content);             // appends, and fills in offset and length

    size_t size() const { return bytes.size(); }

    bytes_t bytes;

private:
    output_t& integer(int64_t value, int width);
    void store(size_t position, int64_t value, int width);

    std::endian order;
};

} // namespace tools
