// What a client takes from the servers it joins and from their downloads: their messages in every protocol, effect
// scripts, cinematics, and the client-side and menu programs.
#include "fuzz.h"

#include "client/cinematic/decoder.h"
#include "client/client.h"
#include "client/commands.h"
#include "client/cvars.h"
#include "client/parse/parser.h"
#include "compiler/compile.h"
#include "core/byte_reader.h"
#include "core/digest/crc.h"
#include "core/error.h"
#include "core/message.h"
#include "host/commands/commands.h"
#include "models/collision/world.h"
#include "models/model.h"
#include "net/net.h"
#include "net/protocol/opcodes.h"
#include "net/protocol/version.h"
#include "net/transport/connection.h"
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
#include "support/game_dir.h"
#include "support/paths.h"
#include "vm/builtins/builtin.h"
#include "vm/prog.h"
#include "writers/media.h"

#include <algorithm>
#include <cstring>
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

template <protocolversion_t protocol>
void ServerMessage(bytes_t input)
{
    EnterLevel(protocol);
    msg_reader_t in = MSG_BeginReading(input);
    CL_ParseServerMessage(in);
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

// A player who joins the level and plays a few frames, in a demo that the server records of it.
void RecordJoin(const char* demo)
{
    if (!SpawnServer("start"))
        return;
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

// What the sample's server sends a player who joins its first level under `protocol`, recorded as the server records
// its demos: the greeting, the sign-on and the first frames of the game, each message alone and all of them in one.
seeds_t ServerMessages(protocolversion_t protocol)
{
    game->write_bytes("progs.dat", SampleFile("ky1/progs.dat"));
    game->write_bytes("maps/start.bsp", SampleFile("ky1/maps/start.bsp"));
    Cvar_SetQuick(sv_protocolname, Protocol_NameForEnum(protocol));
    SV_SetMaxClients(2);
    // A server refuses to send frames in ZW: that row starts from the greeting alone.
    test::HostErrorOf([] { RecordJoin("seed.dem"); });
    Host_ShutdownServer();
    std::remove((*game / "maps/start.bsp").c_str());
    const std::string demo = game->read("seed.dem");

    seeds_t seeds = MessagesOfDemo(AsBytes(demo));
    fuzz_bytes_t whole;
    for (const fuzz_bytes_t& message : seeds)
        whole.insert(whole.end(), message.begin(), message.end());
    seeds.push_back(whole);
    return seeds;
}

template <protocolversion_t protocol>
constexpr fuzz_row_t ServerMessageRow(const char* name)
{
    return {name, ServerMessage<protocol>, [] { return ServerMessages(protocol); }};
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
         return seeds_t{{video.begin(), video.end()}};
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
    {"client program", ClientProgram,
     [] {
         return seeds_t{SampleFile("scripted/csprogs.dat"), Compiled("client", CLIENT_PROGRAM)};
     }},
    {"menu program", MenuProgram,
     [] {
         return seeds_t{SampleFile("scripted/menu.dat"), Compiled("menu", MENU_PROGRAM)};
     }},
};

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
        Menu_Init_Commands();
        Host_InitSignonCommands();
        LeaveOut(vm_cl_builtins, client_builtins);
        LeaveOut(vm_m_builtins, menu_builtins);
        cl_static.level_pool = Mem_AllocPool("client (per-level memory)");
        cl_static.longterm_pool = Mem_AllocPool("client (long term memory)");
        test::Console("net_address 127.0.0.1");
    },
    ROWS,
};
