// What can be done with an open file.
#include "fs/file.h"

#include "core/text/string.h"
#include "fs/streams/stream.h"

#include <utility>

fs_file_t::fs_file_t() = default;
// Takes ownership: the destructor deletes the stream.
fs_file_t::fs_file_t(fs_stream_t* opened) : open(opened) {}
fs_file_t::fs_file_t(fs_file_t&& other) noexcept : open(std::exchange(other.open, nullptr)) {}
fs_file_t& fs_file_t::operator=(fs_file_t&& other) noexcept
{
    // The inner exchange empties `other`, the outer one puts its stream here and hands back the
    // old one to be deleted.
    if (this != &other)
        delete std::exchange(open, std::exchange(other.open, nullptr));
    return *this;
}
fs_file_t::~fs_file_t()
{
    delete open;
}

bool FS_Close(fs_file_t& file)
{
    // Moving the stream out leaves `file` empty whatever close() returns, and `closing` deletes it
    // on the way out. Closing a file that is not open succeeds.
    const fs_file_t closing = std::move(file);
    return !closing || closing.stream().close();
}

size_t FS_Read(fs_file_t& file, std::span<uint8_t> buffer)
{
    return file.stream().read(buffer);
}

// A byte comes back as 0 to 255, so 0xFF is not mistaken for EOF, which stands for a read that
// gave nothing.
int FS_Getc(fs_file_t& file)
{
    uint8_t byte;
    return FS_Read(file, {&byte, 1}) ? byte : EOF;
}

int FS_UnGetc(fs_file_t& file, uint8_t byte)
{
    return file.stream().push_back(byte) ? byte : EOF;
}

bool FS_Seek(fs_file_t& file, int64_t offset, int whence)
{
    if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END)
        return false;
    // Each origin becomes an absolute position: SEEK_END with -10 in a file of 100 bytes seeks to
    // 90. A sum that overflows is refused before the stream sees it.
    const int64_t origin = whence == SEEK_CUR ? FS_Tell(file) : whence == SEEK_END ? FS_FileSize(file) : 0;
    int64_t target;
    return !__builtin_add_overflow(origin, offset, &target) && file.stream().seek(target);
}

int64_t FS_Tell(const fs_file_t& file)
{
    return file.stream().tell();
}

int64_t FS_FileSize(const fs_file_t& file)
{
    return file.stream().size();
}

void FS_Purge(fs_file_t& file)
{
    file.stream().purge();
}

bool FS_Write(fs_file_t& file, bytes_t data)
{
    return file.stream().write(data);
}

bool FS_Print(fs_file_t& file, std::string_view text)
{
    return FS_Write(file, AsBytes(text));
}

bool FS_Printf(fs_file_t& file, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const bool written = FS_VPrintf(file, format, arguments);
    va_end(arguments);
    return written;
}

bool FS_VPrintf(fs_file_t& file, const char* format, va_list arguments)
{
    char line[1024];
    va_list first_try;
    // The first pass uses up its argument list, and a long text needs a second one.
    va_copy(first_try, arguments);
    const int length = std::vsnprintf(line, sizeof line, format, first_try);
    va_end(first_try);
    // Up to 1023 characters fit beside the terminator. A negative length, a formatting error, also
    // comes this way and returns false with nothing written.
    if (length < int(sizeof line))
        return length >= 0 && FS_Print(file, {line, size_t(length)});

    std::string text(length, '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, arguments);
    return FS_Print(file, text);
}
