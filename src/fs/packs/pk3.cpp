// The pk3 format: a zip archive, read through its central directory.
#include "core/byte_reader.h"
#include "core/console.h"
#include "core/text/file_name.h"
#include "fs/file.h"
#include "fs/gamedir.h"
#include "fs/packs/pack.h"

#include <algorithm>

namespace {

constexpr std::string_view END_SIGNATURE = "PK\5\6";
constexpr std::string_view CENTRAL_SIGNATURE = "PK\1\2";
constexpr std::string_view LOCAL_SIGNATURE = "PK\3\4";
constexpr size_t END_RECORD_SIZE = 22;
constexpr size_t LOCAL_HEADER_SIZE = 30;
constexpr size_t CENTRAL_ENTRY_SIZE = 46; // without its name, extra field and comment
constexpr size_t MAX_COMMENT_SIZE = 65535;
constexpr size_t MAX_NAME_LENGTH = 159;

constexpr uint16_t FLAG_ENCRYPTED = 0x01;
constexpr uint16_t FLAG_PATCHED = 0x20;
constexpr uint16_t METHOD_STORED = 0;
constexpr uint16_t DOS_VOLUME_LABEL = 0x08;
constexpr uint16_t DOS_DIRECTORY = 0x10;
constexpr uint16_t UNIX_SYMLINK = 0xA000;

struct end_record_t {
    bool multi_volume;
    uint16_t entry_count;
    uint32_t directory_size;
    int64_t directory_offset; // in the file
    int64_t prepended;        // bytes in front of the archive, which its own offsets do not count
};

std::optional<end_record_t> PK3_FindEndOfCentralDirectory(const descriptor_t& file)
{
    const int64_t file_size = file.size();
    if (file_size < int64_t(END_RECORD_SIZE))
        return std::nullopt;
    fs_blob_t tail(std::min<int64_t>(file_size, END_RECORD_SIZE + MAX_COMMENT_SIZE), tempmempool);
    const int64_t tail_offset = file_size - tail.size();
    if (!file.read_all_at(tail_offset, tail.bytes()))
        return std::nullopt;
    const size_t found = tail.text().rfind(END_SIGNATURE, tail.size() - END_RECORD_SIZE);
    if (found == std::string_view::npos)
        return std::nullopt;

    byte_reader_t in(tail.bytes().subspan(found + END_SIGNATURE.size()));
    end_record_t end;
    end.multi_volume = in.u32() != 0; // this disk's number, and the directory's
    in.skip(2);
    end.entry_count = in.u16();
    end.directory_size = in.u32();
    end.directory_offset = tail_offset + int64_t(found) - end.directory_size;
    end.prepended = end.directory_offset - in.u32();
    return end;
}

// VMS, Unix and BeOS keep a file mode in the external attributes.
bool IsSymlink(uint8_t host_system, uint16_t mode)
{
    return (host_system == 2 || host_system == 3 || host_system == 16) && (mode & UNIX_SYMLINK) == UNIX_SYMLINK;
}

// The fixed-size fields of a central directory entry.
struct central_header_t {
    std::string_view signature;
    uint8_t host_system;
    uint16_t flags, method;
    uint32_t packed_size, real_size;
    size_t name_length, extra_length, comment_length;
    uint16_t dos_attributes, unix_mode;
    int64_t offset;
};

central_header_t ReadCentralHeader(byte_reader_t& in, int64_t prepended)
{
    central_header_t header;
    header.signature = in.text(4);
    header.host_system = in.u16() >> 8;
    in.skip(2); // version needed
    header.flags = in.u16();
    header.method = in.u16();
    in.skip(8); // time, date, CRC
    header.packed_size = in.u32();
    header.real_size = in.u32();
    header.name_length = in.u16();
    header.extra_length = in.u16();
    header.comment_length = in.u16();
    in.skip(4); // disk, internal attributes
    header.dos_attributes = in.u16();
    header.unix_mode = in.u16();
    header.offset = in.u32() + prepended;
    return header;
}

bool IsSkipped(const central_header_t& header)
{
    return header.flags & (FLAG_ENCRYPTED | FLAG_PATCHED) || header.dos_attributes & (DOS_VOLUME_LABEL | DOS_DIRECTORY);
}

// Adds the next entry to the pack if it is a file that can be read. False when the directory is damaged.
bool ReadCentralEntry(byte_reader_t& in, int64_t prepended, fs_pack_t& pack)
{
    const central_header_t header = ReadCentralHeader(in, prepended);
    if (!in.ok() || header.signature != CENTRAL_SIGNATURE)
        return false;
    // What is skipped is not looked at: its name may even run past the directory, which only matters when another
    // entry follows.
    if (IsSkipped(header)) {
        in.skip(std::min(header.name_length + header.extra_length + header.comment_length, in.remaining()));
        return true;
    }
    if (header.name_length > MAX_NAME_LENGTH || header.name_length > in.remaining())
        return false;
    const std::string_view name = in.text(header.name_length);
    in.skip(std::min(header.extra_length + header.comment_length, in.remaining()));
    if (!name.ends_with('/')) {
        const uint8_t entry_flags = (header.method != METHOD_STORED ? FS_ENTRY_DEFLATED : 0) |
                                    (IsSymlink(header.host_system, header.unix_mode) ? FS_ENTRY_SYMLINK : 0);
        pack.insert(
            {name.substr(0, MAX_GAMEPATH - 1), header.offset, header.packed_size, header.real_size, entry_flags});
    }
    return true;
}

pack_ptr_t PK3_ReadCentralDirectory(const std::string& path, descriptor_t file, const end_record_t& end)
{
    // Each entry takes at least its 46 fixed bytes: a count that the directory cannot hold would only size the table.
    if (end.directory_offset < 0 || end.entry_count > end.directory_size / CENTRAL_ENTRY_SIZE)
        return nullptr;
    fs_blob_t directory(end.directory_size, fs_mempool);
    if (!file.read_all_at(end.directory_offset, directory.bytes()))
        return nullptr;

    auto pack = std::make_shared<fs_pack_t>(path, std::move(file), std::move(directory), end.entry_count,
                                            letter_case_t::ignore);
    byte_reader_t in(pack->directory());
    for (int i = 0; i < end.entry_count; i++) {
        if (!ReadCentralEntry(in, end.prepended, *pack))
            return nullptr;
    }
    return pack;
}

} // namespace

pack_ptr_t FS_OpenPK3FromDescriptor(const std::string& path, descriptor_t file, bool probe)
{
    const std::optional<end_record_t> end = PK3_FindEndOfCentralDirectory(file);
    pack_ptr_t pack = end && !end->multi_volume ? PK3_ReadCentralDirectory(path, std::move(file), *end) : nullptr;
    if (pack || probe)
        return pack;

    if (!end)
        Con_Printf("%s is not a PK3 file\n", path.c_str());
    else if (end->multi_volume)
        Con_Printf("%s is a multi-volume ZIP archive\n", path.c_str());
    else
        Con_Printf("%s is not a valid PK3 file\n", path.c_str());
    return nullptr;
}

pack_ptr_t FS_OpenPK3(const std::string& path)
{
    descriptor_t file(FS_SysOpenFD(path, "rb", true));
    return file ? FS_OpenPK3FromDescriptor(path, std::move(file)) : nullptr;
}

bool PK3_ResolveEntryOffset(fs_packfile_t& entry, const descriptor_t& archive)
{
    if (entry.flags & FS_ENTRY_OFFSET_RESOLVED)
        return true;

    std::array<uint8_t, LOCAL_HEADER_SIZE> header;
    byte_reader_t in(header);
    if (!archive.read_all_at(entry.offset, header) || in.text(4) != LOCAL_SIGNATURE)
        return false;
    in.seek(LOCAL_HEADER_SIZE - 4);
    const size_t name_length = in.u16();
    const size_t extra_length = in.u16();
    entry.offset += LOCAL_HEADER_SIZE + name_length + extra_length;
    entry.flags |= FS_ENTRY_OFFSET_RESOLVED;
    return true;
}
