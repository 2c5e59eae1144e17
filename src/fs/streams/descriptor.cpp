/*
 * Moves whole buffers through a descriptor, going on after partial transfers and after calls that
 * a signal interrupted. read_at gives the number of bytes that arrived, while write_at reduces the
 * same count to success or failure. Closing gives up the number first, so a second close finds
 * nothing to do.
 */
#include "fs/streams/descriptor.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Repeats a system call, which is told how much is done, until `total` bytes have moved or it fails.
template <typename Step>
size_t Transfer(size_t total, Step step)
{
    size_t done = 0;
    while (done < total) {
        const ssize_t moved = step(done);
        // errno means something only after a negative result. Zero ends the loop, or a read at the
        // end of the file would repeat forever.
        if (moved > 0)
            done += moved;
        else if (moved == 0 || errno != EINTR)
            break;
    }
    return done;
}

} // namespace

int64_t descriptor_t::size() const
{
    struct stat status;
    return fstat(fd, &status) == 0 && S_ISREG(status.st_mode) ? status.st_size : -1;
}

size_t descriptor_t::read_at(int64_t offset, std::span<uint8_t> buffer) const
{
    return Transfer(buffer.size(),
                    [&](size_t done) { return pread(fd, &buffer[done], buffer.size() - done, offset + done); });
}

bool descriptor_t::write_at(int64_t offset, bytes_t data) const
{
    const auto step = [&](size_t done) {
        const bytes_t rest = data.subspan(done);
        // The descriptor's own offset moves with each write, so only pwrite needs `done` added.
        return offset < 0 ? write(fd, rest.data(), rest.size()) : pwrite(fd, rest.data(), rest.size(), offset + done);
    };
    return Transfer(data.size(), step) == data.size();
}

bool descriptor_t::close()
{
    return fd < 0 || ::close(std::exchange(fd, -1)) == 0;
}
