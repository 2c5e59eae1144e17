// Mounting a pk3 of many files, then opening and reading every one of them, against another archive library.
#include "core/text/string.h"
#include "fs/file.h"
#include "fs/gamedir.h"
#include "fs/packs/pack.h"
#include "fs/search_path.h"
#include "support.h"
#include "support/game_dir.h"
#include "writers/archives.h"

#include <physfs.h>

namespace {

constexpr int FILES = 20000;

struct contents_t {
    std::vector<std::string> names;
    size_t largest = 0;
};

// Text of lengths from 16 bytes to 8 KiB; every other file stored, the rest deflated.
std::vector<tools::archive_entry_t> Entries(contents_t& contents)
{
    std::vector<tools::archive_entry_t> entries;
    // A fixed seed gives the same archive on every run.
    uint32_t seed = 1;
    for (int i = 0; i < FILES; i++) {
        seed = seed * 1664525 + 1013904223;
        // Lengths run from 16 to 8207. The shift drops the low bits, which repeat soonest in a
        // generator of this kind.
        const size_t length = 16 + (seed >> 8) % 8192;
        // File 123 becomes textures/set23/file00123.txt and, being odd, is deflated.
        tools::archive_entry_t entry{COM_Format("textures/set%02d/file%05d.txt", i % 50, i), {}, i % 2 == 0};
        // The phrase is 21 characters long, so the index never reaches its terminator. Starting at
        // i shifts it from file to file, and every seventh byte has its lowest bit flipped.
        for (size_t at = 0; entry.content.size() < length; at++)
            entry.content.push_back(static_cast<uint8_t>("grimhollow pack text "[(at + i) % 21] ^ (at % 7 == 0)));
        // Copied before the entry is moved from below.
        contents.names.push_back(entry.name);
        contents.largest = std::max(contents.largest, length);
        entries.push_back(std::move(entry));
    }
    return entries;
}

// What every file held, summed up so that both sides can be compared.
struct reading_t {
    uint64_t bytes = 0, digest = 0;
    int files = 0;

    void add(std::span<const uint8_t> data)
    {
        // FNV-1a over one file. The hashes are added with wraparound, so the digest does not
        // depend on the order of the files.
        uint64_t hash = 14695981039346656037u;
        for (const uint8_t byte : data)
            hash = (hash ^ byte) * 1099511628211u;
        bytes += data.size();
        digest += hash;
        files++;
    }
    bool operator==(const reading_t&) const = default;
};

std::ostream& operator<<(std::ostream& out, const reading_t& r)
{
    return out << r.files << " files, " << r.bytes << " bytes, digest " << r.digest;
}

class packs_t {
public:
    packs_t() : path(game.base / "bench.pk3")
    {
        game.base.write_bytes("bench.pk3", tools::WritePk3(Entries(contents)));
        // Entries has set `largest` by now. With this size one read can take any file whole, and
        // no allocation falls inside the timed loop.
        buffer.resize(contents.largest);
        PHYSFS_init(nullptr);
    }
    ~packs_t() { PHYSFS_deinit(); }

    // With `digest`, what was read is summed up; a timed run only reads it.
    reading_t ours(bool digest)
    {
        reading_t reading;
        // Mounting is repeated on each call, so reading the archive's directory is part of the
        // time.
        FS_MountArchive(FS_OpenPK3(path));
        for (const std::string& name : contents.names) {
            fs_file_t file = FS_OpenVirtualFile(name, true);
            const size_t read = file ? FS_Read(file, buffer) : 0;
            if (digest)
                reading.add({buffer.data(), read});
        }
        // The search path is shared, hence the lock. Erasing the front entry relies on the mount
        // having put the archive there; without it each iteration would leave another one mounted.
        const lock_guard_t lock(fs_mutex);
        fs_searchpaths.erase(fs_searchpaths.begin());
        return reading;
    }

    reading_t theirs(bool digest)
    {
        reading_t reading;
        PHYSFS_mount(path.c_str(), nullptr, 0);
        for (const std::string& name : contents.names) {
            PHYSFS_File* file = PHYSFS_openRead(name.c_str());
            const PHYSFS_sint64 read = file ? PHYSFS_readBytes(file, buffer.data(), buffer.size()) : 0;
            // PhysFS refuses to unmount an archive that still has open files.
            if (file)
                PHYSFS_close(file);
            // A failed read returns -1, which would turn into a huge size if it were not raised to
            // 0.
            if (digest)
                reading.add({buffer.data(), static_cast<size_t>(std::max<PHYSFS_sint64>(read, 0))});
        }
        PHYSFS_unmount(path.c_str());
        return reading;
    }

private:
    // Must stay declared before `path`, whose initializer uses it: members are built in this
    // order.
    test::game_dir_t game;
    contents_t contents;
    std::string path;
    std::vector<uint8_t> buffer;
};

packs_t* packs;

// The side is a template argument, so both run through the same loop.
template <reading_t (packs_t::*Read)(bool)>
void MountAndRead(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize((packs->*Read)(false));
    state.SetItemsProcessed(state.iterations() * FILES);
}

void CheckAndRegister()
{
    const reading_t ours = packs->ours(true), theirs = packs->theirs(true);
    Bench_Same("what the files hold", ours, theirs);
    Bench_Same("files read", ours.files, FILES);
    benchmark::RegisterBenchmark("pk3 mount and read/ours", MountAndRead<&packs_t::ours>)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("pk3 mount and read/theirs", MountAndRead<&packs_t::theirs>)
        ->Unit(benchmark::kMillisecond);
}

} // namespace

int main(int argc, char** argv)
{
    packs_t made;
    packs = &made;
    return Bench_Main(argc, argv, CheckAndRegister);
}
