// What a client takes from the servers it joins and from their downloads: their messages in every protocol, effect
// scripts, cinematics, and the client-side and menu programs.
#include "fuzz.h"

#include "client/cinematic/decoder.h"
#include "client/client.h"
#include "client/commands.h"
#include "client/connection.h"
#include "client/cvars.h"
#include "client/demo.h"
#include "client/join/zw_signon.h"
#include "client/keys/nick_completion.h"
#include "client/locations.h"
#include "client/map_list.h"
#include "client/net/packets.h"
#include "client/parse/download.h"
#include "client/parse/inspect.h"
#include "client/parse/parser.h"
#include "compiler/compile.h"
#include "core/byte_reader.h"
#include "core/cmd.h"
#include "core/cvar.h"
#include "core/digest/crc.h"
#include "core/error.h"
#include "core/game_mode.h"
#include "core/host_state.h"
#include "core/message.h"
#include "core/text/utf8.h"
#include "fs/compress.h"
#include "fs/file.h"
#include "fs/gamedir.h"
#include "fs/search.h"
#include "host/commands/commands.h"
#include "host/savegame.h"
#include "models/collision/world.h"
#include "models/model.h"
#include "net/browser/list.h"
#include "net/browser/query.h"
#include "net/entities/stream.h"
#include "net/net.h"
#include "net/protocol/effects.h"
#include "net/protocol/opcodes.h"
#include "net/protocol/version.h"
#include "net/transport/connection.h"
#include "net/transport/packet.h"
#include "net/transport/ports.h"
#include "platform/keys.h"
#include "presentation/particles/scripts.h"
#include "progs/client/builtins/builtins.h"
#include "progs/client/builtins/table.h"
#include "progs/client/program.h"
#include "progs/menu/builtins.h"
#include "progs/menu/router.h"
#include "progs/shared/draw_builtins.h"
#include "server/builtins/network.h"
#include "server/cvars.h"
#include "server/demo.h"
#include "server/frame.h"
#include "server/receive/messages.h"
#include "server/server.h"
#include "support/console.h"
#include "support/engine.h"
#include "support/game_dir.h"
#include "support/paths.h"
#include "vm/builtins/builtin.h"
#include "vm/prog.h"
#include "writers/archives.h"
#include "writers/media.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

test::game_dir_t* game; // to the end of the process: static destruction would outlive the file system

fuzz_bytes_t SampleFile(std::string_view name)
{
    std::ifstream file(test::BuildPath("sample/") + std::string(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

// Parsed on top of the built-in names, as a map's own script is; the tables start afresh each time.
void EffectScript(bytes_t input)
{
    CL_Particles_LoadEffectScripts();
    CL_Particles_ParseEffectScript(AsText(input), "effectinfo.txt");
}

constexpr int MAX_FRAMES = 8;
// Larger pictures are the player's to refuse; the fuzzer would only spend its memory on them here.
constexpr int64_t MAX_PIXELS = 4096 * 4096;

// Opened from the game directory and played forward a few frames, as the player does.
void Cinematic(bytes_t input)
{
    game->write_bytes("video/fuzz.kvv", input);
    kvv_stream_t* stream = kvvsimpledecode_open("video/fuzz.kvv");
    if (!stream)
        return;
    const int width = kvvsimpledecode_getwidth(stream), height = kvvsimpledecode_getheight(stream);
    if (width > 0 && height > 0 && int64_t{width} * height <= MAX_PIXELS) {
        std::vector<uint8_t> pixels(size_t(width) * height * 4);
        const kvv_layout_t layout{0x00FF0000, 0x0000FF00, 0x000000FF, 4, width * 4};
        for (int frame = 0; frame < MAX_FRAMES && kvvsimpledecode_video(stream, pixels, layout) == kvv_error_t::none;
             frame++) {
        }
        kvvsimpledecode_repaint(stream, pixels, layout);
    }
    kvvsimpledecode_close(stream);
}

tools::bitmap_t Squares(int width, int height, uint8_t shade)
{
    tools::bitmap_t picture = tools::bitmap_t::Filled(width, height);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            picture.at(x, y) = {uint8_t(x / 8 * 60), uint8_t(y / 8 * 90), uint8_t((x ^ y) % 3 * shade)};
    return picture;
}

seeds_t Text(const char* text)
{
    return {{text, text + std::strlen(text)}};
}

// A client in a level of eight slots that has signed on, as it is when a server's frames arrive. Each message finds
// it afresh, so that a crash is the message's alone.
void EnterLevel(protocolversion_t protocol)
{
    cl_static.state = ca_disconnected;
    cl_static.signon = 0;
    cl_static.protocol = protocol;
    CL_ClearState();
    cl.maxclients = 8;
    cl.scores = Mem_AllocArray<scoreboard_t>(cl_static.level_pool, cl.maxclients);
    cl_static.state = ca_connected;
    cl_static.signon = SIGNONS;
    cl_static.demo_list_next = -1;
}

// Then the lines it stuffed run, as the server's, as the client's next frame runs them: after a message that ended in
// a Host_Error too, whose frame is abandoned but whose queued lines stay. Nothing of them is left for the next input.
template <protocolversion_t protocol>
void ServerMessage(bytes_t input)
{
    Cbuf_DropServerText();
    EnterLevel(protocol);
    msg_reader_t in = MSG_BeginReading(input);
    test::HostErrorOf([&] { CL_ParseServerMessage(in); });
    test::HostErrorOf(Cbuf_Execute);
    Cbuf_DropServerText();
}

void SendCommand(sv_client_t& player, const char* command)
{
    fixed_buffer_t<64> out;
    MSG_WriteByte(out, clc_stringcmd);
    MSG_WriteString(out, command);
    msg_reader_t in = MSG_BeginReading(out.bytes());
    SV_ReadClientMessage(player, in);
}

// What a server demo holds: after the line of its track, each message with its length and the player's angles. The
// player's own messages are marked by the top bit of the length.
seeds_t MessagesOfDemo(bytes_t demo)
{
    seeds_t messages;
    const std::string_view text = AsText(demo);
    byte_reader_t in(demo.subspan(std::min(text.find('\n') + 1, demo.size())));
    while (!in.at_end()) {
        const uint32_t length = in.u32();
        in.skip(12);
        const bytes_t message = in.bytes(length & 0x7FFFFFFF);
        if (!in.ok())
            break;
        if (!(length & 0x80000000))
            messages.emplace_back(message.begin(), message.end());
    }
    return messages;
}

// A player who joins the level and plays a few frames, in a demo that the server records of it. A level asked for in
// ZW is hosted in another protocol, so the greeting is put into ZW by hand, and the frames that follow it refused.
void RecordJoin(const char* demo, protocolversion_t protocol)
{
    if (!SpawnServer("start"))
        return;
    sv.protocol = protocol;
    sv_client_t& player = sv_static.clients[0];
    {
        const sv_vm_scope_t scope;
        SV_ConnectClient(player, NetConn_Open(net_side_t::server, {}, {}));
        SV_StartDemoRecording(player, demo, -1);
    }
    for (const char* command : {"prespawn", "spawn", "begin", "", "", ""}) {
        if (*command && player.active) {
            const sv_vm_scope_t scope;
            SendCommand(player, command);
        }
        host_realtime += 0.1;
        SV_Frame(0.1, {.advance = 0.1, .max_ticks = 1});
    }
    if (player.active) {
        const sv_vm_scope_t scope;
        SV_StopDemoRecording(player);
    }
}

// A ZW server's news of its players and of itself, in info strings whose values may hold what a key cannot.
fuzz_bytes_t ZWInfoMessage()
{
    fixed_buffer_t<1024> out;
    MSG_WriteByte(out, zw_svc_updateuserinfo);
    MSG_WriteByte(out, 2);
    MSG_WriteLong(out, 17);
    MSG_WriteString(out, "\\name\\\xc3\xa9mile\\topcolor\\3\\bottomcolor\\12\\team\\\\skin\\base");
    MSG_WriteByte(out, zw_svc_setinfo);
    MSG_WriteByte(out, 2);
    MSG_WriteString(out, "name");
    MSG_WriteString(out, "a\\b");
    MSG_WriteByte(out, zw_svc_setinfo);
    MSG_WriteByte(out, 1);
    MSG_WriteString(out, "\\");
    MSG_WriteString(out, "\xe2\x82\xac");
    MSG_WriteByte(out, zw_svc_serverinfo);
    MSG_WriteString(out, "teamplay");
    MSG_WriteString(out, "2\\hostname\\x");
    MSG_WriteByte(out, zw_svc_serverinfo);
    MSG_WriteString(out, "hostname");
    MSG_WriteString(out, "");
    return {out.bytes().begin(), out.bytes().end()};
}

// What the sample's server sends a player who joins its first level under `protocol`, in the demo that it records of
// him: the greeting, the sign-on and the first frames of the game. A server sends no frames in ZW: that demo holds the
// greeting alone.
std::string RecordedDemo(protocolversion_t protocol)
{
    game->write_bytes("progs.dat", SampleFile("ky1/progs.dat"));
    game->write_bytes("maps/start.bsp", SampleFile("ky1/maps/start.bsp"));
    Cvar_SetQuick(sv_protocolname, Protocol_NameForEnum(protocol));
    SV_SetMaxClients(2);
    test::HostErrorOf([protocol] { RecordJoin("seed.dem", protocol); });
    Host_ShutdownServer();
    std::remove((*game / "maps/start.bsp").c_str());
    return game->read("seed.dem");
}

// Lines that a server stuffs, which run once the message is read: downloads begun, fed and ended, of an entity patch
// among them, and lines marked (by a leading byte 1, under ZORVA and ZORVAKV) to lose their control bytes.
fuzz_bytes_t StuffedMessage()
{
    fixed_buffer_t<1024> out;
    for (const char* line : {"cl_downloadbegin 12 maps/start.ent\n", "cl_downloadbegin 12 maps/start.ent deflate\n",
                             "\x01\x02\x1f"
                             "cl_downloadfinished 12 4660\n",
                             "stopdownload\n", "cl_downloadbegin 1073741825 a.txt\n",
                             "\x01"
                             "echo \x05marked\n",
                             "cl_downloadfinished 0\n"}) {
        MSG_WriteByte(out, svc_stufftext);
        MSG_WriteString(out, line);
    }
    const std::string_view patch = "{\n\"a\" \"b\"\n}";
    MSG_WriteByte(out, svc_downloaddata);
    MSG_WriteLong(out, 0);
    MSG_WriteShort(out, static_cast<int>(patch.size()));
    SZ_Write(out, AsBytes(patch));
    return {out.bytes().begin(), out.bytes().end()};
}

// The server's goodbye, and in the rest of its message a ZW level's information, whose title is longer than the
// client keeps and has a several-byte character across the cut. The byte of either opcode is the same in every
// protocol.
fuzz_bytes_t LevelAfterGoodbye()
{
    fixed_buffer_t<1024> out;
    MSG_WriteByte(out, svc_disconnect);
    MSG_WriteByte(out, svc_serverinfo);
    MSG_WriteLong(out, Protocol_NumberForEnum(PROTOCOL_ZW));
    MSG_WriteLong(out, 8);
    MSG_WriteString(out, gamedirname1);
    MSG_WriteByte(out, 0);
    MSG_WriteString(out, std::string(37, 't') + "\xe2\x82\xac\xc3\xa9 and the rest of a long title");
    for (int i = 0; i < 10; i++)
        MSG_WriteFloat(out, 1);
    return {out.bytes().begin(), out.bytes().end()};
}

// The messages of the recorded demo, each alone and all of them in one; and a level after the goodbye.
seeds_t ServerMessages(protocolversion_t protocol)
{
    seeds_t seeds = MessagesOfDemo(AsBytes(RecordedDemo(protocol)));
    if (protocol == PROTOCOL_ZW)
        seeds.push_back(ZWInfoMessage());
    seeds.push_back(StuffedMessage());
    fuzz_bytes_t whole;
    for (const fuzz_bytes_t& message : seeds)
        whole.insert(whole.end(), message.begin(), message.end());
    seeds.push_back(whole);
    seeds.push_back(LevelAfterGoodbye());
    return seeds;
}

template <protocolversion_t protocol>
constexpr fuzz_row_t ServerMessageRow(const char* name)
{
    return {name, ServerMessage<protocol>, [] { return ServerMessages(protocol); }};
}

// A message of a few opcodes, written as a server writes them.
class message_writer_t {
public:
    message_writer_t& byte(int value) { return MSG_WriteByte(out, value), *this; }
    message_writer_t& u16(int value) { return MSG_WriteShort(out, value), *this; }
    message_writer_t& u32(int value) { return MSG_WriteLong(out, value), *this; }
    message_writer_t& text(std::string_view value) { return MSG_WriteString(out, value), *this; }
    message_writer_t& raw(bytes_t data) { return SZ_Write(out, data), *this; }
    fuzz_bytes_t bytes() const { return {out.bytes().begin(), out.bytes().end()}; }

private:
    fixed_buffer_t<8192> out;
};

// The bytes of a row that sets the client up before its message: a byte of choices, a 16-bit number, the message.
struct setup_t {
    int choices;
    int number;
    bytes_t message;
};

setup_t SetupOf(bytes_t input)
{
    if (input.size() < 3)
        return {0, 0, {}};
    return {input[0], input[1] | input[2] << 8, input.subspan(3)};
}

fuzz_bytes_t WithSetup(int choices, int number, const fuzz_bytes_t& message)
{
    fuzz_bytes_t input{uint8_t(choices), uint8_t(number), uint8_t(number >> 8)};
    input.insert(input.end(), message.begin(), message.end());
    return input;
}

// Runs the message as CL_ParseServerMessage does in the client's frame: a bad one ends in the parser's own error.
// False then, and the client has disconnected.
bool ParseMessage(bytes_t message)
{
    msg_reader_t in = MSG_BeginReading(message);
    return test::HostErrorOf([&] { CL_ParseServerMessage(in); }).empty();
}

// Messages one after another, each after its 16-bit length, until one is refused; the lines that each stuffed run
// before the next, as in the client's frames.
void ParseMessages(bytes_t messages)
{
    byte_reader_t in(messages);
    while (!in.at_end()) {
        const size_t length = std::min<size_t>(in.u16(), in.remaining());
        if (!in.ok() || !ParseMessage(in.bytes(length)))
            break;
        test::HostErrorOf(Cbuf_Execute);
    }
    Cbuf_DropServerText();
}

fuzz_bytes_t Messages(std::initializer_list<fuzz_bytes_t> messages)
{
    fuzz_bytes_t series;
    for (const fuzz_bytes_t& message : messages) {
        series.push_back(uint8_t(message.size()));
        series.push_back(uint8_t(message.size() >> 8));
        series.insert(series.end(), message.begin(), message.end());
    }
    return series;
}

// Whatever a download wrote goes, so that the next input finds the same files.
void RemoveDownloads()
{
    bool pack = false;
    for (const char* name : {"fuzz/new.txt", "fuzz/autoexec.cfg", "sound/fuzz", "fuzz/a.wav", "fuzz.pk3", "dlcache"}) {
        // Packs go to the cache, whatever their names.
        pack |= (std::string_view(name) == "fuzz.pk3" || std::string_view(name) == "dlcache") && game->exists(name);
        std::filesystem::remove_all(*game / name);
    }
    if (pack)
        FS_Rescan();
}

void EndTransfers()
{
    CL_Parse_AbortTransfers();
    if (cl_static.server_connection)
        NetConn_Close(cl_static.server_connection);
    cl_static.server_connection = nullptr;
    cl_static.transfer_kind = transfer_kind_t::none;
    cl_static.transfer_chunk = 0;
    cl_static.download_acks = {};
    RemoveDownloads();
}

constexpr std::string_view DOWNLOADED_TEXT = "a file that the server sends, in blocks of a few bytes each\n";
// New, the client program's own file and one that the engine would run (which go to the cache), one that the game
// has with other contents and one that it has already, a pack, and names that are refused; then an entity patch,
// which the player's own game would spawn (to the cache too).
constexpr const char* DOWNLOAD_NAMES[] = {"fuzz/new.txt",  "csprogs.dat", "fuzz/autoexec.cfg", "fuzz/present.txt",
                                          "fuzz/same.txt", "fuzz.pk3",    "../outside.txt",    "",
                                          "maps/start.ent"};
constexpr int DOWNLOAD_DEFLATED = 8, DOWNLOAD_LATER_NAMES = 64;
// What a downloaded pack may hold: what the engine would run or spawn is not seen in it.
constexpr const char* PACKED_NAMES[] = {"maps/start.ent", "fuzz/packed.cfg", "fuzz/packed.txt", "csprogs.dat"};
enum download_end_t { finished, finished_wrongly, stopped, left_open };

// A file in the engine's form, as the server announces it with `cl_downloadbegin` (the choices name it and say
// whether it comes deflated, the number is its size, signed), its blocks in the messages; then finished with what
// came, finished with other figures, stopped, or left to the disconnect.
void EngineDownload(bytes_t input)
{
    const setup_t setup = SetupOf(input);
    EnterLevel(PROTOCOL_KV7);
    const int name = (setup.choices & 7) + (setup.choices & DOWNLOAD_LATER_NAMES ? 8 : 0);
    test::Console(COM_Format("cl_downloadbegin %i %s%s", int16_t(setup.number),
                             DOWNLOAD_NAMES[std::min<size_t>(name, std::size(DOWNLOAD_NAMES) - 1)],
                             setup.choices & DOWNLOAD_DEFLATED ? " deflate" : ""));
    ParseMessages(setup.message);
    const bytes_t received{cl_static.transfer_buffer, size_t(std::max(cl_static.transfer_length, 0))};
    switch (download_end_t(setup.choices >> 4 & 3)) {
    case finished:
        test::Console(COM_Format("cl_downloadfinished %i %i", cl_static.transfer_length, CRC_Block(received)));
        break;
    case finished_wrongly: test::Console("cl_downloadfinished 9 10673"); break;
    case stopped: test::Console("stopdownload"); break;
    case left_open: break;
    }
    for (const char* packed : PACKED_NAMES)
        [[maybe_unused]] const bool seen = FS_FileExists(packed);
    EndTransfers();
}

// The file's bytes from `offset` on, in blocks.
fuzz_bytes_t DownloadBlocks(bytes_t file, size_t offset, size_t block)
{
    message_writer_t message;
    for (size_t start = offset; start < file.size(); start += block) {
        const bytes_t part = file.subspan(start, std::min(block, file.size() - start));
        message.byte(svc_downloaddata).u32(int(start)).u16(int(part.size())).raw(part);
    }
    return message.bytes();
}

seeds_t EngineDownloadSeeds()
{
    const bytes_t plain = AsBytes(DOWNLOADED_TEXT);
    const fs_blob_t deflated = FS_Deflate(plain);
    const int size = int(plain.size());
    seeds_t seeds;
    for (int name = 0; name < 8; name++)
        seeds.push_back(
            WithSetup(name, size, Messages({DownloadBlocks(plain.first(32), 0, 16), DownloadBlocks(plain, 32, 16)})));
    seeds.push_back(
        WithSetup(DOWNLOAD_DEFLATED, int(deflated.size()), Messages({DownloadBlocks(deflated.bytes(), 0, 32)})));
    seeds.push_back(WithSetup(finished_wrongly << 4, size, Messages({DownloadBlocks(plain, 0, 64)})));
    seeds.push_back(WithSetup(stopped << 4, size, Messages({DownloadBlocks(plain.first(20), 0, 8)})));
    seeds.push_back(WithSetup(left_open << 4, size, Messages({DownloadBlocks(plain, 0, 60)})));
    seeds.push_back(WithSetup(DOWNLOAD_LATER_NAMES, size, Messages({DownloadBlocks(plain, 0, 24)})));
    // A pack of what the engine would take as the player's own, and the server's lines that start, fill and end
    // downloads of it and of an entity patch.
    std::vector<tools::archive_entry_t> entries;
    for (const char* packed : PACKED_NAMES)
        entries.push_back({packed, tools::ToBytes("{\n\"classname\" \"worldspawn\"\n}\n")});
    const tools::bytes_t pack = tools::WritePk3(entries);
    const bytes_t patch = AsBytes(std::string_view("{\n\"classname\" \"worldspawn\"\n\"think\" \"SUB_Remove\"\n}\n"));
    const auto stuffed = [](const std::string& line) {
        return message_writer_t().byte(svc_stufftext).text(line).bytes();
    };
    for (const auto& [file, name] : {std::pair(bytes_t(pack), "fuzz.pk3"), std::pair(patch, "maps/start.ent")}) {
        const int crc = CRC_Block(file);
        seeds.push_back(WithSetup(
            7 | left_open << 4, 0,
            Messages({stuffed(COM_Format("cl_downloadbegin %zu %s\n", file.size(), name)), DownloadBlocks(file, 0, 100),
                      stuffed(COM_Format("cl_downloadfinished %zu %i\n", file.size(), crc))})));
    }
    return seeds;
}

constexpr int ZW_ANNOUNCED = 1;

// A file in ZW's form: asked for by the sign-on as it checks the level's sounds, or announced as an engine download
// of the number's size (the choices say which); its chunks in the messages. The server may change its protocol
// on the way.
void ZWDownload(bytes_t input)
{
    const setup_t setup = SetupOf(input);
    EnterLevel(PROTOCOL_ZW);
    cl_static.server_connection = NetConn_Open(net_side_t::client, {}, {});
    if (setup.choices & ZW_ANNOUNCED) {
        test::Console(COM_Format("cl_downloadbegin %i fuzz/a.wav", setup.number));
    } else {
        cl.sound_name[1] = "fuzz/a.wav";
        cl.sound_name[2] = "fuzz/b.wav";
        cl_static.transfer_kind = transfer_kind_t::sounds;
        CL_ZW_RequestNextDownload();
    }
    ParseMessages(setup.message);
    EndTransfers();
}

seeds_t ZWDownloadSeeds()
{
    const bytes_t wave = AsBytes(std::string_view("RIFF, or what passes for it in a test"));
    const auto chunk = [&](message_writer_t& message, bytes_t data, int percent) {
        message.byte(zw_svc_download).u16(int(data.size())).byte(percent).raw(data);
    };
    message_writer_t first, second, third, missing, elsewhere, block;
    chunk(first, wave.first(10), 27);
    chunk(second, wave.subspan(10), 100);
    chunk(third, wave, 100);
    missing.byte(zw_svc_download).u16(-1).byte(0);
    // The server's data of another protocol, and a block in that protocol's own form.
    elsewhere.byte(zw_svc_serverdata).u32(Protocol_NumberForEnum(PROTOCOL_KV7)).byte(8).byte(0).text("elsewhere");
    elsewhere.text("").text("");
    block.byte(svc_downloaddata).u32(0).u16(int(wave.size())).raw(wave);
    return {WithSetup(0, 0, Messages({first.bytes(), second.bytes(), third.bytes()})),
            WithSetup(ZW_ANNOUNCED, 16, Messages({first.bytes(), third.bytes()})),
            WithSetup(ZW_ANNOUNCED, 0, Messages({third.bytes()})), WithSetup(0, 0, Messages({missing.bytes()})),
            WithSetup(0, 0, Messages({elsewhere.bytes(), block.bytes()}))};
}

constexpr const char* IPLOG = "// addresses seen\r\n10.0.0.1 Bob\r\nunnamed\n\n192.168.100.200:26000 Carol the Long\n";

// What the server prints to players who look at the scoreboard (ping reports, which the client hides while it has
// asked for them) or ask for the status (whose addresses go into the log). The choices say whether the client has
// asked, whether the developer's messages are on, and whether text is UTF-8 (4). Then the start of each player's name
// that the server gave is completed, on a chat line and on a command line.
void CompleteNames()
{
    for (const auto& player : cl.scores) {
        const std::string_view name = player.name.view();
        for (const size_t typed : {size_t(1), size_t(3)}) {
            const std::string line = "say " + std::string(name.substr(0, typed));
            for (const nick_place_t place : {nick_place_t::chat, nick_place_t::command})
                [[maybe_unused]] const std::string completed = Con_CompleteNickName(line, place);
        }
    }
}

void ServerPrints(bytes_t input)
{
    const setup_t setup = SetupOf(input);
    game->write(cl_iplog_name.string, IPLOG);
    EnterLevel(PROTOCOL_KV7);
    if (setup.choices & 1)
        cl.ping_report_state = ping_report_t::requested;
    const bool developing = setup.choices & 2;
    Cvar_SetValueQuick(developer, developing);
    Cvar_SetValueQuick(developer_extra, developing);
    Cvar_SetValueQuick(utf8_enable, (setup.choices & 4) != 0);
    ParseMessage(setup.message);
    CompleteNames();
    test::Console("iplog_list\niplog_list 10.\niplog_list 10. 11.");
    Cvar_SetValueQuick(utf8_enable, 0);
    Cvar_SetValueQuick(developer, 0);
    Cvar_SetValueQuick(developer_extra, 0);
    CL_IPLog_Clear();
    std::remove((*game / cl_iplog_name.string).c_str());
}

seeds_t ServerPrintSeeds()
{
    message_writer_t names, pings, status;
    names.byte(svc_updatename).byte(0).text("Bob").byte(svc_updatename).byte(3).text("Carol");
    const fuzz_bytes_t named = names.bytes();
    pings.raw(named);
    for (const char* line :
         {"Client ping times:\n", "  -5 Bob\n", "12000 Car\n", "   7 unconnected\n", "  40 Dave\n", "done\n"})
        pings.byte(svc_print).text(line);
    status.raw(named);
    for (const char* line :
         {"host:    fuzz\n", "map:     start\n", "players: 2 active (8 max)\n", "#1 Bob 0 0:10\n",
          "   10.0.0.1:26000\n", "#4 Carol 3 1:00\n", "   192.168.1.4\n", "#9 bot 0 0:00\n", "   botclient\n", "\n"})
        status.byte(svc_print).text(line);
    message_writer_t empty;
    empty.byte(svc_print).text("Client ping times:\n");
    // Several-byte characters, whole, cut and stray, in names, prints and the centre of the screen.
    message_writer_t texts;
    texts.byte(svc_updatename).byte(1).text("\xc3\x89mile \xe6\x97\xa5\xe6\x9c\xac\xf0\x9f\x98\x80");
    texts.byte(svc_print).text("\xc3\x89mile: caf\xc3\xa9 \xe2\x82\xac"
                               "5 \x80\xbf\xbf 9\x80 \xe6\x97\n");
    texts.byte(svc_centerprint).text("\xe2\x94\x80\xe2\x94\x80\n\xce\xa9\xf0\x9f\x98");
    texts.byte(svc_print).text("  12 \xc3\x89mile\n");
    // Prints longer than a console line, with a character and then a colour code across its end, in UTF-8.
    fuzz_bytes_t long_prints;
    for (const std::string_view across : {"\xf0\x9f\x98\x80\xc3\xa9", "^x1F0^3"}) {
        std::string line(8189, 'a');
        line.append(across).append("\xe2\x82\xac tail\n");
        long_prints.push_back(svc_print);
        long_prints.insert(long_prints.end(), line.c_str(), line.c_str() + line.size() + 1);
    }
    return {WithSetup(0, 0, pings.bytes()),  WithSetup(1, 0, pings.bytes()), WithSetup(0, 0, status.bytes()),
            WithSetup(2, 0, status.bytes()), WithSetup(0, 0, empty.bytes()), WithSetup(1, 0, texts.bytes()),
            WithSetup(4, 0, texts.bytes()),  WithSetup(4, 0, long_prints)};
}

// The sender of the datagrams below, at once a master that the browser asked, a server in its list and the server that
// the player is connecting to, so that every kind of answer is believed. Nothing listens at its port.
vqnetaddress_t stranger;
constexpr int INPUTS_PER_QUERY = 1000; // a query believes only so many listed servers, so it is made again now and then

void AskStranger()
{
    NetConn_UpdateSockets();
    stranger = {vqnetaddresstype_t::ipv4, {127, 0, 0, 1}, uint16_t(test::FreePort())};
    test::Console(COM_Format("sv_master1 127.0.0.1:%d; sv_master2 \"\"; sv_master3 \"\"; sv_master4 \"\"; net_slist",
                             stranger.port));
}

// A datagram that anyone may send to a client between games: a master's list, a server's status or information, a
// challenge, an accept or refusal of the connect request that the client has sent, a control reply. The browser's list
// holds the sender alone, and a connection that the datagram opened is closed after it.
void ClientDatagram(bytes_t input)
{
    static int inputs = 0;
    if (inputs++ % INPUTS_PER_QUERY == 0)
        AskStranger();
    serverlist.view.clear();
    serverlist.cache.clear();
    serverlist.server_queries = serverlist.server_replies = 0;
    ServerList_Add(PROTOCOL_KV7, VQNET_AddressToString(stranger).view(), false);
    cl_static.state = ca_disconnected;
    cl_static.connect_pending = true;
    cl_static.connect_peer = stranger;
    cl_static.connect_request_sent = true;

    net_packet_t packet;
    packet.socket = NetConn_Sockets(net_side_t::client)[1];
    packet.from = stranger;
    packet.size = std::min(input.size(), sizeof packet.data);
    std::copy_n(input.begin(), packet.size, packet.data);
    test::HostErrorOf([&] { NetConn_ClientParsePacket(packet); });

    if (cl_static.server_connection)
        NetConn_Close(cl_static.server_connection);
    cl_static.server_connection = nullptr;
    cl_static.connect_pending = false;
    cl_static.state = ca_disconnected;
}

fuzz_bytes_t Connectionless(std::string_view text)
{
    fuzz_bytes_t bytes{0xff, 0xff, 0xff, 0xff};
    bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
}

// Answers of each kind, as servers and masters write them.
seeds_t ClientDatagramSeeds()
{
    using namespace std::string_literals;
    const std::string listed = "\\\x7f\x00\x00\x01\x65\x90\\\x0a\x00\x00\x02\x65\x91\\EOT\0\0\0"s;
    const std::string listed6 = "/\x20\x01\x0d\xb8\0\0\0\0\0\0\0\0\0\0\0\x01\x65\x90"s + listed;
    seeds_t seeds;
    for (const std::string& text :
         {"statusResponse\n\\gamename\\Grimhollow\\modname\\ky1\\mapname\\start\\hostname\\Keep\\protocol\\3"
          "\\clients\\2\\bots\\1\\sv_maxclients\\8\\gameversion\\100\\zcstatus\\ok\n5 20 \"ann\"\n0 0 \"bot\"\n"s,
          "infoResponse\n\\protocol\\3\\clients\\-4\\sv_maxclients\\70000\\hostname\\\xc3\xa9"s,
          "getserversResponse"s + listed, "getserversExtResponse"s + listed6,
          "d\n\x0a\x00\x00\x03\x69\x78\xff\xff\xff\xff\x00\x00"s,
          "n\\*gamedir\\ky1\\map\\start\\maxclients\\16\\hostname\\W\n3 10 5 50 \"a\" \"\" 1 2\n"s, "challenge 12345"s,
          "challenge 99 rcon"s, "accept"s, "reject Server is full.\n"s, "c-31337"s, "j"s, "nPrinted by the server\n"s,
          "extResponse getstats 1 2"s, "ping"s, "ack"s})
        seeds.push_back(Connectionless(text));
    // Control replies: an accept on another port, a refusal, the server's information, a line of its console.
    message_writer_t accept, reject, info, rcon;
    const auto control = [](message_writer_t& message) {
        fuzz_bytes_t bytes = message.bytes();
        const size_t size = bytes.size() + 4;
        bytes.insert(bytes.begin(), {0x80, 0x00, uint8_t(size >> 8), uint8_t(size)});
        return bytes;
    };
    accept.byte(CCREP_ACCEPT).u32(26001);
    reject.byte(CCREP_REJECT).text("Banned.\n");
    info.byte(CCREP_SERVER_INFO).text("127.0.0.1:26000").text("Keep").text("start").byte(3).byte(8).byte(3);
    rcon.byte(CCREP_RCON).text("status follows");
    for (message_writer_t* message : {&accept, &reject, &info, &rcon})
        seeds.push_back(control(*message));
    return seeds;
}

// A map's location markers from a stranger's pack: read, asked for the nearest to a few places, saved as the player
// saves them, and read again.
void LocationFile(bytes_t input)
{
    [[maybe_unused]] static const bool registered = (CL_Locs_Init(), true);
    static model_t world;
    world.name = "maps/fuzz.bsp";
    EnterLevel(PROTOCOL_KV7);
    cl.world_model = &world;
    game->write_bytes("maps/fuzz.loc", input);
    for (int pass = 0; pass < 2; pass++) {
        test::Console("locs_reload");
        for (const vec3_t place : {vec3_t{}, vec3_t{64, -32, 24}, vec3_t{1e30f, -1e30f, 0}})
            [[maybe_unused]] const std::string name = CL_Locs_FormatLocation(place);
        [[maybe_unused]] const auto boxes = CL_Locs_Boxes();
        test::Console("locs_save");
    }
    CL_Locs_Clear_f();
    std::filesystem::remove(*game / "maps/fuzz.loc");
    cl.world_model = nullptr;
    cl_static.state = ca_disconnected;
}

// A map in a stranger's pack, as the list of maps reads it: its header, and the first entity for the title.
void MapListing(bytes_t input)
{
    game->write_bytes("maps/fuzzlisted.bsp", input);
    [[maybe_unused]] const stringlist_t names = GetMapList("fuzzlisted");
    std::filesystem::remove(*game / "maps/fuzzlisted.bsp");
}

// The sample's map, and headers of the newer family whose entity lump gives a title, or is cut inside the first entity.
seeds_t MapListingSeeds()
{
    seeds_t seeds{SampleFile("ky1/maps/start.bsp")};
    const std::string_view entities = "{\n\"classname\" \"worldspawn\"\n\"message\" \"The Yard\"\n}\n{\n}\n";
    for (const size_t length : {entities.size(), size_t(20)}) {
        fuzz_bytes_t& seed = seeds.emplace_back();
        for (const uint32_t word : {0x50534249u, 46u, 16u, uint32_t(length)})
            for (int shift = 0; shift < 32; shift += 8)
                seed.push_back(uint8_t(word >> shift));
        seed.insert(seed.end(), entities.begin(), entities.end());
    }
    return seeds;
}

// The entities that a level of the newer protocols holds, sent as the server's own writer sends them to one client
// over a network that loses and acknowledges as the input says, and read by the client as they arrive.
class frame_script_t {
public:
    explicit frame_script_t(bytes_t input) : in(input) {}

    void run()
    {
        constexpr protocolversion_t PROTOCOLS[] = {PROTOCOL_KV5, PROTOCOL_KV6, PROTOCOL_KV7};
        const int setup = in.u8();
        protocol = PROTOCOLS[setup % 3];
        // The developer's traces of what is sent and read, of each entity or also of each frame.
        Cvar_SetValueQuick(developer_networkentities, std::array{0, 2, 10, 0}[setup >> 2 & 3]);
        writer = entity_writer_t(protocol);
        EnterLevel(protocol);
        for (int step = 0; step < MAX_STEPS && in.ok() && !in.at_end(); step++) {
            const int op = in.u8();
            switch (op & 7) {
            case 0: change(); break;
            case 1: toggle(in.u8()); break;
            case 2: write(16 + in.u8() * 8, op & 8, op & 16); break;
            case 3: writer.acknowledge(acknowledged += in.u8(), stats, [](int) {}); break;
            case 4: stat(); break;
            case 5: frame.view_entity = in.u8(); break;
            default: return;
            }
        }
    }

    static constexpr int OP_CHANGE = 0, OP_TOGGLE = 1, OP_WRITE = 2, OP_ACK = 3, OP_STAT = 4, OP_VIEW = 5;
    static constexpr int DELIVER = 8, SEND_IF_EMPTY = 16;
    enum field_t {
        ORIGIN_X,
        ORIGIN_RAW_Z, // the bits of a float
        ANGLE_Y,
        ANGLE_RAW_X,
        MODEL,
        FRAME,
        SKIN,
        EFFECTS,
        FLAGS,
        ALPHA_SCALE,
        COLORMAP,
        TAG,
        LIGHT,
        GLOW,
        COLORMODS,
        OWNERS,
        FIELDS
    };

private:
    static constexpr int MAX_STEPS = 512;

    entity_state_t& entity(int number)
    {
        entity_state_t& state = world[number];
        state.number = static_cast<uint16_t>(number);
        return state;
    }

    void change()
    {
        const int number = in.u8(), field = in.u8();
        const uint32_t value = in.u32();
        if (number == 0)
            return;
        entity_state_t& s = entity(number);
        s.active = ACTIVE_NETWORK;
        const auto byte = [&](int shift) { return static_cast<uint8_t>(value >> shift); };
        switch (field % FIELDS) {
        case ORIGIN_X: s.origin.x = static_cast<int32_t>(value) / 16.0f; break;
        case ORIGIN_RAW_Z: s.origin.z = std::bit_cast<float>(value); break;
        case ANGLE_Y: s.angles.y = static_cast<int32_t>(value) / 64.0f; break;
        case ANGLE_RAW_X: s.angles.x = std::bit_cast<float>(value); break;
        case MODEL: s.modelindex = static_cast<uint16_t>(value); break;
        case FRAME: s.frame = static_cast<uint16_t>(value); break;
        case SKIN: s.skin = byte(0); break;
        case EFFECTS: s.effects = value; break;
        case FLAGS: s.flags = byte(0); break;
        case ALPHA_SCALE: s.alpha = byte(0), s.scale = byte(8); break;
        case COLORMAP: s.colormap = byte(0); break;
        case TAG: s.tagentity = static_cast<uint16_t>(value), s.tagindex = byte(16); break;
        case LIGHT:
            s.light = {uint16_t(value), uint16_t(value >> 16), byte(0), byte(8)}, s.lightstyle = byte(16);
            break;
        case GLOW: s.glowsize = byte(0), s.glowcolor = byte(8), s.lightpflags = byte(16); break;
        case COLORMODS: s.colormod = {byte(0), byte(8), byte(16)}, s.glowmod = {byte(24), byte(0), byte(8)}; break;
        case OWNERS: s.exteriormodelforclient = byte(0), s.viewmodelforclient = byte(8); break;
        }
        s.netcenter = s.origin;
    }

    void toggle(int number)
    {
        if (number != 0)
            entity(number).active ^= ACTIVE_NETWORK;
    }

    void stat()
    {
        const int index = in.u8();
        const uint32_t value = in.u32();
        stat_values_t values = stats.values;
        values[index] = static_cast<int32_t>(value);
        Protocol_UpdateClientStats(stats, values);
    }

    void write(int maxsize, bool deliver, bool send_if_empty)
    {
        std::vector<const entity_state_t*> states;
        for (const entity_state_t& state : world) {
            if (state.active)
                states.push_back(&state);
        }
        frame.states = states;
        frame.maxsize = maxsize;
        frame.send_if_empty = send_if_empty;
        fixed_buffer_t<NET_MAXMESSAGE> datagram, reliable;
        if (!writer.write(datagram, reliable, frame, stats) || !deliver)
            return;
        msg_reader_t message = MSG_BeginReading(datagram.bytes());
        // The client takes whatever the server's own writer sends.
        if (const std::string error = test::HostErrorOf([&] { CL_ParseServerMessage(message); }); !error.empty()) {
            std::fprintf(stderr, "the client refused a frame of the server's writer: %s\n", error.c_str());
            std::abort();
        }
    }

    byte_reader_t in;
    protocolversion_t protocol = PROTOCOL_KV5;
    std::array<entity_state_t, 256> world{};
    entity_writer_t writer;
    client_stats_t stats;
    int acknowledged = 0;
    entity_frame_t frame{.entity_slots = 256, .maxclients = 8, .view_entity = 1};
};

void EntityFrames(bytes_t input)
{
    frame_script_t(input).run();
    Cvar_SetValueQuick(developer_networkentities, 0);
}

seeds_t EntityFrameSeeds()
{
    using f = frame_script_t;
    struct script_t {
        fuzz_bytes_t bytes;
        script_t& op(int code) { return bytes.push_back(uint8_t(code)), *this; }
        script_t& u8(int value) { return op(value); }
        script_t& u32(uint32_t value)
        {
            for (int shift = 0; shift < 32; shift += 8)
                u8(int(value >> shift));
            return *this;
        }
        script_t& change(int number, int field, uint32_t value)
        {
            return op(f::OP_CHANGE).u8(number).u8(field).u32(value);
        }
        script_t& write(int size_step, int how = f::DELIVER) { return op(f::OP_WRITE | how).u8(size_step); }
        script_t& ack(int delta) { return op(f::OP_ACK).u8(delta); }
    };
    seeds_t seeds;
    for (int protocol = 0; protocol < 3; protocol++) {
        // Players and things in every form, sent whole, then changed, lost and sent again; traced in KV6.
        script_t level;
        level.u8(protocol | (protocol == 1 ? 8 : 0));
        for (int number = 1; number <= 16; number++) {
            level.change(number, f::MODEL, number * 37);
            level.change(number, f::ORIGIN_X, uint32_t(number * 1000 - 3000));
            level.change(number, number % f::FIELDS, 0x12345678u * number);
        }
        level.change(10, f::FLAGS, RENDER_LOWPRECISION).change(11, f::FLAGS, RENDER_VIEWMODEL);
        level.change(12, f::TAG, 3).change(3, f::TAG, 12);
        level.change(9, f::EFFECTS, 0x10000).change(8, f::EFFECTS, 0x100).change(7, f::FRAME, 300);
        level.op(f::OP_STAT).u8(0).u32(100).op(f::OP_STAT).u8(3).u32(70000).op(f::OP_VIEW).u8(2);
        level.write(250).ack(1);
        level.change(4, f::ORIGIN_RAW_Z, 0x45800000).change(5, f::ANGLE_Y, 90 * 64).write(250, 0);
        level.op(f::OP_TOGGLE).u8(6).write(3).write(250).ack(2).write(0, f::DELIVER | f::SEND_IF_EMPTY);
        seeds.push_back(level.bytes);
        // Frames that are never acknowledged, past the packet logs.
        script_t unheard;
        unheard.u8(protocol);
        for (int frame = 0; frame < 70; frame++)
            unheard.change(1 + frame % 5, f::ORIGIN_X, uint32_t(frame * 16)).write(10, frame % 3 ? f::DELIVER : 0);
        unheard.ack(65);
        seeds.push_back(unheard.bytes);
    }
    // A crowded KV5 level: more entities than one frame carries, sent in turns and moved, with frames lost and
    // acknowledged.
    script_t crowd;
    crowd.u8(0);
    for (int number = 1; number < 256; number++)
        crowd.change(number, f::MODEL, 1 + number % 7).change(number, f::ORIGIN_X, uint32_t(number * 320));
    crowd.write(120).write(250).ack(1).write(250);
    for (int number = 2; number < 256; number += 3)
        crowd.change(number, f::ANGLE_Y, uint32_t(number * 64));
    crowd.op(f::OP_TOGGLE).u8(100).write(60).ack(1).write(250, 0).write(250).ack(2);
    seeds.push_back(crowd.bytes);
    return seeds;
}

constexpr int MAX_DEMO_FRAMES = 64;

// A demo file played as `playdemo` plays it, from a client that has left its level: its track line, then its records
// a host frame at a time, with the client's clock a tenth of a second on in each, until the demo ends or the frames
// run out. The disconnect puts away whatever it set up.
void Demo(bytes_t input)
{
    Cbuf_DropServerText();
    cl_static.state = ca_disconnected;
    cl_static.signon = 0;
    CL_ClearState();
    cl_static.demo_list_next = -1;
    game->write_bytes("fuzz.dem", input);
    test::HostErrorOf([] {
        test::Console("playdemo fuzz");
        for (int frame = 0; frame < MAX_DEMO_FRAMES && cl_static.demo_playing; frame++) {
            cl.time += 0.1;
            Cbuf_Execute();
            CL_ReadDemoMessage();
        }
    });
    Cbuf_DropServerText();
    CL_Disconnect();
}

// The demo with a record of `message` after its first, the player's angles all naught.
std::string WithRecordAfterFirst(std::string demo, const fuzz_bytes_t& message)
{
    const size_t first = demo.find('\n') + 1;
    const size_t second = first + 16 + uint32_t(COM_GetLittleLong(AsBytes(demo).data() + first));
    message_writer_t record;
    record.u32(int(message.size())).u32(0).u32(0).u32(0).raw(message);
    demo.insert(second, AsText(record.bytes()));
    return demo;
}

// The demo that signs the player on in its second record, so that the records after it wait for the clock.
std::string SignedOnAfterFirstRecord(std::string demo)
{
    message_writer_t signon;
    signon.byte(svc_signonnum).byte(3).byte(svc_signonnum).byte(SIGNONS);
    return WithRecordAfterFirst(std::move(demo), signon.bytes());
}

// The demo whose second record hands the console lines that a server may not run, and a chat line.
std::string StuffedAfterFirstRecord(std::string demo)
{
    message_writer_t lines;
    lines.byte(svc_stufftext).text("load s0\nsv_saveentfile\nload \"a b\"; sv_saveentfile x\n");
    lines.byte(svc_print).text("\001Bob: hi\n");
    return WithRecordAfterFirst(std::move(demo), lines.bytes());
}

// The server's demos of a player who joins in the protocols of each generation, the first also with the player
// signed on, and with lines for the console.
seeds_t DemoSeeds()
{
    seeds_t seeds;
    for (protocolversion_t protocol : {PROTOCOL_KV7, PROTOCOL_KV3, PROTOCOL_ZORVA, PROTOCOL_ZW}) {
        std::string demo = RecordedDemo(protocol);
        seeds.emplace_back(demo.begin(), demo.end());
        if (protocol == PROTOCOL_KV7) {
            const std::string signed_on = SignedOnAfterFirstRecord(demo);
            seeds.emplace_back(signed_on.begin(), signed_on.end());
            const std::string stuffed = StuffedAfterFirstRecord(signed_on);
            seeds.emplace_back(stuffed.begin(), stuffed.end());
        }
    }
    return seeds;
}

// Drawing needs a window, and is the business of the renderer's own tests; the network is not for a fuzzer to reach.
// Here the builtins that draw or reach out do nothing.
constexpr prvm_builtin_t LEFT_OUT[] = {VM_CL_R_RenderScene,
                                       VM_precache_pic,
                                       VM_freepic,
                                       VM_getimagesize,
                                       VM_drawcharacter,
                                       VM_drawstring,
                                       VM_drawcolorcodedstring,
                                       VM_textwidth,
                                       VM_drawpic,
                                       VM_drawrotpic,
                                       VM_drawsubpic,
                                       VM_drawfill,
                                       VM_drawline,
                                       VM_drawsetcliparea,
                                       VM_drawresetcliparea,
                                       VM_uri_get,
                                       VM_netaddress_resolve,
                                       VM_M_refreshserverlist};

void DoNothing()
{
    VM_ReturnVector({});
}

// Puts a copy of the table in its place, in `copy`, with those builtins doing nothing.
void LeaveOut(std::span<const prvm_builtin_t>& builtins, std::vector<prvm_builtin_t>& copy)
{
    copy.assign(builtins.begin(), builtins.end());
    for (prvm_builtin_t& builtin : copy) {
        if (std::find(std::begin(LEFT_OUT), std::end(LEFT_OUT), builtin) != std::end(LEFT_OUT))
            builtin = DoNothing;
    }
    builtins = copy;
}

std::vector<prvm_builtin_t> client_builtins, menu_builtins;

// As a server announces it: loaded, started, asked for a view, and handed commands, keys, prints and entities.
void ClientProgram(bytes_t input)
{
    game->write_bytes("csprogs.dat", input);
    EnterLevel(PROTOCOL_KV7);
    World_SetSize(cl.world, "fuzz", {{-4096, -4096, -4096}, {4096, 4096, 4096}});
    CL_VM_Parse_StuffCmd(COM_Format("cszc_progsize %zu\n", input.size()));
    CL_VM_Parse_StuffCmd(COM_Format("cszc_progcrc %i\n", CRC_Block(input)));
    try {
        CL_VM_Init();
        CL_VM_UpdateView();
        CL_VM_ConsoleCommand("beacons");
        CL_VM_InputEvent(true, 'b', 'b');
        CL_VM_Parse_Print("a line\nand half of ");
        CL_VM_Parse_CenterPrint("centred");
        fixed_buffer_t<64> out;
        MSG_WriteShort(out, 42);
        MSG_WriteByte(out, 3);
        MSG_WriteVector(out, {64, -32, 16}, PROTOCOL_KV7);
        MSG_WriteString(out, "armor");
        MSG_WriteByte(out, 1);
        MSG_WriteShort(out, 0);
        msg_reader_t entities = MSG_BeginReading(out.bytes());
        CSZC_ReadEntities(entities);
    } catch (const frame_abort_t&) {
    }
    CL_VM_ShutDown();
    prog = &prvm_prog_list[PRVM_CLIENTPROG];
    PRVM_Prog_Reset();
    prog = nullptr;
}

// Routed to, opened, drawn and handed keys, as the player does. A program that fails hands the menu to the built-in
// one, which draws for itself: the program's own steps are taken only while it is loaded.
void MenuProgram(bytes_t input)
{
    game->write_bytes("menu.dat", input);
    const auto loaded = [] { return PRVM_ProgLoaded(PRVM_MENUPROG); };
    try {
        Menu_SetRouting(false);
        if (loaded())
            Menu_Toggle(MENU_OPEN);
        if (loaded())
            Menu_Draw();
        for (const int key : {int(K_DOWNARROW), int(K_ENTER), int(K_ESCAPE), int('a')}) {
            if (loaded())
                Menu_KeyEvent(key, key < 128 ? key : 0, true);
        }
        if (loaded())
            Menu_Toggle(MENU_CLOSE);
    } catch (const frame_abort_t&) {
    }
    for (prvm_prog_t& each : prvm_prog_list) {
        prog = &each;
        PRVM_Prog_Reset();
    }
    prog = nullptr;
}

// Programs of the sample's definitions that call many of their machine's builtins once each.
fuzz_bytes_t Compiled(const char* definitions, const char* source)
{
    const zorvac::result_t result =
        zorvac::Compile({{"fuzz.zc", std::string("include \"defs/") + definitions + ".zc\";\n" + source}},
                        {test::SourcePath("sample/scripts")});
    if (!result.ok())
        std::fprintf(stderr, "%s", result.ErrorText().c_str());
    return result.program;
}

const char* const CLIENT_PROGRAM = R"(
    fn CSZC_Init()
    {
        var e = spawn();
        precache_model("progs/player.mdl");
        setmodel(e, "progs/player.mdl");
        setorigin(e, [8, 16, 24]);
        setsize(e, [-16, -16, -24], [16, 16, 32]);
        traceline([0, 0, 64], [0, 0, -64], MOVE_NOMONSTERS, e);
        tracebox([0, 0, 64], [-8, -8, -8], [8, 8, 8], [64, 0, 64], 0, e);
        pointcontents([0, 0, 0]);
        findradius([0, 0, 0], 256);
        lightstyle(3, "az");
        particle([0, 0, 0], [0, 0, 1], 73, 8);
        precache_sound("misc/menu1.wav");
        sound(e, 1, "misc/menu1.wav", 1, 1);
        ambientsound("misc/menu1.wav", [0, 0, 0], 1, 1);
        setlistener([0, 0, 0], [1, 0, 0], [0, 1, 0], [0, 0, 1]);
        effect([0, 0, 0], 1, 0, 4, 10);
        trailparticles(e, 1, [0, 0, 0], [64, 0, 0]);
        adddynamiclight([0, 0, 64], 200, [1, 0.5, 0.25]);
        polygonbegin("", 0);
        polygonvertex([0, 0, 0], [0, 0, 0], [1, 1, 1], 1);
        polygonvertex([64, 0, 0], [1, 0, 0], [1, 1, 1], 1);
        polygonvertex([0, 64, 0], [0, 1, 0], [1, 1, 1], 1);
        polygonend();
        print(vtos(project([0, 0, 0])), vtos(unproject([320, 240, 100])), "\n");
        initparticlespawner(4);
        resetparticle();
        spawnparticle([0, 0, 0], [0, 0, 100]);
        print(ftos(getstati(STAT_HEALTH)), getstats(0), getplayerkey(0, "name"), "\n");
        print(keynumtostring(13), ftos(keystringtonum("ENTER")), findkeysforcommand("+jump"), "\n");
        registercmd("fuzzed");
        tokenize("a b \"c d\"");
        print(argv(2), sprintf("%d %s %v", 3, "x", [1, 2, 3]), strreplace("a", "b", "aaa"), "\n");
        var b = buf_create();
        bufstr_add(b, "x", 0);
        print(buf_implode(b, ","), "\n");
        buf_del(b);
        remove(e);
    }
    fn CSZC_UpdateView(width: float, height: float)
    {
        clearscene();
        addentities(MASK_ENGINE | MASK_NORMAL);
        setview(VIEW_DRAW_STATUS_BAR, 0);
        renderscene();
    }
    fn CSZC_InputEvent(released: float, key: float, character: float) -> float { return key == 98; }
    fn CSZC_ConsoleCommand(line: string) -> float { return tokenize(line) > 0; }
)";

// Formats of every kind, and texts of several-byte characters measured, cut and padded.
const char* const FORMATS_PROGRAM = R"(
    fn CSZC_Init()
    {
        print(sprintf("%d|%5i|%-5d|%05d|%+d|% d|%x", 3, -7, 12, 65, 0, 1, 255), "\n");
        print(sprintf("%X|%#o|%u|%3$s|%1$d|%c|%#c", 3, -7, "z", 65, 0x263A, 0, 66), "\n");
        print(sprintf("%e|%.3f|%10.2g|%-+8.1E|%G|%*d", 1.5, 2.25, 1e20, -3, 0.0001, 6, 4), "\n");
        print(sprintf("%-*d|%.*f|%*.*s", -6, 5, 2, 3.14159, 8, 3, "longer"), "\n");
        print(sprintf("%v|%V|%.1v|%ld|%lx|%hhd", [1, 2.5, -3], [4, 5, 6], [0.25, 0, 1], 7, 8, 9), "\n");
        print(sprintf("%s|%.2s|%5s|%-5s|%%|%q", "\xc3\xa9t\xc3\xa9", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", "\xc3\xa9",
                      "\xe2\x82\xac"), "\n");
        print(sprintf("%s %s %9$s %", "\x80\xbf", "caf\xc3"), "\n");
        print(ftos(strlen("\xc3\xa9t\xc3\xa9")), ftos(strlennocol("^1\xc3\xa9^7\x80\x80x")), "\n");
        print(substring("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", 1, 1), strtoupper("\xc3\xa9t\xc3\xa9"),
              strreplace("\xc3\xa9", "\xe2\x82\xac", "caf\xc3\xa9"), "\n");
        print(strtolower("\xc3\x89MILE"), strconv(1, 0, 0, "\xc3\xa9t\xc3\xa9"), strdecolorize("^x1F3\xc3\xa9^^"), "\n");
        print(chr2str(233, 0x263A, 0x1F600, 0), ftos(str2chr("\xc3\xa9", 0)), ftos(str2chr("\xe2\x82", 0)), "\n");
        print(infoadd("\\name\\a", "team", "b\\c"), infoget("\\name\\\xc3\xa9\\\\x\\y", "name"), "\n");
        tokenizebyseparator("a\xc3\xa9b\xc3\xa9c", "\xc3\xa9");
        print(argv(1), uri_escape("\xc3\xa9 \\"), "\n");
    }
    fn CSZC_UpdateView(width: float, height: float) {}
    fn CSZC_InputEvent(released: float, key: float, character: float) -> float { return 0; }
    fn CSZC_ConsoleCommand(line: string) -> float { return 0; }
)";

const char* const MENU_PROGRAM = R"(
    fn m_init()
    {
        var e = spawn();
        var copy = spawn();
        copyentity(e, copy);
        print(etos(nextent(null)), etos(ftoe(1)), "\n");
        loadentsfromfile("{ \"classname\" \"a\" }");
        print(ftos(serverstate()), ftos(clientstate()), ftos(gettime()), "\n");
        print(vtos(getresolution(0)), getgamedirinfo(0, 0), "\n");
        precache_sound("misc/menu1.wav");
        localsound("misc/menu1.wav");
        setkeydest(2);
        setmousetarget(1);
        print(ftos(getkeydest()), ftos(getmousetarget()), vtos(getmousepos()), "\n");
        print(keynumtostring(13), findkeysforcommand("+jump"), ftos(keystringtonum("ESCAPE")), "\n");
        resetserverlistmasks();
        setserverlistmaskstring(0, 0, "a", 0);
        setserverlistmasknumber(0, 1, 4, 0);
        setserverlistsort(1, 0);
        resortserverlist();
        print(ftos(getserverliststat(0)), getserverliststring(0, 0), ftos(getserverlistindexforkey("ping")), "\n");
        var file = fopen("fuzz.txt", 1);
        fputs(file, "line\n");
        fclose(file);
        var search = search_begin("*.txt", 1, 1);
        print(search_getfilename(search, 0), "\n");
        search_end(search);
        var b = buf_create();
        bufstr_set(b, 2, "z");
        buf_sort(b, 1, 0);
        print(buf_implode(b, ","), strpad(8, "pad"), altstr_get(altstr_prepare("a'b"), 0), "\n");
        buf_del(b);
        WriteByte(1);
        remove(e);
    }
    fn m_draw() {}
    fn m_toggle(mode: float) {}
    fn m_shutdown() {}
    fn m_keydown(key: float, character: float) { print(chr(character)); }
)";

const fuzz_row_t ROWS[] = {
    {"effect script", EffectScript,
     [] {
         return Text("effect TE_SPARK\ncountabsolute 4\ntype spark\ncolor 0x903010 0xFFD030\nsize 0.5 1\n"
                     "alpha 256 256 1024\nvelocityjitter 64 64 64\ntime 0.5 1.5\nunderwater\n"
                     "effect fuzz_trail\ntrailspacing 8\ntype smoke\ntex 0 8\nlightradius 100\n"
                     "lightcolor 1 0.5 0.2\nstaincolor 0x808080 0x404040\nrotate 0 360 -30 30\n// note\n");
     }},
    {"cinematic", Cinematic,
     [] {
         const tools::bytes_t video = tools::WriteCinematic({Squares(20, 12, 40), Squares(20, 12, 80)}, 15);
         // Frames that keep all their blocks but one from the frame before, and a frame of one colour.
         tools::bitmap_t touched = Squares(20, 12, 80);
         touched.at(17, 9) = {1, 2, 3};
         const tools::bytes_t kept = tools::WriteCinematic(
             {Squares(20, 12, 80), touched, touched, tools::bitmap_t::Filled(20, 12, {9, 9, 9})}, 25);
         return seeds_t{{video.begin(), video.end()}, {kept.begin(), kept.end()}};
     }},
    ServerMessageRow<PROTOCOL_KV7>("server messages KV7"),
    ServerMessageRow<PROTOCOL_KV6>("server messages KV6"),
    ServerMessageRow<PROTOCOL_KV5>("server messages KV5"),
    ServerMessageRow<PROTOCOL_KV4>("server messages KV4"),
    ServerMessageRow<PROTOCOL_KV3>("server messages KV3"),
    ServerMessageRow<PROTOCOL_KV2>("server messages KV2"),
    ServerMessageRow<PROTOCOL_KV1>("server messages KV1"),
    ServerMessageRow<PROTOCOL_ZORVAKV>("server messages ZORVAKV"),
    ServerMessageRow<PROTOCOL_MORVENAMOVIE>("server messages MORVENAMOVIE"),
    ServerMessageRow<PROTOCOL_ZORVA>("server messages ZORVA"),
    ServerMessageRow<PROTOCOL_ZW>("server messages ZW"),
    ServerMessageRow<PROTOCOL_MORVENABJP>("server messages MORVENABJP"),
    ServerMessageRow<PROTOCOL_MORVENABJP2>("server messages MORVENABJP2"),
    ServerMessageRow<PROTOCOL_MORVENABJP3>("server messages MORVENABJP3"),
    {"engine download", EngineDownload, EngineDownloadSeeds},
    {"ZW download", ZWDownload, ZWDownloadSeeds},
    {"server prints", ServerPrints, ServerPrintSeeds},
    {"datagrams between games", ClientDatagram, ClientDatagramSeeds},
    {"entity frames", EntityFrames, EntityFrameSeeds},
    {"client program", ClientProgram,
     [] {
         return seeds_t{SampleFile("scripted/csprogs.dat"), Compiled("client", CLIENT_PROGRAM),
                        Compiled("client", FORMATS_PROGRAM)};
     }},
    {"menu program", MenuProgram,
     [] {
         return seeds_t{SampleFile("scripted/menu.dat"), Compiled("menu", MENU_PROGRAM)};
     }},
    {"demo", Demo, DemoSeeds},
    {"location file", LocationFile,
     [] {
         return Text("// boxes\n-64,-64,0,64,64,128,\"the yard\"\n128 , 0 , 0 , 256 , 64 , 96 , \"Gate\"\r\n"
                     "1024 -512 384 east$20stair$2a$$\n  0 0 0\t\n");
     }},
    {"map list", MapListing, MapListingSeeds},
};

// The cvars as the start left them. A server's lines set some for good, such as the size and checksum that the client
// program must have, and would change what every later input reaches.
std::vector<std::pair<cvar_t*, std::string>> started_cvars;

void KeepStartedCvars()
{
    for (cvar_t* var = cvar_vars; var; var = var->next)
        started_cvars.emplace_back(var, var->string);
}

// The command buffer and the cvars afresh, as each row sets up the client afresh: the lines that a server stuffed, or
// that a "wait" held back, would otherwise run in the next input.
void StartAfresh()
{
    Cbuf_Clear();
    for (const auto& [var, value] : started_cvars) {
        if (var->string != value)
            Cvar_SetQuick(*var, value);
    }
}

} // namespace

const fuzz_target_t fuzz_target = {
    [] {
        game = new test::game_dir_t;
        NetConn_Init();
        PRVM_Init();
        Mod_Init();
        World_Init();
        SV_Init();
        CL_RegisterSharedCvars();
        CL_Parse_Init();
        CL_Commands_Init();
        CL_Demo_Init();
        Menu_Init_Commands();
        Host_InitSignonCommands();
        Host_InitSavegameCommands();
        Host_InitLevelCommands();
        LeaveOut(vm_cl_builtins, client_builtins);
        LeaveOut(vm_m_builtins, menu_builtins);
        cl_static.level_pool = Mem_AllocPool("client (per-level memory)");
        cl_static.longterm_pool = Mem_AllocPool("client (long term memory)");
        test::Console("net_address 127.0.0.1");
        game->write("fuzz/present.txt", "a file that the game already has\n");
        game->write("fuzz/same.txt", DOWNLOADED_TEXT);
        KeepStartedCvars();
    },
    ROWS,
    StartAfresh,
};
