#include "client/keys/completion.h"

#include "client/keys/console_line.h"
#include "client/keys/nick_completion.h"
#include "client/map_list.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/text/tokenizer.h"
#include "core/text/utf8.h"
#include "fs/search.h"

#include <algorithm>
#include <unordered_set>

namespace {

// A user can make a variable like these for any command; the value "map" asks for map names.
cvar_t con_completion_playdemo{CVAR_SAVE, "con_completion_playdemo", "*.dem",
                               "completion pattern for the playdemo command"};
cvar_t con_completion_timedemo{CVAR_SAVE, "con_completion_timedemo", "*.dem",
                               "completion pattern for the timedemo command"};
cvar_t con_completion_exec{CVAR_SAVE, "con_completion_exec", "*.cfg", "completion pattern for the exec command"};

// Names that differ inside a character of several bytes share only the characters before it: half of one would stand
// on the line as a broken character.
size_t WholeCharacters(std::string_view common, std::string_view name)
{
    const auto position = UTF8_CharIndexOfByte(name, common.size());
    const auto character = position ? UTF8_ByteOffsetOfChar(name, position->index) : std::nullopt;
    return character && character->start < common.size() && common.size() < character->end() ? character->start
                                                                                             : common.size();
}

// What the names share from their start; the first `given` characters count as shared.
std::string CommonStart(const stringlist_t& names, size_t given = 0)
{
    std::string common = names.front();
    for (const std::string& name : names) {
        size_t length = given;
        while (length < common.size() && CharAt(name, length) == common[length])
            length++;
        common.resize(std::min(length, common.size()));
    }
    if (const size_t whole = WholeCharacters(common, names.front()); whole >= given)
        common.resize(whole);
    return common;
}

// `seen` holds what `names` does, so that a name that several patterns find is added once.
void AddMatchingFiles(stringlist_t& names, std::unordered_set<std::string>& seen, const std::string& pattern,
                      std::string_view word, fs_filetype_t type)
{
    for (std::string& name : FS_Search(pattern, true)) {
        if (name.starts_with(word) && !seen.contains(name) && FS_FileType(name) == type) {
            seen.insert(name);
            names.push_back(std::move(name));
        }
    }
}

std::optional<std::string> CompleteFileName(std::string_view word, std::string_view patterns)
{
    const std::string directory(word.substr(0, word.rfind('/') + 1));
    stringlist_t files, directories;
    std::unordered_set<std::string> seen;
    while (const auto pattern = COM_ParseToken_Simple(patterns))
        AddMatchingFiles(files, seen, (Contains(*pattern, "/") ? "" : directory) + pattern->c_str(), word,
                         fs_filetype_t::file);
    AddMatchingFiles(directories, seen, directory + "*", word, fs_filetype_t::directory);

    const int count = static_cast<int>(files.size() + directories.size());
    if (count == 0)
        return {};
    if (count == 1)
        return files.empty() ? directories.front() + '/' : files.front() + ' ';

    StringList_Sort(files);
    Con_Printf("\n%i possible filenames\n", count);
    for (const std::string& name : directories)
        Con_Printf("%s/\n", name.c_str());
    for (const std::string& name : files)
        Con_Printf("%s\n", name.c_str());
    files.insert(files.end(), directories.begin(), directories.end());
    return CommonStart(files);
}

std::optional<std::string> CompleteMapName(std::string_view word)
{
    const stringlist_t names = GetMapList(word);
    if (names.empty() || CommonStart(names).size() <= word.size())
        return {};
    return CommonStart(names);
}

void PrintHeader(size_t count, const char* noun, const char* plural_ending)
{
    Con_Printf("\n%i possible %s%s\n", static_cast<int>(count), noun, count > 1 ? plural_ending : ":");
}

// `typed` is the line up to the cursor, without the prompt. Returns what is to stand in its place.
std::string CompleteName(std::string_view typed, size_t word_start)
{
    constexpr struct {
        const char *noun, *plural_ending;
        std::vector<zstring_t> (*list)(std::string_view partial);
        void (*print)(std::string_view partial);
    } kinds[] = {
        {"command", "s: ", Cmd_CompleteListCommands, Cmd_CompletePrintCommands},
        {"variable", "s: ", Cvar_CompleteListVariables, Cvar_CompletePrintVariables},
        {"alias", "es: ", Cmd_CompleteListAliases, Cmd_CompletePrintAliases},
    };

    // The last kind comes first, and lends the typed word its letter case.
    const std::string_view word = typed.substr(word_start);
    stringlist_t names;
    for (const auto& kind : kinds) {
        const std::vector<zstring_t> found = kind.list(word);
        if (found.empty())
            continue;
        PrintHeader(found.size(), kind.noun, kind.plural_ending);
        kind.print(word);
        names.insert(names.begin(), found.begin(), found.end());
    }

    const std::vector<nick_match_t> nicks = Nicks_FindMatches(word.empty() ? "" : typed);
    if (!nicks.empty()) {
        PrintHeader(nicks.size(), "nick", "s: ");
        for (const nick_match_t& nick : nicks)
            Con_Printf("%s\n", nick.raw.c_str());
        if (names.empty() && nicks.size() == 1)
            return Nicks_CompleteOne(typed, nicks.front(), nick_place_t::command);

        // What several names share goes on the line only as a plain word; the rest is the player's to type.
        const std::string shared = Nicks_CommonStart(nicks);
        const std::string common = std::string(typed.substr(0, nicks.front().start)) + shared;
        const bool extends = common.size() > typed.size() && !Nicks_NeedsQuotes(shared);
        names.insert(names.begin(), extends ? common.substr(word_start) : std::string(word));
    }

    if (names.empty())
        return std::string(typed);
    const char* ending = names.size() == 1 && nicks.empty() ? " " : "";
    return std::string(typed.substr(0, word_start)) + CommonStart(names, word.size()) + ending;
}

// A name can hold what ends a command, a semicolon or a line end, as a pack's file or a player's name may: such a
// completion is listed but not put on the line.
void PutInLine(size_t start, std::string_view completed)
{
    if (Key_KeepsCommandEnds(start, completed))
        Key_ReplaceBeforeCursor(start, completed);
}

} // namespace

void Con_Completion_Init()
{
    Nicks_Init();
    Cvar_RegisterVariables({&con_completion_playdemo, &con_completion_timedemo, &con_completion_exec});
}

void Con_CompleteCommandLine()
{
    const std::string typed = con_line.substr(1, con_cursor - 1);
    const size_t word_start = typed.find_last_of(WORD_SEPARATORS) + 1;

    const std::string command = typed.substr(0, typed.find(' '));
    const zstring_t patterns =
        command == "map" || command == "changelevel" ? "map" : Cvar_VariableString("con_completion_" + command);
    if (word_start != command.size() + 1 || patterns.empty()) {
        PutInLine(1, CompleteName(typed, word_start));
        return;
    }

    const std::string word = typed.substr(word_start);
    if (const auto name = patterns == "map" ? CompleteMapName(word) : CompleteFileName(word, patterns))
        PutInLine(1 + word_start, *name);
}
