// The pak format: a header that points at a table of names, positions and lengths. Nothing is compressed.
#include "core/byte_reader.h"
#include "core/console.h"
#include "fs/file.h"
#include "fs/gamedir.h"
#include "fs/packs/pack.h"

namespace {

constexpr size_t PAK_HEADER_SIZE = 12;
// 56 bytes of name, then 4 of offset and 4 of length.
constexpr size_t PAK_ENTRY_SIZE = 64;
constexpr size_t PAK_NAME_SIZE = 56;
constexpr size_t PAK_MAX_ENTRIES = 65536;

fs_blob_t ReadDirectory(const descriptor_t& file, const char* path)
{
    std::array<uint8_t, PAK_HEADER_SIZE> header;
    // The reader looks at the array in place, so it can be set up now but must not be read before
    // the array is filled.
    byte_reader_t in(header);
    if (!file.read_all_at(0, header) || in.text(4) != "PACK") {
        Con_Printf("%s is not a packfile\n", path);
        return {};
    }
    const int32_t offset = in.i32();
    const uint32_t length = in.u32();
    // FS_OpenPAK reads whole entries until the table ends, so a partial one must not get through:
    // 128 bytes are two entries, 130 are refused.
    if (length % PAK_ENTRY_SIZE != 0) {
        Con_Printf("%s has an invalid directory size\n", path);
        return {};
    }
    // Limits the table to 65536 entries of 64 bytes, which is 4 MB.
    if (length / PAK_ENTRY_SIZE > PAK_MAX_ENTRIES) {
        Con_Printf("%s has %i files\n", path, int(length / PAK_ENTRY_SIZE));
        return {};
    }

    // Tested before the table is allocated: a header of a few bytes may claim one of megabytes.
    if (offset < 0 || int64_t{offset} + length > file.size()) {
        Con_Printf("%s is an incomplete PAK, not loading\n", path);
        return {};
    }
    fs_blob_t directory(length, fs_mempool);
    if (!file.read_all_at(offset, directory.bytes())) {
        Con_Printf("%s is an incomplete PAK, not loading\n", path);
        return {};
    }
    return directory;
}

} // namespace

pack_ptr_t FS_OpenPAK(const std::string& path)
{
    descriptor_t file(FS_SysOpenFD(path, "rb", true));
    fs_blob_t directory = file ? ReadDirectory(file, path.c_str()) : fs_blob_t();
    if (!directory)
        return nullptr;

    // Taken before the directory is moved into the pack.
    const size_t count = directory.size() / PAK_ENTRY_SIZE;
    auto pack = std::make_shared<fs_pack_t>(path, std::move(file), std::move(directory), count, letter_case_t::exact);
    // Reads the pack's own copy, because the names in its entries are views that must live as long
    // as the pack.
    for (byte_reader_t in(pack->directory()); !in.at_end();) {
        const std::string_view name = in.text(PAK_NAME_SIZE);
        const int32_t offset = in.i32();
        const uint32_t length = in.u32();
        // Nothing is compressed, so both sizes are the same, and the flag says that no local
        // header has to be skipped. The range is not tested here; fs_pack_t::open refuses an entry
        // that lies outside the archive.
        pack->insert({name, offset, length, length, FS_ENTRY_OFFSET_RESOLVED});
    }
    return pack;
}
