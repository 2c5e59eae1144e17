// The engine vocabulary of server messages: what the opcodes do, and that no message can harm the client.
#include "audio/channels.h"
#include "audio/sound.h"
#include "client/demo.h"
#include "client/join/loading.h"
#include "core/game_mode.h"
#include "net/entities/fast_updates.h"
#include "net/protocol/opcodes.h"
#include "net/protocol/version.h"
#include "net/transport/connection.h"
#include "parser_fixture.h"
#include "support/console.h"
#include "writers/media.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <random>

namespace {

using namespace test;
using testing::HasSubstr;

class Parser : public client_test_t {
protected:
    void SetUp() override
    {
        client_test_t::SetUp();
        enter_level(8);
    }
};

std::string FastUpdate(protocolversion_t protocol, const entity_state_t& state)
{
    fixed_buffer_t<256> out;
    const entity_state_t* states[] = {&state};
    entity_frame_t frame;
    frame.states = states;
    frame.maxsize = out.maxsize;
    frame.entity_slots = state.number + 1;
    EntityFrameZorva_WriteFrame(out, protocol, frame);
    return std::string(AsText(out.bytes()));
}

TEST_F(Parser, AFastUpdateBitIsNeverAnOpcodeAndUnnamedOpcodesStandAlone)
{
    for (protocolversion_t p : {PROTOCOL_KV7, PROTOCOL_ZORVA, PROTOCOL_MORVENABJP}) {
        protocol = p;
        cl_static.signon = SIGNONS - 1;
        entity_state_t state;
        state.number = 5;
        state.active = ACTIVE_NETWORK;
        state.modelindex = 2;
        state.origin = {8, 16, 24};
        const std::string message = Byte(svc_spawnbinary) + Byte(40) + FastUpdate(p, state) + Byte(svc_updatestat) +
                                    Byte(STAT_SECRETS) + Long(7);
        EXPECT_EQ(parse(message), "") << Protocol_NameForEnum(p);
        EXPECT_TRUE(cl.entities[5].active());
        EXPECT_EQ(cl.entities[5].current_state.origin, (vec3_t{8, 16, 24}));
        EXPECT_EQ(cl.stats[STAT_SECRETS], 7);
        EXPECT_EQ(cl_static.signon, SIGNONS);
    }
}

TEST_F(Parser, MessagesThatCannotBeUnderstoodEndTheConnection)
{
    const struct {
        const char* what;
        protocolversion_t protocol;
        std::string message, error;
    } cases[] = {
        {"the last opcode cut", PROTOCOL_KV7, Byte(svc_updatestat) + Byte(STAT_HEALTH), "Bad server message"},
        {"a ZW opcode cut", PROTOCOL_ZW, Byte(zw_svc_updatestatlong) + Byte(1) + Short(1), "Bad ZW server message"},
        {"a stat index cut", PROTOCOL_KV7, Byte(svc_updatestatubyte), "svc_updatestatubyte: -1 is invalid"},
        {"a player slot out of range", PROTOCOL_KV7, Byte(svc_updatename) + Byte(8) + String("x"),
         "svc_updatename >= cl.maxclients"},
        {"a player slot cut", PROTOCOL_KV7, Byte(svc_updatename), "svc_updatename >= cl.maxclients"},
        {"a ZW player slot out of range", PROTOCOL_ZW, Byte(zw_svc_updatepl) + Byte(8) + Byte(1),
         "svc_updatepl >= cl.maxclients"},
        {"a sign-on stage repeated", PROTOCOL_KV7, Byte(svc_signonnum) + Byte(2) + Byte(svc_signonnum) + Byte(2),
         "Received signon 2 when at 2"},
        {"a sign-on stage beyond the last", PROTOCOL_KV7, Byte(svc_signonnum) + Byte(SIGNONS + 1),
         COM_Format("Received signon %i when at 1", SIGNONS + 1)},
        {"a view entity out of range", PROTOCOL_KV7, Byte(svc_setview) + Short(MAX_EDICTS),
         "svc_setview >= MAX_EDICTS"},
        {"a baseline out of range", PROTOCOL_KV7, Byte(svc_spawnbaseline) + Short(MAX_EDICTS),
         COM_Format("svc_spawnbaseline: invalid entity number %i", MAX_EDICTS)},
        {"an unknown protocol", PROTOCOL_KV7, Byte(svc_version) + Long(999),
         "Server is unrecognized protocol number (999)"},
        {"a muzzle flash out of range", PROTOCOL_ZW, Byte(zw_svc_muzzleflash) + Short(40000), "svc_muzzleflash"},
    };
    for (const auto& c : cases) {
        protocol = c.protocol;
        enter_level(8, 1);
        EXPECT_THAT(parse(c.message), HasSubstr(c.error)) << c.what;
        EXPECT_EQ(cl_static.state, ca_disconnected) << c.what;
    }
}

TEST_F(Parser, AStageOfOneIsTakenAtAnyTime)
{
    cl_static.signon = 3;
    EXPECT_EQ(parse(Byte(svc_signonnum) + Byte(1)), "");
    EXPECT_EQ(cl_static.signon, 1);
}

TEST_F(Parser, TooManyStaticEntitiesIsAnErrorAndOneWithoutModelIsDropped)
{
    std::string body = Byte(1) + Byte(0) + Byte(0) + Byte(0);
    for (int axis = 0; axis < 3; axis++)
        body += Coord(0, protocol) + Angle(0, protocol);
    EXPECT_EQ(parse(Byte(svc_spawnstatic) + Byte(0) + body.substr(1)), "");
    EXPECT_EQ(cl.num_static_entities, 0);

    std::string many;
    for (int i = 0; i < MAX_STATIC_ENTITIES; i++)
        many += Byte(svc_spawnstatic) + body;
    EXPECT_EQ(parse(many), "");
    EXPECT_EQ(cl.num_static_entities, MAX_STATIC_ENTITIES);
    enter_level(8);
    EXPECT_THAT(parse(Byte(svc_spawnstatic) + body), HasSubstr("Too many static entities"));
    EXPECT_EQ(cl.num_static_entities, MAX_STATIC_ENTITIES);
}

TEST_F(Parser, NewItemsAndWeaponsAreStampedWithTheTime)
{
    cl.time = 3;
    cl.previous_items = 0x1;
    EXPECT_EQ(parse(Byte(svc_updatestat) + Byte(STAT_ITEMS) + Long(0x5) + Byte(svc_updatestat) +
                    Byte(STAT_ACTIVEWEAPON) + Long(4)),
              "");
    EXPECT_EQ(cl.item_pickup_time[0], 0);
    EXPECT_EQ(cl.item_pickup_time[2], 3);
    EXPECT_EQ(cl.previous_items, 0x5);
    EXPECT_EQ(cl.weapon_switch_time, 3);
    EXPECT_EQ(cl.active_weapon, 4);
}

// The server may set either count to anything with an update of the stat, and then count on from there.
TEST_F(Parser, KilledMonstersAndFoundSecretsCountUpAndStopAtTheLargestCount)
{
    for (const int stat : {STAT_MONSTERS, STAT_SECRETS}) {
        const int opcode = stat == STAT_MONSTERS ? svc_killedmonster : svc_foundsecret;
        EXPECT_EQ(parse(Byte(svc_updatestat) + Byte(stat) + Long(-1) + Byte(opcode) + Byte(opcode)), "");
        EXPECT_EQ(cl.stats[stat], 1) << stat;
        EXPECT_EQ(parse(Byte(svc_updatestat) + Byte(stat) + Long(INT_MAX - 1) + Byte(opcode) + Byte(opcode)), "");
        EXPECT_EQ(cl.stats[stat], INT_MAX) << stat;
    }
}

TEST_F(Parser, ASetAngleHoldsBothReceivedAnglesUnlessOneWasAlreadySet)
{
    const std::string set_angle = Byte(svc_setangle) + Short(0x4000) + Short(0x2000) + Short(0);
    EXPECT_EQ(parse(set_angle), "");
    EXPECT_EQ(cl.viewangles, (vec3_t{90, 45, 0}));
    EXPECT_EQ(cl.received_viewangles[1], (vec3_t{90, 45, 0}));
    EXPECT_TRUE(cl.fixangle[0]);
}

std::string ServerInfo(int maxclients, const std::vector<std::string>& models, const std::string& title = "The Keep")
{
    std::string message = Byte(svc_serverinfo) + Long(3504) + Byte(maxclients) + Byte(0) + String(title);
    for (const std::string& model : models)
        message += String(model);
    return message + String("") + String("");
}

TEST_F(Parser, TheServerInformationHasItsLimits)
{
    std::vector<std::string> most;
    for (int i = 1; i < MAX_MODELS; i++)
        most.push_back("m" + std::to_string(i));
    const std::string longest(127, 'n');
    const struct {
        int maxclients;
        std::vector<std::string> models;
        std::string error;
    } cases[] = {
        {8, most, ""},
        {8,
         [&] {
             auto more = most;
             more.push_back("one too many");
             return more;
         }(),
         "Server sent too many model precaches"},
        {8, {longest}, ""},
        {8, {longest + "n"}, "Server sent a precache name of 128 characters (max 127)"},
        {0, {}, "Bad maxclients (0) from server"},
    };
    for (const auto& c : cases) {
        enter_level(8, 0);
        const std::string error = parse(ServerInfo(c.maxclients, c.models));
        EXPECT_EQ(error.empty(), c.error.empty()) << error;
        EXPECT_THAT(error, HasSubstr(c.error)) << c.models.size();
        if (c.error.empty()) {
            EXPECT_EQ(cl.maxclients, c.maxclients);
            EXPECT_EQ(cl.model_count, static_cast<int>(c.models.size()) + 1);
            EXPECT_EQ(cl.levelname, "The Keep");
        }
    }
}

// Half a UTF-8 character would draw as a broken glyph: a cut leaves out the whole character that it would split.
TEST_F(Parser, ATitleOrANameTooLongIsCutBetweenWholeCharacters)
{
    const std::string euro = "\xE2\x82\xAC";
    Console("utf8_enable 1");
    EXPECT_EQ(parse(Byte(svc_updatename) + Byte(1) + String(std::string(125, 'n') + euro)), "");
    EXPECT_EQ(cl.scores[1].name, std::string(125, 'n'));
    enter_level(8, 0);
    EXPECT_EQ(parse(ServerInfo(8, {"maps/keep.bsp"}, std::string(37, 't') + euro)), "");
    EXPECT_EQ(cl.levelname, std::string(37, 't'));
    Console("utf8_enable 0");
}

// The rest of a message in which the server dropped us is read into no game: a level's information there, in either
// form, leaves the client disconnected rather than in a game that no connection or demo is behind.
TEST_F(Parser, ALevelAnnouncedAfterTheServerLeftIsNoGame)
{
    std::string zw = Byte(svc_serverinfo) + Long(28) + Long(8) + String(gamedirname1) + Byte(0) + String("Elsewhere");
    for (int i = 0; i < 10; i++)
        zw += Float(1);
    for (const std::string& level : {ServerInfo(8, {"maps/keep.bsp"}), zw}) {
        enter_level(8);
        cl_static.server_connection = NetConn_Open(net_side_t::client, {}, {vqnetaddresstype_t::loopback, {}, 1});
        EXPECT_EQ(parse(Byte(svc_disconnect) + level), "");
        EXPECT_EQ(cl_static.server_connection, nullptr);
        EXPECT_EQ(cl_static.state, ca_disconnected) << Protocol_NameForEnum(cl_static.protocol);
    }
}

size_t CountModels()
{
    const std::string listed = Console("modellist");
    return static_cast<size_t>(std::count(listed.begin(), listed.end(), '\n')) - 1;
}

// Names that no file answers make records in the model cache: however many a server sends, they last one level.
TEST_F(Parser, NamesFromTheServerDoNotPileUpInTheModelCache)
{
    const size_t before = CountModels();
    for (int level = 0; level < 6; level++) {
        std::vector<std::string> names{"maps/keep.bsp"};
        for (int i = 0; i < 200; i++)
            names.push_back("progs/l" + std::to_string(level) + "_" + std::to_string(i) + ".mdl");
        enter_level(8, 0);
        ASSERT_EQ(parse(ServerInfo(8, names)), "");
    }
    EXPECT_LE(CountModels(), before + 201 + 4) << "the last level's names and the four special models";

    // Nor may a level's precache take an index that has a name already.
    EXPECT_EQ(parse(Byte(svc_precache) + Short(300) + String("progs/late.mdl")), "");
    for (int i = 0; i < 200; i++)
        EXPECT_EQ(parse(Byte(svc_precache) + Short(5) + String("progs/r" + std::to_string(i) + ".mdl")), "");
    EXPECT_EQ(parse(Byte(svc_precache) + Short(PRECACHE_SOUND_BIT + 7) + String("a.wav")), "");
    EXPECT_EQ(parse(Byte(svc_precache) + Short(PRECACHE_SOUND_BIT + 7) + String("b.wav")), "");
    EXPECT_LE(CountModels(), before + 202 + 4);
    EXPECT_EQ(cl.model_name[5], "progs/l5_3.mdl");
    EXPECT_EQ(cl.model_name[300], "progs/late.mdl");
    EXPECT_EQ(cl.sound_name[7], "a.wav");
    EXPECT_EQ(parse(Byte(svc_precache) + Short(300) + String("progs/late.mdl")), "");
    EXPECT_EQ(cl.model_name[300], "progs/late.mdl");
}

// Indices begin at 1 and end before the size of their lists; one outside is left out with a line.
TEST_F(Parser, APrecacheOutsideItsListIsLeftOut)
{
    const struct {
        int index;
        const char* name;
        const char* printed;
    } cases[] = {
        {0, "progs/zero.mdl", "svc_precache: index 0 outside range 1...8192\n"},
        {MAX_MODELS - 1, "progs/last.mdl", ""},
        {MAX_MODELS, "progs/past.mdl", "svc_precache: index 8192 outside range 1...8192\n"},
        {PRECACHE_SOUND_BIT, "zero.wav", "svc_precache: index 0 outside range 1...4096\n"},
        {PRECACHE_SOUND_BIT + MAX_SOUNDS - 1, "last.wav", ""},
        {PRECACHE_SOUND_BIT + MAX_SOUNDS, "past.wav", "svc_precache: index 4096 outside range 1...4096\n"},
    };
    for (const auto& c : cases) {
        const std::string message = Byte(svc_precache) + Short(c.index) + String(c.name);
        EXPECT_EQ(test::Printed([&] { EXPECT_EQ(parse(message), ""); }), c.printed) << c.index;
    }
    EXPECT_EQ(cl.model_name[MAX_MODELS - 1], "progs/last.mdl");
    EXPECT_EQ(cl.sound_name[MAX_SOUNDS - 1], "last.wav");
}

// A name too long to keep is an error in a precache that comes during the level, as it is in the level's lists.
TEST_F(Parser, ALatePrecacheNameTooLongIsAnErrorAsInTheLists)
{
    const std::string longest(127, 'n');
    for (const int index : {300, PRECACHE_SOUND_BIT + 7}) {
        EXPECT_EQ(parse(Byte(svc_precache) + Short(index) + String(longest)), "") << index;
        EXPECT_THAT(parse(Byte(svc_precache) + Short(index + 1) + String(longest + "n")),
                    HasSubstr("Server sent a precache name of 128 characters (max 127)"))
            << index;
    }
    EXPECT_EQ(cl.model_name[300], longest);
    EXPECT_EQ(cl.model_name[301], "");
    EXPECT_EQ(cl.sound_name[8], "");
}

class ParserWithSound : public Parser {
protected:
    void SetUp() override
    {
        Parser::SetUp();
        game.reset(); // one file system at a time
        game = std::make_unique<game_dir_t>(std::vector<std::string>{"-simsound"});
        S_Init();
        S_Startup();
    }
    void TearDown() override
    {
        S_Terminate();
        Parser::TearDown();
    }
};

// The sounds of a level that no file answers go with the next level's server info, as its models do.
TEST_F(ParserWithSound, SoundNamesFromTheServerDoNotPileUp)
{
    game->write_bytes("sound/kept.wav", tools::WriteWAV(tools::SineTone(440, 0.1)));
    for (int level = 0; level < 6; level++) {
        std::string message = ServerInfo(8, {"maps/keep.bsp"});
        message.pop_back(); // the sound list's end
        message += String("kept.wav");
        for (int i = 0; i < 100; i++)
            message += String("s/l" + std::to_string(level) + "_" + std::to_string(i) + ".wav");
        enter_level(8, 0);
        ASSERT_EQ(parse(message + String("")), "");
    }
    const std::string listed = Console("soundlist");
    EXPECT_THAT(listed, HasSubstr("s/l5_99.wav"));
    EXPECT_THAT(listed, testing::Not(HasSubstr("s/l4_")));
    EXPECT_THAT(listed, HasSubstr(": kept.wav"));
}

// The player may enter the level while its files are still on their way: a static sound that came before its file
// starts once the file is there and the loading takes it up, where the server placed it; one whose file never comes
// stays silent.
TEST_F(ParserWithSound, StaticSoundsWaitForTheirFiles)
{
    std::string info = ServerInfo(8, {"maps/keep.bsp"});
    info.pop_back(); // the sound list's end
    enter_level(8, 0);
    ASSERT_EQ(parse(info + String("late.wav") + String("never.wav") + String("")), "");
    const auto spawn_static = [&](float x, int sound) {
        return Byte(svc_spawnstaticsound) + Coord(x, protocol) + Coord(0, protocol) + Coord(0, protocol) + Byte(sound) +
               Byte(255) + Byte(64);
    };
    const std::string arrived =
        test::Printed([&] { EXPECT_EQ(parse(spawn_static(64, 1) + spawn_static(128, 1) + spawn_static(256, 2)), ""); });
    EXPECT_THAT(arrived, HasSubstr("S_StaticSound: \"late.wav\" hasn't been precached"));
    EXPECT_THAT(arrived, HasSubstr("S_StaticSound: \"never.wav\" hasn't been precached"));
    EXPECT_EQ(total_channels, FIRST_STATIC_CHANNEL);

    game->write_bytes("sound/late.wav", tools::WriteWAV(tools::SineTone(440, 0.5)));
    EXPECT_THAT(Console("cl_begindownloads"), testing::Not(HasSubstr("hasn't been precached")));
    ASSERT_EQ(total_channels, FIRST_STATIC_CHANNEL + 2);
    for (int i = 0; i < 2; i++) {
        EXPECT_EQ(channels[FIRST_STATIC_CHANNEL + i].sound, cl.sound_precache[1]);
        EXPECT_EQ(channels[FIRST_STATIC_CHANNEL + i].origin.x, 64 << i);
    }
}

// A sound whose number or entity lies past the client's tables is passed over, and the level goes on.
TEST_F(ParserWithSound, ASoundPastTheTablesIsPassedOver)
{
    game->write_bytes("sound/kept.wav", tools::WriteWAV(tools::SineTone(440, 0.5)));
    std::string info = ServerInfo(8, {"maps/keep.bsp"});
    info.pop_back(); // the sound list's end
    enter_level(8, 0);
    ASSERT_EQ(parse(info + String("kept.wav") + String("")), "");
    Console("cl_begindownloads");
    ASSERT_TRUE(S_IsSoundPrecached(cl.sound_precache[1]));
    const struct {
        int entity, sound;
        const char* printed;
    } cases[] = {
        {1, 1, ""},
        {1, MAX_SOUNDS, "sound_num (4096) >= MAX_SOUNDS (4096)"},
        {MAX_EDICTS, 1, "ent = 32768"},
    };
    for (const auto& c : cases) {
        Console("stopsound");
        const std::string message = Byte(svc_sound) + Byte(SND_LARGEENTITY | SND_LARGESOUND) + Short(c.entity) +
                                    Byte(0) + Short(c.sound) + Coord(0, protocol) + Coord(0, protocol) +
                                    Coord(0, protocol);
        const std::string printed = test::Printed([&] { EXPECT_EQ(parse(message), "") << c.entity << " " << c.sound; });
        EXPECT_THAT(printed, HasSubstr(c.printed));
        const bool heard =
            std::any_of(channels.begin() + NUM_AMBIENT_CHANNELS, channels.begin() + FIRST_STATIC_CHANNEL,
                        [](const snd_channel_t& channel) { return channel.sound == cl.sound_precache[1]; });
        EXPECT_EQ(heard, !*c.printed) << c.entity << " " << c.sound;
    }
}

// A server that sends static sounds for a file that never comes does not grow the list of those that wait for it.
TEST_F(ParserWithSound, StaticSoundsWaitingForTheirFilesAreBounded)
{
    std::string info = ServerInfo(8, {"maps/keep.bsp"});
    info.pop_back(); // the sound list's end
    enter_level(8, 0);
    ASSERT_EQ(parse(info + String("never.wav") + String("")), "");
    std::string many;
    for (int i = 0; i <= MAX_WAITING_STATIC_SOUNDS; i++)
        many += Byte(svc_spawnstaticsound) + Coord(0, protocol) + Coord(0, protocol) + Coord(0, protocol) + Byte(1) +
                Byte(255) + Byte(64);
    test::Printed([&] { EXPECT_EQ(parse(many), ""); });
    EXPECT_EQ(cl.waiting_static_sounds.size(), static_cast<size_t>(MAX_WAITING_STATIC_SOUNDS));
}

// Files that come between the server's information and the loading, such as a pack from the download manager, bring
// the water and the wind that the level began without.
TEST_F(ParserWithSound, AmbientSoundsWhoseFilesComeBeforeTheLoadingPlay)
{
    enter_level(8, 0);
    ASSERT_EQ(parse(ServerInfo(8, {"maps/keep.bsp"})), "");
    EXPECT_EQ(channels[0].sound, nullptr);
    game->write_bytes("sound/ambience/water1.wav", tools::WriteWAV(tools::SineTone(440, 0.5)));
    Console("cl_begindownloads");
    ASSERT_NE(channels[0].sound, nullptr);
    EXPECT_EQ(channels[0].sound->name, "sound/ambience/water1.wav");
    EXPECT_TRUE(S_IsSoundPrecached(channels[0].sound));
    EXPECT_TRUE(channels[0].flags & CHANFLAG_FORCE_LOOP);
    EXPECT_EQ(channels[1].sound, nullptr) << "the wind has no file still";

    // Sounds that the player stopped stay stopped when the next file comes.
    Console("stopsound");
    CL_ResumeLoading(false);
    EXPECT_EQ(channels[0].sound, nullptr);
}

TEST_F(Parser, LoadingBeginsOncePerLevel)
{
    EXPECT_EQ(Console("cl_begindownloads"), "");
    EXPECT_TRUE(cl.load_begun);
    EXPECT_TRUE(cl.load_finished);
    EXPECT_EQ(Console("cl_begindownloads"), "cl_begindownloads is only valid once per match\n");
}

TEST_F(Parser, AnAutomaticDemoIsAnnouncedOnce)
{
    cl_static.server_connection = NetConn_Open(net_side_t::client, {}, {vqnetaddresstype_t::loopback, {}, 1});
    Cvar_SetQuick(cl_autodemo, "1");
    Cvar_SetQuick(cl_autodemo_nameformat, "auto");
    const std::string printed = test::Printed([&] { EXPECT_EQ(parse(ServerInfo(8, {"maps/keep.bsp"})), ""); });
    Cvar_SetQuick(cl_autodemo, "0");
    Cvar_SetQuick(cl_autodemo_nameformat, cl_autodemo_nameformat.default_string);
    EXPECT_TRUE(cl_static.demo_recording);
    EXPECT_EQ(cl_static.demo_name, "auto_keep.dem");
    EXPECT_THAT(printed, HasSubstr("Auto-recording to auto_keep.dem.\n"));
    EXPECT_EQ(printed.find("recording to"), printed.rfind("recording to")) << printed;
    CL_Stop_f();
}

// A level restarted, or a server joined again, within the minute that names the demo.
TEST_F(Parser, ASecondAutomaticDemoOfTheSameNameKeepsTheFirst)
{
    cl_static.server_connection = NetConn_Open(net_side_t::client, {}, {vqnetaddresstype_t::loopback, {}, 1});
    Cvar_SetQuick(cl_autodemo, "1");
    Cvar_SetQuick(cl_autodemo_nameformat, "minute");
    const std::string names[] = {"minute_keep.dem", "minute_keep_2.dem", "minute_keep_3.dem"};
    for (const std::string& name : names) {
        test::Printed([&] { EXPECT_EQ(parse(ServerInfo(8, {"maps/keep.bsp"})), ""); });
        EXPECT_EQ(cl_static.demo_name, name);
    }
    CL_Stop_f();
    Cvar_SetQuick(cl_autodemo, "0");
    Cvar_SetQuick(cl_autodemo_nameformat, cl_autodemo_nameformat.default_string);
    for (const std::string& name : names)
        EXPECT_THAT(game->read(name), testing::EndsWith(std::string(1, char(svc_disconnect)))) << name;
}

// Whatever the bytes, the client parses them or ends the connection with a Host_Error, under every vocabulary.
TEST_F(Parser, RandomMessagesNeverHarmTheClient)
{
    std::mt19937 random(1234);
    const protocolversion_t protocols[] = {PROTOCOL_KV7, PROTOCOL_KV5,     PROTOCOL_KV4,         PROTOCOL_KV3,
                                           PROTOCOL_KV1, PROTOCOL_ZORVAKV, PROTOCOL_MORVENABJP2, PROTOCOL_ZW};
    int errors = 0;
    for (protocolversion_t p : protocols) {
        protocol = p;
        for (int i = 0; i < 400; i++) {
            if (cl_static.state != ca_connected)
                enter_level(1 + i % 16, 1 + i % 4);
            std::string message(1 + random() % 48, '\0');
            for (char& byte : message) {
                byte = static_cast<char>(random());
                // Nothing that would leave commands to run, or change the game directory.
                if (byte == svc_stufftext || byte == svc_serverinfo)
                    byte = svc_nop;
            }
            // Mostly opcodes that the vocabulary has, rather than fast updates.
            message[0] = static_cast<char>(random() % (p == PROTOCOL_ZW ? 54 : 63));
            if (message[0] == svc_serverinfo || message[0] == svc_stufftext)
                message[0] = svc_nop;
            errors += !parse(message).empty();
        }
    }
    EXPECT_GT(errors, 0);
}

} // namespace
