#include "server/demo.h"

#include "core/console.h"
#include "core/system.h"
#include "core/text/file_name.h"
#include "fs/gamedir.h"
#include "fs/search.h"
#include "net/protocol/opcodes.h"
#include "net/protocol/program_download.h"
#include "server/server.h"

#include <algorithm>
#include <optional>

namespace {

constexpr uint32_t DEMO_TO_SERVER_BIT = 0x80000000;
// Of one client on one level in one span of the name's time; the last is overwritten beyond that.
constexpr int MAX_SAME_NAMED_DEMOS = 1000;
// Of the clients of one host on one level. A client that connects again and again, or asks for the greeting again,
// would otherwise begin a new demo each time, and could fill the server's disk with them.
constexpr int MAX_AUTODEMOS_PER_HOST = 16;
// The longest name that the engine keeps for a file, and so the longest that a demo can be played back under.
constexpr size_t MAX_DEMO_NAME = MAX_GAMEPATH - 1;

// The stem cut to leave room for the copy's number and the extension, and not inside a UTF-8 character.
std::string DemoNameWithCopy(std::string_view stem, int copy)
{
    const std::string ending = copy > 1 ? COM_Format("_%d.dem", copy) : std::string(".dem");
    size_t length = std::min(stem.size(), MAX_DEMO_NAME - ending.size());
    while (length > 0 && length < stem.size() && (static_cast<uint8_t>(stem[length]) & 0xC0) == 0x80)
        length--;
    return std::string(stem.substr(0, length)) + ending;
}

// Whether the name format's time can be written, and leaves room after its folders for the longest ending that
// DemoNameWithCopy adds: a cut into a folder's name would put the demo in the folder above, or at the top of the game
// directory, where it is not kept from downloads.
bool LeavesRoomAfterFolder(std::string_view format, std::string_view time)
{
    if (time.empty())
        return format.empty();
    const size_t folder = time.rfind('/') + 1; // 0 without one
    return folder + COM_Format("_%d.dem", MAX_SAME_NAMED_DEMOS).size() <= MAX_DEMO_NAME;
}

// None, with a message, when the name format's time is too long to be written at all, or its folders too long to
// hold the demo.
std::optional<std::string> AutoDemoName(const sv_client_t& client)
{
    const zstring_t format = sv_autodemo_perclient_nameformat.string;
    const auto time = Sys_TimeString(format);
    if (!LeavesRoomAfterFolder(format, time.view())) {
        Con_Printf("ERROR: sv_autodemo_perclient_nameformat makes a name longer than %d characters; no demo is "
                   "recorded of # %d (%s).\n",
                   static_cast<int>(MAX_DEMO_NAME), client.entity_number(), client.netaddress.c_str());
        return std::nullopt;
    }
    std::string address(client.connection->address.view());
    std::replace_if(
        address.begin(), address.end(), [](char c) { return !IsDigit(c) && ToLower(c) == ToUpper(c); }, '-');
    const std::string stem =
        COM_Format("%s_%s_%d_%s", time.c_str(), FS_StripExtension(FS_FileWithoutPath(sv.mapfilename)).c_str(),
                   client.entity_number(), address.c_str());
    // The time in the name is of the minute by default, and a level restarted or a client that connects again
    // within it would otherwise overwrite the demo just finished.
    std::string name = DemoNameWithCopy(stem, 1);
    for (int copy = 2; copy <= MAX_SAME_NAMED_DEMOS && FS_SysFileExists(fs_realdir + name); copy++)
        name = DemoNameWithCopy(stem, copy);
    return name;
}

// So that the demo plays for someone who lacks the file.
void WriteClientProgram(sv_client_t& client)
{
    if (!client.demofile || !sv.cszc_checksum)
        return;
    const fs_blob_t program = FS_LoadFile(sv.cszc_progname);
    if (!program)
        return;
    fixed_buffer_t<NET_MAXMESSAGE> message;
    for (int packet = 0; CL_VM_GetDownloadPacket(sv.cszc_progname, program.bytes(), sv.cszc_checksum->crc, packet,
                                                 message, sv.protocol);
         packet++)
        SV_WriteDemoMessage(client, message.bytes());
}

// A record that is not all on the disk would leave every later one unreadable, so the demo ends with the last one
// that is.
void EndAfterFailedWrite(sv_client_t& client)
{
    FS_Close(client.demofile);
    Con_Printf("ERROR: couldn't write the demo of # %d (%s); its recording stops here.\n", client.entity_number(),
               client.netaddress.c_str());
}

// Counts the demo about to begin against the client's host; false, with a message, when the host has had its share.
bool HostMayBeginDemo(const sv_client_t& client)
{
    vqnetaddress_t host = client.connection->peer_address;
    host.port = 0;
    auto entry = std::find_if(sv.autodemos_by_host.begin(), sv.autodemos_by_host.end(),
                              [&](const auto& counted) { return counted.first == host; });
    if (entry == sv.autodemos_by_host.end())
        entry = sv.autodemos_by_host.insert(entry, {host, 0});
    if (entry->second >= MAX_AUTODEMOS_PER_HOST) {
        Con_Printf("No demo is recorded of # %d (%s): its host has had %d begun on this level already.\n",
                   client.entity_number(), client.netaddress.c_str(), MAX_AUTODEMOS_PER_HOST);
        return false;
    }
    entry->second++;
    return true;
}

} // namespace

void SV_RestartAutoDemo(sv_client_t& client)
{
    SV_StopDemoRecording(client);
    if (!sv_autodemo_perclient || !HostMayBeginDemo(client))
        return;
    const std::optional<std::string> name = AutoDemoName(client);
    if (!name)
        return;
    SV_StartDemoRecording(client, *name, -1);
    WriteClientProgram(client);
    // A name that is still to come is recorded when it is announced; one that is known now would not be again.
    if (client.name != UNCONNECTED_NAME)
        SV_WriteDemoViewerName(client);
}

void SV_StartDemoRecording(sv_client_t& client, std::string_view filename, int forced_track)
{
    if (client.demofile)
        return;
    const game_path_t name(FS_DefaultExtension(filename, ".dem"));
    Con_Printf("Recording demo for # %d (%s) to %s\n", client.entity_number(), client.netaddress.c_str(), name.c_str());
    client.demofile = FS_OpenRealFile(name, "wb");
    if (!client.demofile)
        Con_Print("ERROR: couldn't open.\n");
    else if (!FS_Printf(client.demofile, "%i\n", forced_track))
        EndAfterFailedWrite(client);
}

void SV_StopDemoRecording(sv_client_t& client)
{
    if (!client.demofile)
        return;
    const uint8_t last[] = {svc_disconnect};
    SV_WriteDemoMessage(client, last);
    if (!client.demofile)
        return;
    if (FS_Close(client.demofile))
        Con_Printf("Stopped recording demo for # %d (%s)\n", client.entity_number(), client.netaddress.c_str());
    else
        EndAfterFailedWrite(client);
}

void SV_WriteDemoMessage(sv_client_t& client, bytes_t message, demo_direction_t direction)
{
    if (!client.demofile || message.empty())
        return;
    // A level that failed to start leaves no program.
    const prvm_prog_t& machine = prvm_prog_list[PRVM_SERVERPROG];
    const vec3_t angles = machine.loaded ? sv_edict_t(machine.edicts[client.entity_number()]).lookangles() : vec3_t{};

    fixed_buffer_t<16> header;
    MSG_WriteLong(
        header, static_cast<int>(message.size() | (direction == demo_direction_t::to_server ? DEMO_TO_SERVER_BIT : 0)));
    for (int axis = 0; axis < 3; axis++)
        MSG_WriteFloat(header, angles[axis]);
    if (!FS_Write(client.demofile, header.bytes()) || !FS_Write(client.demofile, message))
        EndAfterFailedWrite(client);
}

void SV_WriteDemoViewerName(sv_client_t& client)
{
    // The program may give a name with line ends, which would end the comment and have the rest run on playback.
    const std::string name = SV_NameOnOneLine(client.name.view());
    fixed_buffer_t<128> message;
    MSG_WriteByte(message, svc_stufftext);
    MSG_WriteString(message, COM_FormatTemp("\n// this demo contains the point of view of: %s\n", name.c_str()));
    SV_WriteDemoMessage(client, message.bytes());
}
