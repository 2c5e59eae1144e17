// What a client is sent: which entities, its own player's data, the entities that the program writes itself, and the
// demo that the server records of it.
#include "core/scope.h"
#include "core/text/string.h"
#include "net/net.h"
#include "net/protocol/effects.h"
#include "net/protocol/opcodes.h"
#include "net/protocol/version.h"
#include "net/transport/connection.h"
#include "net/transport/socket.h"
#include "server/demo.h"
#include "server/physics/physics.h"
#include "server/precache.h"
#include "server/receive/messages.h"
#include "server/send/broadcast.h"
#include "server/send/client_data.h"
#include "server/send/datagram.h"
#include "server/send/entity_states.h"
#include "server/send/selection.h"
#include "server/server.h"
#include "server/thread.h"
#include "server_support/level.h"
#include "support/console.h"
#include "support/small_stack.h"
#include "vm/string_table.h"

#include <gmock/gmock.h>

#include <deque>
#include <map>
#include <random>
#include <set>
#include <thread>

namespace {

using testing::ElementsAre;
using bytes_list_t = std::vector<int>;

// The functions of the program beyond those that every level has.
constexpr const char* PROGRAM = R"(
    fn SendFlagsByte(to: entity, flags: float) -> float
    {
        WriteByte(MSG_ENTITY, flags & 255);
        return self.frame == 0;
    }
    fn OnlyOddFrames() -> float { return self.frame & 1; }
    fn SendFrameNumber(to: entity, flags: float) -> float
    {
        WriteShort(MSG_ENTITY, self.frame);
        return 1;
    }
    field camera_transform: fn(origin: vector, angles: vector) -> vector;
    var portal_view: vector;
    fn LookThrough(origin: vector, angles: vector) -> vector { trace_endpos = portal_view; return portal_view; }
    fn MakePortal() { var e = spawn(); setsize(e, [-8, -8, -8], [8, 8, 8]); e.camera_transform = LookThrough; }
    fn MakeWall() { var e = spawn(); e.solid = SOLID_BSP; e.movetype = MOVETYPE_PUSH; setmodel(e, "*1"); }
    fn SendEightLongs(to: entity, flags: float) -> float
    {
        WriteLong(MSG_ENTITY, 1); WriteLong(MSG_ENTITY, 2); WriteLong(MSG_ENTITY, 3); WriteLong(MSG_ENTITY, 4);
        WriteLong(MSG_ENTITY, 5); WriteLong(MSG_ENTITY, 6); WriteLong(MSG_ENTITY, 7); WriteLong(MSG_ENTITY, 8);
        return 1;
    }
)";

// Two rooms that cannot see each other; the first has a pillar.
constexpr const char* MAP = R"(
    room -256 -256 0  256 256 192  wall
    box 64 -64 0  96 64 192  wall
    room 1024 -256 0  1536 256 192  wall
)";
constexpr vec3_t IN_SIGHT = {-64, 0, 64}, BEHIND_PILLAR = {160, 0, 64}, OTHER_ROOM = {1280, 0, 64};

class Sending : public test::level_test_t {
protected:
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(start(PROGRAM, 2, MAP, "two_rooms"));
        // As if the game had a client-side program to hand out, which is what reads the program's own entities.
        sv.cszc_checksum = fs_checksum_t{.crc = 1234, .size = 5678};
        scope.emplace();
        Connect().spawned = true;
        client().edict().origin() = {0, 0, 64};
    }

    static sv_edict_t Lamp(const vec3_t& origin)
    {
        const sv_edict_t ent = PRVM_ED_Alloc();
        ent.origin() = origin;
        ent.glow_size() = 8;
        return ent;
    }

    // Of those that are not players.
    static int CountSent()
    {
        fixed_buffer_t<NET_MAXMESSAGE> datagram;
        SV_BuildSendEntities();
        SV_WriteClientEntities(client(), datagram, datagram.maxsize);
        const auto& entities = sv_sendentities.by_number;
        return static_cast<int>(std::count_if(entities.begin() + 3, entities.end(), [&](const send_entity_t& entity) {
            return entity.chosen == entities[1].chosen;
        }));
    }

    bytes_list_t ProgramFrame(std::vector<int> in_view, int maxsize = 256)
    {
        fixed_buffer_t<256> out;
        SV_BuildSendEntities();
        EntityFrameCSZC_WriteFrame(client().cszc, 1, out, maxsize, in_view, ++frame);
        return {out.data, out.data + out.cursize};
    }

    int frame = 0;
};

TEST_F(Sending, ChoosesEntitiesByTheirFieldsAndPlace)
{
    const struct {
        const char* what;
        vec3_t origin;
        void (*set)(sv_edict_t);
        int sent;
    } cases[] = {
        {"plain", IN_SIGHT, [](sv_edict_t) {}, 1},
        {"outside the PVS", OTHER_ROOM, [](sv_edict_t) {}, 0},
        {"nothing to show", IN_SIGHT, [](sv_edict_t e) { e.glow_size() = 0; }, 0},
        {"not drawn", IN_SIGHT, [](sv_edict_t e) { e.effectbits() = EF_NODRAW; }, 0},
        {"through walls", OTHER_ROOM, [](sv_edict_t e) { e.effectbits() = EF_NODEPTHTEST; }, 1},
        {"hidden from us", IN_SIGHT, [](sv_edict_t e) { e.nodrawtoclient() = {1}; }, 0},
        {"only for another", IN_SIGHT, [](sv_edict_t e) { e.drawonlytoclient() = {2}; }, 0},
        {"our view model", OTHER_ROOM, [](sv_edict_t e) { e.viewmodelforclient() = {1}; }, 1},
        {"another's view model", IN_SIGHT, [](sv_edict_t e) { e.viewmodelforclient() = {2}; }, 0},
        {"attached to us", OTHER_ROOM, [](sv_edict_t e) { e.tag_entity() = {1}; }, 1},
        {"attached to itself", IN_SIGHT, [](sv_edict_t e) { e.tag_entity() = e; }, 0},
        {"attached to nothing", IN_SIGHT, [](sv_edict_t e) { e.tag_entity() = {65537}; }, 0},
        {"declined", IN_SIGHT,
         [](sv_edict_t e) { e.customizeentityforclient() = PRVM_ED_FindFunctionNumber("OnlyOddFrames"); }, 0},
    };
    for (const auto& c : cases) {
        const sv_edict_t ent = Lamp(c.origin);
        c.set(ent);
        EXPECT_EQ(CountSent(), c.sent) << c.what;
        PRVM_ED_Free(*ent);
    }
}

// A program may attach each of thousands of entities to the next: the chain goes with its last entity, and a chain that
// comes back on itself is not sent, on a stack far smaller than a link a frame would take.
TEST_F(Sending, LongChainsOfAttachmentsGoWithTheirLastEntity)
{
    constexpr int length = 30000;
    std::vector<sv_edict_t> chain;
    for (int i = 0; i < length; i++)
        chain.push_back(Lamp(IN_SIGHT));
    for (int i = 0; i + 1 < length; i++)
        chain[i].tag_entity() = chain[i + 1];

    const auto count_sent = [] {
        int sent = -1;
        test::OnSmallStack(256 << 10, [&] {
            const sv_vm_scope_t scope;
            sent = CountSent();
        });
        return sent;
    };
    EXPECT_EQ(count_sent(), length);
    chain.back().origin() = OTHER_ROOM;
    EXPECT_EQ(count_sent(), 0);
    chain.back().origin() = IN_SIGHT;
    chain.back().tag_entity() = chain.front();
    EXPECT_EQ(count_sent(), 0) << "a loop";
    chain.back().tag_entity() = chain[length / 2];
    EXPECT_EQ(count_sent(), 0) << "a loop below the first";
}

TEST_F(Sending, TraceCullingKeepsWhatWasSeenForAWhile)
{
    const scoped_value_t tracing(sv_cullentities_trace.integer, 1);
    const sv_edict_t lamp = Lamp(IN_SIGHT);
    EXPECT_EQ(CountSent(), 1);
    lamp.origin() = BEHIND_PILLAR;
    host_realtime += 0.9;
    EXPECT_EQ(CountSent(), 1);
    host_realtime += 0.2;
    EXPECT_EQ(CountSent(), 0);
}

// A portal is looked into only where the viewer can see it, and then lets the viewer see what lies beyond it.
TEST_F(Sending, APortalInSightShowsWhatLiesBeyondIt)
{
    PRVM_Call({PRVM_ED_FindFunctionNumber("MakePortal")}, "MakePortal is missing");
    const sv_edict_t portal = SV_Edict(prog->num_edicts - 1);
    const sv_edict_t lamp = Lamp(OTHER_ROOM);
    const auto lamp_sent = [&] {
        CountSent();
        const auto& entities = sv_sendentities.by_number;
        return entities[lamp.number()].chosen == entities[1].chosen;
    };
    const struct {
        const char* what;
        vec3_t portal, view;
        bool sent;
    } cases[] = {
        {"in sight", IN_SIGHT, OTHER_ROOM, true},
        {"behind the pillar", BEHIND_PILLAR, OTHER_ROOM, false},
        {"looking nowhere else", IN_SIGHT, {0, 0, 64}, false},
        {"looking back into the room", IN_SIGHT, {-200, 0, 64}, false},
    };
    for (const auto& c : cases) {
        portal.origin() = c.portal;
        SV_LinkEdict(portal);
        prog->globals[prvm_global_t<vec3_t>{PRVM_ED_FindGlobalOffset("portal_view")}] = c.view;
        EXPECT_EQ(lamp_sent(), c.sent) << c.what;
    }
}

// A room cut in two by a wall that the program moves, as it would a door.
class Occluding : public Sending {
protected:
    void SetUp() override
    {
        constexpr const char* WALLED = R"(
            room -256 -256 0  512 256 192  wall
            model func_wall
                box 64 -256 0  96 256 192  wall
            end
        )";
        ASSERT_NO_FATAL_FAILURE(start(PROGRAM, 2, WALLED, "walled"));
        scope.emplace();
        Connect().spawned = true;
        client().edict().origin() = {0, 0, 64};
        PRVM_Call({PRVM_ED_FindFunctionNumber("MakeWall")}, "MakeWall is missing");
        for (const sv_edict_t ent : prog->edicts_from(1))
            if (SaturateToInt(ent.solid()) == SOLID_BSP)
                wall = ent;
        ASSERT_TRUE(wall);
    }

    std::optional<sv_edict_t> wall;
};

TEST_F(Occluding, TraceCullingLooksPastAWallOnlyWhereItNoLongerStands)
{
    const scoped_value_t tracing(sv_cullentities_trace.integer, 1);
    const sv_edict_t lamp = Lamp({300, 0, 64});
    const struct {
        const char* what;
        bool occlusion;
        vec3_t origin, angles;
        float alpha;
        bool sent;
    } cases[] = {
        {"the map alone", false, {}, {}, 0, true},
        {"in place", true, {}, {}, 0, false},
        {"raised out of the way", true, {0, 0, 1000}, {}, 0, true},
        {"moved behind the viewer", true, {-100, 0, 0}, {}, 0, true},
        {"moved along the line of sight", true, {100, 0, 0}, {}, 0, false},
        {"turned along the line of sight", true, {}, {0, 90, 0}, 0, true},
        {"turned half round", true, {}, {0, 180, 0}, 0, true},
        {"turned right round", true, {}, {0, 360, 0}, 0, false},
        {"see-through", true, {}, {}, 0.5f, true},
        {"opaque", true, {}, {}, 1, false},
    };
    for (const auto& c : cases) {
        const scoped_value_t occlusion(sv_cullentities_trace_entityocclusion.integer, int{c.occlusion});
        wall->origin() = c.origin;
        wall->angles() = c.angles;
        wall->alpha() = c.alpha;
        SV_LinkEdict(*wall);
        host_realtime += 10; // past any delay
        CountSent();
        const auto& entities = sv_sendentities.by_number;
        EXPECT_EQ(entities[lamp.number()].chosen == entities[1].chosen, c.sent) << c.what;
    }
}

TEST_F(Sending, ProgramEntitiesSurviveLostFrames)
{
    const sv_edict_t ent = Lamp(IN_SIGHT);
    ent.SendEntity() = PRVM_ED_FindFunctionNumber("SendFlagsByte");
    const auto update = [](int flags) { return bytes_list_t{58, 3, 0, flags, 0, 0}; };
    const bytes_list_t removal = {58, 3, 0x80, 0, 0}, nothing;

    EXPECT_EQ(ProgramFrame({3}), update(255));
    EXPECT_EQ(ProgramFrame({3}), nothing);
    ent.SendFlags() = 6;
    EXPECT_EQ(ProgramFrame({3}), update(6));
    ent.SendFlags() = 2;
    EXPECT_EQ(ProgramFrame({3}), update(2));
    EntityFrameCSZC_LostFrame(client().cszc, 3);
    ent.frame() = 1;
    EXPECT_EQ(ProgramFrame({3}), nothing) << "declined";
    ent.frame() = 0;
    EXPECT_EQ(ProgramFrame({3}), update(4)) << "what was lost and not sent since";

    EXPECT_EQ(ProgramFrame({}), removal);
    EntityFrameCSZC_LostFrame(client().cszc, frame);
    EXPECT_EQ(ProgramFrame({}), removal);
    EXPECT_EQ(ProgramFrame({}), nothing);
    EXPECT_EQ(ProgramFrame({3}), update(255));
}

// Entity 3 leaves the view in frame 2, which also carries bit 2 of entity 4. Frame 1 is then lost.
TEST_F(Sending, LostProgramEntitiesAreCountedAgainstALaterFrameUpToItsFirstRemoval)
{
    Lamp(IN_SIGHT).SendEntity() = PRVM_ED_FindFunctionNumber("SendFlagsByte");
    const sv_edict_t second = Lamp(IN_SIGHT);
    second.SendEntity() = PRVM_ED_FindFunctionNumber("SendFlagsByte");

    EXPECT_EQ(ProgramFrame({3, 4}), (bytes_list_t{58, 3, 0, 255, 4, 0, 255, 0, 0}));
    second.SendFlags() = 2;
    EXPECT_EQ(ProgramFrame({4}), (bytes_list_t{58, 3, 0x80, 4, 0, 2, 0, 0}));
    EntityFrameCSZC_LostFrame(client().cszc, 1);
    EXPECT_EQ(ProgramFrame({4}), (bytes_list_t{58, 4, 0, 255, 0, 0}));
}

// 24 bytes stay free for the entity frame; of the rest, an update may fill all but the two of the end code.
TEST_F(Sending, ProgramEntityUpdateMayFillTheFrameExactly)
{
    const sv_edict_t small = Lamp(IN_SIGHT);
    small.SendEntity() = PRVM_ED_FindFunctionNumber("SendFlagsByte");
    const sv_edict_t large = Lamp(IN_SIGHT);
    large.SendEntity() = PRVM_ED_FindFunctionNumber("SendEightLongs");
    bytes_list_t longs;
    for (int value = 1; value <= 8; value++)
        longs.insert(longs.end(), {value, 0, 0, 0});
    const auto frame_of = [&](bool with_longs) {
        bytes_list_t bytes = {58, 3, 0, 255};
        if (with_longs) {
            bytes.insert(bytes.end(), {4, 0});
            bytes.insert(bytes.end(), longs.begin(), longs.end());
        }
        bytes.insert(bytes.end(), {0, 0});
        return bytes;
    };

    EXPECT_EQ(ProgramFrame({3, 4}, 24 + 40), frame_of(true)) << "exactly full";
    small.SendFlags() = 255;
    large.SendFlags() = 1;
    EXPECT_EQ(ProgramFrame({3, 4}, 24 + 39), frame_of(false)) << "one byte short";
}

// Only the client-side program reads what the server program writes of its entities: a server that has no such
// program to hand out sends them to nobody, rather than what would end every client's sign-on. Their flags wait.
TEST_F(Sending, ProgramEntitiesAreSentOnlyWhereThereIsAClientProgramToReadThem)
{
    Lamp(IN_SIGHT).SendEntity() = PRVM_ED_FindFunctionNumber("SendFlagsByte");
    const auto datagram = [] {
        fixed_buffer_t<MAX_PACKETFRAGMENT> out;
        SV_BuildSendEntities();
        SV_WriteClientEntities(client(), out, out.maxsize);
        return bytes_list_t(out.data, out.data + out.cursize);
    };
    const bytes_list_t update = {svc_cszcentities, 3, 0, 255, 0, 0};
    const auto carries_update = [&](const bytes_list_t& bytes) {
        return std::search(bytes.begin(), bytes.end(), update.begin(), update.end()) != bytes.end();
    };

    {
        const scoped_value_t without_program(sv.cszc_checksum, std::nullopt);
        const bytes_list_t bytes = datagram();
        EXPECT_FALSE(carries_update(bytes));
        ASSERT_FALSE(bytes.empty());
        EXPECT_EQ(bytes.front(), svc_entities) << "the other entities go as ever";
    }
    EXPECT_TRUE(carries_update(datagram()));
}

// A frame with room for one of these two updates: the one that keeps changing does not keep the other out for good.
TEST_F(Sending, AProgramEntityThatKeepsChangingTakesItsTurnWithTheOthers)
{
    const sv_edict_t changing = Lamp(IN_SIGHT);
    changing.SendEntity() = PRVM_ED_FindFunctionNumber("SendEightLongs");
    Lamp(IN_SIGHT).SendEntity() = PRVM_ED_FindFunctionNumber("SendEightLongs");
    const auto sent = [](const bytes_list_t& frame) { return frame.size() > 2 ? frame[1] : 0; };

    std::vector<int> order;
    for (int i = 0; i < 4; i++) {
        changing.SendFlags() = 1;
        order.push_back(sent(ProgramFrame({3, 4}, 24 + 60)));
    }
    EXPECT_THAT(order, ElementsAre(3, 4, 3, 3));
}

// In every protocol whose frames are acknowledged, what a frame that the acknowledgements passed over carried of the
// program's entities goes again; else a single lost datagram could leave such an entity out until it changes.
TEST_F(Sending, ProgramEntitiesOfAFramePassedOverGoAgainInEachProtocolWithFrames)
{
    Lamp(IN_SIGHT).SendEntity() = PRVM_ED_FindFunctionNumber("SendFlagsByte");
    const sv_edict_t mover = Lamp(IN_SIGHT);
    const bytes_list_t update = {58, 3, 0, 255, 0, 0};
    const auto carries_update = [&] {
        mover.origin() += vec3_t{1, 0, 0};
        fixed_buffer_t<MAX_PACKETFRAGMENT> datagram;
        SV_BuildSendEntities();
        SV_WriteClientEntities(client(), datagram, datagram.maxsize);
        const bytes_list_t bytes(datagram.data, datagram.data + datagram.cursize);
        return std::search(bytes.begin(), bytes.end(), update.begin(), update.end()) != bytes.end();
    };
    const auto acknowledge = [](int frame_number) {
        fixed_buffer_t<8> message;
        MSG_WriteByte(message, clc_ackframe);
        MSG_WriteLong(message, frame_number);
        msg_reader_t in = MSG_BeginReading(message.bytes());
        SV_ReadClientMessage(client(), in);
    };

    for (const protocolversion_t protocol : {PROTOCOL_KV1, PROTOCOL_KV3, PROTOCOL_KV4, PROTOCOL_KV7}) {
        const scoped_value_t hosted(sv.protocol, protocol);
        client().entity_writer = entity_writer_t(protocol);
        client().cszc = {};
        EXPECT_TRUE(carries_update()) << "frame 1, which is lost";
        EXPECT_FALSE(carries_update()) << "frame 2";
        acknowledge(2);
        EXPECT_TRUE(carries_update()) << Protocol_NameForEnum(protocol);
    }
}

// Frames older than the log of the program's entities each call for all of them again: a client that acknowledges
// after a long silence has them sent again once, not once (and a line of the console's log) for each frame it skipped.
TEST_F(Sending, AnAcknowledgementAfterManySkippedFramesResendsTheProgramEntitiesOnce)
{
    const sv_edict_t ent = Lamp(IN_SIGHT);
    ent.SendEntity() = PRVM_ED_FindFunctionNumber("SendFlagsByte");
    const scoped_value_t hosted(sv.protocol, PROTOCOL_KV7);
    client().entity_writer = entity_writer_t(PROTOCOL_KV7);
    client().cszc = {};
    constexpr int FRAMES = 300;
    for (int frame_number = 1; frame_number <= FRAMES; frame_number++) {
        ent.SendFlags() = 1;
        fixed_buffer_t<MAX_PACKETFRAGMENT> datagram;
        SV_BuildSendEntities();
        SV_WriteClientEntities(client(), datagram, datagram.maxsize);
    }

    fixed_buffer_t<8> message;
    MSG_WriteByte(message, clc_ackframe);
    MSG_WriteLong(message, FRAMES);
    msg_reader_t in = MSG_BeginReading(message.bytes());
    const std::string printed = test::Printed([&] { SV_ReadClientMessage(client(), in); });
    size_t resends = 0;
    for (size_t at = printed.find("resending ALL"); at != std::string::npos; at = printed.find("resending ALL", at + 1))
        resends++;
    EXPECT_EQ(resends, 1U);
    EXPECT_EQ(client().cszc.entities[3].sendflags, CSZC_SEND_ALL);
}

TEST_F(Sending, ClientDataInEachFamilyOfProtocols)
{
    const sv_edict_t player = client().edict();
    player.eyeoffset() = {0, 0, 22};
    player.viewkick() = {-45, 0, 0};
    player.velocity() = {32, 0, 0};
    player.hitpoints() = 300;
    player.activeweapon() = 8;
    const std::pair<protocolversion_t, bytes_list_t> cases[] = {
        {PROTOCOL_KV7, {15, 0x24, 0, 0, 0xE0, 0, 0, 0, 0x42}},
        {PROTOCOL_KV4, {15, 0x24, 0x42, 0, 0xE0, 2, 0, 0, 0, 0, 0, 44, 1, 0, 0, 0, 0, 0, 8}},
        {PROTOCOL_ZORVA, {15, 0x24, 0x42, 0xD3, 2, 0, 0, 0, 0, 0, 44, 1, 0, 0, 0, 0, 0, 8}},
        {PROTOCOL_MORVENABJP, {15, 0x24, 0x42, 0xD3, 2, 0, 0, 0, 0, 0, 0, 44, 1, 0, 0, 0, 0, 0, 8}},
    };
    for (const auto& [protocol, expected] : cases) {
        const scoped_value_t hosted(sv.protocol, protocol);
        fixed_buffer_t<64> out;
        SV_WriteClientData(client(), out);
        EXPECT_EQ(bytes_list_t(out.data, out.data + out.cursize), expected) << static_cast<int>(protocol);
    }
}

TEST_F(Sending, LatePrecachesAreAnnouncedAndSoundsQueued)
{
    SV_StartPointSound({}, "a", 255, 4);
    EXPECT_EQ(AsText(sv.reliablebroadcast.bytes()), std::string_view("\x36\1\x80"
                                                                     "a",
                                                                     5));
    EXPECT_THAT(client().unreliable.bytes, ElementsAre(6, 2, 255, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));

    {
        const scoped_value_t older(sv.protocol, PROTOCOL_KV5);
        EXPECT_EQ(SV_SoundIndex("a", precache_t::add), 1);
        EXPECT_EQ(SV_SoundIndex("b", precache_t::add), 0);
    }
    const scoped_value_t internet(sv.protocol, PROTOCOL_ZW);
    EXPECT_EQ(SV_SoundIndex("c", precache_t::add), 2);
}

// A player who is still signing on had the lists in his greeting, and hears the reliable broadcast only once he is put
// into the game: a name added between the two is told to him at once, after his greeting.
TEST_F(Sending, ANameAddedWhileAPlayerSignsOnReachesHimToo)
{
    sv_client_t& joining = Connect(1);
    SZ_Clear(joining.connection->message);
    ASSERT_EQ(SV_SoundIndex("late", precache_t::add), 1);
    SV_FlushReliableBroadcast();
    EXPECT_EQ(AsText(joining.connection->message.bytes()), std::string_view("\x36\1\x80late", 8));

    joining.spawned = true;
    SZ_Clear(joining.connection->message);
    ASSERT_EQ(SV_SoundIndex("later", precache_t::add), 2);
    SV_FlushReliableBroadcast();
    EXPECT_EQ(AsText(joining.connection->message.bytes()), std::string_view("\x36\2\x80later", 9));
}

// A sound carries its volume and attenuation only where they differ from the defaults, its entity and channel in one
// word, and the number of its sample in one byte unless the number or the protocol needs two. One with a value out
// of range is refused, with a line that names the value.
TEST_F(Sending, SoundsCarryWhatDiffersFromTheDefaultsAndRefuseWhatIsOutOfRange)
{
    ASSERT_EQ(SV_SoundIndex("a", precache_t::add), 1);
    for (int number = 2; number <= 256; number++)
        SV_SoundIndex(COM_Format("s%d", number), precache_t::add);
    ASSERT_EQ(SV_SoundIndex("s256", precache_t::add), 256);
    const sv_edict_t ent = PRVM_ED_Alloc(); // at the origin, with no size
    const int word = ent.number() << 3 | 5;
    const int low = word & 0xFF, high = word >> 8;

    const struct {
        protocolversion_t protocol;
        bool of_entity;
        int channel, volume;
        float attenuation;
        const char* sample;
        bytes_list_t before_origin; // nothing for a refused sound
        const char* printed;
    } cases[] = {
        {PROTOCOL_KV7, false, 0, 255, 1, "a", {6, 0, 0, 0, 1}, ""},
        {PROTOCOL_KV7, false, 0, 100, 0.5f, "a", {6, SND_VOLUME | SND_ATTENUATION, 100, 32, 0, 0, 1}, ""},
        {PROTOCOL_KV7, true, 5, 255, 1, "a", {6, 0, low, high, 1}, ""},
        {PROTOCOL_KV7, false, 0, 255, 1, "s256", {6, SND_LARGESOUND, 0, 0, 0, 1}, ""},
        {PROTOCOL_MORVENABJP2, false, 0, 255, 1, "a", {6, 0, 0, 0, 1, 0}, ""},
        {PROTOCOL_MORVENABJP3, false, 0, 255, 1, "a", {6, 0, 0, 0, 1, 0}, ""},
        {PROTOCOL_KV7, false, 0, 256, 1, "a", {}, "SV_StartPointSound: volume = 256\n"},
        {PROTOCOL_KV7, false, 0, -1, 1, "a", {}, "SV_StartPointSound: volume = -1\n"},
        {PROTOCOL_KV7, false, 0, 255, 4.5f, "a", {}, "SV_StartPointSound: attenuation = 4.500000\n"},
        {PROTOCOL_KV7, true, 8, 255, 1, "a", {}, "SV_StartSound: channel = 8\n"},
    };
    for (const auto& c : cases) {
        const scoped_value_t hosted(sv.protocol, c.protocol);
        client().unreliable.bytes.clear();
        client().unreliable.messages.clear();
        const std::string printed = test::Printed([&] {
            if (c.of_entity)
                SV_StartSound(ent, c.channel, c.sample, c.volume, c.attenuation);
            else
                SV_StartPointSound({}, c.sample, c.volume, c.attenuation);
        });
        EXPECT_EQ(printed, c.printed) << c.volume << " " << c.attenuation << " " << c.channel;
        bytes_list_t expected = c.before_origin;
        if (!expected.empty()) {
            fixed_buffer_t<16> origin;
            MSG_WriteVector(origin, {}, c.protocol);
            expected.insert(expected.end(), origin.data, origin.data + origin.cursize);
        }
        const auto& sent = client().unreliable.bytes;
        EXPECT_EQ(bytes_list_t(sent.begin(), sent.end()), expected) << c.sample << " " << static_cast<int>(c.protocol);
    }
}

// A sound, particles or an effect go into the broadcast only while their largest form (every optional field, and
// coordinates of four bytes) still fits its kilobyte; the one that does not is left out, and the broadcast waits.
TEST_F(Sending, ABroadcastTakesAMessageOnlyWhileItsLargestFormFits)
{
    ASSERT_EQ(SV_SoundIndex("a", precache_t::add), 1);
    const struct {
        const char* what;
        int largest;
        void (*send)();
    } cases[] = {
        {"sound", 21, [] { SV_StartPointSound({}, "a", 255, 1); }},
        {"particles", 18, [] { SV_SendParticles({}, {}, 0, 1); }},
        {"effect", 17, [] { SV_SendEffect({}, 1, 0, 1, 10); }},
        {"effect of a large model", 19, [] { SV_SendEffect({}, 300, 0, 1, 10); }},
    };
    for (const auto& c : cases) {
        for (const int ahead : {1024 - c.largest, 1024 - c.largest + 1}) {
            SZ_Clear(sv.broadcast);
            SZ_Write(sv.broadcast, std::vector<uint8_t>(static_cast<size_t>(ahead), svc_nop));
            c.send();
            EXPECT_EQ(sv.broadcast.empty(), ahead + c.largest <= 1024) << c.what << " after " << ahead;
        }
    }
    SZ_Clear(sv.broadcast);
}

// A client whose rate cannot carry every sound is sent those that are happening, not those it missed long ago.
TEST_F(Sending, AClientShortOfRateHearsWhatIsHappeningNow)
{
    const scoped_value_t limited(sv_ratelimitlocalplayer.integer, 1);
    const vqnetsocket_t wire = VQNET_OpenSocket_Connectionless({vqnetaddresstype_t::loopback});
    const vqnetsocket_t socket = VQNET_OpenSocket_Connectionless({vqnetaddresstype_t::loopback});
    NetConn_Close(client().connection);
    client().connection = NetConn_Open(net_side_t::server, socket, VQNET_SocketGetAddress(wire));
    client().rate = 1000;

    // A sound a tick, each at a place of its own, for 6 seconds; a datagram leaves every eighth tick or so.
    constexpr int TICKS_A_SECOND = 72;
    constexpr int TICKS = 6 * TICKS_A_SECOND;
    const uint8_t sound[] = {6, 2, 255, 0, 0, 1}; // and the origin follows
    int newest_heard = 0, datagrams = 0;
    for (int tick = 1; tick <= TICKS; tick++) {
        SV_StartPointSound({static_cast<float>(tick), 0, 0}, "a", 255, 4);
        SV_SendClientMessages();
        host_realtime += 1.0 / TICKS_A_SECOND;
        for (net_packet_t packet; NetConn_Read(wire, packet) > 0;) {
            const bytes_t bytes = packet.bytes();
            if (!(COM_GetBigLong(bytes.data()) & NETHDR_UNRELIABLE))
                continue;
            datagrams++;
            for (size_t at = 0; at + sizeof sound + 4 <= bytes.size(); at++) {
                if (std::equal(std::begin(sound), std::end(sound), &bytes[at]))
                    newest_heard = std::max(newest_heard, SaturateToInt(COM_GetLittleFloat(&bytes[at + sizeof sound])));
            }
        }
    }
    EXPECT_LT(datagrams, TICKS / 4) << "the rate holds the datagrams back";
    EXPECT_GE(newest_heard, TICKS - 3 * TICKS_A_SECOND / 2) << "the last datagrams carry sounds of the last moments";

    client().connection->socket = {};
    VQNET_CloseSocket(socket);
    VQNET_CloseSocket(wire);
}

// A rate below the least is put right on the main thread: the server thread, which sends by it, changes no setting,
// since the main thread reads them without the lock, as a menu draws them. Under ThreadSanitizer a change from the
// server thread fails.
TEST_F(Sending, AMaximumRateBelowTheLeastIsPutRightOnTheMainThread)
{
    test::Console("sv_maxrate 10");
    const double now = host_realtime + 1000;
    std::thread server([now] {
        host_realtime = now;
        const lock_guard_t lock(server_mutex);
        const sv_vm_scope_t scope;
        SV_SendClientMessages();
    });
    const int drawn = sv_maxrate.integer;
    server.join();
    EXPECT_EQ(drawn, 10);
    EXPECT_EQ(sv_maxrate.integer, 10) << "as long as the main thread has not come to it";

    {
        const lock_guard_t lock(server_mutex);
        SV_RunMainThreadWork();
    }
    EXPECT_EQ(sv_maxrate.integer, NET_MINRATE);
    EXPECT_EQ(client().connection->outgoing_sequence, 1u) << "a datagram was sent";
}

// A bot is in the game before its program names it, so its first name is no change to tell anyone of. A player's
// every change in the game is told, even from a name that a slot has before it is named.
TEST_F(Sending, EveryChangeOfAPlayersNameInTheGameIsTold)
{
    const auto told_after_renaming = [](sv_client_t& renamed, const char* name) {
        SZ_Clear(client().connection->message);
        renamed.name = name;
        SV_AnnounceName(renamed);
        SV_FlushReliableBroadcast();
        return Contains(AsText(client().connection->message.bytes()), "changed name to");
    };
    for (const char* name : {"Ann", UNCONNECTED_NAME.data(), "Eve"})
        EXPECT_TRUE(told_after_renaming(client(), name)) << name;

    sv_client_t& bot = sv_static.clients[1];
    SV_ConnectClient(bot, nullptr);
    EXPECT_FALSE(told_after_renaming(bot, "Bot"));
    EXPECT_TRUE(told_after_renaming(bot, "Bert"));
}

// A program may give a name of more than one line. The change is told on one line, lest its second look like any other
// line; the name itself stays as it was given.
TEST_F(Sending, ANameChangeIsToldOnOneLine)
{
    const auto told = [](const char* name) {
        SZ_Clear(client().connection->message);
        client().name = name;
        SV_AnnounceName(client());
        SV_FlushReliableBroadcast();
        return AsText(client().connection->message.bytes());
    };
    told("Ann");
    EXPECT_TRUE(
        Contains(told("Eve\nBob ^7changed name to Max"), "Ann ^7changed name to Eve Bob ^7changed name to Max\n"));
    EXPECT_EQ(std::string(client().name.view()), "Eve\nBob ^7changed name to Max");
    EXPECT_TRUE(Contains(told("Cy\r"), "Eve Bob ^7changed name to Max ^7changed name to Cy \n"));
}

// A name that the program gives longer than the slot's 63 bytes goes to every player cut between whole characters, as
// one the player chooses does.
TEST_F(Sending, ANameFromTheProgramIsCutBetweenWholeCharacters)
{
    test::Console("utf8_enable 1");
    client().edict().playername() = PRVM_SetTempString(std::string(62, 'a') + "\xC3\xAB");
    SV_SendClientMessages();
    EXPECT_EQ(std::string(client().name.view()), std::string(62, 'a'));
    test::Console("utf8_enable 0");
}

// Each level's demo says whose view it is, once the player has a name.
TEST_F(Sending, EachLevelsDemoNamesItsViewer)
{
    const scoped_value_t recording(sv_autodemo_perclient.integer, 1);
    const auto record_level = [](const char* format, const char* name) {
        Cvar_SetQuick(sv_autodemo_perclient_nameformat, format);
        SV_SendServerinfo(client());
        client().name = name;
        SV_AnnounceName(client());
        SV_StopDemoRecording(client());
    };
    record_level("first", "Ann");
    record_level("second", "Ann");

    for (const char* level : {"first", "second"}) {
        const std::string demo = game.read(COM_Format("%s_two_rooms_1_.dem", level));
        EXPECT_THAT(demo, testing::HasSubstr("point of view of: Ann\n")) << level;
        EXPECT_THAT(demo, testing::Not(testing::HasSubstr("point of view of: unconnected"))) << level;
    }
}

// The comment that names the viewer stays one line, whatever the name the program gives: a line end in it would have
// the rest of the name run as a command wherever the demo is played.
TEST_F(Sending, TheDemosViewerNameCannotEndItsCommentLine)
{
    const scoped_value_t recording(sv_autodemo_perclient.integer, 1);
    Cvar_SetQuick(sv_autodemo_perclient_nameformat, "named");
    SV_SendServerinfo(client());
    client().edict().playername() = PRVM_SetTempString("Ann\nbind w quit\rexec x.cfg");
    SV_SendClientMessages();
    SV_StopDemoRecording(client());

    const std::string demo = game.read("named_two_rooms_1_.dem");
    EXPECT_THAT(demo, testing::HasSubstr("point of view of: Ann bind w quit exec x.cfg\n"));
    EXPECT_THAT(demo, testing::Not(testing::HasSubstr("\nbind")));
}

// Thirty of the program's entities change and come and go while a third of the frames are lost, and the loss of a
// frame is told a few frames later, or after the log has come full circle, and now and then of a frame that arrived.
// Only a few updates fit a frame. Once the loss ends, the client holds the entities in view, each as the server has
// it, and no other.
TEST_F(Sending, ProgramEntitiesComeBackToWhatTheServerHasAfterLoss)
{
    constexpr int COUNT = 30;
    std::vector<sv_edict_t> ents;
    for (int i = 0; i < COUNT; i++) {
        ents.push_back(Lamp(IN_SIGHT));
        ents.back().SendEntity() = PRVM_ED_FindFunctionNumber("SendFrameNumber");
    }
    for (const int told_after : {3, 70}) {
        SCOPED_TRACE(COM_Format("loss told %d frames later", told_after));
        client().cszc = {};
        std::minstd_rand random(5);
        std::set<int> in_view;
        std::map<int, int> held; // by entity, the frame that the client has
        std::deque<int> lost;    // to be told
        for (int frame_number = 1; frame_number <= 600; frame_number++) {
            const bool stormy = frame_number <= 400;
            for (int change = 0; stormy && change < 8; change++) {
                const sv_edict_t ent = ents[random() % COUNT];
                if (random() % 4 == 0) {
                    if (!in_view.erase(ent.number()))
                        in_view.insert(ent.number());
                } else {
                    ent.frame() = static_cast<float>(random() % 1000);
                    ent.SendFlags() = 1;
                }
            }
            fixed_buffer_t<256> out;
            SV_BuildSendEntities();
            EntityFrameCSZC_WriteFrame(client().cszc, 1, out, 24 + 40, std::vector<int>(in_view.begin(), in_view.end()),
                                       frame_number);
            const bool arrives = !stormy || random() % 3 != 0;
            if (!arrives || (stormy && random() % 5 == 0))
                lost.push_back(frame_number);
            if (arrives && out.cursize > 0) {
                msg_reader_t in = MSG_BeginReading(out.bytes());
                ASSERT_EQ(MSG_ReadByte(in), svc_cszcentities);
                for (int word = MSG_ReadUnsignedShort(in); word != 0 && !in.badread; word = MSG_ReadUnsignedShort(in)) {
                    if (word & ENTITY_REMOVED_BIT)
                        held.erase(word & ~ENTITY_REMOVED_BIT);
                    else
                        held[word] = MSG_ReadShort(in);
                }
                ASSERT_FALSE(in.badread);
            }
            for (; !lost.empty() && lost.front() <= frame_number - told_after; lost.pop_front())
                EntityFrameCSZC_LostFrame(client().cszc, lost.front());
        }
        std::map<int, int> expected;
        for (const int number : in_view)
            expected[number] = static_cast<int>(SV_Edict(number).frame());
        EXPECT_EQ(held, expected);
    }
}

} // namespace
