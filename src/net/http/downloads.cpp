#include "net/http/downloads.h"

#include "core/cmd.h"
#include "core/console.h"
#include "core/host_state.h"
#include "core/scope.h"
#include "core/thread.h"
#include "fs/file.h"
#include "fs/gamedir.h"
#include "fs/search.h"
#include "net/hooks.h"
#include "net/http/command.h"
#include "net/http/transfer.h"
#include "net/protocol/limits.h"

#include <algorithm>
#include <list>

cvar_t cl_curl_enabled{CVAR_SAVE, "cl_curl_enabled", "1", "whether client's download support is enabled"};
// The player's own, as the file curl_urls.txt is: a server the player visits could otherwise send the players of the
// player's later games to fetch packs from a host of its choosing.
cvar_t sv_curl_defaulturl{CVAR_SAVE | CVAR_PLAYERS_OWN, "sv_curl_defaulturl", "", "default autodownload source URL"};
cvar_t sv_curl_serverpackages{CVAR_SAVE, "sv_curl_serverpackages", "",
                              "list of required files for the clients, separated by spaces"};
cvar_t sv_curl_maxspeed{CVAR_SAVE, "sv_curl_maxspeed", "0",
                        "maximum download speed for clients downloading from sv_curl_defaulturl (KiB/s)"};

namespace {

cvar_t cl_curl_maxdownloads{CVAR_SAVE, "cl_curl_maxdownloads", "1", "maximum number of concurrent HTTP/FTP downloads"};
cvar_t cl_curl_maxspeed{CVAR_SAVE, "cl_curl_maxspeed", "300", "maximum download speed (KiB/s)"};

constexpr std::string_view ENTER_GAME_COMMAND = "cl_begindownloads";
constexpr std::string_view CONNECT_COMMAND = "connect ";

struct download_entry_t {
    std::string filename; // the URL, for a download into memory
    std::string url;
    std::string referer;
    double max_speed = 0;
    curl_host_filter_t filter;

    bool to_memory = false;
    std::span<uint8_t> buffer;
    curl_callback_t callback = nullptr;
    void* callback_data = nullptr;

    bool is_pack = false;
    bool for_this_map = false;
    bool for_server = false; // only the game server's, and so no longer wanted once the client has left it
    std::optional<curl_transfer_t> transfer; // nothing while it is queued

    // A file gets its real name only when it is whole.
    std::string partial_name() const { return filename + ".part"; }
};

struct completion_t {
    curl_callback_t callback;
    void* data;
    int status;
    bytes_t received;
};

struct map_downloads_t {
    int added = 0;
    int succeeded = 0;
    int failed = 0;
    std::string done_command;
    std::string error_command;
};

using download_list_t = std::list<download_entry_t>;

// Guards the state below. Callbacks run without it, since they take the server's lock.
mutex_t download_mutex;
CURLM* multi = nullptr;
download_list_t downloads;             // newest first
std::vector<completion_t> completions; // whose callbacks are yet to run
map_downloads_t this_map;
bool keep_this_map = false; // through a disconnection that only waits for the downloads
size_t bytes_since_pause = 0;
double next_run_time = 0;

void RunCallbacks()
{
    for (;;) {
        completion_t next;
        {
            lock_guard_t lock(download_mutex);
            if (completions.empty())
                return;
            next = completions.front();
            completions.erase(completions.begin());
        }
        next.callback(next.status, next.received, next.data);
    }
}

bool RenameRealFile(const std::string& from, const std::string& to)
{
    const bool renamed = std::rename((fs_realdir + from).c_str(), (fs_realdir + to).c_str()) == 0;
    // After the rename, as a search between a note and the file's coming would take the change for seen.
    if (renamed)
        FS_NoteNewFiles();
    return renamed;
}

// Gives a whole file its name, and mounts it if it is a pack.
bool Install(const download_entry_t& entry)
{
    if (!RenameRealFile(entry.partial_name(), entry.filename))
        return false;
    if (!entry.is_pack || FS_AddDownloadedPack(entry.filename) != fs_addpack_t::failed)
        return true;
    FS_RemoveRealFile(entry.filename);
    return false;
}

void PrintOutcome(const download_entry_t& entry, int status)
{
    const std::string outcome = status == CURLCBSTATUS_OK        ? "OK"
                                : status == CURLCBSTATUS_FAILED  ? "FAILED"
                                : status == CURLCBSTATUS_ABORTED ? "ABORTED"
                                                                 : std::to_string(status);
    Con_DevPrintf("Download of %s: %s\n", entry.filename.c_str(), outcome.c_str());
}

// What has arrived of a file stays, to be resumed, unless it is not `resumable`.
void EndDownload(download_list_t::iterator position, int status, bool resumable = true)
{
    download_list_t ended;
    ended.splice(ended.begin(), downloads, position);
    download_entry_t& entry = ended.front();
    // The pause kept the downloads to their speed; with none left, a later one need not wait for it.
    if (downloads.empty())
        next_run_time = 0;

    size_t received = 0;
    if (entry.transfer) {
        received = entry.transfer->received();
        if (!entry.transfer->close_file() && status == CURLCBSTATUS_OK)
            status = CURLCBSTATUS_FAILED;
        entry.transfer.reset();
    }
    if (!entry.to_memory) {
        if (status == CURLCBSTATUS_OK && !Install(entry))
            status = CURLCBSTATUS_FAILED;
        if (!resumable)
            FS_RemoveRealFile(entry.partial_name());
    }

    if (entry.for_this_map)
        (status == CURLCBSTATUS_OK ? this_map.succeeded : this_map.failed)++;
    if (entry.callback)
        completions.push_back({entry.callback, entry.callback_data, status, entry.buffer.first(received)});
    else
        PrintOutcome(entry, status);
}

template <typename Test>
download_list_t::iterator FindDownload(Test matches)
{
    return std::find_if(downloads.begin(), downloads.end(), matches);
}

download_list_t::iterator FindByName(std::string_view filename)
{
    return FindDownload([&](const download_entry_t& entry) { return EqualsNoCase(entry.filename, filename); });
}

// Unlike the server's failings, these are for the player to know of, and so not only for developers: the disk's are
// the player's to mend, and a file too large is why a level cannot be joined.
void PrintFileFailure(const download_entry_t& entry, CURLcode result, bool too_large)
{
    if (too_large)
        Con_Printf("FAILED: %s would be larger than %lld bytes\n", entry.filename.c_str(),
                   static_cast<long long>(MAX_DOWNLOAD_SIZE));
    else if (result == CURLE_WRITE_ERROR)
        Con_Printf("FAILED: Could not write output file %s\n", entry.filename.c_str());
}

// A server that ignores the range asked for would send the whole file, and libcurl refuses to append that to what is
// here: what is here goes, and the file is asked for again from its beginning, which asks for no range. False when
// the beginning cannot be removed, as it would only be resumed again.
bool RestartFromTheBeginning(download_entry_t& entry)
{
    entry.transfer.reset();
    if (!FS_RemoveRealFile(entry.partial_name()))
        return false;
    Con_DevPrintf("%s cannot be resumed from %s, starting again\n", entry.filename.c_str(), entry.url.c_str());
    return true;
}

void EndFinishedTransfers()
{
    int remaining = 0;
    while (const CURLMsg* message = curl_multi_info_read(multi, &remaining)) {
        const auto entry =
            FindDownload([&](const download_entry_t& e) { return e.transfer && e.transfer->is(message->easy_handle); });
        if (message->msg != CURLMSG_DONE || entry == downloads.end())
            continue;
        // After a server error the file may hold an error page; a file too large to take would only be too large
        // again.
        const CURLcode result = message->data.result;
        const bool too_large = result == CURLE_FILESIZE_EXCEEDED || entry->transfer->too_large();
        if (!entry->to_memory)
            PrintFileFailure(*entry, result, too_large);
        if (const long code = entry->transfer->response_code(); code >= 400 && code <= 599)
            EndDownload(entry, static_cast<int>(code), false);
        else if (result == CURLE_RANGE_ERROR && !entry->to_memory && RestartFromTheBeginning(*entry))
            continue; // started again with the queued downloads
        else if (result != CURLE_OK)
            EndDownload(entry, CURLCBSTATUS_FAILED, result != CURLE_RANGE_ERROR && !too_large);
        else
            EndDownload(entry, CURLCBSTATUS_OK);
    }
}

bool StartTransfer(download_entry_t& entry)
{
    fs_file_t file;
    if (entry.to_memory) {
        Con_DevPrintf("Downloading %s -> memory\n", entry.url.c_str());
    } else {
        Con_Printf("Downloading %s -> %s", entry.url.c_str(), entry.filename.c_str());
        file = FS_OpenRealFile(entry.partial_name(), "ab");
        if (!file) {
            Con_Printf("\nFAILED: Could not open output file %s\n", entry.filename.c_str());
            return false;
        }
        if (const int64_t size = FS_FileSize(file); size > 0)
            Con_Printf(", resuming from position %ld", static_cast<long>(size));
        Con_Print("...\n");
    }
    return entry.transfer.emplace(multi, entry.url, entry.referer, std::move(file), entry.buffer, entry.filter)
        .running();
}

void StartQueuedTransfers()
{
    auto running =
        std::count_if(downloads.begin(), downloads.end(), [](const auto& e) { return e.transfer.has_value(); });
    for (; running < cl_curl_maxdownloads.integer; running++) {
        const auto entry = FindDownload([](const download_entry_t& e) { return !e.transfer; });
        if (entry == downloads.end())
            return;
        if (!StartTransfer(*entry))
            return EndDownload(entry, CURLCBSTATUS_FAILED);
    }
}

// The whole manager pauses for as long as the bytes just received should have taken. A limit below the speed at which
// a transfer is given up is kept to that speed: no download that is to end well can be slower, and a server's limit
// of a fraction of a byte a second would otherwise hold every download up for days.
void KeepToSpeedLimit()
{
    double limit = cl_curl_maxspeed.value;
    for (const download_entry_t& entry : downloads) {
        if (entry.max_speed > 0 && !(limit > 0 && limit < entry.max_speed))
            limit = entry.max_speed;
    }
    const double bytes_per_second = std::max(limit * 1024, static_cast<double>(LOW_SPEED_BYTES_PER_SECOND));
    const auto bytes = static_cast<double>(std::exchange(bytes_since_pause, 0));
    next_run_time = host_realtime + (limit > 0 ? bytes / bytes_per_second : 0);
}

void RunTransfers()
{
    if (downloads.empty() || host_realtime < next_run_time)
        return;
    int running = 0;
    curl_multi_perform(multi, &running);
    for (download_entry_t& entry : downloads)
        bytes_since_pause += entry.transfer ? entry.transfer->take_new_bytes() : 0;
    EndFinishedTransfers();
    StartQueuedTransfers();
    KeepToSpeedLimit();
}

void CheckDoneCommands()
{
    const bool all_done = this_map.succeeded == this_map.added && !this_map.done_command.empty();
    const bool one_failed = this_map.failed > 0 && !this_map.error_command.empty();
    if (this_map.added == 0 || !(all_done || one_failed))
        return;

    const std::string& command = all_done ? this_map.done_command : this_map.error_command;
    if (all_done)
        Con_DevPrintf("cURL downloads occurred, executing %s\n", command.c_str());
    else
        Con_Printf("cURL downloads FAILED, executing %s\n", command.c_str());
    Cbuf_AddText("\n" + command + "\n");
    Curl_ClearForThisMap();
}

// "http:///file" and "http://:8080/file" mean the host of the game server.
std::string WithDefaultHost(std::string_view url)
{
    std::string result(url);
    const size_t colon = url.find(':');
    if (colon != url.npos && (url.substr(colon).starts_with(":///") || url.substr(colon).starts_with("://:"))) {
        const std::string ip = net_hooks.server_ip();
        result.insert(colon + 3, ip.substr(0, ip.find(':')));
    }
    return result;
}

std::string CacheName(std::string_view name, std::string_view url)
{
    if (name.empty()) {
        name = url.substr(url.rfind('/') + 1);
        name = name.substr(0, name.find('?'));
    }
    return "dlcache/" + std::string(name);
}

bool BeginsLikePack(const std::string& name)
{
    uint8_t magic[4] = {};
    if (fs_file_t file = FS_OpenRealFile(name, "rb", true))
        FS_Read(file, magic);
    return AsText(magic) == "PK\x03\x04" || AsText(magic) == "PACK";
}

// True when the pack is there already, and now mounted. Otherwise leaves only a beginning that is worth resuming.
bool UseCachedPack(const download_entry_t& entry)
{
    if (FS_FileExists(entry.filename)) {
        const fs_addpack_t result = FS_AddDownloadedPack(entry.filename);
        if (result != fs_addpack_t::failed) {
            Con_DevPrintf("%s already exists, not downloading!\n", entry.filename.c_str());
            if (result == fs_addpack_t::already_loaded) {
                Con_DevPrint("(pak was already loaded)\n");
            } else if (entry.for_this_map) {
                this_map.added++;
                this_map.succeeded++;
            }
            return true;
        }
        RenameRealFile(entry.filename, entry.partial_name());
    }
    if (FS_FileExists(entry.partial_name()) && !BeginsLikePack(entry.partial_name())) {
        Con_DevPrintf("Detected non-PAK %s, clearing and NOT resuming.\n", entry.filename.c_str());
        FS_RemoveRealFile(entry.partial_name());
    }
    return false;
}

bool JoinRunningDownload(const download_entry_t& entry)
{
    const auto other = FindByName(entry.filename);
    if (other == downloads.end())
        return false;
    Con_Printf("Can't download %s, already getting it from %s!\n", entry.filename.c_str(), other->url.c_str());
    if (entry.for_this_map && !std::exchange(other->for_this_map, true))
        this_map.added++;
    // The running download serves this request too: had it not been running, the file would have been mounted.
    other->is_pack |= entry.is_pack && !other->to_memory;
    other->for_server &= entry.for_server;
    return true;
}

// The game server's own address stays open to downloads of restricted reach.
curl_host_filter_t HostFilter(curl_reach_t reach, const std::optional<vqnetaddress_t>& server)
{
    curl_host_filter_t filter{reach};
    if (server && server->type == vqnetaddresstype_t::ipv4)
        filter.game_server = Curl_Ipv4Address(server->host);
    return filter;
}

bool RefusesLiteralHost(const download_entry_t& entry)
{
    const std::optional<ip_address_t> host = Curl_LiteralHostOf(entry.url);
    if (!host || entry.filter.allows(*host))
        return false;
    Curl_PrintRefusal(entry.url, host);
    return true;
}

// `describe` fills in where the download goes.
template <typename Describe>
bool Curl_Begin(std::string_view url, double max_speed, Describe describe, curl_reach_t reach = curl_reach_t::anywhere)
{
    download_list_t request(1);
    download_entry_t& entry = request.front();
    // The client's frame may drop or make its connection meanwhile: only the main thread reads what it holds.
    const bool on_main_thread = Thread_IsMain();
    const auto server = on_main_thread ? net_hooks.server_address() : std::nullopt;
    entry.url = on_main_thread ? WithDefaultHost(url) : std::string(url);
    entry.referer = COM_Format("kv://%s/", server ? VQNET_AddressToString(*server).c_str() : "offline.invalid");
    entry.max_speed = max_speed;
    entry.filter = HostFilter(reach, server);
    describe(entry);

    lock_guard_t lock(download_mutex);
    if (!entry.to_memory && (JoinRunningDownload(entry) || (entry.is_pack && UseCachedPack(entry))))
        return false;
    if (!entry.url.starts_with("http://") && !entry.url.starts_with("https://") && !entry.url.starts_with("ftp://")) {
        Con_Printf("Curl_Begin(\"%s\"): nasty URL scheme rejected\n", entry.url.c_str());
        return false;
    }
    if (RefusesLiteralHost(entry))
        return false;
    this_map.added += entry.for_this_map;
    downloads.splice(downloads.begin(), request);
    return true;
}

std::string WhenDoneText()
{
    const std::string& command = this_map.done_command;
    if (command.empty() || this_map.failed > 0 || this_map.added == 0)
        return {};
    if (command.starts_with(CONNECT_COMMAND))
        return COM_Format("(will join %s when done)", command.c_str() + CONNECT_COMMAND.size());
    if (command == ENTER_GAME_COMMAND)
        return "(will enter the game when done)";
    return COM_Format("(will do '%s' when done)", command.c_str());
}

} // namespace

void Curl_Init_Commands()
{
    Cvar_RegisterVariables({&cl_curl_enabled, &cl_curl_maxdownloads, &cl_curl_maxspeed, &sv_curl_defaulturl,
                            &sv_curl_serverpackages, &sv_curl_maxspeed});
    Cmd_AddCommand("curl", Curl_Curl_f, "download data from an URL and add to search path");
}

void Curl_Init()
{
    lock_guard_t lock(download_mutex);
    if (!multi && curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK)
        multi = curl_multi_init();
}

void Curl_Shutdown()
{
    Curl_CancelAll();
    lock_guard_t lock(download_mutex);
    if (multi) {
        curl_multi_cleanup(std::exchange(multi, nullptr));
        curl_global_cleanup();
    }
}

void Curl_Run()
{
    if (cl_curl_enabled) {
        lock_guard_t lock(download_mutex);
        CheckDoneCommands();
        RunTransfers();
    }
    RunCallbacks();
}

bool Curl_Begin_ToDisk(const curl_file_request_t& request)
{
    return Curl_Begin(request.url, request.max_speed, [&](download_entry_t& entry) {
        entry.filename = CacheName(request.name, entry.url);
        entry.is_pack = request.is_pack;
        entry.for_this_map = request.for_this_map;
        entry.for_server = request.for_server;
    });
}

bool Curl_Begin_ToMemory(std::string_view url, std::span<uint8_t> buffer, curl_callback_t callback, void* data,
                         curl_reach_t reach, double max_speed)
{
    const auto describe = [&](download_entry_t& entry) {
        entry.filename = entry.url;
        entry.to_memory = true;
        entry.buffer = buffer;
        entry.callback = callback;
        entry.callback_data = data;
    };
    return Curl_Begin(url, max_speed, describe, reach);
}

void Curl_CancelAll()
{
    {
        lock_guard_t lock(download_mutex);
        while (!downloads.empty())
            EndDownload(downloads.begin(), CURLCBSTATUS_ABORTED);
    }
    RunCallbacks();
}

bool Curl_CancelByName(std::string_view filename)
{
    {
        lock_guard_t lock(download_mutex);
        const auto entry = FindByName(filename);
        if (entry == downloads.end())
            return false;
        EndDownload(entry, CURLCBSTATUS_ABORTED);
    }
    RunCallbacks();
    return true;
}

void Curl_CancelByCallback(curl_callback_t callback, void* data)
{
    lock_guard_t lock(download_mutex);
    std::erase_if(completions, [&](const completion_t& c) { return c.callback == callback && c.data == data; });
    for (auto next = downloads.begin(); next != downloads.end();) {
        const auto entry = next++;
        if (entry->callback == callback && entry->callback_data == data) {
            entry->callback = nullptr;
            EndDownload(entry, CURLCBSTATUS_ABORTED);
        }
    }
}

bool Curl_AnyDownloads()
{
    lock_guard_t lock(download_mutex);
    return !downloads.empty();
}

bool Curl_HaveForThisMap()
{
    lock_guard_t lock(download_mutex);
    return this_map.added > 0;
}

void Curl_LeaveServer()
{
    {
        lock_guard_t lock(download_mutex);
        if (keep_this_map)
            return;
        for (auto next = downloads.begin(); next != downloads.end();) {
            const auto entry = next++;
            if (entry->for_server)
                EndDownload(entry, CURLCBSTATUS_ABORTED);
        }
    }
    Curl_ClearForThisMap();
    RunCallbacks();
}

void Curl_ClearForThisMap()
{
    lock_guard_t lock(download_mutex);
    if (keep_this_map)
        return;
    for (download_entry_t& entry : downloads)
        entry.for_this_map = false;
    this_map = {};
}

void Curl_SetDoneCommand(std::string_view command)
{
    lock_guard_t lock(download_mutex);
    this_map.done_command = command;
}

void Curl_SetErrorCommand(std::string_view command)
{
    lock_guard_t lock(download_mutex);
    this_map.error_command = command;
}

void Curl_ResetDoneCommands()
{
    Curl_SetDoneCommand(ENTER_GAME_COMMAND);
    Curl_SetErrorCommand(ENTER_GAME_COMMAND);
}

void Curl_FinishAutodownload()
{
    const auto server = net_hooks.server_address();
    if (!server || !Curl_HaveForThisMap())
        return;
    if (!net_hooks.level_load_begun())
        return Curl_ResetDoneCommands();

    // The level is being loaded without its packs: leave, and come back when they are here.
    Curl_SetDoneCommand(std::string(CONNECT_COMMAND).append(VQNET_AddressToString(*server).view()));
    {
        const scoped_value_t keep(keep_this_map, true);
        net_hooks.disconnect();
    }
    lock_guard_t lock(download_mutex);
    CheckDoneCommands();
}

curl_summary_t Curl_Summarize(bool with_memory_downloads)
{
    lock_guard_t lock(download_mutex);
    curl_summary_t summary{{}, WhenDoneText()};
    for (const download_entry_t& entry : downloads) {
        if (entry.to_memory && !with_memory_downloads)
            continue;
        const auto& transfer = entry.transfer;
        summary.downloads.push_back({entry.filename, entry.url, transfer ? transfer->progress() : 0,
                                     transfer ? transfer->bytes_per_second() : 0, !transfer});
    }
    return summary;
}

curl_summary_t Curl_GetDownloadInfo()
{
    return Curl_Summarize(static_cast<bool>(developer));
}
