/*
 * Packs named entries into PAK, WAD and PK3 archives in memory. The writers check names and counts
 * first and throw before any output is made. Then one pass appends the contents to one buffer and
 * their records, with offsets into the first, to a second, which is joined on at the end.
 */
#include "writers/archives.h"

#include <zlib.h>

#include <stdexcept>

namespace tools {
namespace {

// The formats' fields are of fixed widths: a longer name, or a larger count, would be cut to fit, and the archive would
// hold other names than the test that made it asked for.
constexpr size_t PAK_NAME_SIZE = 56, WAD_NAME_SIZE = 16, ZIP_MOST = 0xFFFF;

void CheckName(std::string_view format, std::string_view what, std::string_view name, size_t most)
{
    // Keeps the message short when the name is very long.
    constexpr size_t QUOTED = 64;
    if (name.size() > most)
        throw std::runtime_error(std::string(format) + " holds " + std::string(what) + " of at most " +
                                 std::to_string(most) + " characters, not the " + std::to_string(name.size()) +
                                 " of \"" + std::string(name.substr(0, QUOTED)) +
                                 (name.size() > QUOTED ? "...\"" : "\""));
}

void CheckCount(std::string_view format, std::string_view what, size_t count, size_t most)
{
    if (count > most)
        throw std::runtime_error(std::string(format) + " holds at most " + std::to_string(most) + " " +
                                 std::string(what) + ", not " + std::to_string(count));
}

// A zlib stream is raw deflate data between a 2-byte header and a 4-byte checksum.
bytes_t Deflate(const bytes_t& content)
{
    // The bound is the worst case; compress() replaces size with the real length, so the end is
    // reckoned from size and not from the vector.
    uLongf size = compressBound(content.size());
    bytes_t stream(size);
    compress(stream.data(), &size, content.data(), content.size());
    return {stream.begin() + 2, stream.begin() + size - 4};
}

bytes_t WriteWad(std::string_view magic, int lump_type, const std::vector<archive_entry_t>& lumps)
{
    for (const archive_entry_t& lump : lumps)
        CheckName("a wad", "lump names", lump.name, WAD_NAME_SIZE);
    output_t out, table;
    out.text(magic).u32(lumps.size()).u32(0);
    for (const archive_entry_t& lump : lumps) {
        // The offset must be taken before the content is appended. Both sizes are equal, as lumps
        // are stored unpacked.
        table.u32(out.size()).u32(lump.content.size()).u32(lump.content.size());
        table.u8(lump_type).zeros(3).name(lump.name, WAD_NAME_SIZE);
        out.append(lump.content).align(4);
    }
    // Fills in the zero written at byte 8, after the magic and the count, with the table's offset.
    out.point_here(8);
    return out.append(table.bytes).bytes;
}

} // namespace

bytes_t WritePak(const std::vector<archive_entry_t>& entries)
{
    for (const archive_entry_t& entry : entries)
        CheckName("a pak", "names", entry.name, PAK_NAME_SIZE);
    output_t out, directory;
    // A record is 56 + 4 + 4 = 64 bytes, so the directory's size is known here, but its offset
    // only after the contents.
    out.text("PACK").u32(0).u32(entries.size() * 64);
    for (const archive_entry_t& entry : entries) {
        directory.name(entry.name, PAK_NAME_SIZE).u32(out.size()).u32(entry.content.size());
        out.append(entry.content);
    }
    out.point_here(4);
    return out.append(directory.bytes).bytes;
}

bytes_t WritePk3(const std::vector<archive_entry_t>& entries, std::string_view comment)
{
    constexpr int ZIP_VERSION = 20, HOST_UNIX = 3, JANUARY_1980 = 0x21;
    // The end record counts entries in 16 bits: 65536 would be written as 0.
    CheckCount("a pk3", "entries", entries.size(), ZIP_MOST);
    for (const archive_entry_t& entry : entries)
        CheckName("a pk3", "names", entry.name, ZIP_MOST);
    CheckName("a pk3", "a comment", comment, ZIP_MOST);
    output_t out, directory;
    for (const archive_entry_t& entry : entries) {
        const bytes_t packed = entry.deflate ? Deflate(entry.content) : entry.content;
        // The fields that an entry's local header and directory record share, built once so that
        // the two agree.
        output_t common;
        common.u16(ZIP_VERSION).u16(0).u16(entry.deflate ? Z_DEFLATED : 0).u16(0).u16(JANUARY_1980);
        // The checksum and the second size are those of the unpacked content.
        common.u32(crc32(0, entry.content.data(), entry.content.size())).u32(packed.size()).u32(entry.content.size());
        common.u16(entry.name.size()).u16(0);

        directory.text("PK\1\2").u8(ZIP_VERSION).u8(HOST_UNIX).append(common.bytes).zeros(8);
        // The Unix mode fills the upper half of the external attributes, and marks a symbolic
        // link. out.size() is still the offset of the local header, appended next.
        directory.u16(entry.symlink ? 0120777 : 0100644).u32(out.size()).text(entry.name);
        out.text("PK\3\4").append(common.bytes).text(entry.name).append(packed);
    }
    // Taken before the directory is appended, since the end record needs its start.
    const size_t directory_offset = out.size();
    out.append(directory.bytes).text("PK\5\6").zeros(4).u16(entries.size()).u16(entries.size());
    return out.u32(directory.size()).u32(directory_offset).u16(comment.size()).text(comment).bytes;
}

bytes_t WriteWad2(const std::vector<archive_entry_t>& lumps)
{
    return WriteWad("WAD2", 'B', lumps);
}

bytes_t WriteWad3(const std::vector<mip_texture_t>& textures, const palette_t& palette)
{
    std::vector<archive_entry_t> lumps;
    for (const mip_texture_t& texture : textures)
        lumps.push_back({texture.name, WriteMipTexture(texture, &palette)});
    return WriteWad("WAD3", 'C', lumps);
}

} // namespace tools
