// From names to open files, and whole files.
#include "core/console.h"
#include "core/digest/crc.h"
#include "core/host_state.h"
#include "core/text/file_name.h"
#include "fs/compress.h"
#include "fs/core_files.h"
#include "fs/file.h"
#include "fs/gamedir.h"
#include "fs/private_files.h"
#include "fs/search.h"
#include "fs/search_path.h"

#include <atomic>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Counts down through Resolve: sixteen links in a row are followed and a seventeenth is refused,
// which also ends links that lead to one another.
constexpr int MAX_LINK_LEVELS = 16;

const char* BoolText(bool value)
{
    return value ? "true" : "false";
}

// The flags of open(2) for a mode of fopen.
std::optional<int> ParseMode(const std::string& path, const std::string& mode)
{
    int flags;
    // An empty mode reads as a zero character here and ends up in the default case.
    switch (mode[0]) {
    case 'r': flags = O_RDONLY; break;
    case 'w': flags = O_WRONLY | O_CREAT | O_TRUNC; break;
    case 'a': flags = O_WRONLY | O_CREAT | O_APPEND; break;
    default: Con_Printf("FS_SysOpen(%s, %s): invalid mode\n", path.c_str(), mode.c_str()); return std::nullopt;
    }
    for (const char c : mode.substr(1)) {
        // Only the access bits are replaced, so "w+" still creates and empties the file, while
        // "r+" still needs one that exists. An unknown character is reported and then ignored.
        if (c == '+')
            flags = (flags & ~O_ACCMODE) | O_RDWR;
        else if (c != 'b')
            Con_Printf("FS_SysOpen(%s, %s): unknown character in mode (%c)\n", path.c_str(), mode.c_str(), c);
    }
    return flags;
}

std::atomic<unsigned> files_generation = 1; // any thread may open a file for writing

// A plus counts wherever it stands: "rb" only reads, but "r+b" writes. The answer decides whether
// directories are made and whether the files' generation moves on.
bool Writes(std::string_view mode)
{
    return mode.find_first_of("wa+") != std::string_view::npos;
}

// The path of a name under fs_realdir. For writing, the directories on the way are created.
std::optional<std::string> PrepareRealPath(std::string_view name, std::string_view mode, bool quiet)
{
    // The refusal is printed even when `quiet` is set; the flag only appears in the message.
    if (FS_CheckNastyPath(name)) {
        Con_Printf("FS_OpenRealFile(\"%s\", \"%s\", %s): nasty filename rejected\n", std::string(name).c_str(),
                   std::string(mode).c_str(), BoolText(quiet));
        return std::nullopt;
    }
    // Without a directory to write to there is no real path, and the caller gets nothing, with no
    // message.
    if (fs_realdir.empty())
        return std::nullopt;

    const std::string path = fs_realdir + std::string(name);
    if (Writes(mode)) {
        // The search starts at 1 so that the slash of an absolute path does not ask for an empty
        // name. For "/a/b/c.cfg" it makes "/a" and then "/a/b"; what follows the last slash is the
        // file itself.
        for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
            FS_SysMakeDirectory(std::string_view(path).substr(0, slash));
    }
    return path;
}

// The name that a link's text stands for. Each leading "../" climbs out of a directory, but never out of the root.
std::string ResolveLink(std::string_view link_name, std::string_view text)
{
    // Keeps the slash at the end: "a/b/c" gives "a/b/". Without a slash, rfind returns npos,
    // adding 1 wraps it to 0, and the result is empty.
    const auto parent = [](std::string_view path) { return path.substr(0, path.rfind('/') + 1); };
    std::string_view directory = parent(link_name);
    // The final slash is cut off first, or parent would return the same directory again. The link
    // "textures/a/x" with the text "../b/y" goes from "textures/a/" to "textures/" and gives
    // "textures/b/y". At the root the size wraps round to npos, which leaves the empty directory
    // empty.
    for (; text.starts_with("../"); text.remove_prefix(3))
        directory = parent(directory.substr(0, directory.size() - 1));
    return std::string(directory) + std::string(text);
}

// A link's target is the content of its pack entry. At most MAX_GAMEPATH - 1 bytes of it are read,
// and the text ends at the first zero.
std::optional<std::string> ReadLink(const std::string& name, fs_stream_t& link, bool quiet)
{
    std::array<uint8_t, MAX_GAMEPATH - 1> text;
    const std::string target = ResolveLink(name, UpToZero(AsText({text.data(), link.read(text)})));
    // The text fits by itself, but the link's directory has been put in front of it.
    if (target.size() >= MAX_GAMEPATH) {
        Con_DevPrintf("symlink: too long path rejected\n");
        return std::nullopt;
    }
    if (!quiet && developer_loading)
        Con_DevPrintf("symlink: %s -> %s\n", name.c_str(), target.c_str());
    // The joined name is tested, not the bare text: a "../" further inside the text is not
    // resolved above and is refused here.
    if (FS_CheckNastyPath(target)) {
        Con_DevPrintf("symlink: nasty path %s rejected\n", target.c_str());
        return std::nullopt;
    }
    return target;
}

// Calls itself until the name leads to something that is not a link. The result carries the last
// name, which differs from the one asked for once a link has been followed; FS_OpenFromSearchPath
// needs it to build the path of a loose file.
std::optional<fs_resolved_t> Resolve(std::string_view name, bool quiet, int link_levels)
{
    const fs_found_t found = FS_FindFile(name, quiet);
    if (!found)
        return std::nullopt;
    // Without an entry the file lies loose in a directory root. Links are resolved here only for
    // entries that a pack has flagged as such.
    if (!found.entry || !(found.entry->flags & FS_ENTRY_SYMLINK))
        return fs_resolved_t{found, std::string(name)};

    const stream_ptr_t link = found.root->pack->open(*found.entry);
    if (!link)
        return std::nullopt;
    const std::string link_name(name);
    // Tested only once the name has proved to be a link, so a chain that uses up all its levels
    // may still end at an ordinary file.
    if (link_levels < 1) {
        Con_Printf("symlink: %s: too many levels of symbolic links\n", link_name.c_str());
        return std::nullopt;
    }
    const std::optional<std::string> target = ReadLink(link_name, *link, quiet);
    if (!target)
        return std::nullopt;
    // The target is looked up everywhere, so a server's pack could otherwise hand the player's own files to the
    // programs that came with it, or what a server fetched into the download cache from the player's network.
    if (found.root->downloaded &&
        (FS_PrivateFileKind(*target) != private_file_t::none || FS_IsInDownloadCache(*target))) {
        Con_Printf("symlink: %s -> %s: a server's pack may not lead to the player's files\n", link_name.c_str(),
                   target->c_str());
        return std::nullopt;
    }
    // The search starts afresh with the target, which may lie in another root than the link.
    return Resolve(*target, quiet, link_levels - 1);
}

fs_file_t FS_OpenFromSearchPath(std::string_view name, bool quiet)
{
    const std::optional<fs_resolved_t> resolved = FS_ResolveName(name, quiet);
    if (!resolved)
        return {};
    // Without blocking, which means nothing to a regular file, so that a stray pipe cannot hang the program.
    if (!resolved->found.entry)
        return FS_SysOpen(resolved->found.root->directory + resolved->name, "rb", true);
    // The entry is opened through its pack, which prints the reason if that fails; the file then
    // owns the stream.
    return fs_file_t(resolved->found.root->pack->open(*resolved->found.entry).release());
}

// May give a device or a pipe.
fs_file_t OpenChecked(std::string_view name, bool quiet)
{
    if (FS_CheckNastyPath(name)) {
        Con_Printf("FS_OpenVirtualFile(\"%s\", %s): nasty filename rejected\n", std::string(name).c_str(),
                   BoolText(quiet));
        return {};
    }
    // Held over both the search and the opening, since a pack's methods need it. Reading from the
    // file happens after it is released.
    const lock_guard_t lock(fs_mutex);
    return FS_OpenFromSearchPath(name, quiet);
}

} // namespace

// Takes no lock of its own: following a link opens pack entries, so the caller must hold fs_mutex.
std::optional<fs_resolved_t> FS_ResolveName(std::string_view name, bool quiet)
{
    return Resolve(name, quiet, MAX_LINK_LEVELS);
}

// The test for portability comes first, so a name that fails both tests is rated PATH_NONPORTABLE.
// Callers here turn down either rating.
path_rating_t FS_CheckNastyPath(std::string_view name, bool is_gamedir)
{
    if (Contains(name, "\\") || Contains(name, ":") || Contains(name, "//"))
        return PATH_NONPORTABLE;
    if (name.empty() || FS_LeavesSearchPath(name) || Contains(name, "/."))
        return PATH_REFUSED;

    // Only the last component of a file's name may have dots.
    const size_t dot = name.find('.');
    const bool has_dot = dot != std::string_view::npos;
    // A slash after the first dot means that a directory has the dot: "maps/a.b.bsp" passes and
    // "maps.old/a.bsp" does not. A game directory may have no dot at all, nor a slash at its end.
    const bool refused = is_gamedir ? has_dot || name.ends_with('/') : has_dot && Contains(name.substr(dot), "/");
    return refused ? PATH_REFUSED : PATH_ACCEPTABLE;
}

// The caller owns the descriptor; -1 stands for a bad mode as well as a failed open. O_CLOEXEC
// keeps it from programs that this one starts, and the umask narrows the 0666 of a new file.
int FS_SysOpenFD(std::string_view path, std::string_view mode, bool nonblocking)
{
    const std::string terminated(path);
    const std::optional<int> flags = ParseMode(terminated, std::string(mode));
    return flags ? open(terminated.c_str(), *flags | O_CLOEXEC | (nonblocking ? O_NONBLOCK : 0), 0666) : -1;
}

fs_file_t FS_SysOpen(std::string_view path, std::string_view mode, bool nonblocking)
{
    return fs_file_t(
        Stream_FromDescriptor(descriptor_t(FS_SysOpenFD(path, mode, nonblocking)), mode.starts_with('a')).release());
}

// Lets a caller remember that a file was missing: as long as the number is the same, the search
// need not be repeated. W_GetLumpName does this for gfx.wad.
unsigned FS_FilesGeneration()
{
    return files_generation;
}

void FS_NoteNewFiles()
{
    files_generation++;
}

// A negative size marks what is not a regular file; it is closed again and the caller gets an
// empty file.
fs_file_t FS_OpenVirtualFile(std::string_view name, bool quiet)
{
    fs_file_t file = OpenChecked(name, quiet);
    return file && FS_FileSize(file) >= 0 ? std::move(file) : fs_file_t();
}

fs_file_t FS_OpenRealFile(std::string_view name, std::string_view mode, bool quiet)
{
    const std::optional<std::string> path = PrepareRealPath(name, mode, quiet);
    fs_file_t file = path ? FS_SysOpen(*path, mode) : fs_file_t();
    // Noted once the file is there, so that no search between the two takes the change for seen.
    if (file && Writes(mode))
        FS_NoteNewFiles();
    return file;
}

// The mode only makes PrepareRealPath create the directories; the file itself is opened by
// Stream_Replacing.
fs_file_t FS_OpenReplacement(std::string_view name)
{
    const std::optional<std::string> path = PrepareRealPath(name, "wb", false);
    return fs_file_t(path ? Stream_Replacing(*path).release() : nullptr);
}

fs_file_t FS_FileFromData(bytes_t data)
{
    return fs_file_t(Stream_FromMemory(data).release());
}

fs_blob_t FS_LoadFile(std::string_view name, bool quiet, mem_pool_t* pool, source_position_t at)
{
    fs_file_t file = OpenChecked(name, quiet);
    if (!file)
        return {};
    const int64_t size = FS_FileSize(file);
    if (size < 0) {
        Con_Printf("FS_LoadFile(\"%s\", pool, %s, filesizepointer): trying to open a non-regular file\n",
                   std::string(name).c_str(), BoolText(quiet));
        return {};
    }
    // Tested before the blob is allocated, because the size is only what the file or its pack
    // entry states.
    if (size > int64_t(FS_MAX_INFLATED_SIZE)) {
        Con_Printf("FS_LoadFile: %s is too large to load\n", std::string(name).c_str());
        return {};
    }

    fs_blob_t content(size, pool, at);
    // A short read gives up the whole file, so a caller never gets content with an unread end.
    if (FS_Read(file, content.bytes()) != content.size()) {
        Con_Printf("FS_LoadFile: couldn't read all of %s\n", std::string(name).c_str());
        return {};
    }
    if (developer_loadfile)
        Con_Printf("loaded file \"%s\" (%u bytes)\n", std::string(name).c_str(), unsigned(size));
    return content;
}

bool FS_WriteFile(std::string_view name, bytes_t data)
{
    fs_file_t file = FS_OpenReplacement(name);
    // The file must also close without an error before the write counts as done.
    if (!file || !FS_Write(file, data) || !FS_Close(file)) {
        Con_Printf("FS_WriteFile: failed on %s\n", std::string(name).c_str());
        return false;
    }
    Con_DevPrintf("FS_WriteFile: %s (%u bytes)\n", std::string(name).c_str(), unsigned(data.size()));
    return true;
}

bool FS_WriteFile(std::string_view name, std::string_view text)
{
    return FS_WriteFile(name, AsBytes(text));
}

// The mode "r" keeps PrepareRealPath from creating directories on the way to a file that is to be
// removed. A file that does not exist gives false.
bool FS_RemoveRealFile(std::string_view name)
{
    const std::optional<std::string> path = PrepareRealPath(name, "r", true);
    return path && unlink(path->c_str()) == 0;
}

std::optional<fs_checksum_t> FS_CRCFile(std::string_view name)
{
    // An empty name is caught here, since FS_LoadFile would print a refusal for it.
    const fs_blob_t content = name.empty() ? fs_blob_t() : FS_LoadFile(name, true);
    if (!content)
        return std::nullopt;
    return fs_checksum_t{CRC_Block(content.bytes()), content.size()};
}

std::optional<std::string> FS_LoadText(zstring_t name, size_t longest)
{
    fs_file_t file = OpenChecked(name, false);
    if (!file)
        return std::nullopt;
    const int64_t size = FS_FileSize(file);
    if (size < 0) {
        Con_Printf("FS_LoadFile(\"%s\", pool, false, filesizepointer): trying to open a non-regular file\n",
                   name.c_str());
        return std::nullopt;
    }
    // A longer file is cut without a message: 5000 bytes with a `longest` of 4096 give the first
    // 4096. This also bounds the allocation, whatever size the file states.
    std::string text(std::min<uint64_t>(size, longest), '\0');
    if (FS_Read(file, {reinterpret_cast<uint8_t*>(text.data()), text.size()}) != text.size()) {
        Con_Printf("FS_LoadFile: couldn't read all of %s\n", name.c_str());
        return std::nullopt;
    }
    if (developer_loadfile)
        Con_Printf("loaded file \"%s\" (%u bytes)\n", name.c_str(), unsigned(text.size()));
    return text;
}

// Says nothing but the refusal of a name: the command that writes the text reports for itself when it could not.
bool FS_WriteText(zstring_t name, std::string_view text)
{
    fs_file_t file = FS_OpenReplacement(name);
    return file && FS_Write(file, AsBytes(text)) && FS_Close(file);
}

// Gives a bare descriptor, which the caller must close, or -1. The file is created when missing,
// so its opening counts as a new file.
int FS_OpenForAppend(zstring_t name)
{
    const std::optional<std::string> path = PrepareRealPath(name, "a", true);
    const int descriptor = path ? FS_SysOpenFD(*path, "a") : -1;
    if (descriptor >= 0)
        FS_NoteNewFiles();
    return descriptor;
}
