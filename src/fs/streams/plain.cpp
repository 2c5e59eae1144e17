// Files whose bytes are read as they lie: in memory, on disk, or stored in an archive.
#include "fs/streams/sources.h"

#include <algorithm>
#include <sys/stat.h>

namespace {

class memory_stream_t final : public fs_stream_t {
public:
    explicit memory_stream_t(bytes_t data) : fs_stream_t(data.size()), data(data) {}

private:
    size_t fetch(int64_t offset, std::span<uint8_t> buffer) override
    {
        // fs_stream_t trims a request to the content before it calls fetch, so this copy stays
        // inside `data` and fills the whole buffer.
        std::copy_n(&data[offset], buffer.size(), buffer.begin());
        return buffer.size();
    }

    bytes_t data;
};

class real_stream_t final : public fs_stream_t {
public:
    real_stream_t(descriptor_t opened, int64_t length, bool append) : fs_stream_t(length), file(std::move(opened))
    {
        appends = append;
        // A file opened for appending reports its end as the position from the start. With a
        // length of -1 the seek is refused and the position stays 0.
        if (appends)
            seek(length);
    }

private:
    size_t fetch(int64_t offset, std::span<uint8_t> buffer) override { return file.read_at(offset, buffer); }
    bool store(int64_t offset, bytes_t data) override
    {
        // -1 leaves the place to the descriptor's own offset, both when appending and for what has
        // no size.
        return file.write_at(appends || size() < 0 ? -1 : offset, data);
    }
    bool finish(bool) override { return file.close(); }

    descriptor_t file;
};

class stored_stream_t final : public fs_stream_t {
public:
    explicit stored_stream_t(archive_range_t stored) : fs_stream_t(stored.size), range(std::move(stored)) {}

private:
    size_t fetch(int64_t offset, std::span<uint8_t> buffer) override
    {
        // An entry that starts at 1000 has its byte 20 at 1020 of the archive.
        return range.archive->read_at(range.offset + offset, buffer);
    }

    archive_range_t range;
};

} // namespace

stream_ptr_t Stream_FromMemory(bytes_t data)
{
    return std::make_unique<memory_stream_t>(data);
}

stream_ptr_t Stream_FromDescriptor(descriptor_t file, bool appends)
{
    struct stat status;
    if (!file || fstat(file.get(), &status) != 0 || S_ISDIR(status.st_mode))
        return nullptr;
    // A pipe or device gets the length -1: writes still reach it, while read() fetches nothing and
    // seek() refuses whatever target it is given.
    return std::make_unique<real_stream_t>(std::move(file), S_ISREG(status.st_mode) ? status.st_size : -1, appends);
}

stream_ptr_t Stream_FromStored(archive_range_t range)
{
    return std::make_unique<stored_stream_t>(std::move(range));
}
