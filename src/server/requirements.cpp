#include "server/requirements.h"

#include "core/console.h"
#include "core/cvar.h"
#include "core/text/tokenizer.h"
#include "core/text/wildcard.h"
#include "fs/search.h"
#include "net/http/downloads.h"

#include <algorithm>

namespace {

constexpr size_t MAX_COMMANDS_LENGTH = 4094;

std::vector<std::string> required_files; // newest first

// Up to the next of `separators`, which is taken off too.
std::string_view TakeUntil(std::string_view& text, std::string_view separators)
{
    const std::string_view taken = text.substr(0, text.find_first_of(separators));
    text.remove_prefix(std::min(text.size(), taken.size() + 1));
    return taken;
}

// Each rule is a line with a pattern and a URL prefix; the first that matches wins.
std::string_view FindPackURL(std::string_view rules, std::string_view pack)
{
    while (!rules.empty()) {
        std::string_view line = TakeUntil(rules, "\r\n");
        const auto next_word = [&line] {
            line.remove_prefix(std::min(line.size(), line.find_first_not_of(" \t")));
            return TakeUntil(line, " \t");
        };
        const std::string_view pattern = next_word();
        const std::string_view url = next_word();
        if (!url.empty() && Match_Pattern(pack, pattern, letter_case_t::ignore))
            return url;
    }
    return sv_curl_defaulturl.string;
}

// The names go into a command line unquoted.
bool IsPlainWord(std::string_view name)
{
    return std::none_of(name.begin(), name.end(),
                        [](unsigned char c) { return c <= ' ' || c == ';' || c == '"' || c == '$'; });
}

std::string DownloadCommand(const std::string& file, std::string_view rules)
{
    // The pack appended to the program comes with every copy of the program: there is no pack file to fetch.
    const auto pack_path = FS_WhichPack(file);
    if (!pack_path || FS_IsInProgramPack(file))
        return {};
    const std::string pack(FS_FileWithoutPath(*pack_path));
    const std::string url(FindPackURL(rules, pack));
    if (url.empty() || url == "-" || !IsPlainWord(pack) || !IsPlainWord(file))
        return {};

    std::string command = "curl --pak --forthismap --as " + pack;
    if (sv_curl_maxspeed.value > 0)
        command += COM_Format(" --maxspeed=%.1f", sv_curl_maxspeed.value);
    return command + " --for " + file + " " + url + pack + "\n";
}

} // namespace

void Curl_ClearRequirements()
{
    required_files.clear();
    std::string_view words = sv_curl_serverpackages.string;
    while (const auto word = COM_ParseToken_Simple(words))
        Curl_RequireFile(*word);
}

void Curl_RequireFile(std::string_view name)
{
    required_files.emplace(required_files.begin(), name);
}

void Curl_SendRequirements(sv_client_t& client)
{
    const fs_blob_t rules = FS_LoadFile("curl_urls.txt", true);
    std::string commands;
    for (const std::string& file : required_files)
        commands += DownloadCommand(file, rules.text());
    if (commands.empty())
        return;

    commands = "curl --clear_autodownload\n" + commands + "curl --finish_autodownload\n";
    if (commands.size() > MAX_COMMANDS_LENGTH)
        Con_Print("Could not initiate autodownload due to URL buffer overflow\n");
    else
        SV_ClientCommands(client, commands);
}
