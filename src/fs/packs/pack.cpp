#include "fs/packs/pack.h"

#include "core/console.h"
#include "core/text/string.h"
#include "fs/compress.h"
#include "fs/gamedir.h"

#include <algorithm>
#include <random>

// FNV-1a of the name as the pack compares it. Names that share a hash share a run of slots, so the basis is drawn at
// start-up: no archive can be made whose names all fall into one run, where mounting it and every lookup would take
// time that grows with the square of its entries.
uint32_t FS_PackNameHash(std::string_view name, letter_case_t letter_case)
{
    static const uint32_t basis = 2166136261u ^ std::random_device()();
    uint32_t hash = basis;
    for (const char c : name)
        hash = (hash ^ static_cast<uint8_t>(letter_case == letter_case_t::ignore ? ToLower(c) : c)) * 16777619u;
    return hash ^ (hash >> 16);
}

fs_pack_t::fs_pack_t(std::string path, descriptor_t file, fs_blob_t directory, size_t capacity,
                     letter_case_t letter_case)
    : archive_path(std::move(path)), archive(std::make_shared<descriptor_t>(std::move(file))),
      archive_size(archive->size()), letter_case(letter_case), raw_directory(std::move(directory)), table(fs_mempool),
      slots(std::bit_ceil(2 * capacity + 1), 0, fs_mempool), sorted_names(fs_mempool)
{
    table.reserve(capacity);
}

// The slot that holds the name, or the free one where it belongs.
uint32_t& fs_pack_t::slot_for(std::string_view name)
{
    for (uint32_t probe = FS_PackNameHash(name, letter_case);; probe++) {
        uint32_t& slot = slots[probe & (slots.size() - 1)];
        if (slot == 0)
            return slot;
        const std::string_view held = table[slot - 1].name;
        if (held == name || (letter_case == letter_case_t::ignore && EqualsNoCase(held, name)))
            return slot;
    }
}

void fs_pack_t::insert(const fs_packfile_t& entry)
{
    uint32_t& slot = slot_for(entry.name);
    if (slot != 0)
        Con_Printf("Package %s contains the file %s several times\n", path().c_str(), std::string(entry.name).c_str());
    table.push_back(entry);
    slot = table.size();
    sorted_names.clear();
    names_sorted = false;
}

fs_packfile_t* fs_pack_t::find(std::string_view name)
{
    const uint32_t slot = slot_for(name);
    return slot ? &table[slot - 1] : nullptr;
}

bool fs_pack_t::precedes(std::string_view a, std::string_view b) const
{
    return letter_case == letter_case_t::ignore ? CompareNoCase(a, b) < 0 : a < b;
}

// A directory is there when some entry's name begins with it and a slash. Such names are next to one another in
// sorted order, so the entries sorted once answer every question; the directories above them could be many more.
bool fs_pack_t::has_directory(std::string_view name) const
{
    const auto order = [this](std::string_view a, std::string_view b) { return precedes(a, b); };
    if (!names_sorted) {
        for (const fs_packfile_t& entry : table)
            sorted_names.push_back(entry.name);
        std::sort(sorted_names.begin(), sorted_names.end(), order);
        names_sorted = true;
    }
    if (name.empty())
        return false;
    const std::string prefix = std::string(name) + "/";
    const auto first = std::lower_bound(sorted_names.begin(), sorted_names.end(), prefix, order);
    return first != sorted_names.end() &&
           (letter_case == letter_case_t::ignore ? StartsWithNoCase(*first, prefix) : first->starts_with(prefix));
}

// Callers allocate by the size that an entry states, so it must be one that the archive can back.
bool fs_pack_t::is_readable(const fs_packfile_t& entry) const
{
    const int64_t ratio = entry.flags & FS_ENTRY_DEFLATED ? int64_t(FS_MAX_INFLATION_RATIO) : 1;
    return entry.offset >= 0 && entry.offset + entry.packed_size <= archive_size &&
           entry.real_size <= entry.packed_size * ratio;
}

stream_ptr_t fs_pack_t::open(fs_packfile_t& entry) const
{
    if (!PK3_ResolveEntryOffset(entry, *archive) || !is_readable(entry)) {
        Con_Printf("Can't retrieve file %s in package %s\n", std::string(entry.name).c_str(), path().c_str());
        return nullptr;
    }
    if (!(entry.flags & FS_ENTRY_DEFLATED))
        return Stream_FromStored({archive, entry.offset, entry.real_size});

    stream_ptr_t stream = Stream_FromDeflated({archive, entry.offset, entry.packed_size}, entry.real_size);
    if (!stream)
        Con_Printf("FS_OpenPackedFile: inflate init error (file: %s)\n", std::string(entry.name).c_str());
    return stream;
}
