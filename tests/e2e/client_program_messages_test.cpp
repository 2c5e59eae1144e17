// A server program that writes every kind of message and a client-side program that reads them back, over the real
// connection, in protocols of each coordinate and angle form.
#include "compiler/compile.h"
#include "core/text/string.h"
#include "support/client.h"

#include <gmock/gmock.h>

#include <filesystem>

using testing::HasSubstr;

namespace {

namespace fs = std::filesystem;

constexpr const char* SHARED = R"(
const TE_PROBE = 200;
const STAT_PROBE_INT = 40;
const STAT_PROBE_FLOAT = 41;
const STAT_PROBE_TEXT = 42;
)";

// Once a player is in, four rounds of every message, half a second apart; the stats of a round are read in the next.
constexpr const char* SERVER_PROGRAM = R"(
include "server/progs.zc";
include "probe.zc";

field probe_int, probe_float: float;
field probe_text: string;
field probe_rounds: float;

const SVC_TEMP_ENTITY = 23;
const SVC_CSZCENTITIES = 58;
const REMOVE = 0x8000;

// With `probe_hostile` 1, entity records that no server program would send: a removal of what the client never had,
// the highest number, and a removal followed by an update of the same number. With 2, a temporary entity that ends
// long before the client-side program has read it.
fn SendHostileRound()
{
    if cvar("probe_hostile") == 1 {
        WriteByte(MSG_ALL, SVC_CSZCENTITIES);
        WriteShort(MSG_ALL, REMOVE | 5);
        WriteShort(MSG_ALL, 32767);
        WriteByte(MSG_ALL, 9);
        WriteCoord(MSG_ALL, 1.5);
        WriteString(MSG_ALL, "forged");
        WriteShort(MSG_ALL, REMOVE | 32767);
        WriteShort(MSG_ALL, 32767);
        WriteByte(MSG_ALL, 10);
        WriteCoord(MSG_ALL, 2.5);
        WriteString(MSG_ALL, "again");
        WriteShort(MSG_ALL, 0);
    } else {
        WriteByte(MSG_ALL, SVC_TEMP_ENTITY);
        WriteByte(MSG_ALL, TE_PROBE);
        WriteByte(MSG_ALL, 255);
    }
}

fn SV_OnEntityPostSpawnFunction()
{
    if self != world {
        return;
    }
    addstat(STAT_PROBE_INT, STAT_AS_INTEGER, .probe_int);
    addstat(STAT_PROBE_FLOAT, STAT_AS_FLOAT, .probe_float);
    addstat(STAT_PROBE_TEXT, STAT_AS_STRING, .probe_text);
    var sender = spawn();
    sender.think = SendRound;
    sender.nextthink = time + 0.5;
}

fn SendProbe(to: entity, flags: float) -> float
{
    WriteByte(MSG_ENTITY, 9);
    WriteCoord(MSG_ENTITY, 321.5);
    WriteString(MSG_ENTITY, "entity text");
    return true;
}

fn SendRound()
{
    self.nextthink = time + 0.5;
    var player = find(world, .classname, "player");
    if !player || self.probe_rounds == 4 {
        return;
    }
    self.probe_rounds++;
    if cvar("probe_hostile") {
        SendHostileRound();
        return;
    }
    if self.probe_rounds == 1 {
        var e = spawn();
        setorigin(e, player.origin); // where the player sees it
        setmodel(e, "progs/player.mdl");
        e.SendEntity = SendProbe;
    }

    WriteByte(MSG_ALL, SVC_TEMP_ENTITY);
    WriteByte(MSG_ALL, TE_PROBE);
    WriteByte(MSG_ALL, 255);
    WriteChar(MSG_ALL, -128);
    WriteShort(MSG_ALL, -32768);
    WriteShort(MSG_ALL, 32767);
    WriteLong(MSG_ALL, -16777216);
    WriteCoord(MSG_ALL, 1234.5678);
    WriteCoord(MSG_ALL, -0.0625);
    WriteAngle(MSG_ALL, 90.123);
    WriteAngle(MSG_ALL, 359);
    WriteString(MSG_ALL, "hello there");
    WriteString(MSG_ALL, "");
    WriteEntity(MSG_ALL, player);
    WriteByte(MSG_ALL, 77);

    stuffcmd(player, "echo stuffed line\n");
    sprint(player, "pr");
    sprint(player, "int\n");
    centerprint(player, "centre text");
    sound(player, 3, "weapons/lance.wav", 0.5, 2);
    player.probe_int = -123456;
    player.probe_float = 3.25;
    player.probe_text = "abcdefghijklmno";
}
)";

constexpr const char* CLIENT_PROGRAM = R"(
include "defs/client.zc";
include "probe.zc";

// Nothing of its own to draw or to take: what matters is what it is sent.
fn CSZC_Init() {}
fn CSZC_UpdateView(width: float, height: float) {}
fn CSZC_InputEvent(released: float, key: float, character: float) -> float { return false; }
fn CSZC_ConsoleCommand(line: string) -> float { return false; }

fn CSZC_Parse_TempEntity() -> float
{
    if ReadByte() != TE_PROBE {
        return false;
    }
    print(sprintf("probe: te byte=%d char=%d", ReadByte(), ReadChar()));
    print(sprintf(" short=%d,%d long=%d", ReadShort(), ReadShort(), ReadLong()));
    print(sprintf(" coord=%.9g,%.9g angle=%.9g,%.9g", ReadCoord(), ReadCoord(), ReadAngle(), ReadAngle()));
    print(sprintf(" string=[%s][%s]", ReadString(), ReadString()));
    print(sprintf(" entity=%d last=%d\n", ReadShort(), ReadByte()));
    return true;
}

fn CSZC_Parse_StuffCmd(text: string) { print(sprintf("probe: stuffcmd [%s]\n", text)); }
fn CSZC_Parse_Print(text: string) { print(sprintf("probe: print [%s]\n", text)); }
fn CSZC_Parse_CenterPrint(text: string) { print(sprintf("probe: centerprint [%s]\n", text)); }
fn CSZC_Event_Sound(entity_number: float, channel: float, name: string, volume: float, attenuation: float,
                    origin: vector) -> float
{
    print(sprintf("probe: sound ent=%d ch=%d %s vol=%.3f att=%g\n", entity_number, channel, name, volume,
                  attenuation));
    print(sprintf("probe: stats %d %g [%s]\n", getstati(STAT_PROBE_INT), getstatf(STAT_PROBE_FLOAT),
                  getstats(STAT_PROBE_TEXT)));
    return true;
}
fn CSZC_Ent_Update(is_new: float)
{
    var bits = ReadByte();
    var x = ReadCoord();
    print(sprintf("probe: entity new=%d bits=%d x=%g [%s]\n", is_new, bits, x, ReadString()));
}
fn CSZC_Ent_Remove()
{
    print(sprintf("probe: remove %d\n", self.server_number));
    remove(self);
}
)";

// The sample's base directory, with a game of the two programs.
class probe_game_t {
public:
    probe_game_t()
    {
        const fs::path sample = test::BuildPath("sample");
        fs::create_directory_symlink(sample / "ky1", fs::path(dir.path()) / "ky1");
        dir.write_bytes("probe/progs.dat", Compile(SERVER_PROGRAM));
        dir.write_bytes("probe/csprogs.dat", Compile(CLIENT_PROGRAM));
    }

    std::string path() const { return dir.path(); }

private:
    static std::vector<uint8_t> Compile(const char* text)
    {
        const zorvac::result_t result =
            zorvac::Compile({{"main.zc", text}, {"probe.zc", SHARED}}, {test::SourcePath("sample/scripts")});
        EXPECT_EQ(result.ErrorText(), "");
        return result.program;
    }

    test::temp_dir_t dir;
};

// Whether the client has printed `text` since `start`, waiting for it frame by frame within the harness's time: what
// the server sends comes at the server's pace, which a count of the client's frames does not keep.
bool Shows(test::client_t& client, const std::string& text, size_t start = 0)
{
    const auto shown = [&] { return Contains(client.output().substr(start), text); };
    return test::KeepTrying([&] {
        if (shown())
            return true;
        client.wait_frames(1);
        return shown();
    });
}

TEST(ClientProgramMessages, EveryKindRoundTripsInEachProtocolsPrecision)
{
    const struct {
        const char *protocol, *coords, *angles, *entity_x;
        bool sends_custom_stats;
    } cases[] = {
        // Floats; angles in 65536ths of a turn, read back from -180 up to 180.
        {"KV7", "1234.56775,-0.0625", "90.1208496,-0.999755859", "321.5", true},
        // Whole units; angles in 256ths.
        {"KV3", "1235,0", "90,-1.40625", "322", false},
        // Eighths, rounded half away from zero.
        {"ZORVA", "1234.625,-0.125", "90,-1.40625", "321.5", false},
    };
    const probe_game_t game;
    test::server_t server({.arguments = {"-game", "probe"}, .basedir = game.path()});
    test::client_t client({{.arguments = {"-game", "probe"}, .basedir = game.path()}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.protocol);
        server.run(COM_Format("sv_protocolname %s\nmap start\n", c.protocol));
        const size_t start = client.output().size();
        ASSERT_TRUE(client.play("connect " + server.address()));
        ASSERT_TRUE(client.wait_for(COM_Format("probe: te byte=255 char=-128 short=-32768,32767 long=-16777216 "
                                               "coord=%s angle=%s string=[hello there][] entity=1 last=77\n",
                                               c.coords, c.angles)));
        // The older protocols carry only the engine's own stats.
        if (c.sends_custom_stats) {
            EXPECT_TRUE(client.wait_for("probe: stats -123456 3.25 [abcdefghijklmno]\n"));
        }
        const std::string entity = COM_Format("probe: entity new=1 bits=9 x=%s [entity text]\n", c.entity_x);
        // These come in the datagrams, and may follow the rest; a round sent before the player had entered carries
        // no sound, so that may come with a later round.
        EXPECT_TRUE(Shows(client, entity, start));
        // Volume goes as a byte of 255ths.
        EXPECT_TRUE(Shows(client, "probe: sound ent=1 ch=3 weapons/lance.wav vol=0.498 att=2\n", start));
        const std::string output = client.output().substr(start);
        EXPECT_THAT(output, HasSubstr("probe: stuffcmd [echo stuffed line\n]\n"));
        EXPECT_THAT(output, HasSubstr("probe: print [print\n]\n"));
        EXPECT_THAT(output, HasSubstr("probe: centerprint [centre text]\n"));
        client.run("disconnect");
    }
    EXPECT_EQ(client.quit(), 0);
    EXPECT_EQ(server.quit(), 0);
}

TEST(ClientProgramMessages, AHostileServersRecordsReachTheProgramAndACutMessageEndsTheConnection)
{
    const probe_game_t game;
    test::server_t server(
        {.arguments = {"-game", "probe", "+set", "probe_hostile", "1", "+map", "start"}, .basedir = game.path()});
    test::client_t client({{.arguments = {"-game", "probe"}, .basedir = game.path()}});
    ASSERT_TRUE(client.play("connect " + server.address()));
    // The removal of what the client never had does nothing. The rounds may begin while the client signs on, each
    // with the entity that the one before left.
    for (const char* line :
         {"probe: entity new=1 bits=9 x=1.5 [forged]\n", "probe: remove 32767\n",
          "probe: entity new=1 bits=10 x=2.5 [again]\n", "probe: entity new=0 bits=9 x=1.5 [forged]\n"})
        EXPECT_TRUE(Shows(client, line)) << line;
    client.run("disconnect");

    server.run("probe_hostile 2\nmap start\n");
    const size_t start = client.output().size();
    client.run("connect " + server.address());
    // What the program reads past the end is -1 in each form, and no byte of another message.
    EXPECT_TRUE(Shows(client,
                      "probe: te byte=255 char=-1 short=-1,-1 long=-1 coord=-1,-1 "
                      "angle=-0.00549316406,-0.00549316406 string=[][] entity=-1 last=-1\n",
                      start));
    EXPECT_TRUE(Shows(client, "CL_ParseServerMessage: Bad server message", start));
    EXPECT_TRUE(server.run_until("status", "0 active")) << "the client has left the server";
    EXPECT_THAT(client.run("echo still here"), HasSubstr("still here"));
    EXPECT_EQ(client.quit(), 0);
    EXPECT_EQ(server.quit(), 0);
}

} // namespace
