#include "server/download.h"

#include "core/cmd.h"
#include "core/console.h"
#include "core/digest/crc.h"
#include "fs/private_files.h"
#include "fs/search.h"
#include "net/protocol/limits.h"
#include "net/protocol/opcodes.h"
#include "net/transport/connection.h"
#include "server/server.h"

#include <algorithm>
#include <optional>
#include <utility>

namespace {

constexpr int SLICE_HEADER_SIZE = 7;
// Seconds that the acknowledgements of data sent before going back are awaited at least, should the client's ping be
// lower than the frames of both sides make it.
constexpr double LEAST_ROUND_TRIP = 0.1;
// Most slices acknowledged past a gap that are remembered; those beyond are sent again.
constexpr size_t MAX_ACKNOWLEDGED_SPANS = 4096;

// Why a file that exists may not be downloaded; empty when it may.
std::string WhyForbidden(zstring_t name)
{
    const std::string_view extension = FS_FileExtension(name);
    const auto pack = FS_WhichPack(name);
    if (pack && !sv_allowdownloads_inarchive)
        return COM_Format("is in an archive (\"%s\")", pack->c_str());
    switch (FS_PrivateFileKind(name)) {
    case private_file_t::script:
        if (!sv_allowdownloads_config)
            return COM_Format("is a .%.*s file which is forbidden for security reasons",
                              static_cast<int>(extension.size()), extension.data());
        break;
    case private_file_t::console_record: return "is a record of the console which is forbidden for security reasons";
    case private_file_t::address_record:
        return "is a record of players' addresses which is forbidden for privacy reasons";
    case private_file_t::saved_game:
        return "is a saved game, which holds players' addresses, and is forbidden for privacy reasons";
    case private_file_t::server_demo:
        return "is a demo recorded of a player by the server, and is forbidden for privacy reasons";
    case private_file_t::none: break;
    }
    if (FS_IsInDownloadCache(name) && !sv_allowdownloads_dlcache)
        return "is in the dlcache/ directory which is forbidden for security reasons";
    if ((EqualsNoCase(extension, "pak") || EqualsNoCase(extension, "pk3")) && !sv_allowdownloads_archive)
        return "is an archive";
    return {};
}

// Returns the refusal, or nothing once the file is open.
std::optional<std::string> OpenDownload(sv_client_t& client, const game_path_t& path)
{
    const char* name = path.c_str();
    if (!sv_allowdownloads)
        return "Downloads are disabled on this server\n";
    // A packet may hold thousands of requests, and each would be a line of the console and of its log.
    if (developer_extra && SV_MayPrintFromClient(client))
        Con_DevPrintf("Download request for %s by %s\n", name, client.name.c_str());
    if (!FS_FileExists(path)) {
        return COM_Format("Download rejected: server does not have the file \"%s\"\nYou may need to separately "
                          "download or purchase the data archives for this game/mod to get this file\n",
                          name);
    }
    if (const std::string why = WhyForbidden(path); !why.empty()) {
        return COM_Format("Download rejected: file \"%s\" %s\nYou must separately download or purchase the data "
                          "archives for this game/mod to get this file\n",
                          name, why.c_str());
    }

    fs_file_t file = FS_OpenVirtualFile(path, true);
    if (!file)
        return COM_Format("Download rejected: server could not open the file \"%s\"\n", name);
    if (FS_FileSize(file) > MAX_DOWNLOAD_SIZE)
        return COM_Format("Download rejected: file \"%s\" is very large\n", name);
    if (FS_FileSize(file) < 0)
        return COM_Format("Download rejected: file \"%s\" is not a regular file\n", name);
    client.download = {.file = std::move(file), .name = path};
    return {};
}

void SendDownloadEnd(sv_client_t& client, std::string_view command)
{
    SV_ClientCommands(client, command);
    if (!client.connection)
        return;
    client.download_end.mark = NetConn_MarkReliable(*client.connection);
    client.download_end.command = command;
}

// Only a client that started the download has a transfer named, which waits for the stop; the stop of a request that
// was refused, sent again in the next level, would be taken for the refusal of that level's first request.
void StopDownload(sv_client_t& client)
{
    const bool started = client.download.started;
    client.download = {};
    if (started)
        SendDownloadEnd(client, "\nstopdownload\n");
    else
        SV_ClientCommands(client, "\nstopdownload\n");
}

void NoteDownloadBegin(sv_client_t& client)
{
    if (!client.connection)
        return;
    sv_download_begins_t& begins = client.download_begins;
    const uint32_t mark = NetConn_MarkReliable(*client.connection);
    if (std::exchange(begins.mark, mark) != mark)
        begins.in_that_message = 0;
    begins.in_that_message++;
    begins.unanswered++;
}

void SV_Download_f()
{
    sv_client_t& client = *host_client;
    if (Cmd_Argc() < 2) {
        SV_ClientPrint(client, "usage: download <filename> {<extensions>}*\n");
        SV_ClientPrint(client, "       supported extensions: deflate\n");
        // The stop ends the wait of a client that asked for a name of blanks. While a file is under way, the line is
        // the player's own, typed to read the usage, and the file (the level, say) goes on.
        if (!client.download.file)
            StopDownload(client);
        return;
    }
    // Like the usage, a name refused on sight leaves the file under way alone.
    const game_path_t name(Cmd_Argv(1));
    if (FS_CheckNastyPath(name)) {
        SV_ClientPrintf(client, "Download rejected: nasty filename \"%s\"\n", name.c_str());
        if (!client.download.file)
            StopDownload(client);
        return;
    }
    // A packet may hold thousands of these, and each would be a line of the console and of its log.
    if (client.download.file) {
        if (SV_MayPrintFromClient(client))
            Con_DevPrintf("Download of %s aborted by %s starting a new download\n", client.download.name.c_str(),
                          client.name.c_str());
        StopDownload(client);
    }

    if (const auto refusal = OpenDownload(client, name)) {
        SV_ClientPrint(client, *refusal);
        return StopDownload(client);
    }
    if (SV_MayPrintFromClient(client))
        Con_DevPrintf("Downloading %s to %s\n", name.c_str(), client.name.c_str());
    SV_ClientCommands(client, COM_FormatTemp("\ncl_downloadbegin %i %s\n",
                                             static_cast<int>(FS_FileSize(client.download.file)), name.c_str()));
    NoteDownloadBegin(client);
    client.signonsend = signon_send_t::sending;
}

// The answer to an earlier announcement, of a file given up since for a later request (the same level's, or the next
// one's as it begins), comes while the client still waits to hear of the file now under way. Sent at once, that file
// would go into the transfer that the client is about to give up, and what the client acknowledged of it there would
// never be sent again: the file it keeps would have holes.
void SV_StartDownload_f()
{
    sv_download_begins_t& begins = host_client->download_begins;
    if (begins.unanswered > 0 && --begins.unanswered > 0)
        return;
    host_client->download.started = static_cast<bool>(host_client->download.file);
}

// Whether an acknowledgement that leaves a gap may be of a slice that left before the server last went back: the
// acknowledgements of all that was on the way behind a lost slice come after the first one that showed the loss, and
// going back for each would send the same data again once for every slice on the way. A gap is a loss of the data sent
// since (the slice sent again, say) when it lies beyond the data sent by then, once the client acknowledged data that
// followed the going back, or once the acknowledgements on the way have had time to come: the client's ping varies
// from one packet to the next, and twice it leaves room for the slower of them.
bool OnTheWayBeforeGoingBack(const sv_client_t& client, int64_t end)
{
    const sv_download_t& download = client.download;
    const double round_trip = std::max(double{client.ping}, LEAST_ROUND_TRIP);
    return end <= download.sent_before_going_back && host_realtime < download.went_back_at + 2 * round_trip;
}

// Remembers that the client holds [start, end), past the position it is known to hold all before. A client keeps no
// slice that reaches too far beyond what came, though it acknowledges it.
void RememberAcknowledged(sv_download_t& download, int64_t start, int64_t end)
{
    auto& spans = download.acknowledged;
    if (start >= end || end > download.expected + MAX_DOWNLOAD_LEAD)
        return;
    // The spans that this one overlaps or touches become one.
    auto first = std::ranges::lower_bound(spans, start, {}, [](const auto& span) { return span.second; });
    auto last = std::ranges::upper_bound(first, spans.end(), end, {}, [](const auto& span) { return span.first; });
    if (first != last) {
        const int64_t joined_start = std::min(start, first->first), joined_end = std::max(end, std::prev(last)->second);
        *first = {joined_start, joined_end};
        spans.erase(std::next(first), last);
    } else if (spans.size() < MAX_ACKNOWLEDGED_SPANS) {
        spans.insert(first, {start, end});
    }
}

// Moves the position over the spans that it reached.
void PassAcknowledged(sv_download_t& download)
{
    auto& spans = download.acknowledged;
    const auto reached = std::ranges::find_if(spans, [&](const auto& span) { return span.first > download.expected; });
    for (auto span = spans.begin(); span != reached; ++span)
        download.expected = std::max(download.expected, span->second);
    spans.erase(spans.begin(), reached);
}

// How many bytes from `position` the client may lack, at most `budget`, after moving it past what the client holds.
int ToSendFrom(const sv_download_t& download, int64_t& position, int budget)
{
    position = std::max(position, download.expected);
    for (const auto& [start, end] : download.acknowledged) {
        if (end <= position)
            continue;
        if (start <= position) {
            position = end;
            continue;
        }
        return static_cast<int>(std::min<int64_t>(budget, start - position));
    }
    return budget;
}

// The CRC of the whole file, read a piece at a time: a file may be as large as a gigabyte. None when it cannot be read
// to its end.
std::optional<uint16_t> FileCrc(fs_file_t& file)
{
    if (!FS_Seek(file, 0))
        return {};
    uint8_t piece[16384];
    uint16_t crc = CRC_Block({});
    int64_t left = FS_FileSize(file);
    while (left > 0) {
        const size_t size =
            FS_Read(file, std::span(piece).first(static_cast<size_t>(std::min<int64_t>(left, sizeof piece))));
        if (size == 0)
            return {};
        crc = CRC_Continue(crc, {piece, size});
        left -= static_cast<int64_t>(size);
    }
    return crc;
}

void FinishDownload(sv_client_t& client)
{
    sv_download_t& download = client.download;
    const std::optional<uint16_t> crc = FileCrc(download.file);
    if (!crc)
        return StopDownload(client);
    SendDownloadEnd(client, COM_FormatTemp("\ncl_downloadfinished %i %i %s\n",
                                           static_cast<int>(FS_FileSize(download.file)), *crc, download.name.c_str()));
    // A player may ask for a small file over and over, and each that ends would be a line of the log.
    if (SV_MayPrintFromClient(client))
        Con_DevPrintf("Download of %s by %s has finished\n", download.name.c_str(), client.name.c_str());
    download = {};
}

} // namespace

void SV_Download_Init()
{
    Cmd_AddCommand_WithClientCommand("sv_startdownload", nullptr, SV_StartDownload_f,
                                     "begins sending a file to the client (network protocol use only)");
    Cmd_AddCommand_WithClientCommand("download", nullptr, SV_Download_f, "downloads a specified file from the server");
}

void SV_WriteDownloadData(sv_client_t& client, sz_buffer_t& datagram, int maxsize)
{
    const int budget = std::min(maxsize - datagram.cursize - SLICE_HEADER_SIZE, MAX_PACKETFRAGMENT);
    if (!client.download.started || budget <= 0)
        return;
    // An empty file sends no data, and so no acknowledgement would ever finish it.
    if (FS_FileSize(client.download.file) == 0)
        return FinishDownload(client);
    uint8_t slice[MAX_PACKETFRAGMENT];
    int64_t position = FS_Tell(client.download.file);
    const int room = ToSendFrom(client.download, position, budget);
    if (position != FS_Tell(client.download.file) && !FS_Seek(client.download.file, position))
        return StopDownload(client);
    const size_t size = FS_Read(client.download.file, std::span(slice).first(room));
    // A file cut short on the disk while it is sent never reaches the size it was announced with, and the client
    // would wait for the rest of it for ever.
    if (size == 0 && position < FS_FileSize(client.download.file))
        return StopDownload(client);
    MSG_WriteByte(datagram, svc_downloaddata);
    MSG_WriteLong(datagram, static_cast<int>(position));
    MSG_WriteShort(datagram, static_cast<int>(size));
    SZ_Write(datagram, {slice, size});
    client.download.sent = std::max(client.download.sent, position + static_cast<int64_t>(size));
}

void SV_AckDownloadData(sv_client_t& client, int start, int size)
{
    sv_download_t& download = client.download;
    if (!download.started)
        return;
    const int64_t end = int64_t{start} + size;
    // Data acknowledged before comes again when its slice went twice, after a loss was mended: going back for it would
    // send again all that is on its way, whose acknowledgements would come twice in turn, and the file would come at
    // a slice a round trip.
    if (start < download.expected && end <= download.expected)
        return;
    // After a loss, or an acknowledgement of what cannot have been sent, go back to what the client is known to have.
    // A client that acknowledged data it was never sent would make the server read and check the whole file for
    // a few bytes of its own, as often as it liked.
    const bool was_sent = size >= 0 && size <= MAX_PACKETFRAGMENT && end <= download.sent;
    if (start > download.expected || !was_sent) {
        if (was_sent)
            RememberAcknowledged(download, start, end);
        if (was_sent && OnTheWayBeforeGoingBack(client, end))
            return;
        if (!FS_Seek(download.file, download.expected))
            return StopDownload(client);
        download.went_back_at = host_realtime;
        download.sent_before_going_back = download.sent;
        return;
    }
    // Slices sent again after a loss need not end where those before them did: one that began before the position
    // still brings the client what lies after it.
    download.expected = end;
    download.sent_before_going_back = 0;
    PassAcknowledged(download);
    if (download.expected >= FS_FileSize(download.file))
        FinishDownload(client);
}

void SV_RewriteUnsentDownloadEnd(sv_client_t& client)
{
    const sv_download_end_t& end = client.download_end;
    if (client.connection && !end.command.empty() && NetConn_MarkReliable(*client.connection) == end.mark)
        SV_ClientCommands(client, end.command.view());
}

void SV_ForgetUnsentDownloadBegins(sv_client_t& client)
{
    sv_download_begins_t& begins = client.download_begins;
    if (!client.connection || NetConn_MarkReliable(*client.connection) != begins.mark)
        return;
    begins.unanswered = std::max(begins.unanswered - begins.in_that_message, 0);
    begins.in_that_message = 0;
}
