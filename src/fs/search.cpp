/*
 * Answers questions about names: which match a pattern, whether one exists, what kind it is and
 * which stored file holds it. A pattern search asks the roots in turn, scanning a pack's table or
 * listing a directory, leaves out what a root does not show, and merges the rest. A question about
 * a single name goes through FS_FindFile or FS_ResolveName instead, where the first root that
 * holds the name decides. These paths hold fs_mutex while they use the roots, and the helpers that
 * read the roots rely on that lock. The FS_Sys functions ask the disk directly and take no lock.
 */
#include "fs/search.h"

#include "core/cmd.h"
#include "core/console.h"
#include "core/host_state.h"
#include "core/text/file_name.h"
#include "core/text/string_list.h"
#include "fs/file.h"
#include "fs/search_path.h"

#include <algorithm>
#include <sys/stat.h>

namespace {

// CountSeparators tests for the same three characters; the two must agree, or CutToDepth would cut
// at another depth than the pattern's.
constexpr std::string_view SEPARATORS = "/\\:";

// A run of stars matches what one star does.
std::string WithoutRepeatedStars(std::string_view pattern)
{
    std::string single;
    for (const char c : pattern) {
        // The test looks at what was kept so far, so "a**b***" becomes "a*b*".
        if (c != '*' || !single.ends_with('*'))
            single += c;
    }
    return single;
}

// Every character of a pattern but a star stands for exactly one of a name, so a shorter name is passed over at once.
// With the stars made single, a pattern of wild length costs its length once, not at every name of a large pack.
class name_pattern_t {
public:
    explicit name_pattern_t(std::string_view text)
        : text(text), least_length(text.size() - std::count(text.begin(), text.end(), '*'))
    {
    }
    bool matches(std::string_view name) const
    {
        return name.size() >= least_length && Match_Pattern(name, text, letter_case_t::ignore);
    }

private:
    // A view, not a copy: the pattern's string must outlive this object.
    std::string_view text;
    size_t least_length;
};

size_t CountSeparators(std::string_view path)
{
    return std::count_if(path.begin(), path.end(), [](char c) { return c == '/' || c == '\\' || c == ':'; });
}

// The name, or the directory on the way to it, that has at most `depth` separators.
std::string_view CutToDepth(std::string_view name, size_t depth)
{
    // With depth 1, "maps/a/b.bsp" is cut to "maps/a"; with depth 0, to "maps". A name with too
    // few separators comes back whole.
    size_t end = name.find_first_of(SEPARATORS);
    for (; depth > 0 && end != std::string_view::npos; depth--)
        end = name.find_first_of(SEPARATORS, end + 1);
    return name.substr(0, end);
}

// An archive lists no directories, so each entry stands for those above it. As no wildcard matches a separator, only
// the one as deep as the pattern can match.
stringlist_t SearchPack(const fs_pack_t& pack, std::string_view pattern, fs_search_work_t& work)
{
    work.scanned += pack.entries().size();
    const size_t depth = CountSeparators(pattern);
    const name_pattern_t whole(pattern);
    stringlist_t found;
    std::string_view previous;
    for (const fs_packfile_t& entry : pack.entries()) {
        const std::string_view name = CutToDepth(entry.name, depth);
        // The exchange remembers the name even when it fails to match, so a run of entries under
        // one directory is matched once. Repeats that are not neighbours get through here and are
        // removed by FS_SearchCounted.
        if (name != std::exchange(previous, name) && !name.empty() && whole.matches(name))
            found.emplace_back(name);
    }
    return found;
}

// Lists a real directory only for the components that have a wildcard, and for the last.
stringlist_t SearchDirectory(const std::string& root, std::string_view pattern, fs_search_work_t& work)
{
    // The empty name stands for the root itself, from which the first round lists.
    stringlist_t candidates = {""};
    for (size_t start = 0; start < pattern.size() && !candidates.empty();) {
        const size_t end = std::min(pattern.find('/', pattern.find_first_of("*?", start)), pattern.size());
        const std::string_view step = pattern.substr(start, end - start);
        // The fixed part before the step's last component is joined on without being listed
        // itself. Later rounds need the slash in front because the candidates end without one.
        const std::string literal = (start > 0 ? "/" : "") + std::string(step.substr(0, step.rfind('/') + 1));

        stringlist_t listed;
        for (const std::string& candidate : candidates)
            StringList_ListDirectory(listed, root, candidate + literal);
        // Counted before the filter, since the work was done for the names that do not match too.
        work.listed += listed.size();
        const name_pattern_t so_far(pattern.substr(0, end));
        std::erase_if(listed, [&](const std::string& name) { return !so_far.matches(name); });
        candidates = std::move(listed);
        start = end + 1;
    }
    const name_pattern_t whole(pattern);
    std::erase_if(candidates, [&](const std::string& name) { return name.empty() || !whole.matches(name); });
    return candidates;
}

bool IsPackDirectory(std::string_view name)
{
    // Only packs are asked, because FS_FindFile already finds a real directory on the disk.
    return std::any_of(fs_searchpaths.begin(), fs_searchpaths.end(),
                       [&](const fs_searchpath_t& root) { return root.pack && root.pack->has_directory(name); });
}

void PrintInColumns(const fs_search_t& names, size_t line_width)
{
    // Starting at 1 keeps the division below from dividing by zero when there are no names.
    size_t column_width = 1;
    for (const std::string& name : names)
        column_width = std::max(column_width, name.size() + 1);
    // A longest name of 11 makes columns of 12, so a line of 80 holds 6. At least one column is
    // kept, which is how a width of 0 prints one name per line.
    const size_t columns = std::max<size_t>(line_width / column_width, 1);

    for (size_t first = 0; first < names.size(); first += columns) {
        std::string line;
        for (size_t column = 0; column < columns && first + column < names.size(); column++) {
            // Pads up to the start of this column. As the width is one more than the longest name,
            // this cannot cut a name short and leaves a space between two.
            line.resize(column * column_width, ' ');
            line += names[first + column];
        }
        Con_Printf("%s\n", line.c_str());
    }
}

void ListCommand(const char* command, bool one_per_line)
{
    if (Cmd_Argc() > 2)
        Con_Printf("usage:\n%s [path/pattern]\n", command);
    else if (FS_ListMatchingFiles(Cmd_Argc() == 2 ? Cmd_Argv(1) : "*", one_per_line) == 0)
        Con_Print("No files found.\n");
}

} // namespace

fs_search_t FS_Search(std::string_view pattern, bool quiet)
{
    return FS_SearchCounted(pattern, quiet).names;
}

fs_counted_search_t FS_SearchCounted(std::string_view given, bool quiet)
{
    // Refused whatever `quiet` says, with an empty result that a caller cannot tell from a search
    // without matches.
    if (given.find_first_of("./:\\") == 0) {
        Con_Print("Don't use punctuation at the beginning of a search pattern!\n");
        return {};
    }
    if (FS_LeavesSearchPath(given))
        return {};
    // This string owns the text that the pattern objects of the searches below only view.
    const std::string pattern = WithoutRepeatedStars(given);

    fs_counted_search_t search;
    fs_search_t& names = search.names;
    const lock_guard_t lock(fs_mutex);
    for (const fs_searchpath_t& root : fs_searchpaths) {
        for (std::string& name : root.pack ? SearchPack(*root.pack, pattern, search.work)
                                           : SearchDirectory(root.directory, pattern, search.work)) {
            // Hides the name for this root alone; another root that holds it can still supply it.
            if (!root.shows(name))
                continue;
            if (!quiet && developer_loading && root.pack)
                Con_Printf("SearchPackFile: %s : %s\n", root.pack->path().c_str(), name.c_str());
            else if (!quiet && developer_loading)
                Con_Printf("SearchDirFile: %s\n", name.c_str());
            names.push_back(std::move(name));
        }
    }
    // Roots may hold the same names, and unique drops only neighbours, so the sort has to come
    // first.
    StringList_Sort(names);
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return search;
}

size_t FS_ListMatchingFiles(std::string_view pattern, bool one_per_line)
{
    const fs_search_t names = FS_Search(pattern);
    // A negative width is raised to 0 first: turned into a size_t it would become huge and put all
    // the names on one line.
    PrintInColumns(names, one_per_line ? 0 : std::max(con_linewidth, 0));
    return names.size();
}

bool FS_FileExists(std::string_view name)
{
    const lock_guard_t lock(fs_mutex);
    return bool(FS_FindFile(name, true));
}

fs_filetype_t FS_FileType(std::string_view name)
{
    const lock_guard_t lock(fs_mutex);
    const fs_found_t found = FS_FindFile(name, true);
    // Directories that exist only through a pack's entries are not found by the lookup, so they
    // are tried last.
    if (!found)
        return IsPackDirectory(name) ? fs_filetype_t::directory : fs_filetype_t::none;
    return found.entry ? fs_filetype_t::file : FS_SysFileType(found.root->directory + std::string(name));
}

std::optional<std::string> FS_WhichPack(std::string_view name)
{
    const lock_guard_t lock(fs_mutex);
    const fs_found_t found = FS_FindFile(name, true);
    if (!found || found.root->is_plain())
        return std::nullopt;
    return found.root->name();
}

bool FS_IsInProgramPack(std::string_view name)
{
    // A file of the same name in a root that ranks higher is found first and makes the answer
    // false.
    const lock_guard_t lock(fs_mutex);
    const fs_found_t found = FS_FindFile(name, true);
    return found && found.root->is_program_pack();
}

bool fs_stored_file_t::is_same_file(const fs_stored_file_t& other) const
{
    // An entry is known by its archive and its place there, so a packed file and a loose one are
    // never the same.
    if (entry || other.entry)
        return entry == other.entry && path == other.path && size == other.size;
    // The paths are left out, as two spellings may lead to one file. With size and time compared,
    // a file changed between two lookups counts as another.
    return device == other.device && inode == other.inode && size == other.size && modified == other.modified;
}

std::optional<fs_stored_file_t> FS_StoredFile(std::string_view name)
{
    // Opening refuses these.
    if (FS_CheckNastyPath(name))
        return std::nullopt;
    const lock_guard_t lock(fs_mutex);
    const std::optional<fs_resolved_t> resolved = FS_ResolveName(name, true);
    if (!resolved)
        return std::nullopt;
    const fs_searchpath_t& root = *resolved->found.root;
    // Links are already followed, so this is the entry with the data. Its place is its distance
    // from the table's start: the third entry gives 2.
    if (const fs_packfile_t* entry = resolved->found.entry) {
        return fs_stored_file_t{.path = root.pack->path(),
                                .entry = static_cast<size_t>(entry - root.pack->entries().data()),
                                .size = entry->real_size};
    }
    // The resolved name is used, since a link may have led away from the name that was asked for.
    std::string path = root.directory + resolved->name;
    struct stat status;
    // The lookup accepts directories too; this lets only regular files through.
    if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    constexpr int64_t NANOSECONDS = 1'000'000'000;
    return fs_stored_file_t{.path = std::move(path),
                            .size = static_cast<uint64_t>(status.st_size),
                            .device = status.st_dev,
                            .inode = status.st_ino,
                            .modified = status.st_mtim.tv_sec * NANOSECONDS + status.st_mtim.tv_nsec};
}

bool FS_SysFileExists(std::string_view path)
{
    return FS_SysFileType(path) != fs_filetype_t::none;
}

fs_filetype_t FS_SysFileType(std::string_view path)
{
    fixed_string_t<MAX_OSPATH> terminated;
    struct stat status;
    // The view may lack a terminating zero, hence the copy; a path that does not fit counts as
    // missing. As stat follows symbolic links, a link to a directory is a directory and a dangling
    // one is nothing.
    if (!terminated.append(path) || stat(terminated.c_str(), &status) != 0)
        return fs_filetype_t::none;
    return S_ISDIR(status.st_mode) ? fs_filetype_t::directory : fs_filetype_t::file;
}

void FS_SysMakeDirectory(std::string_view path)
{
    // Makes one level only: the parent must exist. The result is not passed on, so a directory
    // that is already there is no error.
    mkdir(std::string(path).c_str(), 0777);
}

void FS_Search_Init_Commands()
{
    Cmd_AddCommand(
        "dir", [] { ListCommand("dir", true); },
        "list files in searchpath matching an * filename pattern, one per line");
    Cmd_AddCommand(
        "ls", [] { ListCommand("ls", false); },
        "list files in searchpath matching an * filename pattern, multiple per line");
}
