// Open files and whole files. Reading goes through the search path, writing to the game directory mounted last.
// Any thread may open files; an open file belongs to one thread at a time.
#pragma once

#include "fs/blob.h"

#include <cstdarg>
#include <cstdio>
#include <optional>

class fs_stream_t;

// A real file, an entry of a pack or a block of memory. Tests false when it is not open; closes itself.
// The operations below need an open file, except FS_Close.
class fs_file_t {
public:
    fs_file_t();
    // Takes `opened`, which may be null, and destroys it when closed.
    explicit fs_file_t(fs_stream_t* opened);
    fs_file_t(fs_file_t&&) noexcept;
    fs_file_t& operator=(fs_file_t&&) noexcept;
    ~fs_file_t();

    explicit operator bool() const { return open != nullptr; }
    fs_stream_t& stream() const { return *open; }

private:
    // Owned. Not a std::unique_ptr, so that the many files that open files need not parse <memory>.
    fs_stream_t* open = nullptr;
};

enum path_rating_t {
    PATH_ACCEPTABLE = 0, // so the rating reads as "is nasty" in a condition
    PATH_NONPORTABLE,
    PATH_REFUSED,
};

// Rates a relative name; only acceptable ones are opened. The rules for a game directory's name are stricter.
path_rating_t FS_CheckNastyPath(std::string_view name, bool is_gamedir = false);

// Advanced whenever a file may have appeared that an earlier search did not find, once it is there: a root put into
// the search path, a real file opened for writing, or one that took its name by a rename. Whoever remembers a name
// found missing takes the generation before the search, and looks for it again after a change.
unsigned FS_FilesGeneration();
void FS_NoteNewFiles();

// For reading, through the search path. `quiet` only silences developer traces: a missing file prints nothing.
fs_file_t FS_OpenVirtualFile(std::string_view name, bool quiet = false);
// Under fs_realdir, whose subdirectories are created for writing. Modes are fopen's: "rb", "wb", "ab", "r+b"...
fs_file_t FS_OpenRealFile(std::string_view name, std::string_view mode, bool quiet = false);
// By a path of the operating system, unchecked: never for a name that came from outside.
fs_file_t FS_SysOpen(std::string_view path, std::string_view mode, bool nonblocking = false);
// The same as a bare descriptor that the caller closes, or -1.
int FS_SysOpenFD(std::string_view path, std::string_view mode, bool nonblocking = false);
// Reads from memory, which must outlive the file.
fs_file_t FS_FileFromData(bytes_t data);

// Opens a temporary file beside `name` under fs_realdir. FS_Close puts it in the place of `name` if every write
// succeeded; in any other case, and when the file is just dropped, what was there stays whole.
fs_file_t FS_OpenReplacement(std::string_view name);

// False when closing, or any write since the opening, failed.
bool FS_Close(fs_file_t& file);

// Returns the bytes delivered: fewer at the end of the file or after an error.
size_t FS_Read(fs_file_t& file, std::span<uint8_t> buffer);
// The next byte, or EOF.
int FS_Getc(fs_file_t& file);
// The next read delivers `byte` first. Returns it, or EOF when another is already waiting.
int FS_UnGetc(fs_file_t& file, uint8_t byte);
// `whence` is SEEK_SET, SEEK_CUR or SEEK_END. False for a target outside 0..size.
[[nodiscard]] bool FS_Seek(fs_file_t& file, int64_t offset, int whence = SEEK_SET);
int64_t FS_Tell(const fs_file_t& file);
// Negative for a device or a pipe.
int64_t FS_FileSize(const fs_file_t& file);
// Drops the bytes read ahead and the one pushed back; the position moves past them.
void FS_Purge(fs_file_t& file);

// These write everything or return false. They are unbuffered, except on a replacement.
bool FS_Write(fs_file_t& file, bytes_t data);
bool FS_Print(fs_file_t& file, std::string_view text);
[[gnu::format(printf, 2, 3)]] bool FS_Printf(fs_file_t& file, const char* format, ...);
[[gnu::format(printf, 2, 0)]] bool FS_VPrintf(fs_file_t& file, const char* format, va_list arguments);

// The whole of a file of the search path. Tests false when it is missing or unreadable.
fs_blob_t FS_LoadFile(std::string_view name, bool quiet = false, mem_pool_t* pool = tempmempool,
                      source_position_t at = source_position_t::here());

// Creates or replaces a file under fs_realdir. A failure is printed and leaves the old file whole.
bool FS_WriteFile(std::string_view name, bytes_t data);
bool FS_WriteFile(std::string_view name, std::string_view text);
// Deletes a file under fs_realdir.
bool FS_RemoveRealFile(std::string_view name);

struct fs_checksum_t {
    int crc; // CRC_Block of the content
    size_t size;
};
std::optional<fs_checksum_t> FS_CRCFile(std::string_view name);
