// What a server takes from the network and from its game directory: datagrams from anyone, also in the name of a player
// in the game, the messages of a connected player, the program that it runs and the games saved with it.
#include "fuzz.h"

#include "compiler/compile.h"
#include "core/error.h"
#include "core/host_state.h"
#include "core/message.h"
#include "core/scope.h"
#include "fs/file.h"
#include "host/savegame.h"
#include "models/model.h"
#include "net/net.h"
#include "net/protocol/move_command.h"
#include "net/protocol/opcodes.h"
#include "net/protocol/version.h"
#include "net/rcon/authenticate.h"
#include "net/transport/connection.h"
#include "net/transport/packet.h"
#include "net/transport/peers.h"
#include "net/transport/ports.h"
#include "server/cvars.h"
#include "server/frame.h"
#include "server/precache.h"
#include "server/receive/messages.h"
#include "server/receive/packets.h"
#include "server/server.h"
#include "support/console.h"
#include "support/engine.h"
#include "support/game_dir.h"
#include "support/paths.h"
#include "vm/prog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

test::game_dir_t* game; // to the end of the process: static destruction would outlive the file system

fuzz_bytes_t SampleFile(std::string_view name)
{
    std::ifstream file(test::BuildPath("sample/ky1/") + std::string(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

// Read once: the level is made again after every input that ends it.
const fuzz_bytes_t& SampleProgram()
{
    static const fuzz_bytes_t program = SampleFile("progs.dat");
    return program;
}

bool program_is_sample = false; // whether progs.dat is the sample's, or an input's

void UseSampleProgram()
{
    if (!std::exchange(program_is_sample, true))
        game->write_bytes("progs.dat", SampleProgram());
}

// Of the player in the game, on another host than the stranger's. Nobody listens there: what the server sends him goes
// nowhere.
vqnetaddress_t PlayersAddress()
{
    return {vqnetaddresstype_t::ipv4, {127, 0, 0, 2}, 9};
}

void JoinPlayer()
{
    const sv_vm_scope_t scope;
    sv_client_t& player = sv_static.clients[0];
    SV_ConnectClient(player,
                     NetConn_Open(net_side_t::server, NetConn_Sockets(net_side_t::server)[1], PlayersAddress()));
    player.spawned = true;
}

// The sample's program on its first level, hosted in `protocol`, with one player in the game.
void StartLevel(protocolversion_t protocol = PROTOCOL_KV7)
{
    if (sv.active && sv.protocol == protocol && sv_static.clients[0].active)
        return;
    Host_ShutdownServer();
    UseSampleProgram();
    SV_SetMaxClients(2);
    Cvar_SetQuick(sv_protocolname, Protocol_NameForEnum(protocol));
    const bool spawned = SpawnServer("start");
    Cvar_SetQuick(sv_protocolname, Protocol_NameForEnum(PROTOCOL_KV7));
    if (spawned)
        JoinPlayer();
}

// The first level with `slots` players' places, run for a few ticks unless it fails to spawn; an error ends it.
void RunFirstLevel(int slots)
{
    SV_SetMaxClients(slots);
    try {
        if (SpawnServer("start"))
            SV_Frame(0.3, {.advance = 0.1, .max_ticks = 3});
    } catch (const frame_abort_t&) {
        SV_RecoverFromError();
    }
}

vqnetaddress_t Stranger()
{
    return {vqnetaddresstype_t::ipv4, {127, 0, 0, 1}, 9};
}

void Datagram(bytes_t input, bytes_t header)
{
    StartLevel();
    net_packet_t packet;
    packet.socket = NetConn_Sockets(net_side_t::server)[1];
    packet.from = Stranger();
    packet.size = std::min(header.size() + input.size(), sizeof packet.data);
    uint8_t* end = std::copy(header.begin(), header.end(), packet.data);
    std::copy_n(input.begin(), packet.size - header.size(), end);
    NetConn_ServerParsePacket(packet);
}

void PlayerMessage(bytes_t input)
{
    StartLevel();
    if (!sv.active)
        return;
    const sv_vm_scope_t scope;
    msg_reader_t in = MSG_BeginReading(input);
    SV_ReadClientMessage(sv_static.clients[0], in);
}

// What a server may speak to a player, each with its own form of moves and of entity frames to acknowledge. ZW players
// send their moves otherwise.
constexpr protocolversion_t PLAYER_PROTOCOLS[] = {
    PROTOCOL_KV7,        PROTOCOL_KV6,         PROTOCOL_KV5,        PROTOCOL_KV4,          PROTOCOL_KV3,
    PROTOCOL_KV2,        PROTOCOL_KV1,         PROTOCOL_ZORVAKV,    PROTOCOL_MORVENAMOVIE, PROTOCOL_ZORVA,
    PROTOCOL_MORVENABJP, PROTOCOL_MORVENABJP2, PROTOCOL_MORVENABJP3};

// A player's message under the protocol that the first byte names, as the server reads it from a player that it has
// greeted in that protocol: his moves in its form, his acknowledgements of the frames of its writer.
void PlayerMessageInProtocol(bytes_t input)
{
    StartLevel();
    if (!sv.active || input.empty())
        return;
    const protocolversion_t protocol = PLAYER_PROTOCOLS[input[0] % std::size(PLAYER_PROTOCOLS)];
    sv_client_t& player = sv_static.clients[0];
    const auto speak = [&](protocolversion_t spoken) {
        player.protocol = spoken;
        player.entity_writer = entity_writer_t(spoken);
    };
    speak(protocol);
    // Also when the message abandons the frame, after which the level goes on for the inputs that follow.
    const scope_exit_t back([&] {
        if (player.active)
            speak(sv.protocol);
    });
    PlayerMessage(input.subspan(1));
}

// Moves as the player's client writes them in each protocol, with the acknowledgements and a line that follow them.
seeds_t MovesInEachProtocol()
{
    seeds_t seeds;
    for (size_t i = 0; i < std::size(PLAYER_PROTOCOLS); i++) {
        fixed_buffer_t<1024> out;
        MSG_WriteByte(out, static_cast<int>(i));
        for (uint32_t sequence : {7u, 8u, 3u}) {
            move_command_t move;
            move.view_angles = {10, -90, 5};
            move.forward_speed = 320;
            move.side_speed = -200;
            move.up_speed = 100;
            move.cursor_screen = {0.5f, -0.25f, 0};
            move.cursor_start = {1, 2, 3};
            move.cursor_end = {100, 200, -300};
            move.cursor_entitynumber = 1;
            move.time = 0.1 * sequence;
            move.buttons = BUTTON_ATTACK | BUTTON_JUMP | BUTTON_USE | BUTTON_9;
            move.impulse = sequence == 8 ? 10 : 0;
            move.sequence = sequence;
            move.predicted = true;
            Protocol_WriteMove(out, move, PLAYER_PROTOCOLS[i]);
        }
        MSG_WriteByte(out, clc_ackframe);
        MSG_WriteLong(out, 3);
        MSG_WriteByte(out, clc_ackframe);
        MSG_WriteLong(out, 1);
        MSG_WriteByte(out, clc_ackdownloaddata);
        MSG_WriteLong(out, 0);
        MSG_WriteShort(out, 16);
        MSG_WriteByte(out, clc_nop);
        MSG_WriteByte(out, clc_stringcmd);
        MSG_WriteString(out, "say moved");
        seeds.emplace_back(out.bytes().begin(), out.bytes().end());
    }
    return seeds;
}

// A program from a stranger's pack, run for a level: loaded, spawned, a few ticks.
void Program(bytes_t input)
{
    Host_ShutdownServer();
    game->write_bytes("progs.dat", input);
    program_is_sample = false;
    RunFirstLevel(1);
    Host_ShutdownServer();
}

// A program whose level prints to, centres text for and hands lines to the world, an entity that is no client, and then
// a number that names no entity, which stops it.
const char* const PRINTING_PROGRAM = R"(
    include "defs/server.zc";
    builtin 24 raw_sprint(...);
    builtin 73 raw_centerprint(...);
    builtin 21 raw_stuffcmd(...);
    fn worldspawn()
    {
        sprint(world, "to the console\n");
        centerprint(world, "nobody");
        stuffcmd(world, "echo nobody\n");
        var e = spawn();
        raw_sprint(e, "a");
        raw_centerprint(e, "b");
        raw_stuffcmd(e, "c\n");
        raw_stuffcmd(40000, "d\n");
    }
)";

fuzz_bytes_t PrintingProgram()
{
    const zorvac::result_t result =
        zorvac::Compile({{"fuzz.zc", PRINTING_PROGRAM}}, {test::SourcePath("sample/scripts")});
    if (!result.ok())
        std::fprintf(stderr, "%s", result.ErrorText().c_str());
    return result.program;
}

// Loaded with the sample's program; the level that it names is made by the loading, so none is made before it.
void SavedGame(bytes_t input)
{
    UseSampleProgram();
    if (!sv.active)
        SV_SetMaxClients(2);
    game->write_bytes("fuzz.sav", input);
    test::Console("load fuzz");
    // The player comes back into the level that the game made, as the one at this machine would, so that the inputs
    // after this one find a level with a player in it and need not make the first one again.
    if (sv.active && !sv_static.clients[0].active)
        JoinPlayer();
}

seeds_t SavedGames()
{
    StartLevel();
    {
        const sv_vm_scope_t scope;
        Host_PerformSaveGame("seed.sav");
    }
    const std::string file = game->read("seed.sav");
    return {{file.begin(), file.end()}};
}

const uint8_t CONNECTIONLESS[] = {0xff, 0xff, 0xff, 0xff};

seeds_t Texts(std::initializer_list<const char*> texts)
{
    seeds_t seeds;
    for (const char* text : texts)
        seeds.emplace_back(text, text + std::strlen(text));
    return seeds;
}

// Each a player's message of one console line for the server.
seeds_t StringCommands(std::initializer_list<const char*> commands)
{
    seeds_t seeds;
    for (const char* command : commands) {
        fuzz_bytes_t& seed = seeds.emplace_back(1, uint8_t(clc_stringcmd));
        seed.insert(seed.end(), command, command + std::strlen(command) + 1);
    }
    return seeds;
}

// An entity patch from a stranger's pack, spawned by the sample's program in place of the map's own entities, and
// run for a few ticks. It goes after the input, so that the next level is the map's.
void EntityPatch(bytes_t input)
{
    Host_ShutdownServer();
    UseSampleProgram();
    game->write_bytes("maps/start.ent", input);
    RunFirstLevel(2);
    std::filesystem::remove(*game / "maps/start.ent");
    Host_ShutdownServer();
}

// The map's own entities, as a patch would restate them, with one more, and with one whose class is named like one of
// the program's builtins.
seeds_t EntityPatches()
{
    StartLevel();
    const std::string text = sv.worldmodel ? sv.worldmodel->brush.entity_text.c_str() : "";
    const std::string added = text + "{\n\"classname\" \"info_null\"\n\"origin\" \"8 -16 24.5\"\n\"angle\" \"-1\"\n}\n";
    const std::string builtin = text + "{\n\"classname\" \"setmodel\"\n\"origin\" \"0 0 0\"\n}\n";
    return Texts({text.c_str(), added.c_str(), builtin.c_str()});
}

// The files that a program finds beside it as it loads, read with the sample's program for a level: the translation of
// its texts into the language set, then, after a NUL byte, its line numbers.
void ProgramSideFiles(bytes_t input)
{
    const std::string_view text = AsText(input);
    const size_t end = std::min(text.find('\0'), text.size());
    Host_ShutdownServer();
    UseSampleProgram();
    game->write("progs.dat.fuzz.po", text.substr(0, end));
    game->write("progs.lno", text.substr(std::min(end + 1, text.size())));
    test::Console("prvm_language fuzz");
    RunFirstLevel(2);
    test::Console("prvm_language \"\"");
    std::filesystem::remove(*game / "progs.dat.fuzz.po");
    std::filesystem::remove(*game / "progs.lno");
    Host_ShutdownServer();
}

// A translation of some of the sample's texts, and its own line numbers.
seeds_t ProgramSideFileSeeds()
{
    const std::string_view po = "# note\r\nmsgid \"\"\nmsgstr \"\"\n\nmsgid \"say \"\r\n\"\\\"hi\\\"\\n\"\r\n"
                                "msgstr \"h\\141llo\"\r\n\nmsgid \"start\"\nmsgstr \"\\033[1m\"\n\"\\x\"\n";
    fuzz_bytes_t seed(po.begin(), po.end());
    seed.push_back(0);
    const fuzz_bytes_t line_numbers = SampleFile("progs.lno");
    seed.insert(seed.end(), line_numbers.begin(), line_numbers.end());
    return {seed};
}

// The names of the particle effects that a program may number, from a stranger's pack: read when the program first asks
// for one, for the game and then for the level, a name from each line that is "effect" and the name. They go after the
// input, so that the next level reads its own.
void EffectNames(bytes_t input)
{
    StartLevel();
    if (!sv.active)
        return;
    const std::string_view text = AsText(input);
    const size_t end = std::min(text.find('\0'), text.size());
    game->write("effectinfo.txt", text.substr(0, end));
    game->write("maps/start_effectinfo.txt", text.substr(std::min(end + 1, text.size())));
    sv.effect_names.clear();
    for (const char* name : {"fuzz_trail", "TE_SPARK", "", "fuzz_level"})
        [[maybe_unused]] const int index = SV_EffectNameIndex(name);
    std::filesystem::remove(*game / "effectinfo.txt");
    std::filesystem::remove(*game / "maps/start_effectinfo.txt");
    sv.effect_names.clear();
}

// The game's effects, some named twice or as the engine's own, and the level's after a NUL byte.
seeds_t EffectNameSeeds()
{
    const std::string_view game_effects = "effect TE_SPARK\ncountabsolute 4\neffect fuzz_trail\r\n// note\n"
                                          "effect \"quoted name\"\neffect fuzz_trail\neffect\neffect a b\n";
    const std::string_view level_effects = "effect fuzz_level\ntype smoke\n";
    fuzz_bytes_t seed(game_effects.begin(), game_effects.end());
    seed.push_back(0);
    seed.insert(seed.end(), level_effects.begin(), level_effects.end());
    return {seed};
}

// A datagram from the address and port of the player in the game, as a stranger may forge it or the player's own
// client send it: a connect, a challenge request, a query, a remote-console request, or a packet of his connection
// with any sequence numbers and acknowledgements. The first byte sets the scene, a flag a bit:
//   1  the level is hosted in ZORVA, whose server also takes the control requests of the older protocol, in place of
//      the sample's KV7;
//   2  the player has been heard on his connection;
//   4  he asked for a challenge, and was given the one that each "<challenge>" in the datagram stands for.
// The datagram follows. Its player has just joined on a connection of his own, and the remote console takes the
// password "fuzz" for a few harmless commands.
constexpr uint8_t SCENE_ZORVA = 1, SCENE_HEARD = 2, SCENE_CHALLENGED = 4;

void FromPlayersAddress(bytes_t input)
{
    if (input.empty())
        return;
    const uint8_t scene = input[0];
    StartLevel(scene & SCENE_ZORVA ? PROTOCOL_ZORVA : PROTOCOL_KV7);
    if (!sv.active)
        return;
    sv_client_t& player = sv_static.clients[0];
    {
        const sv_vm_scope_t scope;
        SV_DropClient(player, true);
    }
    JoinPlayer();
    // What a tick would have sent out, so that an input after thousands of others finds room in it.
    SZ_Clear(sv.reliablebroadcast);
    player.connection->heard_from_peer = scene & SCENE_HEARD;
    // Long enough after the input before that none of its floods holds this one back.
    host_realtime += 60;

    std::string datagram(AsText(input.subspan(1)));
    if (scene & SCENE_CHALLENGED) {
        const challenge_text_t challenge = NetConn_IssueChallenge(PlayersAddress());
        constexpr std::string_view marker = "<challenge>";
        for (size_t at = datagram.find(marker); at != datagram.npos; at = datagram.find(marker, at + challenge.size()))
            datagram.replace(at, marker.size(), challenge.c_str());
    }

    Cvar_SetQuick(rcon_restricted_password, "fuzz");
    Cvar_SetQuick(rcon_restricted_commands, "echo sv_areastats");
    const scope_exit_t back([] {
        Cvar_SetQuick(rcon_restricted_password, "");
        Cvar_SetQuick(rcon_restricted_commands, "");
    });
    net_packet_t packet;
    packet.socket = NetConn_Sockets(net_side_t::server)[1];
    packet.from = PlayersAddress();
    packet.size = std::min(datagram.size(), sizeof packet.data);
    std::copy_n(datagram.begin(), packet.size, packet.data);
    NetConn_ServerParsePacket(packet);
}

// The packet of a connection: its header, then the payload.
fuzz_bytes_t Framed(uint32_t flags, uint32_t sequence, bytes_t payload)
{
    fuzz_bytes_t packet(8);
    COM_PutBigLong(packet.data(), flags | static_cast<uint32_t>(packet.size() + payload.size()));
    COM_PutBigLong(packet.data() + 4, sequence);
    packet.insert(packet.end(), payload.begin(), payload.end());
    return packet;
}

fuzz_bytes_t ControlRequest(control_code_t code, std::initializer_list<std::string_view> strings, int last = -1)
{
    fixed_buffer_t<256> payload;
    MSG_WriteByte(payload, code);
    for (const std::string_view text : strings)
        MSG_WriteString(payload, text);
    if (last >= 0)
        MSG_WriteByte(payload, last);
    fuzz_bytes_t packet(4);
    COM_PutBigLong(packet.data(), NETHDR_CTL | static_cast<uint32_t>(packet.size() + payload.bytes().size()));
    packet.insert(packet.end(), payload.bytes().begin(), payload.bytes().end());
    return packet;
}

seeds_t FromPlayersAddressSeeds()
{
    const auto text = [](std::string_view body) {
        fuzz_bytes_t datagram(std::begin(CONNECTIONLESS), std::end(CONNECTIONLESS));
        datagram.insert(datagram.end(), body.begin(), body.end());
        return datagram;
    };
    const auto in_scene = [](uint8_t scene, fuzz_bytes_t datagram) {
        datagram.insert(datagram.begin(), scene);
        return datagram;
    };
    const fuzz_bytes_t connect = text("connect\\protocol\\grimhollow 3\\challenge\\<challenge>\\name\\again");
    fixed_buffer_t<256> move;
    MSG_WriteByte(move, clc_nop);
    MSG_WriteByte(move, clc_stringcmd);
    MSG_WriteString(move, "say back");
    return {
        in_scene(SCENE_HEARD | SCENE_CHALLENGED, connect),
        in_scene(SCENE_CHALLENGED, connect),
        in_scene(SCENE_HEARD, connect),
        in_scene(0, text("getchallenge")),
        in_scene(0, text("getstatus a\\b\nc")),
        in_scene(SCENE_ZORVA, text("getinfo x")),
        in_scene(0, text("rcon fuzz echo hi")),
        in_scene(SCENE_CHALLENGED, text("srcon HMAC-MD4 CHALLENGE 0000000000000000 <challenge> sv_areastats")),
        in_scene(SCENE_ZORVA, ControlRequest(CCREQ_CONNECT, {NET_CONTROL_GAME}, NET_PROTOCOL_VERSION)),
        in_scene(SCENE_ZORVA | SCENE_HEARD, ControlRequest(CCREQ_CONNECT, {NET_CONTROL_GAME}, NET_PROTOCOL_VERSION)),
        in_scene(SCENE_ZORVA, ControlRequest(CCREQ_SERVER_INFO, {NET_CONTROL_GAME})),
        in_scene(SCENE_ZORVA, ControlRequest(CCREQ_PLAYER_INFO, {}, 0)),
        in_scene(SCENE_ZORVA, ControlRequest(CCREQ_RULE_INFO, {""})),
        in_scene(0, Framed(NETHDR_UNRELIABLE, 0, move.bytes())),
        in_scene(SCENE_HEARD, Framed(NETHDR_UNRELIABLE, 0x7ffffff0, move.bytes())),
        in_scene(0, Framed(NETHDR_RELIABLE | NETHDR_EOM, 0, move.bytes())),
        in_scene(SCENE_HEARD, Framed(NETHDR_RELIABLE, 1, move.bytes())),
        in_scene(0, Framed(NETHDR_ACK, 0, {})),
    };
}

const fuzz_row_t ROWS[] = {
    {"connectionless", [](bytes_t input) { Datagram(input, CONNECTIONLESS); },
     [] {
         return Texts({"getinfo abc", "getstatus x", "getchallenge", "connect\\protocol\\3\\challenge\\1",
                       "connect\\protocol\\3\\challenge\\1\\name\\\xc3\xa9mile\\\\\\colors\\3 4\\",
                       "rcon password status", "srcon HMAC-MD4 TIME 1.0 00000000000000000000000000000000 status",
                       "ping", "extResponse a"});
     }},
    {"sequenced", [](bytes_t input) { Datagram(input, {}); },
     [] {
         return seeds_t{
             {0x00, 0x09, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01},
             {0x80, 0x01, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x83, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}};
     }},
    {"player message", PlayerMessage,
     [] {
         seeds_t seeds = StringCommands({"say h\xc3\xa9 \xe2\x82\xac\x80\xbf\xf0\x9f\x98\x80", "name \"a\\b\\c\"",
                                         "name \\\\", "color 3\\4 12", "setinfo name \"x\\y\"", "rate \\25000",
                                         "name \xe6\x97\xa5\xe6\x9c\xac"});
         seeds.insert(seeds.end(), {{4, 's', 'a', 'y', ' ', 'h', 'i', 0},
                                    {3, 0, 0, 128, 63, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                                    {0x32, 1, 0, 0, 0},
                                    {2},
                                    {1}});
         return seeds;
     }},
    {"program", Program,
     [] {
         return seeds_t{SampleProgram(), PrintingProgram()};
     }},
    {"player message in each protocol", PlayerMessageInProtocol, MovesInEachProtocol},
    {"saved game", SavedGame, SavedGames},
    {"entity patch", EntityPatch, EntityPatches},
    {"program side files", ProgramSideFiles, ProgramSideFileSeeds},
    {"effect names", EffectNames, EffectNameSeeds},
    {"datagram from the player", FromPlayersAddress, FromPlayersAddressSeeds},
};

} // namespace

const fuzz_target_t fuzz_target = {
    [] {
        game = new test::game_dir_t;
        game->write_bytes("maps/start.bsp", SampleFile("maps/start.bsp"));
        NetConn_Init();
        PRVM_Init();
        Mod_Init();
        World_Init();
        SV_Init();
        Host_InitSavegameCommands();
        test::Console(COM_Format("net_address 127.0.0.1; port %d", test::FreePort()));
    },
    ROWS,
};
