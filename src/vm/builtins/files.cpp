// Text files and searches for file names. A program writes only below data/.
#include "core/console.h"
#include "core/host_state.h"
#include "fs/gamedir.h"
#include "fs/search.h"
#include "vm/builtins/builtin.h"
#include "vm/builtins/shared.h"
#include "vm/builtins/withheld_files.h"
#include "vm/debug/leak_test.h"
#include "vm/storage.h"
#include "vm/text/entities.h"

#include <algorithm>
#include <filesystem>

namespace {

constexpr int OPEN_FAILED = -1;
constexpr int OPEN_NO_HANDLE = -2;
constexpr int OPEN_BAD_MODE = -3;

// The modes by the numbers that programs give, and how each opens its file.
enum open_mode_t { OPEN_READ, OPEN_APPEND, OPEN_WRITE };
constexpr const char* OPEN_MODES[] = {"rb", "a", "w"};

// What a search costs, in statements: for each name that it found, about what sorting and keeping it takes; for each
// name that it read from a directory and each entry of a pack's table that it went through, matching or not, about
// what that took. A search that found nothing among 100,000 files took 55 milliseconds.
constexpr size_t SEARCH_NAME_STATEMENTS = 500;
constexpr size_t SEARCH_LISTED_STATEMENTS = 500;
constexpr size_t SEARCH_SCANNED_STATEMENTS = 150;

// What opening a file costs, in statements, whether it opens or not: about what looking for it, in each folder and pack
// of the search path, and opening and closing it take.
constexpr size_t OPEN_STATEMENTS = 10000;

// What opening a file for writing costs, in statements, for each directory that the system goes through to make (or
// find) each directory on the way to it: each is made from the top, so a name of 500 directories took 6 milliseconds.
constexpr size_t WALKED_DIRECTORY_STATEMENTS = 50;

// What the data folder's budget counts for a file or a directory beyond its bytes: a block for its entry.
constexpr size_t ENTRY_BYTES = 4096;

// Among the first `limit`.
template <typename Handles>
std::optional<int> FreeHandle(const Handles& handles, size_t limit = SIZE_MAX)
{
    const auto end = handles.begin() + std::min(limit, handles.size());
    const auto found = std::find_if(handles.begin(), end, [](const auto& handle) { return !handle.object; });
    return found != end ? std::optional(static_cast<int>(found - handles.begin())) : std::nullopt;
}

int OpenFilesBudget()
{
    return std::clamp(prog->settings.budget.open_files, 0, PRVM_MAX_OPENFILES);
}

bool DataFolderHasBudget()
{
    return prog->settings.budget.data_folder_bytes != SIZE_MAX;
}

// The data folder as its budget counts it. Links are counted, not followed.
size_t MeasureDataFolder()
{
    std::error_code error;
    size_t bytes = 0;
    for (std::filesystem::recursive_directory_iterator entry(fs_realdir + "data", error), end; !error && entry != end;
         entry.increment(error)) {
        bytes += ENTRY_BYTES;
        if (entry->is_regular_file(error) && !entry->is_symlink(error))
            bytes += entry->file_size(error);
    }
    return bytes;
}

// What opening the real file of that path in a writing mode adds to the folder: its directories and the file when
// they are new, less what a truncation drops.
ptrdiff_t OpeningGrowth(const std::string& path, int mode)
{
    std::error_code error;
    ptrdiff_t growth = 0;
    for (size_t slash = path.find('/', fs_realdir.size()); slash != std::string::npos;
         slash = path.find('/', slash + 1))
        growth += std::filesystem::exists(path.substr(0, slash), error) ? 0 : ENTRY_BYTES;
    const auto status = std::filesystem::symlink_status(path, error);
    if (!std::filesystem::exists(status))
        growth += ENTRY_BYTES;
    else if (mode == OPEN_WRITE && std::filesystem::is_regular_file(status))
        growth -= static_cast<ptrdiff_t>(std::filesystem::file_size(path, error));
    return growth;
}

// Stops the program when the data folder would grow over its budget.
void ChargeDataFolder(ptrdiff_t growth)
{
    size_t& used = *prog->storage->data_folder_bytes;
    if (growth <= 0)
        used -= std::min(used, static_cast<size_t>(-growth));
    else {
        PRVM_CheckBudget(used, growth, prog->settings.budget.data_folder_bytes, "room in the data folder");
        used += growth;
    }
}

void ChargeDataFolderForOpening(std::string_view data_name, int mode)
{
    if (!DataFolderHasBudget() || FS_CheckNastyPath(data_name) || fs_realdir.empty())
        return;
    std::optional<size_t>& used = prog->storage->data_folder_bytes;
    if (!used)
        used = MeasureDataFolder();
    ChargeDataFolder(OpeningGrowth(fs_realdir + std::string(data_name), mode));
}

// Writes to a file that the program opened, within the data folder's budget. Each byte counts as reading one does:
// a file truncated and written again grows nothing, and a loop of them would go on writing within every other limit.
void WriteText(fs_file_t& file, std::string_view text)
{
    VM_ChargeStatements(text.size() * VM_CHARACTER_STATEMENTS);
    if (DataFolderHasBudget() && prog->storage->data_folder_bytes)
        ChargeDataFolder(static_cast<ptrdiff_t>(text.size()));
    FS_Print(file, text);
}

template <typename T>
void Release(prvm_handle_t<T>& handle)
{
    handle.object.reset();
    PRVM_ForgetOrigin(handle.allocation_origin);
}

// The open file that argument 0 names, or null after a complaint.
prvm_handle_t<fs_file_t>* FileArgument(const char* builtin = __builtin_FUNCTION(),
                                       void (*complain)(const char*, ...) = VM_Warning)
{
    auto& files = prog->storage->open_files;
    const int number = VM_ArgInt(0);
    if (!IsValidIndex(number, files))
        complain("%s: invalid file handle %i used in %s\n", builtin, number, prog->name());
    else if (!files[number].object)
        complain("%s: no such file handle %i (or file has been closed) in %s\n", builtin, number, prog->name());
    else
        return &files[number];
    return nullptr;
}

// What the budget counts for the names of a search.
size_t NamesCost(const fs_search_t& names)
{
    size_t cost = 0;
    for (const std::string& name : names)
        cost += PRVM_StringCost(name);
    return cost;
}

prvm_handle_t<fs_search_t>* SearchArgument(const char* builtin = __builtin_FUNCTION())
{
    auto& searches = prog->storage->open_searches;
    const int number = VM_ArgInt(0);
    if (!IsValidIndex(number, searches))
        VM_Warning("%s: invalid handle %i used in %s\n", builtin, number, prog->name());
    else if (!searches[number].object)
        VM_Warning("%s: no such handle %i in %s\n", builtin, number, prog->name());
    else
        return &searches[number];
    return nullptr;
}

size_t OpeningStatements(std::string_view name, int mode)
{
    if (mode == OPEN_READ)
        return OPEN_STATEMENTS;
    // Below data/, one more.
    const size_t depth = std::count(name.begin(), name.end(), '/') + 1;
    return OPEN_STATEMENTS + depth * (depth + 1) / 2 * WALKED_DIRECTORY_STATEMENTS;
}

fs_file_t OpenDataFile(std::string_view name, int mode)
{
    const std::string data_name = std::string("data/").append(name);
    if (mode != OPEN_READ) {
        ChargeDataFolderForOpening(data_name, mode);
        return FS_OpenRealFile(data_name, OPEN_MODES[mode]);
    }
    fs_file_t file = FS_OpenVirtualFile(data_name);
    return file || VM_IsWithheldFile(name) ? std::move(file) : FS_OpenVirtualFile(name);
}

// A line ends at a line feed, a carriage return or both. False at the end of the file.
bool ReadLine(fs_file_t& file, line_string_t& line)
{
    int c = FS_Getc(file);
    const bool has_line = c != EOF;
    size_t read = 0;
    for (; c != EOF && c != '\n' && c != '\r'; c = FS_Getc(file), read++)
        line += static_cast<char>(c);
    // What is dropped of a long line is read all the same.
    VM_ChargeStatements(read * VM_CHARACTER_STATEMENTS);
    if (c == '\r') {
        if (const int next = FS_Getc(file); next != '\n' && next != EOF)
            FS_UnGetc(file, static_cast<uint8_t>(next));
    }
    return has_line;
}

} // namespace

void VM_fopen()
{
    VM_ExpectArgs(2);
    const zstring_t name = VM_ArgString(0);
    const int mode = VM_ArgInt(1);
    const auto number = FreeHandle(prog->storage->open_files, OpenFilesBudget());
    if (!number) {
        VM_ReturnFloat(OPEN_NO_HANDLE);
        return VM_Warning("VM_fopen: %s ran out of file handles (%i)\n", prog->name(), OpenFilesBudget());
    }
    if (!IsValidIndex(mode, OPEN_MODES)) {
        VM_ReturnFloat(OPEN_BAD_MODE);
        return VM_Warning("VM_fopen: %s: no such mode %i (valid: 0 = read, 1 = append, 2 = write)\n", prog->name(),
                          mode);
    }

    VM_ChargeStatements(OpeningStatements(name, mode));
    fs_file_t file = OpenDataFile(name, mode);
    if (!file) {
        if (developer_extra)
            VM_Warning("VM_fopen: %s: %s mode %s failed\n", prog->name(), name.c_str(), OPEN_MODES[mode]);
        return VM_ReturnFloat(OPEN_FAILED);
    }
    if (developer_extra)
        Con_DevPrintf("VM_fopen: %s: %s mode %s opened as #%i\n", prog->name(), name.c_str(), OPEN_MODES[mode],
                      *number);
    prog->storage->open_files[*number] = {std::move(file), PRVM_CaptureOrigin()};
    VM_ReturnFloat(*number);
}

void VM_fclose()
{
    VM_ExpectArgs(1);
    if (auto* file = FileArgument()) {
        Release(*file);
        if (developer_extra)
            Con_DevPrintf("VM_fclose: %s: #%i closed\n", prog->name(), VM_ArgInt(0));
    }
}

// The null string at the end of the file.
void VM_fgets()
{
    VM_ExpectArgs(1);
    VM_Return(prvm_string_t{});
    auto* file = FileArgument();
    if (!file)
        return;
    line_string_t line;
    if (ReadLine(*file->object, line))
        VM_ReturnString(line);
    if (developer_extra)
        Con_DevPrintf("fgets: %s: %s\n", prog->name(), line.c_str());
}

void VM_fputs()
{
    VM_ExpectArgs(2);
    auto* file = FileArgument();
    if (!file)
        return;
    const auto text = VM_VarString(1);
    if (!text.empty())
        WriteText(*file->object, text);
    if (developer_extra)
        Con_DevPrintf("fputs: %s: %s\n", prog->name(), text.c_str());
}

void VM_writetofile()
{
    VM_ExpectArgs(2);
    auto* file = FileArgument("VM_GetFileHandle", Con_Printf);
    if (!file)
        return VM_Warning("VM_writetofile: invalid or closed file handle\n");
    const prvm_edict_t& ent = VM_ArgEdict(1);
    if (ent.free)
        return VM_Warning("VM_writetofile: %s: entity %i is free !\n", prog->name(), ent.number);
    WriteText(*file->object, PRVM_ED_Text(ent));
}

// The second argument has no effect: names match in any case.
void VM_search_begin()
{
    VM_ExpectArgs(3);
    const zstring_t pattern = VM_ArgName(0);
    const auto number = FreeHandle(prog->storage->open_searches);
    if (!number) {
        VM_ReturnFloat(OPEN_NO_HANDLE);
        return VM_Warning("VM_search_begin: %s ran out of search handles (%i)\n", prog->name(), PRVM_MAX_OPENSEARCHES);
    }
    auto [names, work] = FS_SearchCounted(pattern, VM_ArgInt(2) != 0);
    VM_ChargeStatements(names.size() * SEARCH_NAME_STATEMENTS + work.listed * SEARCH_LISTED_STATEMENTS +
                        work.scanned * SEARCH_SCANNED_STATEMENTS);
    std::erase_if(names, VM_IsWithheldDownload);
    if (names.empty())
        return VM_ReturnFloat(OPEN_FAILED);
    const size_t cost = NamesCost(names);
    PRVM_CheckBudget(prog->storage->search_name_bytes, cost, prog->settings.budget.search_name_bytes,
                     "room for the names that searches found");
    prog->storage->search_name_bytes += cost;
    prog->storage->open_searches[*number] = {std::move(names), PRVM_CaptureOrigin()};
    VM_ReturnFloat(*number);
}

void VM_search_end()
{
    VM_ExpectArgs(1);
    if (auto* search = SearchArgument()) {
        prog->storage->search_name_bytes -= NamesCost(*search->object);
        Release(*search);
    }
}

void VM_search_getsize()
{
    VM_ExpectArgs(1);
    if (const auto* search = SearchArgument())
        VM_ReturnFloat(search->object->size());
}

void VM_search_getfilename()
{
    VM_ExpectArgs(2);
    const auto* search = SearchArgument();
    if (!search)
        return;
    const int index = VM_ArgInt(1);
    if (!IsValidIndex(index, *search->object))
        return VM_Warning("VM_search_getfilename: invalid filenum %i in %s\n", index, prog->name());
    VM_ReturnString((*search->object)[index]);
}

void VM_whichpack()
{
    VM_ExpectArgs(1);
    VM_ReturnString(FS_WhichPack(VM_ArgString(0)).value_or(""));
}

// Only marks a file for packing tools.
void VM_precache_file()
{
    VM_ExpectArgs(1);
    VM_Return(VM_Arg<prvm_string_t>(0));
}
