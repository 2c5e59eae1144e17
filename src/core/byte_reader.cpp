/*
 * Each check here ends in refuse(), which raises Host_Error for a named reader and otherwise marks
 * it failed for good; slices inherit the name, the byte order and the failed state.
 */
#include "core/byte_reader.h"

#include "core/error.h"
#include "core/memory.h"
#include "core/text/string.h"

void byte_reader_t::refuse(const char* reason)
{
    if (name)
        Host_Error("%s is damaged: %s", name, reason);
    failed = true;
    cursor = data.size();
}

void byte_reader_t::seek(size_t offset)
{
    require(offset <= size(), "offset outside the data");
    if (!failed)
        cursor = offset;
}

std::string_view byte_reader_t::text(size_t length)
{
    return UpToZero(AsText(bytes(length)));
}

std::string_view byte_reader_t::zero_terminated()
{
    // The extra one takes in the zero: "ab", 0, "c" consumes three bytes and yields "ab". With no
    // zero left it asks for one byte too many, and is refused.
    return text(UpToZero(AsText(rest())).size() + 1);
}

byte_reader_t byte_reader_t::slice(size_t offset, size_t length)
{
    require(offset <= size() && length <= size() - offset, "range outside the data");
    byte_reader_t part(failed ? bytes_t() : data.subspan(offset, length), name, order);
    part.failed = failed;
    return part;
}

byte_reader_t byte_reader_t::records(size_t offset, size_t count, size_t record_size)
{
    return slice(offset, record_size == 0 ? 0 : Mem_ArraySize(count, record_size));
}

byte_reader_t byte_reader_t::take(size_t length)
{
    byte_reader_t part = slice(cursor, length);
    skip(length);
    return part;
}
