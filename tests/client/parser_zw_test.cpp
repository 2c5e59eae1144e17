// The ZW vocabulary and its entity lists, on packets written by hand: no server here speaks ZW.
#include "client/net/zw_entities.h"
#include "client/parse/download.h"
#include "client/world/update.h"
#include "core/cmd.h"
#include "core/game_mode.h"
#include "fs/images/palette.h"
#include "models/model.h"
#include "net/protocol/opcodes.h"
#include "net/transport/connection.h"
#include "parser_fixture.h"
#include "support/console.h"
#include "support/paths.h"

#include <gmock/gmock.h>

#include <cmath>
#include <filesystem>
#include <limits>

namespace {

using namespace test;
using testing::Contains;
using testing::HasSubstr;
using testing::Not;
using testing::StartsWith;

constexpr int MAXCLIENTS = 4;
constexpr int PI_MSEC = 0x1, PI_DEAD = 0x200, PI_GIB = 0x400, PI_EFFECTS = 0x80;
constexpr int U_ORIGIN1 = 0x200, U_REMOVE = 0x4000, U_MORE = 0x8000, MORE_MODEL = 0x4;

class ZW : public client_test_t {
protected:
    void SetUp() override
    {
        protocol = PROTOCOL_ZW;
        client_test_t::SetUp();
        enter_level(MAXCLIENTS);
        cl_static.server_connection = NetConn_Open(net_side_t::client, {}, {vqnetaddresstype_t::loopback, {}, 1});
        cl.mtime[0] = 10;
    }

    // As the framing would leave it: the list arrived in packet `incoming`, and we asked then for `base`.
    void arrive(uint32_t incoming, int base = -1)
    {
        cl_static.server_connection->zw.incoming_sequence = incoming;
        cl_static.server_connection->outgoing_sequence = incoming + 1;
        cl.zw_delta_sequence[incoming % ZW_SNAPSHOT_COUNT] = base;
    }

    std::string read_list(const std::string& list, bool delta)
    {
        msg_reader_t in = MSG_BeginReading(AsBytes(list));
        return HostErrorOf([&] { EntityFrameZW_CL_ReadFrame(in, delta); });
    }

    std::string read_player(const std::string& update)
    {
        msg_reader_t in = MSG_BeginReading(AsBytes(update));
        return HostErrorOf([&] { EntityStateZW_ReadPlayerUpdate(in); });
    }

    static bool Active(int number) { return cl.entities_in_use[number] && cl.entities[number].active(); }
    static float X(int number) { return cl.entities[number].current_state.origin.x; }
};

// Entity `number` at x, as a change to what the list is coded against.
std::string Moved(int number, float x)
{
    return Short(number | U_ORIGIN1) + Short(static_cast<int>(x * 8));
}

std::string Player(int slot, int flags, const std::string& extra = "")
{
    const std::string origin = Short(8) + Short(16) + Short(24);
    return Byte(slot) + Short(flags) + origin + Byte(3) + extra;
}

TEST_F(ZW, DeltaListsExtendTheListTheyNameAndWholeListsReplaceAll)
{
    arrive(100);
    EXPECT_EQ(read_list(Moved(5, 1) + Moved(6, 2) + Moved(7, 3) + Short(0), false), "");
    EXPECT_TRUE(Active(5) && Active(6) && Active(7));
    EXPECT_EQ(cl.zw_valid_sequence, 100u);

    // A word of 0 at once: the whole base, unchanged.
    arrive(101, 100);
    EXPECT_EQ(read_list(Byte(100) + Short(0), true), "");
    EXPECT_TRUE(Active(5) && Active(6) && Active(7));
    EXPECT_EQ(X(6), 2);

    // Changes one, removes one, copies the rest.
    arrive(102, 101);
    EXPECT_EQ(read_list(Byte(101) + Moved(6, 20) + Short(7 | U_REMOVE) + Short(0), true), "");
    EXPECT_TRUE(Active(5) && Active(6));
    EXPECT_FALSE(Active(7));
    EXPECT_EQ(X(6), 20);
    EXPECT_EQ(X(5), 1);

    // A whole list leaves out what it does not name.
    arrive(103);
    EXPECT_EQ(read_list(Moved(6, 30) + Short(0), false), "");
    EXPECT_FALSE(Active(5));
    EXPECT_TRUE(Active(6));
    EXPECT_EQ(X(6), 30);
}

TEST_F(ZW, ABaseTooOldIsReadAsAWholeListAndAskedForAgain)
{
    arrive(100);
    read_list(Moved(5, 1) + Short(0), false);
    arrive(200, 100);
    const std::string printed = Printed([&] { read_list(Byte(100) + Moved(6, 2) + Short(0), true); });
    EXPECT_THAT(printed, HasSubstr("delta update too old"));
    EXPECT_FALSE(Active(5));
    EXPECT_TRUE(Active(6));
    EXPECT_EQ(cl.zw_valid_sequence, 0u);
}

// The server keeps 64 lists for the client, the one it is sending among them: a base 63 packets behind ours is gone.
TEST_F(ZW, ABaseIsTooOldFromSixtyThreePacketsBehindOurs)
{
    const struct {
        uint32_t incoming; // our next packet is one later
        bool too_old;
    } cases[] = {{161, false}, {162, true}};
    for (const auto& c : cases) {
        arrive(100);
        read_list(Moved(5, 1) + Short(0), false);
        arrive(c.incoming, 100);
        const std::string printed = Printed([&] { read_list(Byte(100) + Moved(6, 2) + Short(0), true); });
        EXPECT_EQ(printed.find("delta update too old") != std::string::npos, c.too_old) << c.incoming;
        EXPECT_EQ(Active(5), !c.too_old) << c.incoming;
        EXPECT_EQ(cl.zw_valid_sequence, c.too_old ? 0u : c.incoming) << c.incoming;
    }
}

// A server a little ahead of our packets names a base 64 packets back, whose slot the new list takes.
TEST_F(ZW, ABaseInTheSlotOfTheNewListIsTooOld)
{
    arrive(100);
    read_list(Moved(5, 1) + Moved(6, 2) + Short(0), false);
    arrive(100 + ZW_SNAPSHOT_COUNT, 100);
    cl_static.server_connection->outgoing_sequence = 110;
    std::string error;
    const std::string printed = Printed([&] { error = read_list(Byte(100) + Moved(8, 3) + Short(0), true); });
    EXPECT_EQ(error, "");
    EXPECT_THAT(printed, HasSubstr("delta update too old"));
    EXPECT_TRUE(Active(8));
    EXPECT_FALSE(Active(5) || Active(6));
    EXPECT_EQ(cl.zw_valid_sequence, 0u);
}

TEST_F(ZW, BadListsAreRefusedOrReported)
{
    arrive(100);
    std::string crowd;
    for (int number = 10; number < 10 + ZW_MAX_PACKET_ENTITIES + 1; number++)
        crowd += Moved(number, 1);
    EXPECT_THAT(read_list(crowd + Short(0), false), HasSubstr("MAX_PACKETENTITIES"));

    arrive(101);
    EXPECT_THAT(Printed([&] { read_list(Short(9 | U_REMOVE) + Short(0), false); }),
                HasSubstr("U_REMOVE 9 on full update"));
    EXPECT_EQ(cl.zw_valid_sequence, 0u);

    // A list cut short ends where it ends; the model that the extension byte names comes after it.
    arrive(102);
    EXPECT_EQ(read_list(Short(8 | U_MORE) + Byte(MORE_MODEL) + Byte(2), false), "");
    EXPECT_TRUE(Active(8));
    EXPECT_EQ(cl.entities[8].current_state.modelindex, 2);
}

TEST_F(ZW, OwnPlayerUpdatesSetTheViewHeight)
{
    cl.player_entity = 2;
    const struct {
        int flags, view_height;
    } cases[] = {{0, 22}, {PI_DEAD, -16}, {PI_GIB, 8}, {PI_DEAD | PI_GIB, 8}};
    for (const auto& c : cases) {
        EXPECT_EQ(read_player(Player(1, c.flags)), "");
        EXPECT_EQ(cl.stats[STAT_VIEWHEIGHT], c.view_height) << c.flags;
    }
    EXPECT_TRUE(Active(2));
    EXPECT_EQ(cl.entities[2].current_state.origin, (vec3_t{1, 2, 3}));
    EXPECT_EQ(cl.entities[2].current_state.frame, 3);
}

TEST_F(ZW, PlayerUpdatesAreDatedBackByTheirMilliseconds)
{
    EXPECT_EQ(read_player(Player(0, PI_MSEC, Byte(100))), "");
    EXPECT_DOUBLE_EQ(cl.entities[1].current_state.time, 9.9);
}

TEST_F(ZW, EffectBitsTranslate)
{
    const struct {
        int slot, zw_bits;
        uint32_t effects;
        uint32_t internal;
    } cases[] = {
        {0, 0x44, EF_BLUE, 0},        // the bright light gives way to the colour
        {0, 0x0C, EF_BRIGHTLIGHT, 0}, // and the dim one to the bright
        {0, 0x10, 0, INTEF_FLAG1ZW},  // a player's flag
        {0, 0xC3, EF_BLUE | EF_RED | EF_BRIGHTFIELD | EF_MUZZLEFLASH, 0},
    };
    for (const auto& c : cases) {
        read_player(Player(c.slot, PI_EFFECTS, Byte(c.zw_bits)));
        EXPECT_EQ(cl.entities[1].current_state.effects, c.effects) << c.zw_bits;
        EXPECT_EQ(cl.entities[1].current_state.internal_effects, c.internal) << c.zw_bits;
    }
    entity_state_t other;
    other.number = MAXCLIENTS + 1;
    EntityStateZW_TranslateEffects(other, 0x30);
    EXPECT_EQ(other.effects, EF_NODRAW | EF_ADDITIVE);
    entity_state_t last_player;
    last_player.number = MAXCLIENTS;
    EntityStateZW_TranslateEffects(last_player, 0x30);
    EXPECT_EQ(last_player.effects, 0u);
    EXPECT_EQ(last_player.internal_effects, INTEF_FLAG1ZW | INTEF_FLAG2ZW);
}

// Another player's model takes the yaw of his move and leans a thirtieth of its pitch, the other way.
TEST_F(ZW, AnotherPlayersModelLeansAgainstThePitchOfHisMove)
{
    constexpr int PI_COMMAND = 0x2, CM_ANGLE1 = 0x1, CM_ANGLE2 = 0x80;
    // 45 and 90 degrees in 65536ths of a turn, then the move's milliseconds.
    const std::string command = Byte(CM_ANGLE1 | CM_ANGLE2) + Short(8192) + Short(16384) + Byte(13);
    cl.player_entity = 1;
    EXPECT_EQ(read_player(Player(2, PI_COMMAND, command)), "");
    const vec3_t angles = cl.entities[3].current_state.angles;
    EXPECT_FLOAT_EQ(angles.x, 45 * -0.0333f);
    EXPECT_FLOAT_EQ(angles.y, 90);
    EXPECT_FLOAT_EQ(angles.z, 0) << "standing still, he does not roll";

    // Our own model follows our own view.
    cl.viewangles = {10, 200, 0};
    EXPECT_EQ(read_player(Player(0, PI_COMMAND, command)), "");
    EXPECT_FLOAT_EQ(cl.entities[1].current_state.angles.x, 10 * -0.0333f);
    EXPECT_FLOAT_EQ(cl.entities[1].current_state.angles.y, 200);
}

// The server's own messages set these two; one that is no finite number counts as the client's own.
TEST_F(ZW, TheServersSpeedAndGravityAreTakenWhenTheyAreFiniteNumbers)
{
    EXPECT_EQ(parse(Byte(zw_svc_maxspeed) + Float(250) + Byte(zw_svc_entgravity) + Float(0.5f)), "");
    EXPECT_EQ(cl.move_vars.maxspeed, 250);
    EXPECT_EQ(cl.move_vars.entgravity, 0.5f);
    EXPECT_EQ(parse(Byte(zw_svc_maxspeed) + Float(std::numeric_limits<float>::quiet_NaN()) + Byte(zw_svc_entgravity) +
                    Float(std::numeric_limits<float>::infinity())),
              "");
    EXPECT_TRUE(std::isfinite(cl.move_vars.maxspeed));
    EXPECT_EQ(cl.move_vars.entgravity, 1);
}

// Servers list their entities once each, in rising numbers. A list out of order still has each of them seen, changed
// and removed.
TEST_F(ZW, AListOutOfOrderOrNamingAnEntityTwiceIsPutRight)
{
    arrive(100);
    EXPECT_EQ(read_list(Moved(400, 1) + Moved(300, 2) + Short(0), false), "");
    EXPECT_TRUE(Active(400) && Active(300));
    EXPECT_GT(cl.num_entities, 400);

    arrive(101, 100);
    EXPECT_EQ(read_list(Byte(100) + Moved(300, 3) + Short(0), true), "");
    EXPECT_EQ(X(300), 3);
    EXPECT_EQ(X(400), 1);

    arrive(102);
    EXPECT_EQ(read_list(Moved(300, 4) + Short(0), false), "");
    EXPECT_FALSE(Active(400));
    EXPECT_TRUE(Active(300));

    // Of an entity listed twice the later entry stands, and no copy of the earlier outlasts the changes after it.
    arrive(103);
    EXPECT_EQ(read_list(Moved(300, 5) + Moved(300, 6) + Short(0), false), "");
    EXPECT_EQ(X(300), 6);
    arrive(104, 103);
    EXPECT_EQ(read_list(Byte(103) + Moved(300, 7) + Short(0), true), "");
    EXPECT_EQ(X(300), 7);
}

// Whatever length a message is cut at, the client takes what came whole and reports the rest, and reads nothing past
// the end: a player with every field, then a whole list and a delta list with every field of an entity.
TEST_F(ZW, AMessageCutAtAnyLengthIsReadUpToWhereItEnds)
{
    constexpr int PI_COMMAND = 0x2, PI_VELOCITY = 0x4 | 0x8 | 0x10, PI_MODEL = 0x20, PI_SKIN = 0x40;
    constexpr int PI_WEAPONFRAME = 0x100, ALL_MOVE_BITS = 0xFF, ALL_MORE_BITS = 0x7F;
    const std::string player =
        Byte(zw_svc_playerinfo) +
        Player(1, PI_MSEC | PI_COMMAND | PI_VELOCITY | PI_MODEL | PI_SKIN | PI_EFFECTS | PI_WEAPONFRAME,
               Byte(5) + Byte(ALL_MOVE_BITS) + Short(1) + Short(2) + Short(3) + Short(4) + Short(5) + Short(6) +
                   Byte(7) + Byte(8) + Byte(9) + Short(10) + Short(11) + Short(12) + Byte(2) + Byte(1) + Byte(0x44) +
                   Byte(3));
    const std::string entity = Short(300 | (0xFE00 & ~U_REMOVE)) + Byte(ALL_MORE_BITS) + Byte(2) + Byte(1) + Byte(3) +
                               Byte(1) + Byte(0x0C) + Short(80) + Byte(64) + Short(16) + Byte(32) + Short(8) + Byte(16);
    const std::string message = player + Byte(zw_svc_packetentities) + entity + Short(0) +
                                Byte(zw_svc_deltapacketentities) + Byte(100) + entity + Short(0);
    for (size_t length = 0; length <= message.size(); length++) {
        arrive(static_cast<uint32_t>(200 + length), 100);
        const std::string error = parse(message.substr(0, length));
        EXPECT_THAT(error, testing::AnyOf("", HasSubstr("Bad ZW server message"))) << length;
        if (!cl_static.server_connection)
            cl_static.server_connection = NetConn_Open(net_side_t::client, {}, {vqnetaddresstype_t::loopback, {}, 1});
    }
    EXPECT_THAT(parse(message.substr(0, player.size() - 1)), HasSubstr("Bad ZW server message"));
    if (!cl_static.server_connection)
        cl_static.server_connection = NetConn_Open(net_side_t::client, {}, {vqnetaddresstype_t::loopback, {}, 1});
    arrive(1000, 100);
    EXPECT_EQ(parse(message), "");
    EXPECT_TRUE(Active(300));
    EXPECT_EQ(cl.entities[300].current_state.modelindex, 2);
}

TEST_F(ZW, PlayersWithoutAnUpdateInAMessageLeaveTheView)
{
    for (int entity = 1; entity <= MAXCLIENTS; entity++)
        CL_ExpandEntities(entity).current_state.active = ACTIVE_NETWORK;
    const std::string update = Byte(zw_svc_playerinfo) + Player(0, 0) + Byte(zw_svc_playerinfo) + Player(2, 0);
    EXPECT_EQ(parse(update), "");
    EXPECT_TRUE(Active(1) && Active(3));
    EXPECT_FALSE(cl.entities[2].active());
    EXPECT_FALSE(cl.entities[4].active());
}

// An update for a slot beyond the players would make some other entity a player until the next list; it is read and
// passed over, as the user information of such a slot is.
TEST_F(ZW, AnUpdateOfNoPlayersSlotIsPassedOverAndNoneIsEntityZero)
{
    CL_ExpandEntities(300);
    for (const int slot : {MAXCLIENTS - 1, MAXCLIENTS, 255}) {
        const std::string rest = Byte(zw_svc_updatestat) + Byte(STAT_SECRETS) + Byte(slot);
        EXPECT_EQ(parse(Byte(zw_svc_playerinfo) + Player(slot, PI_MSEC, Byte(100)) + rest), "") << slot;
        EXPECT_EQ(cl.stats[STAT_SECRETS], slot) << "what follows in the message";
        EXPECT_EQ(Active(slot + 1), slot < MAXCLIENTS) << slot;
    }
    // An update cut before its slot would be entity 0's, which is the world's.
    EXPECT_EQ(read_player(""), "");
    EXPECT_TRUE(cl.entities[0].active());
    EXPECT_EQ(cl.entities[0].current_state.origin, vec3_t());
}

TEST_F(ZW, NailsAreUnpackedAndKeptUpToTheirLimit)
{
    // x = 0, y = -4096, z = 0, pitch -22 (22.5 cut toward zero), yaw 90.
    const std::string nail = Byte(0x00) + Byte(0x08) + Byte(0x00) + Byte(0x00) + Byte(0x18) + Byte(0x40);
    std::string many;
    for (int i = 0; i < 150; i++)
        many += nail;
    EXPECT_EQ(parse(Byte(zw_svc_nails) + Byte(150) + many + Byte(zw_svc_nails) + Byte(150) + many), "");
    EXPECT_EQ(cl.zw_nail_count, 256);
    EXPECT_EQ(cl.zw_nail_list[255].origin, (vec3_t{0, -4096, 0}));
    EXPECT_EQ(cl.zw_nail_list[255].angles, (vec3_t{-22, 90, 0}));
}

// The string commands sent since the last call.
std::vector<std::string> TakeCommands()
{
    std::vector<std::string> commands;
    msg_reader_t sent = MSG_BeginReading(cl_static.server_connection->message.bytes());
    while (!sent.at_end() && MSG_ReadByte(sent) == clc_stringcmd)
        commands.emplace_back(MSG_ReadString(sent));
    SZ_Clear(cl_static.server_connection->message);
    return commands;
}

TEST_F(ZW, ListsThatRunPastTheTablesOrNameTooLongANameEndTheConnection)
{
    const auto names = [](int count, int from) {
        std::string list;
        for (int i = 0; i < count; i++)
            list += String(COM_Format("n%i", from + i));
        return list;
    };
    const std::string longest(MAX_GAMEPATH - 1, 'n');
    const struct {
        int opcode, first;
        std::string names, error;
    } cases[] = {
        {zw_svc_soundlist, 255, names(MAX_SOUNDS - 256, 256), ""},
        {zw_svc_soundlist, 255, names(MAX_SOUNDS - 255, 256), "Server sent too many sound precaches"},
        {zw_svc_modellist, 255, names(MAX_MODELS - 256, 256), ""},
        {zw_svc_modellist, 255, names(MAX_MODELS - 255, 256), "Server sent too many model precaches"},
        {zw_svc_soundlist, 0, String(longest), ""},
        {zw_svc_modellist, 0, String(longest + "n"), "Server sent a precache name of 128 characters (max 127)"},
    };
    for (const auto& c : cases) {
        enter_level(MAXCLIENTS);
        cl_static.signon = 1;
        // An error before has closed the connection.
        if (!cl_static.server_connection)
            cl_static.server_connection = NetConn_Open(net_side_t::client, {}, {vqnetaddresstype_t::loopback, {}, 1});
        const std::string error = parse(Byte(c.opcode) + Byte(c.first) + c.names + String("") + Byte(1));
        EXPECT_EQ(error.empty(), c.error.empty()) << error;
        EXPECT_THAT(error, HasSubstr(c.error)) << c.names.size();
        if (!c.error.empty())
            continue;
        EXPECT_EQ(TakeCommands().size(), 1u);
        const game_path_t* table = c.opcode == zw_svc_soundlist ? cl.sound_name.data() : cl.model_name.data();
        EXPECT_EQ(table[c.first + 1], c.first ? "n256" : longest);
    }
}

TEST_F(ZW, TheSignOnAsksForTheListsAndFetchesWhatIsMissing)
{
    game->write_bytes("maps/start.bsp", ReadWholeFile(BuildPath("sample/ky1/maps/start.bsp")));
    game->write("sound/have.wav", "RIFF");
    cl.zw_server_count = 7;
    cl_static.signon = 1;

    EXPECT_EQ(parse(Byte(zw_svc_soundlist) + Byte(0) + String("have.wav") + String("") + Byte(2)), "");
    EXPECT_EQ(TakeCommands(), std::vector<std::string>{"soundlist 7 2"});

    EXPECT_EQ(parse(Byte(zw_svc_soundlist) + Byte(1) + String("lack.wav") + String("") + Byte(0)), "");
    EXPECT_EQ(TakeCommands(), std::vector<std::string>{"download sound/lack.wav"});
    EXPECT_EQ(cl_static.signon, 2);

    EXPECT_EQ(parse(Byte(zw_svc_download) + Short(2) + Byte(50) + "RI"), "");
    EXPECT_EQ(TakeCommands(), std::vector<std::string>{"nextdl"});
    EXPECT_EQ(parse(Byte(zw_svc_download) + Short(2) + Byte(100) + "FF"), "");
    EXPECT_EQ(game->read("sound/lack.wav"), "RIFF");
    EXPECT_EQ(TakeCommands(), std::vector<std::string>{"modellist 7 0"});
    EXPECT_EQ(cl.sound_name[2], "lack.wav");

    // With every model there, the same message that ends the list sends the client on.
    EXPECT_EQ(parse(Byte(zw_svc_modellist) + Byte(0) + String("maps/start.bsp") + String("") + Byte(0)), "");
    ASSERT_TRUE(cl.world_model);
    EXPECT_EQ(cl.world_model->name, "maps/start.bsp");
    const std::vector<std::string> commands = TakeCommands();
    ASSERT_FALSE(commands.empty());
    // Servers of this family count the map without its visibility, which tools may compile differently.
    const model_brush_t& map = cl.world_model->brush;
    ASSERT_NE(map.map_checksum, map.map_checksum_visless);
    EXPECT_EQ(commands.back(), COM_Format("prespawn 7 0 %i", static_cast<int>(map.map_checksum_visless)));
    EXPECT_EQ(cl_static.transfer_buffer, nullptr);
}

TEST_F(ZW, SkinsAreCheckedBeforeTheClientBegins)
{
    cl.zw_server_count = 7;
    cl.scores[0].name = "Ash";
    cl.scores[0].skin = "knight";
    cl_static.signon = 2;
    EXPECT_THAT(Console("skins"), HasSubstr("Checking skins..."));
    EXPECT_EQ(TakeCommands(), std::vector<std::string>{"download skins/knight.pcx"});

    // Once the file is there (here: is not to be had), the client begins; a second time, at stage 4, it does not.
    EXPECT_EQ(parse(Byte(zw_svc_download) + Short(-1) + Byte(0)), "");
    EXPECT_EQ(TakeCommands(), std::vector<std::string>{"begin 7"});
    EXPECT_EQ(cl_static.signon, 3);
    cl_static.signon = SIGNONS;
    game->write("skins/knight.pcx", "x");
    Console("skins");
    EXPECT_TRUE(TakeCommands().empty());
}

// A skin fetched on joining must not keep the client in the game at the next level change: the server's "reconnect"
// that follows asks for the new level only from a stage before the game.
TEST_F(ZW, ALevelChangeAfterASkinWasFetchedDropsTheClientBack)
{
    cl.zw_server_count = 7;
    cl.scores[0].name = "Ash";
    cl.scores[0].skin = "knight";
    cl_static.signon = 2;
    Console("skins");
    EXPECT_EQ(parse(Byte(zw_svc_download) + Short(2) + Byte(100) + "PC"), "");
    EXPECT_EQ(game->read("skins/knight.pcx"), "PC");
    EXPECT_EQ(TakeCommands(), (std::vector<std::string>{"download skins/knight.pcx", "begin 7"}));
    cl_static.signon = SIGNONS;
    EXPECT_THAT(Console("changing"), HasSubstr("Changing map..."));
    EXPECT_EQ(cl_static.signon, 1);
}

// `skins` typed while a model comes would take that model's next chunk as the start of the skin, write the mixture
// under the skin's name and begin without the map.
TEST_F(ZW, SkinsWaitForTheFileThatComes)
{
    cl.zw_server_count = 7;
    cl_static.signon = 1;
    cl.scores[0].name = "Ash";
    cl.scores[0].skin = "knight";
    EXPECT_EQ(parse(Byte(zw_svc_modellist) + Byte(0) + String("progs/lack.mdl") + String("") + Byte(0)), "");
    EXPECT_EQ(parse(Byte(zw_svc_download) + Short(4) + Byte(50) + "MDL1"), "");
    Console("skins");
    EXPECT_EQ(parse(Byte(zw_svc_download) + Short(4) + Byte(100) + "MDL2"), "");
    EXPECT_EQ(game->read("progs/lack.mdl"), "MDL1MDL2");
    EXPECT_FALSE(game->exists("skins/knight.pcx"));
    const std::vector<std::string> commands = TakeCommands();
    ASSERT_GE(commands.size(), 3u);
    EXPECT_EQ(commands[0], "download progs/lack.mdl");
    EXPECT_EQ(commands[1], "nextdl");
    EXPECT_THAT(commands, Not(Contains("download skins/knight.pcx")));
    EXPECT_THAT(commands.back(), StartsWith("prespawn 7 0 "));
}

// One chunk of the file that comes, and how far the file is with it.
std::string Chunk(int percent, std::string_view data)
{
    return Byte(zw_svc_download) + Short(static_cast<int>(data.size())) + Byte(percent) + std::string(data);
}

// A sound's or a skin's name may be as long as any listed name, and its file's name is longer: cut to fit a request, it
// would fetch another file than the one listed, and keep it under that other name.
TEST_F(ZW, AFileWhoseNameIsTooLongToAskForIsNotFetchedUnderACutName)
{
    const std::string sound = std::string(MAX_GAMEPATH - 1 - 5, 'a') + ".wav";
    const std::string skin(MAX_GAMEPATH - 1 - 6, 'k');
    cl.zw_server_count = 7;
    cl_static.signon = 1;
    EXPECT_EQ(parse(Byte(zw_svc_soundlist) + Byte(0) + String(sound) + String("") + Byte(0)), "");
    EXPECT_EQ(TakeCommands(), std::vector<std::string>{"modellist 7 0"});
    EXPECT_EQ(parse(Chunk(100, "RIFF")), "");
    EXPECT_FALSE(game->exists(("sound/" + sound).substr(0, MAX_GAMEPATH - 1)));

    cl.scores[0].name = "Ash";
    cl.scores[0].skin = skin;
    cl_static.signon = 2;
    Console("skins");
    EXPECT_EQ(TakeCommands(), std::vector<std::string>{"begin 7"});
}

// ZW chunks carry no name: a list that started its phase while a file came would ask for the phase's first missing
// file, and take the first file's next chunk as the start of it. The file that comes ends first, whole.
TEST_F(ZW, AListThatComesWhileAFileComesWaitsForIt)
{
    const auto list = [](int opcode, std::string_view name) {
        return Byte(opcode) + Byte(0) + String(name) + String("") + Byte(0);
    };
    const struct {
        const char* what;
        std::string first_list, first_file, second_list, second_file;
    } cases[] = {
        {"a model list while a sound comes", list(zw_svc_soundlist, "s1.wav"), "sound/s1.wav",
         list(zw_svc_modellist, "progs/m1.mdl"), "progs/m1.mdl"},
        {"a sound list while a model comes", list(zw_svc_modellist, "progs/m2.mdl"), "progs/m2.mdl",
         list(zw_svc_soundlist, "s2.wav"), "sound/s2.wav"},
        {"another model list while a model comes", list(zw_svc_modellist, "progs/m3.mdl"), "progs/m3.mdl",
         list(zw_svc_modellist, "progs/o3.mdl"), "progs/o3.mdl"},
    };
    cl.zw_server_count = 7;
    for (const auto& c : cases) {
        cl_static.signon = 1;
        EXPECT_EQ(parse(c.first_list), "") << c.what;
        EXPECT_EQ(parse(Chunk(50, "half")), "") << c.what;
        EXPECT_EQ(TakeCommands(), (std::vector<std::string>{"download " + c.first_file, "nextdl"})) << c.what;

        EXPECT_EQ(parse(c.second_list), "") << c.what;
        EXPECT_EQ(TakeCommands(), std::vector<std::string>{}) << c.what;
        EXPECT_EQ(parse(Chunk(100, "rest")), "") << c.what;
        EXPECT_EQ(game->read(c.first_file), "halfrest") << c.what;
        EXPECT_FALSE(game->exists(c.second_file)) << c.what;
        EXPECT_EQ(TakeCommands(), std::vector<std::string>{"download " + c.second_file}) << c.what;

        EXPECT_EQ(parse(Chunk(100, "own")), "") << c.what;
        EXPECT_EQ(game->read(c.second_file), "own") << c.what;
        EXPECT_EQ(cl_static.transfer_name, "") << c.what;
        TakeCommands();
    }
}

// A new sign-on (here asked for with "cmd new" while a model came) checks its own files: the model is left unwritten,
// the chunk that was on its way is dropped, and the sound list goes on at once rather than waiting for the rest.
TEST_F(ZW, ANewSignOnAbandonsTheFileThatComes)
{
    std::string serverdata =
        Byte(zw_svc_serverdata) + Long(28) + Long(8) + String(gamedirname1) + Byte(0) + String("Elsewhere");
    for (int i = 0; i < 10; i++)
        serverdata += Float(1);
    cl.zw_server_count = 7;
    cl_static.signon = 1;
    EXPECT_EQ(parse(Byte(zw_svc_modellist) + Byte(0) + String("progs/lack.mdl") + String("") + Byte(0)), "");
    EXPECT_EQ(parse(Chunk(50, "half")), "");
    EXPECT_EQ(TakeCommands(), (std::vector<std::string>{"download progs/lack.mdl", "nextdl"}));

    std::string error;
    EXPECT_THAT(Printed([&] { error = parse(serverdata); }), HasSubstr("Download of progs/lack.mdl aborted"));
    EXPECT_EQ(error, "");
    EXPECT_EQ(TakeCommands(), std::vector<std::string>{"soundlist 8 0"});
    EXPECT_EQ(parse(Chunk(50, "more")), "");
    EXPECT_EQ(TakeCommands(), std::vector<std::string>{});

    EXPECT_EQ(parse(Byte(zw_svc_soundlist) + Byte(0) + String("lack.wav") + String("") + Byte(0)), "");
    EXPECT_EQ(TakeCommands(), std::vector<std::string>{"download sound/lack.wav"});
    EXPECT_EQ(parse(Chunk(100, "RIFF")), "");
    EXPECT_EQ(game->read("sound/lack.wav"), "RIFF");
    EXPECT_FALSE(game->exists("progs/lack.mdl"));
}

// A server that stuffs the engine's transfer commands while one of its own files comes: that file is abandoned, and
// none of it is written under its name, half as it is; the chunks that follow go to the file the commands name, if
// any; and no buffer is left behind.
TEST_F(ZW, TheEnginesTransferCommandsAbandonTheFileThatComes)
{
    const struct {
        const char* stuffed;
        const char* written; // with the chunk that follows
    } cases[] = {
        {"cl_downloadbegin 8 other.txt", "other.txt"},
        {"stopdownload", nullptr},
        {"cl_downloadbegin 8 other.txt; stopdownload", nullptr},
    };
    cl.zw_server_count = 7;
    const size_t before = Mem_PoolSize(cl_static.longterm_pool);
    for (const auto& c : cases) {
        cl_static.signon = 1;
        EXPECT_EQ(parse(Byte(zw_svc_modellist) + Byte(0) + String("progs/lack.mdl") + String("") + Byte(0)), "");
        EXPECT_EQ(parse(Chunk(50, "half")), "");
        const std::string printed = Printed([&] {
            Cbuf_AddServerText(c.stuffed + std::string("\n"));
            Cbuf_Execute();
        });
        EXPECT_THAT(printed, HasSubstr("Download of progs/lack.mdl aborted")) << c.stuffed;
        EXPECT_EQ(parse(Chunk(100, "rest")), "") << c.stuffed;
        EXPECT_FALSE(game->exists("progs/lack.mdl")) << c.stuffed;
        if (c.written) {
            EXPECT_EQ(game->read(c.written), "rest") << c.stuffed;
            std::filesystem::remove(*game / c.written);
        }
        CL_Parse_AbortTransfers();
        EXPECT_EQ(Mem_PoolSize(cl_static.longterm_pool), before) << c.stuffed;
        TakeCommands();
    }
}

TEST_F(ZW, ChangingWaitsForTheDownloadThatRuns)
{
    cl_static.transfer_buffer = static_cast<uint8_t*>(Mem_Alloc(cl_static.longterm_pool, 16));
    cl_static.signon = SIGNONS;
    Console("changing");
    EXPECT_EQ(cl_static.signon, SIGNONS);
    Mem_Free(cl_static.transfer_buffer);
    cl_static.transfer_buffer = nullptr;
    EXPECT_THAT(Console("changing"), HasSubstr("Changing map..."));
    EXPECT_EQ(cl_static.signon, 1);
}

// Whatever number a server names for a colour, the scoreboard and the player's model show the same colour: its low
// four bits.
TEST_F(ZW, ColoursOutOfRangeShowTheirLowBitsOnTheScoreboardAndTheModel)
{
    const auto colour = [](const rgb_t& c) { return vec3_t{float(c.r), float(c.g), float(c.b)} / 255.0f; };
    const struct {
        const char *top, *bottom;
        int colors;
    } cases[] = {
        {"13", "4", 0xD4}, {"-1", "4", 0xF4}, {"-5", "-3", 0xBD}, {"20", "5", 0x45}, {"99999999999", "4", 0xF4},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse(Byte(zw_svc_setinfo) + Byte(1) + String("topcolor") + String(c.top)), "");
        EXPECT_EQ(parse(Byte(zw_svc_setinfo) + Byte(1) + String("bottomcolor") + String(c.bottom)), "");
        EXPECT_EQ(cl.scores[1].colors, c.colors) << c.top << " " << c.bottom;
        render_entity_t render;
        CL_SetEntityColormapColors(render, cl.scores[1].colors);
        EXPECT_EQ(render.shirt_color, colour(palette_rgb_shirt[c.colors >> 4])) << c.top;
        EXPECT_EQ(render.pants_color, colour(palette_rgb_pants[c.colors & 15])) << c.bottom;
    }
}

TEST_F(ZW, UserInformationFillsTheScoreboard)
{
    const std::string info = "\\name\\Ash\\topcolor\\13\\bottomcolor\\4\\team\\red";
    EXPECT_EQ(parse(Byte(zw_svc_updateuserinfo) + Byte(1) + Long(42) + String(info)), "");
    EXPECT_EQ(cl.scores[1].name, "Ash");
    EXPECT_EQ(cl.scores[1].colors, 212);
    EXPECT_EQ(cl.scores[1].skin, "base");
    EXPECT_EQ(cl.scores[1].userid, 42);

    EXPECT_EQ(parse(Byte(zw_svc_setinfo) + Byte(1) + String("skin") + String("knight")), "");
    EXPECT_EQ(cl.scores[1].skin, "knight");
    EXPECT_THAT(Printed([&] { parse(Byte(zw_svc_setinfo) + Byte(MAXCLIENTS) + String("a") + String("b")); }),
                HasSubstr("svc_setinfo >= cl.maxclients"));

    EXPECT_EQ(parse(Byte(zw_svc_serverinfo) + String("teamplay") + String("2")), "");
    EXPECT_EQ(cl.zw_team_play, 2);
}

TEST_F(ZW, ANameOrATeamTooLongIsCutBetweenWholeCharacters)
{
    Console("utf8_enable 1");
    const std::string euro = "\xE2\x82\xAC", name = std::string(126, 'n') + euro;
    EXPECT_EQ(parse(Byte(zw_svc_updateuserinfo) + Byte(1) + Long(42) +
                    String("\\name\\" + name + "\\team\\" + euro + euro + euro)),
              "");
    EXPECT_EQ(cl.scores[1].name, std::string(126, 'n'));
    EXPECT_EQ(cl.scores[1].team, euro + euro);
    Console("utf8_enable 0");
}

TEST_F(ZW, DisconnectEndsTheMessage)
{
    EXPECT_EQ(parse(Byte(zw_svc_disconnect) + Byte(zw_svc_bigkick)), "");
    EXPECT_EQ(cl.zw_weapon_kick, 0);
    EXPECT_EQ(cl_static.state, ca_disconnected);
}

} // namespace
