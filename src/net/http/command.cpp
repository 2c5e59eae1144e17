/*
 * Carries out the "curl" console command. ReadArguments goes through the options in order and
 * either runs one that is a whole command, through RunAction, or fills in a request, which
 * Curl_Curl_f hands to the download manager. The URL is the last argument.
 */
#include "net/http/command.h"

#include "core/cmd.h"
#include "core/console.h"
#include "fs/search.h"

namespace {

constexpr std::string_view MAXSPEED_OPTION = "--maxspeed=";

void PrintDownloads()
{
    // Downloads into memory are listed too, with their URL as the file name.
    const curl_summary_t summary = Curl_Summarize(true);
    Con_Print(summary.downloads.empty() ? "No downloads running.\n" : "Currently running downloads:\n");
    for (const curl_download_info_t& download : summary.downloads) {
        Con_Printf("  %s -> %s ", download.url.c_str(), download.filename.c_str());
        if (download.queued)
            Con_Print("(queued)\n");
        else
            Con_Printf("(%.1f%% @ %.1f KiB/s)\n", download.progress * 100, download.speed / 1024);
    }
}

// True when argument `index` is one of the options that are a whole command, which is then done.
bool RunAction(int index, int last)
{
    const zstring_t option = Cmd_Argv(index);
    if (option == "--info") {
        PrintDownloads();
    } else if (option == "--cancel") {
        // With nothing after it, --cancel ends every download. Otherwise the last argument must be
        // the whole name that --info shows, "dlcache/" included, though case does not matter.
        if (index == last)
            Curl_CancelAll();
        else if (!Curl_CancelByName(Cmd_Argv(last)))
            Con_Print("download not found\n");
    } else if (option == "--clear_autodownload") {
        Curl_ClearForThisMap();
    } else if (option == "--finish_autodownload") {
        Curl_FinishAutodownload();
    } else {
        return false;
    }
    return true;
}

bool AllFilesExist(int first, int end)
{
    for (int index = first; index < end; index++) {
        if (!FS_FileExists(Cmd_Argv(index)))
            return false;
    }
    return true;
}

// Nothing when the arguments turn out to ask for no download.
std::optional<curl_file_request_t> ReadArguments()
{
    // Curl_Curl_f has checked that there is an argument, so this is at least 1 and never the
    // command's own name.
    const int last = Cmd_Argc() - 1;
    curl_file_request_t request{std::string(Cmd_Argv(last))};
    // Lets Curl_LeaveServer abort the download when the client leaves.
    request.for_server = Cmd_FromServer();
    for (int index = 1; index < last; index++) {
        const zstring_t option = Cmd_Argv(index);
        if (RunAction(index, last))
            return {};
        // Everything between --for and the URL is a file name, so other options must come before
        // it. In "curl --pak --for a.pk3 b.pk3 URL" the download is dropped only if both files
        // exist; with no names it is dropped as well.
        if (option == "--for")
            return AllFilesExist(index + 1, last) ? std::nullopt : std::optional(request);

        // --as takes the next argument too, unless that is the URL; an empty name makes CacheName
        // derive one from the URL.
        if (option == "--pak")
            request.is_pack = true;
        else if (option == "--forthismap")
            request.for_this_map = true;
        else if (option == "--as")
            request.name = ++index < last ? Cmd_Argv(index) : "";
        else if (option.starts_with(MAXSPEED_OPTION))
            request.max_speed = COM_ToDouble(option.substr(MAXSPEED_OPTION.size()));
        else if (option.starts_with('-'))
            Con_Printf("curl: invalid option %s\n", option.c_str());
    }
    // The loop stops short of the last argument, which may itself be an action, as in "curl
    // --info".
    return RunAction(last, last) ? std::nullopt : std::optional(request);
}

} // namespace

void Curl_Curl_f()
{
    if (!cl_curl_enabled) {
        Con_Print("curl support not enabled. Set cl_curl_enabled to 1 to enable.\n");
        return;
    }
    for (int index = 0; index < Cmd_Argc(); index++)
        Con_DevPrintf("%s ", Cmd_Argv(index).c_str());
    Con_DevPrint("\n");

    if (Cmd_Argc() < 2)
        Con_Print("usage:\ncurl --info, curl --cancel [filename], curl url\n");
    else if (const auto request = ReadArguments())
        Curl_Begin_ToDisk(*request);
}
