// A deflated archive entry, inflated as it is read. Reading backwards starts it over.
#include "core/console.h"
#include "fs/streams/inflater.h"
#include "fs/streams/sources.h"

#include <algorithm>

namespace {

class deflated_stream_t final : public fs_stream_t {
public:
    deflated_stream_t(archive_range_t packed, int64_t length) : fs_stream_t(length), range(std::move(packed)) {}

    bool ready() const { return zlib.ready; }

private:
    size_t fetch(int64_t offset, std::span<uint8_t> buffer) override { return reach(offset) ? produce(buffer) : 0; }

    // A seek inflates up to its target, so that damage on the way makes it fail.
    bool reach(int64_t offset) override
    {
        if (offset < produced)
            restart();
        while (produced < offset) {
            std::array<uint8_t, 4096> skipped;
            const std::span<uint8_t> piece =
                std::span(skipped).first(std::min<int64_t>(skipped.size(), offset - produced));
            if (produce(piece) != piece.size())
                return false;
        }
        return true;
    }

    void restart()
    {
        inflateReset(&zlib);
        zlib.avail_in = 0;
        consumed = produced = 0;
        ended = false;
    }

    // An entry's size fits zlib's 32-bit counts.
    size_t produce(std::span<uint8_t> buffer)
    {
        // Told that this is the last call, zlib spares itself a copy of the output for its window.
        const int flush = produced + int64_t(buffer.size()) == size() ? Z_FINISH : Z_SYNC_FLUSH;
        zlib.next_out = buffer.data();
        zlib.avail_out = buffer.size();
        while (zlib.avail_out > 0 && !ended)
            ended = !step(flush);

        const size_t count = buffer.size() - zlib.avail_out;
        produced += count;
        return count;
    }

    // False when nothing more can come.
    bool step(int flush)
    {
        if (zlib.avail_in == 0)
            refill();
        const bool starved = zlib.avail_in == 0;
        const int result = inflate(&zlib, flush);
        if (result != Z_OK && result != Z_BUF_ERROR && result != Z_STREAM_END) {
            Con_Print("FS_Read: Can't inflate file\n");
            return false;
        }
        if (zlib.avail_out > 0 && (starved || result == Z_STREAM_END)) {
            Con_Print("FS_Read: unexpected end of file\n");
            return false;
        }
        return true;
    }

    void refill()
    {
        const size_t wanted = std::min<int64_t>(input.size(), range.size - consumed);
        zlib.next_in = input.data();
        zlib.avail_in = range.archive->read_at(range.offset + consumed, std::span(input).first(wanted));
        consumed += zlib.avail_in;
    }

    archive_range_t range;
    inflater_t zlib;
    int64_t consumed = 0;
    int64_t produced = 0;
    bool ended = false;
    std::array<uint8_t, 16384> input;
};

} // namespace

stream_ptr_t Stream_FromDeflated(archive_range_t range, int64_t inflated_size)
{
    auto stream = std::make_unique<deflated_stream_t>(std::move(range), inflated_size);
    return stream->ready() ? std::move(stream) : nullptr;
}
