/*
 * Serves small reads from a read-ahead buffer and leaves the moving of bytes to the virtual calls
 * of the concrete stream. `position` is where the next fetch begins, not where the caller stands:
 * that is `position` less the unread tail. A write therefore starts at tell() and drops what was
 * read ahead, so that a later read fetches the new bytes.
 */
#include "fs/streams/stream.h"

#include <algorithm>
#include <utility>

size_t fs_stream_t::read(std::span<uint8_t> buffer)
{
    size_t done = 0;
    if (pushed_back && !buffer.empty())
        buffer[done++] = *std::exchange(pushed_back, std::nullopt);
    done += take_unread(buffer.subspan(done));

    const std::span<uint8_t> rest = buffer.subspan(done);
    if (rest.empty())
        return done;
    // A read that is large, or takes all that is left, gains nothing from a detour through the buffer.
    if (rest.size() > storage.size() / 2 || int64_t(rest.size()) >= length - position) {
        ahead = unread = {};
        return done + advance(rest);
    }
    ahead = unread = bytes_t(storage).first(advance(storage));
    return done + take_unread(rest);
}

size_t fs_stream_t::take_unread(std::span<uint8_t> buffer)
{
    const size_t count = std::min(buffer.size(), unread.size());
    std::copy_n(unread.begin(), count, buffer.begin());
    unread = unread.subspan(count);
    return count;
}

size_t fs_stream_t::advance(std::span<uint8_t> buffer)
{
    // With a length of -1, or at the end, this is not positive and fetch is left out, which keeps
    // its promise of a buffer that is not empty.
    const int64_t wanted = std::min<int64_t>(buffer.size(), length - position);
    const size_t count = wanted > 0 ? fetch(position, buffer.first(wanted)) : 0;
    position += count;
    return count;
}

bool fs_stream_t::push_back(uint8_t byte)
{
    if (pushed_back)
        return false;
    pushed_back = byte;
    return true;
}

bool fs_stream_t::seek(int64_t target)
{
    if (target < 0 || target > length)
        return false;
    pushed_back.reset();
    // A target among the bytes read ahead needs no new fetch: with `position` at 2048 and 2048
    // bytes ahead, a seek to 2000 makes the last 48 unread again.
    if (target <= position && position - target <= int64_t(ahead.size())) {
        unread = ahead.last(position - target);
    } else {
        purge();
        if (!reach(target))
            return false;
        position = target;
    }
    return true;
}

void fs_stream_t::purge()
{
    ahead = unread = {};
    pushed_back.reset();
}

bool fs_stream_t::write(bytes_t data)
{
    position = appends && length >= 0 ? length : tell();
    purge();
    if (!store(position, data)) {
        write_failed = true;
        return false;
    }
    position += data.size();
    // An unknown length stays -1, whatever is written.
    if (length >= 0)
        length = std::max(length, position);
    return true;
}
