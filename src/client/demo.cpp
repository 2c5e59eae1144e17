#include "client/demo.h"

#include "client/client.h"
#include "client/connection.h"
#include "client/hooks.h"
#include "client/join/loading.h"
#include "client/keys/keys.h"
#include "client/parse/parser.h"
#include "core/cmd.h"
#include "core/command_line.h"
#include "core/console.h"
#include "core/console/log.h"
#include "core/error.h"
#include "core/host_state.h"
#include "core/math/random.h"
#include "core/system.h"
#include "fs/file.h"
#include "net/protocol/opcodes.h"
#include "net/transport/ports.h"
#include "presentation/console/console.h"
#include "progs/menu/router.h"

namespace {

// A record whose length has this bit is skipped, with the angles and a trailer of the server's own.
constexpr uint32_t SKIPPED_RECORD = 0x80000000u;
constexpr int SKIPPED_RECORD_EXTRA = 12;
constexpr size_t RECORD_HEADER_SIZE = 16; // the length and three angles

std::array<uint8_t, NET_MAXMESSAGE> demo_message;
// The whole name of the file being recorded, which may be longer than the demo's name that the client keeps.
std::string recording_file_name;
// The record last read was the one that `stop` writes last. Inside the demo loop its disconnect queues the next demo
// and leaves the playback to read on to the end of the file.
bool closing_record_read;
// Counts the playbacks begun. A demo whose text plays a demo, itself or the next of the loop, during its sign-on would
// otherwise be read from its start again in the same frame, for ever.
uint64_t playbacks_begun;

bool WriteTrackLine(int track)
{
    return FS_Printf(cl_static.demo_file, "%i\n", track);
}

// A '-' anywhere makes it negative; the end of the file ends it as a line feed does. The sum wraps, so that a line
// of any length gives some number. A carriage return is passed over, so that a line ending in CR LF reads the same.
int ReadTrackLine(fs_file_t& file)
{
    uint32_t track = 0;
    bool negative = false;
    for (int c; (c = FS_Getc(file)) != EOF && c != '\n';) {
        if (c == '-')
            negative = true;
        else if (c != '\r')
            track = track * 10 + static_cast<uint32_t>(c - '0');
    }
    return static_cast<int>(negative ? 0 - track : track);
}

void CloseDemoFile()
{
    FS_Close(cl_static.demo_file);
    cl_static.demo_file = {};
}

// A record that is not all on the disk would leave every later one unreadable, so the recording ends with the
// last one that is.
void EndRecordingAfterFailure(const char* failed = "write")
{
    Con_Printf("ERROR: couldn't %s %s; the recording stops here.\n", failed, cl_static.demo_name.c_str());
    CloseDemoFile();
    cl_static.demo_recording = false;
}

void PrintCutShort()
{
    Con_Printf("CL_ReadDemoMessage: %s is cut short\n", cl_static.demo_name.c_str());
}

// False at the end of the file, which a whole demo reaches only after its closing record.
bool ReadHeader(std::array<uint8_t, RECORD_HEADER_SIZE>& header, size_t wanted)
{
    const size_t read = FS_Read(cl_static.demo_file, std::span(header).first(wanted));
    if (read == 0) {
        if (!closing_record_read)
            Con_Printf("CL_ReadDemoMessage: %s ends early\n", cl_static.demo_name.c_str());
    } else if (read != wanted) {
        PrintCutShort();
    }
    return read == wanted;
}

void StartTimeDemoSeconds()
{
    cl_static.timedemo_start_time = host_realtime;
    cl_static.timedemo_second_end = cl.time + 1;
    cl_static.timedemo_second_start = host_realtime;
    cl_static.timedemo_second_frames = 0;
    cl_static.timedemo_second_min_fps = cl_static.timedemo_second_max_fps = 0;
    cl_static.timedemo_second_avg_sum = 0;
    cl_static.timedemo_second_avg_count = 0;
}

void EndTimeDemoSecond()
{
    const double fps = cl_static.timedemo_second_frames / (host_realtime - cl_static.timedemo_second_start);
    if (cl_static.timedemo_second_avg_count == 0) {
        cl_static.timedemo_second_min_fps = cl_static.timedemo_second_max_fps = fps;
    } else {
        cl_static.timedemo_second_min_fps = std::min(cl_static.timedemo_second_min_fps, fps);
        cl_static.timedemo_second_max_fps = std::max(cl_static.timedemo_second_max_fps, fps);
    }
    cl_static.timedemo_second_avg_sum += fps;
    cl_static.timedemo_second_avg_count++;
    cl_static.timedemo_second_frames = 0;
    cl_static.timedemo_second_start = host_realtime;
    cl_static.timedemo_second_end += 1;
}

// The count starts at -2, so that the clock starts with the second frame of the level.
void CountTimeDemoFrame()
{
    cl_static.timedemo_second_frames++;
    if (++cl_static.timedemo_frames == 0)
        StartTimeDemoSeconds();
    // A new level's clock starts again from its beginning, and would not reach the end of the second under way until
    // the level had run as long as all before it: none of its frames would be in the one-second figures.
    else if (cl.time < cl_static.timedemo_second_end - 1)
        cl_static.timedemo_second_end = cl.time + 1;
    if (cl.time >= cl_static.timedemo_second_end)
        EndTimeDemoSecond();
}

void CL_FinishTimeDemo()
{
    cl_static.timedemo = false;
    // A demo that ends before its second signed-on frame was never timed: its clock and one-second figures are still
    // those of an earlier time demo, or of none, and its count is below zero.
    if (cl_static.timedemo_frames < 0) {
        StartTimeDemoSeconds();
        cl_static.timedemo_frames = 0;
    }
    const int frames = cl_static.timedemo_frames;
    const double time = host_realtime - cl_static.timedemo_start_time;
    const double fps = time > 0 ? frames / time : 0;
    const int seconds = cl_static.timedemo_second_avg_count;
    const double average = seconds ? cl_static.timedemo_second_avg_sum / seconds : 0;
    const double min = cl_static.timedemo_second_min_fps, max = cl_static.timedemo_second_max_fps;

    Con_Printf("%i frames %5.7f seconds %5.7f fps, one-second fps min/avg/max: %.0f %.0f %.0f (%i seconds)\n", frames,
               time, fps, min, average, max, seconds);
    // The command line comes with the values of private cvars masked.
    Log_Printf("benchmark.log",
               "date %s | enginedate %s | demo %s | commandline %s | result %i frames %5.7f seconds %5.7f fps, "
               "one-second fps min/avg/max: %.0f %.0f %.0f (%i seconds)\n",
               Sys_TimeString("%Y-%m-%d %H:%M:%S").c_str(), buildstring, cl_static.demo_name.c_str(),
               COM_CommandLineText().c_str(), frames, time, fps, min, average, max, seconds);
    if (COM_CheckParm("-benchmark"))
        client_hooks.quit();
}

std::optional<demo_record_t> ReadDueRecord()
{
    // A skipped record takes its turn as a frame of a time demo, as a read one does.
    const auto count_skipped = [] {
        if (cl_static.timedemo && cl_static.signon == SIGNONS)
            CountTimeDemoFrame();
    };
    try {
        return CL_ReadDemoRecord(count_skipped);
    } catch (const frame_abort_t&) {
        CL_DisconnectUnlessDedicated();
        throw;
    }
}

// False once the end of the demo has ended the playback.
bool ParseNextRecord(function_ref_t<void(msg_reader_t&)> parse)
{
    const std::optional<demo_record_t> record = ReadDueRecord();
    if (!record) {
        CL_DisconnectUnlessDedicated();
        return false;
    }
    cl.received_viewangles[1] = cl.received_viewangles[0];
    cl.received_viewangles[0] = record->viewangles;
    msg_reader_t in = MSG_BeginReading(record->message);
    parse(in);
    // What the server stuffs during the sign-on is wanted before the next message.
    if (cl_static.signon != SIGNONS)
        Cbuf_Execute();
    return true;
}

// A demo holds the server's text, so one that the server named autoexec.cfg would run it at the next start as the
// player's own; and a name of its choosing would overwrite the player's demos.
void CL_Record_f()
{
    if (Cmd_RefusedForServer())
        return;
    const int argc = Cmd_Argc();
    if (argc < 2 || argc > 4) {
        Con_Print("record <demoname> [<map> [cd track]]\n");
        return;
    }
    const zstring_t name = Cmd_Argv(1);
    if (name.find("..") != name.npos) {
        Con_Print("Relative pathnames are not allowed.\n");
        return;
    }
    if (argc == 2 && cl_static.state == ca_connected) {
        Con_Print("Can not record - already connected to server\nClient demo recording must be started before "
                  "connecting\n");
        return;
    }
    if (argc > 2 && cl_static.state == ca_connected)
        CL_DisconnectUnlessDedicated();
    int track = -1;
    if (argc == 4) {
        track = COM_ToInt(Cmd_Argv(3));
        Con_Printf("Forcing CD track to %i\n", track);
    }
    const std::string file_name = FS_DefaultExtension(name.substr(0, 1023), ".dem");
    if (argc > 2)
        Cmd_ExecuteString(COM_Format("map %s", Cmd_Argv(2).c_str()), src_command);
    CL_StartRecording(file_name, track);
}

void CL_PlayDemo_f()
{
    if (Cmd_Argc() != 2) {
        Con_Print("play <demoname> : plays a demo\n");
        return;
    }
    // Leaving a game stops its recording only while connected; an armed one would lose its file.
    if (cl_static.demo_recording)
        CL_Stop_f();
    // A server still to answer would end the demo when it does.
    cl_static.connect_pending = false;
    CL_DisconnectUnlessDedicated();
    client_hooks.shutdown_server();
    NetConn_UpdateSockets();
    // As a new connection does, a demo asked for takes the menu off the screen. The demo loop, whose next demo counts
    // from 1 once it runs, plays behind it.
    const bool from_loop = cl_static.demo_list_next > 0;
    if (CL_BeginPlayback(FS_DefaultExtension(Cmd_Argv(1).substr(0, 127), ".dem")) && !from_loop) {
        key_dest = key_game;
        M_ForgetScreen();
    }
}

void CL_TimeDemo_f()
{
    if (Cmd_Argc() != 2) {
        Con_Print("timedemo <demoname> : gets demo speeds\n");
        return;
    }
    Random_Seed(0);
    CL_PlayDemo_f();
    // Timing nothing would lift the frame cap until some later demo ended.
    if (!cl_static.demo_playing)
        return;
    key_dest = key_game;
    con_open_flags = 0;
    con_vislines = 0;
    cl_static.timedemo = true;
    cl_static.timedemo_frames = -2;
    cl_static.demo_list_next = -1;
}

void CL_PauseDemo_f()
{
    cl_static.demo_paused = !cl_static.demo_paused;
    Con_Print(cl_static.demo_paused ? "Demo paused\n" : "Demo unpaused\n");
}

} // namespace

void CL_Demo_Init()
{
    Cmd_AddCommand("record", CL_Record_f, "record a demo");
    Cmd_AddCommand("stop", CL_Stop_f, "stop recording or playing a demo");
    Cmd_AddCommand("playdemo", CL_PlayDemo_f, "watch a demo file");
    Cmd_AddCommand("timedemo", CL_TimeDemo_f,
                   "play back a demo as fast as possible and save statistics to benchmark.log");
    Cmd_AddCommand("pausedemo", CL_PauseDemo_f,
                   "pause demo playback (can also safely pause demo recording if using ZORVA, ZORVAKV or "
                   "MORVENAMOVIE protocol, useful for making movies)");
}

void CL_WriteDemoMessage(bytes_t message)
{
    if (cl_static.demo_paused || !cl_static.demo_file)
        return;
    std::array<uint8_t, RECORD_HEADER_SIZE> header;
    COM_PutLittleLong(header.data(), static_cast<uint32_t>(message.size()));
    for (int i = 0; i < 3; i++)
        COM_PutLittleLong(header.data() + 4 + 4 * i, std::bit_cast<uint32_t>(cl.viewangles[i]));
    if (!FS_Write(cl_static.demo_file, header) || !FS_Write(cl_static.demo_file, message))
        EndRecordingAfterFailure();
}

std::optional<demo_record_t> CL_ReadDemoRecord()
{
    return CL_ReadDemoRecord([] {});
}

std::optional<demo_record_t> CL_ReadDemoRecord(function_ref_t<void()> skipped)
{
    std::array<uint8_t, RECORD_HEADER_SIZE> header;
    for (;;) {
        if (!ReadHeader(header, 4))
            return {};
        const uint32_t length = COM_GetLittleLong(header.data());
        if (!(length & SKIPPED_RECORD)) {
            if (length > demo_message.size())
                Host_Error("Demo message (%i) > net_message.maxsize (%i)", int(length), int(demo_message.size()));
            break;
        }
        if (!FS_Seek(cl_static.demo_file, (length & ~SKIPPED_RECORD) + SKIPPED_RECORD_EXTRA, SEEK_CUR)) {
            PrintCutShort();
            return {};
        }
        skipped();
    }
    const size_t length = COM_GetLittleLong(header.data());
    const std::span<uint8_t> message = std::span(demo_message).first(length);
    if (FS_Read(cl_static.demo_file, std::span(header).subspan(4)) != RECORD_HEADER_SIZE - 4 ||
        FS_Read(cl_static.demo_file, message) != length) {
        PrintCutShort();
        return {};
    }
    closing_record_read = length == 1 && message[0] == svc_disconnect;
    const uint8_t* angles = header.data() + 4;
    return demo_record_t{{COM_GetLittleFloat(angles), COM_GetLittleFloat(angles + 4), COM_GetLittleFloat(angles + 8)},
                         message};
}

void CL_ReadDemoMessage()
{
    CL_ReadDemoMessages([](msg_reader_t& in) { CL_ParseServerMessage(in); });
}

void CL_ReadDemoMessages(function_ref_t<void(msg_reader_t&)> parse)
{
    const uint64_t playback = playbacks_begun;
    // A level's information ends the reading of the frame, as it does a server's: the sign-on is read whole, but a demo
    // of one level after another, each loaded as it comes, would otherwise hold the client in one frame for them all.
    const unsigned levels = CL_LevelsAnnounced();
    while (cl_static.demo_playing && !cl_static.demo_paused && playback == playbacks_begun &&
           levels == CL_LevelsAnnounced()) {
        // While the recorded game is paused the client's clock stands still, and could never pass the newest message
        // to reach the one that ends the pause: the pause plays a record a frame, as a time demo does.
        const bool paused_frame = cl_static.signon == SIGNONS && cl.paused;
        if (cl_static.signon == SIGNONS) {
            if (cl_static.timedemo)
                CountTimeDemoFrame();
            else if (!cl.paused && cl.time <= cl.mtime[0])
                return; // the client's clock has not yet passed the newest message
        }
        if (!ParseNextRecord(parse) || cl_static.timedemo || paused_frame)
            return;
    }
}

void CL_StopPlayback()
{
    if (!cl_static.demo_playing)
        return;
    CloseDemoFile();
    cl_static.demo_playing = false;
    if (cl_static.timedemo)
        CL_FinishTimeDemo();
    if (COM_CheckParm("-demo") || COM_CheckParm("-capturedemo"))
        client_hooks.quit();
}

void CL_StartRecording(zstring_t file_name, int cd_track, recording_start_t start)
{
    if (cl_static.demo_recording)
        CL_Stop_f();
    Con_Printf(start == recording_start_t::automatic ? "Auto-recording to %s.\n" : "recording to %s.\n",
               file_name.c_str());
    fs_file_t file = FS_OpenRealFile(file_name, "wb");
    if (!file) {
        Con_Print("ERROR: couldn't open.\n");
        return;
    }
    cl_static.demo_file = std::move(file);
    recording_file_name = file_name;
    cl_static.demo_name = file_name.substr(0, 127);
    cl_static.demo_cd_track = cd_track;
    cl_static.demo_recording = true;
    cl_static.demo_cszc_size = -1;
    cl_static.demo_cszc_crc = -1;
    // A pause given to an earlier demo would keep every record of this one out of its file.
    cl_static.demo_paused = false;
    if (!WriteTrackLine(cd_track))
        EndRecordingAfterFailure();
}

void CL_Stop_f()
{
    if (!cl_static.demo_recording) {
        Con_Print("Not recording a demo.\n");
        return;
    }
    const uint8_t disconnect = svc_disconnect;
    CL_WriteDemoMessage({&disconnect, 1});
    if (!cl_static.demo_recording)
        return;
    cl_static.demo_recording = false;
    if (FS_Close(cl_static.demo_file))
        Con_Print("Completed demo\n");
    else
        Con_Printf("ERROR: couldn't write %s.\n", cl_static.demo_name.c_str());
    cl_static.demo_file = {};
}

bool CL_BeginPlayback(zstring_t file_name)
{
    cl_static.protocol = PROTOCOL_ZORVA;
    Con_Printf("Playing demo %s.\n", file_name.c_str());
    fs_file_t file = FS_OpenVirtualFile(file_name);
    if (!file) {
        Con_Print("ERROR: couldn't open.\n");
        cl_static.demo_list_next = -1;
        return false;
    }
    cl_static.demo_file = std::move(file);
    cl_static.demo_name = file_name;
    cl_static.demo_playing = true;
    // A pause given to an earlier demo would hold this one before its first record.
    cl_static.demo_paused = false;
    closing_record_read = false;
    playbacks_begun++;
    cl_static.state = ca_connected;
    cl_static.demo_cd_track = ReadTrackLine(cl_static.demo_file);
    return true;
}

void CL_NextDemo()
{
    int& next = cl_static.demo_list_next;
    if (next == -1)
        return;
    if (next >= MAX_DEMOS || cl_static.demo_list[next].empty())
        next = 0;
    if (cl_static.demo_list[next].empty()) {
        Con_Print("No demos listed with startdemos\n");
        next = -1;
        return;
    }
    // A server's text may have named it: one name, quoted. The line is as much the player's as the one that led here.
    Cbuf_InsertText(COM_Format("playdemo \"%s\"\n", Cmd_QuoteString(cl_static.demo_list[next]).c_str()));
    next++;
}

fs_blob_t CL_CutDemo()
{
    const bool closed = FS_Close(cl_static.demo_file);
    fs_blob_t recorded = FS_LoadFile(recording_file_name, true, tempmempool);
    // Reopening empties the file, so what it holds must be in memory first.
    if (!closed || !recorded) {
        EndRecordingAfterFailure("read back");
        return {};
    }
    cl_static.demo_file = FS_OpenRealFile(recording_file_name, "wb");
    if (!cl_static.demo_file) {
        cl_static.demo_recording = false;
        Host_Error("failed to reopen the demo file");
    }
    if (!WriteTrackLine(cl_static.demo_cd_track))
        EndRecordingAfterFailure();
    return recorded;
}

void CL_PasteDemo(const fs_blob_t& cut)
{
    const std::string_view text = cut.text();
    const size_t line_end = text.find('\n');
    if (cl_static.demo_file && cut && line_end != text.npos &&
        !FS_Write(cl_static.demo_file, cut.bytes().subspan(line_end + 1)))
        EndRecordingAfterFailure();
}
