// A mounted archive: its table of entries, and opening one. Callers hold fs_mutex.
#pragma once

#include "core/text/wildcard.h"
#include "fs/blob.h"
#include "fs/streams/sources.h"

inline constexpr uint8_t FS_ENTRY_OFFSET_RESOLVED = 1; // `offset` is the data's, not that of a zip header before it
inline constexpr uint8_t FS_ENTRY_DEFLATED = 2;
inline constexpr uint8_t FS_ENTRY_SYMLINK = 4;

struct fs_packfile_t {
    std::string_view name; // points into the pack's directory
    int64_t offset;
    uint32_t packed_size;
    uint32_t real_size;
    uint8_t flags;
};

// The slot of a name in a pack's table: names that the pack tells apart rarely share one.
uint32_t FS_PackNameHash(std::string_view name, letter_case_t letter_case);

class fs_pack_t {
public:
    // `directory` is the archive's own table as it was read; `capacity` the most entries that will be inserted.
    fs_pack_t(std::string path, descriptor_t file, fs_blob_t directory, size_t capacity, letter_case_t letter_case);

    const std::string& path() const { return archive_path; }
    bytes_t directory() const { return raw_directory.bytes(); }
    std::span<const fs_packfile_t> entries() const { return table; }

    // Of two entries with one name, the later is found.
    void insert(const fs_packfile_t& entry);
    fs_packfile_t* find(std::string_view name);
    // An archive lists no directories: one is there when an entry lies inside it. Letter case counts as in `find`.
    bool has_directory(std::string_view name) const;
    // Prints why it returns null.
    stream_ptr_t open(fs_packfile_t& entry) const;

private:
    uint32_t& slot_for(std::string_view name);
    bool is_readable(const fs_packfile_t& entry) const;
    bool precedes(std::string_view a, std::string_view b) const;

    std::string archive_path;
    std::shared_ptr<const descriptor_t> archive;
    int64_t archive_size;
    letter_case_t letter_case;
    fs_blob_t raw_directory;
    pool_vector_t<fs_packfile_t> table;
    pool_vector_t<uint32_t> slots; // an open-addressed hash of the names: 1 + an index into `table`, or 0
    // The entries' names, sorted by `precedes` when first asked for, forgotten by `insert`.
    mutable pool_vector_t<std::string_view> sorted_names;
    mutable bool names_sorted = false;
};

using pack_ptr_t = std::shared_ptr<fs_pack_t>;

// These print why they return null, unless the file cannot be opened.
pack_ptr_t FS_OpenPAK(const std::string& path);
pack_ptr_t FS_OpenPK3(const std::string& path);
// The archive may follow other data. With `probe`, a file that holds none is no news.
pack_ptr_t FS_OpenPK3FromDescriptor(const std::string& path, descriptor_t file, bool probe = false);

// Moves the entry's offset past its local header.
bool PK3_ResolveEntryOffset(fs_packfile_t& entry, const descriptor_t& archive);
