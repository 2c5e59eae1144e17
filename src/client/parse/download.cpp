#include "client/parse/download.h"

#include "client/client.h"
#include "client/connection.h"
#include "client/forward.h"
#include "client/join/loading.h"
#include "client/join/zw_signon.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/digest/crc.h"
#include "core/error.h"
#include "core/game_mode.h"
#include "core/numeric.h"
#include "fs/compress.h"
#include "fs/file.h"
#include "fs/gamedir.h"
#include "fs/search.h"
#include "net/http/downloads.h"
#include "net/protocol/limits.h"
#include "net/transport/connection.h"
#include "server/cvars.h"

#include <algorithm>

namespace {

constexpr int ZW_INITIAL_CAPACITY = 1 << 20;
constexpr int UPLOAD_FRAGMENT = 768;
constexpr int zw_clc_upload = 7;

bool IsPack(std::string_view name)
{
    return EndsWithNoCase(name, ".pak") || EndsWithNoCase(name, ".pk3");
}

void ClearTransfer()
{
    CL_FreeTransferBuffer();
    cl_static.transfer_name.clear();
    cl_static.transfer_percent = 0;
}

// Makes the buffer hold at least `needed` bytes, and at least one, since a transfer without a buffer is none. A new
// buffer is just that large; one that must grow doubles until it is large enough, so that a file that comes block by
// block is copied only a few times, but never beyond `limit`. What it held stays, and the rest is zero: a block may
// land beyond what has come.
void ReserveTransfer(int64_t needed, int64_t limit)
{
    if (cl_static.transfer_buffer && needed <= cl_static.transfer_reserved)
        return;
    int64_t reserved = cl_static.transfer_buffer ? std::max(cl_static.transfer_reserved, 1) : needed;
    while (reserved < needed)
        reserved *= 2;
    reserved = std::max({std::min(reserved, limit), needed, int64_t{1}});
    cl_static.transfer_buffer = static_cast<uint8_t*>(
        Mem_Realloc(cl_static.longterm_pool, cl_static.transfer_buffer, static_cast<size_t>(reserved)));
    cl_static.transfer_reserved = static_cast<int>(reserved);
}

void QueueAcknowledgement(int start, int size)
{
    for (download_ack_t& ack : cl_static.download_acks) {
        if (ack.start == 0 && ack.size == 0) {
            ack = {start, size};
            return;
        }
    }
}

// A server's pack serves its game from the cache, for this run only. Among the game's own packs it would be mounted at
// every start, and the scripts in it would run as the player's.
std::string CachedPackName(std::string_view name)
{
    return "dlcache/" + std::string(name);
}

// The engine's transfers tell where the file went and what it was checked against; ZW's have told of it already.
enum class announce_t { destination, none };

// False when the file was to be written and could not be: the disk is full or may not be written.
bool WriteDownload(std::string_view name, bytes_t data, int crc, announce_t announce = announce_t::destination)
{
    const std::string destination = CL_DownloadDestination(name, data.size(), crc);
    if (!destination.empty() && announce == announce_t::destination)
        Con_Printf("Downloaded \"%s\" (%i bytes, %i CRC)\n", destination.c_str(), static_cast<int>(data.size()), crc);
    const bool written = destination.empty() || FS_WriteFile(destination, data);
    if (IsPack(name) && FS_FileExists(CachedPackName(name)))
        FS_AddDownloadedPack(CachedPackName(name));
    return written;
}

// The inflated data, or what came; empty when it would not inflate.
fs_blob_t TakeReceivedData()
{
    const bytes_t received{cl_static.transfer_buffer, static_cast<size_t>(cl_static.transfer_length)};
    if (!cl_static.transfer_deflated) {
        fs_blob_t copy(received.size(), tempmempool);
        std::ranges::copy(received, copy.data());
        return copy;
    }
    fs_blob_t inflated = FS_Inflate(received);
    if (!inflated) {
        Con_Print("Cannot inflate download, possibly corrupt or zlib not present\n");
        return {};
    }
    Con_Printf("Inflated download: new size: %u (%g%%)\n", static_cast<unsigned>(inflated.size()),
               100 - 100.0 * received.size() / std::max<size_t>(inflated.size(), 1));
    return inflated;
}

bool KeepReceivedFile()
{
    const fs_blob_t data = TakeReceivedData();
    if (!data) {
        Con_Printf("Download \"%s\" is corrupt (see above!)\n", cl_static.transfer_name.c_str());
        return false;
    }
    // A file that could not be written is missing still; asked for again, it would come again and again.
    return WriteDownload(cl_static.transfer_name.view(), data.bytes(), CRC_Block(data.bytes()));
}

// After an engine transfer ends: the download manager's files come first, then the loading goes on.
void ContinueAfterTransfer(bool aborted)
{
    if (cl_static.protocol == PROTOCOL_ZW)
        return;
    // A request of the last level that the server answered only after the greeting of this one, and a request of this
    // level sent meanwhile: the end of the first file is no refusal of the second, and passing over the file that this
    // level waits for (its map, say) would leave the level without it. The loading goes on at the second's answer.
    if (aborted && cl_static.download_answers_awaited > 0)
        return;
    CL_ResumeLoading(aborted);
}

// The server answers each request with a start or a refusal (a stop), in order. A request that comes while a file is
// under way gives that file up first, with a stop of its own: with an answer still awaited, a stop that ends a file
// under way is that one, and the refusal or the start of the file asked for follows.
void NoteDownloadAnswered()
{
    cl_static.download_answers_awaited = std::max(cl_static.download_answers_awaited - 1, 0);
}

void CL_DownloadBegin_f()
{
    NoteDownloadAnswered();
    const int64_t size = Cmd_Argc() > 1 ? SaturateToInt<int64_t>(COM_ToDouble(Cmd_Argv(1))) : -1;
    const zstring_t name = Cmd_Argc() > 2 ? Cmd_Argv(2) : zstring_t();
    if (size < 0 || size > MAX_DOWNLOAD_SIZE || name.empty() || FS_CheckNastyPath(name)) {
        Con_Print("cl_downloadbegin: received bogus information\n");
        CL_FinishDownload(0, 0);
        return;
    }
    CL_AbortDownload();
    // What ZW left for its next file is not this transfer's.
    CL_FreeTransferBuffer();
    cl_static.transfer_name = name;
    cl_static.transfer_capacity = static_cast<int>(size);
    cl_static.transfer_received = 0;
    // The size is only the server's word: the buffer grows as the blocks come.
    ReserveTransfer(0, size);
    cl_static.transfer_chunk++;
    cl_static.transfer_deflated = Cmd_Argc() > 3 && Cmd_Argv(3) == "deflate";
    Cmd_ForwardToServer("sv_startdownload");
}

void CL_DownloadFinished_f()
{
    if (Cmd_Argc() < 3) {
        Con_Print("Malformed cl_downloadfinished command\n");
        return;
    }
    // Without a transfer it ends none, and the loading it would go on with may not have begun: the level's files would
    // be checked and fetched before the server has asked for that, or with no level at all.
    if (cl_static.transfer_name.empty()) {
        Con_DevPrint("cl_downloadfinished: no download under way\n");
        return;
    }
    // A file that failed its check is passed over, rather than asked for again and again.
    const bool kept = CL_FinishDownload(COM_ToInt(Cmd_Argv(1)), COM_ToInt(Cmd_Argv(2)));
    ContinueAfterTransfer(!kept);
}

void CL_StopDownload_f()
{
    Curl_CancelAll();
    const bool under_way = !cl_static.transfer_name.empty();
    CL_AbortDownload();
    if (!under_way)
        NoteDownloadAnswered();
    ContinueAfterTransfer(true);
}

void CL_Stopul_f()
{
    if (cl_static.upload_data)
        Mem_Free(cl_static.upload_data);
    cl_static.upload_data = nullptr;
    cl_static.upload_size = cl_static.upload_position = 0;
}

void CL_Nextul_f()
{
    netconn_t* connection = cl_static.server_connection;
    if (!cl_static.upload_data || !connection)
        return;
    const int position = cl_static.upload_position;
    const int length = std::min(cl_static.upload_size - position, UPLOAD_FRAGMENT);
    // Behind the commands that wait for room, as the reliable message carries them.
    fixed_buffer_t<UPLOAD_FRAGMENT + 4> out;
    MSG_WriteByte(out, zw_clc_upload);
    MSG_WriteShort(out, length);
    MSG_WriteByte(out, (position + length) * 100 / std::max(cl_static.upload_size, 1));
    SZ_Write(out, {cl_static.upload_data + position, static_cast<size_t>(length)});
    CL_WriteZWReliable(out.bytes());
    Con_DevPrintf("UPLOAD: %6d: %d written\n", position, length);
    cl_static.upload_position += length;
    if (cl_static.upload_position >= cl_static.upload_size) {
        Con_Print("Upload completed\n");
        CL_Stopul_f();
    }
}

// Under ZW the buffer is as large as the transfer's maximum, which doubles as the file comes.
bool GrowZWBuffer(int64_t needed)
{
    if (!cl_static.transfer_buffer)
        ReserveTransfer(std::max(cl_static.transfer_capacity, ZW_INITIAL_CAPACITY), MAX_DOWNLOAD_SIZE);
    if (needed > MAX_DOWNLOAD_SIZE)
        return false;
    ReserveTransfer(needed, MAX_DOWNLOAD_SIZE);
    cl_static.transfer_capacity = cl_static.transfer_reserved;
    return true;
}

void FinishZWFile()
{
    const bytes_t data{cl_static.transfer_buffer, static_cast<size_t>(cl_static.transfer_length)};
    Con_Printf("Downloaded \"%s\"\n", cl_static.transfer_name.c_str());
    WriteDownload(cl_static.transfer_name.view(), data, CRC_Block(data), announce_t::none);
    cl_static.transfer_percent = 0;
    CL_ZW_RequestNextDownload();
}

} // namespace

void CL_Download_Init()
{
    Cmd_AddCommand("nextul", CL_Nextul_f, "sends next fragment of current upload buffer (screenshot for example)");
    Cmd_AddCommand("stopul", CL_Stopul_f, "aborts current upload (screenshot for example)");
    Cmd_AddCommand("cl_downloadbegin", CL_DownloadBegin_f,
                   "(networking) informs client of download file information, client replies with sv_startsoundload "
                   "to begin the transfer");
    Cmd_AddCommand("stopdownload", CL_StopDownload_f, "terminates a download");
    Cmd_AddCommand("cl_downloadfinished", CL_DownloadFinished_f,
                   "signals that a download has finished and provides the client with file size and crc to check its "
                   "integrity");
}

void CL_ParseDownload(msg_reader_t& in)
{
    const int start = MSG_ReadLong(in);
    const int size = MSG_ReadUnsignedShort(in);
    if (in.badread)
        return;
    QueueAcknowledgement(start, size);
    const bytes_t data = MSG_ReadBytes(in, size);
    if (cl_static.transfer_name.empty()) {
        if (size > 0)
            Con_Printf("CL_ParseDownload: received %i bytes with no download active\n", size);
        return;
    }
    // A transfer that ZW's sign-on named has no buffer until its first chunk: no engine block belongs to it.
    const int64_t end = int64_t{start} + static_cast<int64_t>(data.size());
    if (start < 0 || data.size() < static_cast<size_t>(size) || end > cl_static.transfer_capacity ||
        !cl_static.transfer_buffer)
        Host_Error("corrupt download message\n");
    if (end > cl_static.transfer_received + size + MAX_DOWNLOAD_LEAD) {
        Con_DevPrintf("CL_ParseDownload: a block at %i lies beyond what has come, passed over\n", start);
        return;
    }
    cl_static.transfer_received += size;
    ReserveTransfer(end, cl_static.transfer_capacity);
    std::ranges::copy(data, cl_static.transfer_buffer + start);
    // After a loss the server goes back and sends again what followed it, so a block that came before may come again
    // after the file's last: the file still reaches as far as any block did.
    const int64_t reached = std::max<int64_t>(cl_static.transfer_length, end);
    cl_static.transfer_length = static_cast<int>(reached);
    cl_static.transfer_percent =
        cl_static.transfer_capacity > 0
            ? static_cast<int>(std::clamp<int64_t>(reached * 100 / cl_static.transfer_capacity, 0, 100))
            : 100;
    cl_static.transfer_rate_bytes += size;
}

void CL_ParseZWDownload(msg_reader_t& in)
{
    const int size = MSG_ReadShort(in);
    const int percent = MSG_ReadByte(in);
    if (in.badread)
        return;
    // Only -1 carries nothing; any other size is as long as it is taken unsigned.
    const int length = size == -1 ? 0 : size & 0xFFFF;
    if (!cl_static.server_connection || cl_static.transfer_name.empty()) {
        MSG_ReadBytes(in, length);
        return;
    }
    if (size == -1) {
        Con_Print("File not found.\n");
        CL_ZW_RequestNextDownload();
        return;
    }
    if (static_cast<size_t>(length) > in.remaining() || !GrowZWBuffer(int64_t{cl_static.transfer_length} + length))
        Host_Error("corrupt download message\n");
    std::ranges::copy(MSG_ReadBytes(in, length), cl_static.transfer_buffer + cl_static.transfer_length);
    cl_static.transfer_length += length;
    cl_static.transfer_rate_bytes += length;
    cl_static.transfer_percent = percent;
    if (percent == 100)
        FinishZWFile();
    else
        CL_SendCommand("nextdl");
}

bool CL_FinishDownload(int size, int crc)
{
    bool kept = false;
    if (cl_static.transfer_buffer) {
        const bytes_t received{cl_static.transfer_buffer, static_cast<size_t>(cl_static.transfer_length)};
        const int received_crc = CRC_Block(received);
        if (size == cl_static.transfer_length && crc == received_crc) {
            kept = KeepReceivedFile();
        } else if (size != 0) {
            Con_Printf("Download \"%s\" is corrupt (%i bytes, %i CRC, should be %i bytes, %i CRC), discarding\n",
                       cl_static.transfer_name.c_str(), cl_static.transfer_length, received_crc, size, crc);
        }
    }
    ClearTransfer();
    return kept;
}

void CL_RequestDownload(std::string_view request)
{
    Cmd_ForwardToServer(std::string("download ").append(request));
    cl_static.download_answers_awaited++;
}

void CL_AbortDownload()
{
    if (cl_static.transfer_name.empty())
        return;
    Con_Printf("Download of %s aborted\n", cl_static.transfer_name.c_str());
    CL_FinishDownload(0, 0);
}

std::string CL_DownloadDestination(std::string_view name, size_t size, int crc)
{
    if (FS_CheckNastyPath(name))
        return {};
    const std::optional<fs_checksum_t> local = FS_CRCFile(name);
    const auto holds = [&](const std::optional<fs_checksum_t>& file) {
        return file && file->size == size && file->crc == crc;
    };
    if (IsPack(name))
        return holds(local) || holds(FS_CRCFile(CachedPackName(name))) ? std::string() : CachedPackName(name);
    // An empty file is as none: cached beside it, what came would never be used, and the game would go on with nothing.
    const bool absent = !local || local->size == 0;
    const bool in_place = absent && gamemode != GAME_VAELIX && name != cszc_progname.string && !FS_IsPlayersOwn(name) &&
                          !cl_static.demo_playing;
    if (in_place)
        return std::string(name);
    if (holds(local))
        return {};
    // A copy there that no longer holds what its name says, damaged on disk, is written over.
    std::string cached =
        COM_Format("dlcache/%.*s.%i.%i", static_cast<int>(name.size()), name.data(), static_cast<int>(size), crc);
    return holds(FS_CRCFile(cached)) ? std::string() : cached;
}

void CL_FreeTransferBuffer()
{
    if (cl_static.transfer_buffer)
        Mem_Free(cl_static.transfer_buffer);
    cl_static.transfer_buffer = nullptr;
    cl_static.transfer_capacity = 0;
    cl_static.transfer_reserved = 0;
    cl_static.transfer_length = 0;
}

void CL_StartUpload(bytes_t data)
{
    if (!cl_static.server_connection)
        return;
    CL_Stopul_f();
    Con_DevPrintf("Starting upload of %d bytes...\n", static_cast<int>(data.size()));
    cl_static.upload_data = static_cast<uint8_t*>(Mem_Alloc(cl_static.longterm_pool, std::max<size_t>(data.size(), 1)));
    std::ranges::copy(data, cl_static.upload_data);
    cl_static.upload_size = static_cast<int>(data.size());
    cl_static.upload_position = 0;
    CL_Nextul_f();
}

void CL_Parse_AbortTransfers()
{
    CL_FinishDownload(0, 0);
    CL_Stopul_f();
    // They are this server's: the next one, of a protocol without them perhaps, would take them for a bad message.
    cl_static.download_acks = {};
    cl_static.download_answers_awaited = 0;
}
