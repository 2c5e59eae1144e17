// A file that is written under a temporary name and takes its real one only when it is complete.
#include "core/text/string.h"
#include "fs/file.h"
#include "fs/streams/sources.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string TemporaryName(const std::string& target, int pid, unsigned serial)
{
    return COM_Format("%s.%d-%u.tmp", target.c_str(), pid, serial);
}

// A process killed while writing leaves its temporary copy behind; whoever next completes the same file clears the
// copies of writers that no longer run.
void RemoveAbandonedCopies(const std::string& target)
{
    const std::filesystem::path path(target);
    const std::string base = path.filename().string();
    std::error_code error;
    for (const auto& entry :
         std::filesystem::directory_iterator(path.parent_path().empty() ? "." : path.parent_path(), error)) {
        const std::string name = entry.path().filename().string();
        int pid = 0;
        unsigned serial = 0;
        if (name.size() <= base.size() + 1 || !name.starts_with(base + ".") ||
            std::sscanf(name.c_str() + base.size() + 1, "%d-%u", &pid, &serial) != 2 || pid <= 0 ||
            name != TemporaryName(base, pid, serial))
            continue;
        if (kill(pid, 0) != 0 && errno == ESRCH)
            std::filesystem::remove(entry.path(), error);
    }
}

class replacement_stream_t final : public fs_stream_t {
public:
    replacement_stream_t(descriptor_t opened, std::string temporary, std::string target, bool overwrites)
        : fs_stream_t(0), file(std::move(opened)), temporary(std::move(temporary)), target(std::move(target)),
          overwrites(overwrites)
    {
    }
    ~replacement_stream_t() override
    {
        if (!committed)
            unlink(temporary.c_str());
    }

private:
    static constexpr size_t BATCH_SIZE = 65536;

    size_t fetch(int64_t, std::span<uint8_t>) override { return 0; }

    // Saved games arrive a few words at a time.
    bool store(int64_t offset, bytes_t data) override
    {
        const bool joins = offset == batch_offset + int64_t(batch.size()) && batch.size() + data.size() <= BATCH_SIZE;
        if (!joins && !flush())
            return false;
        if (data.size() >= BATCH_SIZE)
            return file.write_at(offset, data);
        if (batch.empty())
            batch_offset = offset;
        batch.insert(batch.end(), data.begin(), data.end());
        return true;
    }

    bool flush()
    {
        const bool written = file.write_at(batch_offset, batch);
        batch.clear();
        return written;
    }

    // An old file gives way only to content that has reached the disk, or a crash could lose both.
    bool finish(bool writes_succeeded) override
    {
        committed = writes_succeeded && flush() && (!overwrites || fdatasync(file.get()) == 0) && file.close() &&
                    rename(temporary.c_str(), target.c_str()) == 0;
        if (committed) {
            // The file has only now come under its name.
            FS_NoteNewFiles();
            RemoveAbandonedCopies(target);
        }
        return committed;
    }

    descriptor_t file;
    std::string temporary;
    std::string target;
    bool overwrites;
    bool committed = false;
    std::vector<uint8_t> batch;
    int64_t batch_offset = 0;
};

} // namespace

stream_ptr_t Stream_Replacing(std::string path)
{
    // Renaming must not undo what the user has arranged: a link is followed, a write-protected file is left alone.
    char resolved[PATH_MAX];
    struct stat old;
    const bool overwrites = realpath(path.c_str(), resolved) && stat(resolved, &old) == 0;
    if (overwrites) {
        path = resolved;
        if (!S_ISREG(old.st_mode))
            return Stream_FromDescriptor(descriptor_t(open(resolved, O_WRONLY | O_CLOEXEC)), false);
        if (access(resolved, W_OK) != 0)
            return nullptr;
    }

    static std::atomic<unsigned> serial;
    std::string temporary = TemporaryName(path, int(getpid()), serial++);
    const mode_t permissions = overwrites ? old.st_mode & 0777 : 0666;
    descriptor_t file(open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, permissions));
    if (!file)
        return nullptr;
    return std::make_unique<replacement_stream_t>(std::move(file), std::move(temporary), std::move(path), overwrites);
}
