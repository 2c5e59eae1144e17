/*
 * Grows one byte vector at its end. Numbers are first appended as zero bytes and then stored in
 * place, so appending and later patching share one piece of byte-order code.
 */
#include "writers/bytes.h"

namespace tools {

output_t& output_t::direction(const xyz_t& unit)
{
    // An azimuth of -90 degrees rounds to -64, and the cut to one byte stores it as 192.
    const double polar = std::atan2(std::hypot(unit.x, unit.y), unit.z), azimuth = std::atan2(unit.y, unit.x);
    return u8(std::lround(polar / FULL_TURN * 256)).u8(std::lround(azimuth / FULL_TURN * 256));
}

output_t& output_t::zeros(size_t count)
{
    bytes.resize(size() + count);
    return *this;
}

output_t& output_t::text(std::string_view characters)
{
    bytes.insert(bytes.end(), characters.begin(), characters.end());
    return *this;
}

output_t& output_t::name(std::string_view characters, size_t field)
{
    characters = characters.substr(0, field);
    return text(characters).zeros(field - characters.size());
}

output_t& output_t::append(const bytes_t& more)
{
    bytes.insert(bytes.end(), more.begin(), more.end());
    return *this;
}

output_t& output_t::align(size_t multiple)
{
    // The outer remainder keeps an aligned size as it is: at size 8, (4 - 0) % 4 is 0.
    return zeros((multiple - size() % multiple) % multiple);
}

void output_t::patch32(size_t position, int64_t value)
{
    store(position, value, 4);
}

void output_t::lump(size_t position, const bytes_t& content)
{
    // Padding comes first, so that the offset filled in is the aligned one.
    align(4).point_here(position);
    patch32(position + 4, content.size());
    append(content);
}

output_t& output_t::integer(int64_t value, int width)
{
    zeros(width);
    store(size() - width, value, width);
    return *this;
}

void output_t::store(size_t position, int64_t value, int width)
{
    for (int i = 0; i < width; i++)
        bytes[position + (order == std::endian::little ? i : width - 1 - i)] = uint8_t(value >> 8 * i);
}

} // namespace tools
