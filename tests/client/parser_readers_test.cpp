// The readers beside the parser: the client's clock, its view data, how entities move on, and the printed reports.
#include "client/parse/client_data.h"
#include "client/parse/entities.h"
#include "client/parse/inspect.h"
#include "core/host_state.h"
#include "net/protocol/opcodes.h"
#include "net/protocol/version.h"
#include "parser_fixture.h"
#include "support/console.h"

#include <gmock/gmock.h>

#include <cmath>

namespace {

using namespace test;
using testing::HasSubstr;

class Readers : public client_test_t {
protected:
    void SetUp() override
    {
        client_test_t::SetUp();
        enter_level(4);
        CL_IPLog_Clear();
    }
};

TEST_F(Readers, TheClockFollowsTheServerTimes)
{
    cl_static.signon = 1;
    EXPECT_EQ(parse(Byte(svc_time) + Float(5)), "");
    EXPECT_EQ(cl.time, 5);
    EXPECT_EQ(cl.mtime[0], 5);
    EXPECT_EQ(cl.mtime[1], 5);

    // By the defaults: bound between the two times, then moved by a millisecond or two of game time.
    cl_static.signon = SIGNONS;
    const struct {
        double clock;
        float timescale;
        double expected;
    } cases[] = {
        {10.02, 1, 10.018},
        {9.9, 1, 10.0},
        {10.02, 2, 10.016},
        {10.02, 0.5f, 10.019},
        // A scale from the server that is not a finite number moves the clock as the normal one does.
        {10.02, NAN, 10.018},
        {10.02, INFINITY, 10.018},
    };
    for (const auto& c : cases) {
        cl.mtime[0] = 10;
        cl.time = c.clock;
        cl.move_vars.timescale = c.timescale;
        CL_SyncNetworkTime(10.05);
        EXPECT_NEAR(cl.time, c.expected, 1e-9) << c.clock << " at time scale " << c.timescale;
        EXPECT_EQ(cl.mtime[1], 10);
    }

    // The same time twice sets the clock to it.
    cl.mtime[0] = 10;
    cl.time = 9;
    CL_SyncNetworkTime(10);
    EXPECT_EQ(cl.time, 10);
}

TEST_F(Readers, ASyncFactorThatIsNotANumberIsTakenAsNone)
{
    // Else the clock becomes not a number, and stays so after the factor is mended.
    cl_static.signon = SIGNONS;
    cl.move_vars.timescale = 1;
    Cvar_SetQuick(cl_nettimesyncfactor, "nan");
    cl.mtime[0] = 10;
    cl.time = 10.02;
    CL_SyncNetworkTime(10.05);
    Cvar_SetQuick(cl_nettimesyncfactor, cl_nettimesyncfactor.default_string);
    EXPECT_NEAR(cl.time, 10.018, 1e-9);
}

TEST_F(Readers, ClientDataTakesTheFormsOfTheProtocol)
{
    constexpr uint32_t BITS = SU_PUNCHVEC1 | SU_VELOCITY1 | SU_EXTEND1;
    const std::string bits = Short(BITS & 0xFFFF) + Byte(BITS >> 16);
    const struct {
        protocolversion_t protocol;
        std::string axis_x, statistics;
    } cases[] = {
        {PROTOCOL_KV5, Float(3) + Float(-32),
         Long(0) + Short(100) + Short(5) + Short(0) + Short(0) + Short(0) + Short(0) + Short(1)},
        {PROTOCOL_KV3, Short(3) + Byte(-2),
         Long(0) + Short(100) + Byte(5) + Byte(0) + Byte(0) + Byte(0) + Byte(0) + Byte(1)},
        {PROTOCOL_KV4, Short(3) + Byte(-2),
         Long(0) + Short(100) + Byte(5) + Byte(0) + Byte(0) + Byte(0) + Byte(0) + Byte(1)},
    };
    for (const auto& c : cases) {
        protocol = c.protocol;
        EXPECT_EQ(parse(Byte(svc_clientdata) + bits + c.axis_x + c.statistics), "") << Protocol_NameForEnum(c.protocol);
        EXPECT_EQ(cl.received_punchvector[0].x, 3);
        EXPECT_EQ(cl.received_velocity[0].x, -32);
        EXPECT_EQ(cl.stats[STAT_HEALTH], 100);
        EXPECT_EQ(cl.stats[STAT_AMMO], 5);
        EXPECT_EQ(cl.stats[STAT_ACTIVEWEAPON], 1);
        EXPECT_EQ(cl.stats[STAT_VIEWHEIGHT], DEFAULT_VIEWHEIGHT);
    }

    protocol = PROTOCOL_KV7;
    const uint32_t zoom = SU_VIEWZOOM | SU_EXTEND1;
    EXPECT_EQ(parse(Byte(svc_clientdata) + Short(zoom & 0xFFFF) + Byte(zoom >> 16) + Short(0)), "");
    EXPECT_FLOAT_EQ(cl.received_viewzoom[0], 2 / 255.0f);
}

// A level's first client data may come before the server's stats do; the view must not be zoomed in meanwhile.
TEST_F(Readers, TheViewStartsUnzoomedUntilTheServerSendsAZoom)
{
    protocol = PROTOCOL_KV7;
    for (int message = 0; message < 2; message++) {
        EXPECT_EQ(parse(Byte(svc_clientdata) + Short(0)), "");
        EXPECT_FLOAT_EQ(cl.received_viewzoom[0], 1) << message;
        EXPECT_FLOAT_EQ(cl.received_viewzoom[1], 1) << message;
    }
}

class Motion : public Readers {
protected:
    client_entity_t entity;

    // From a state at the origin to one at `origin`, a tenth of a second later.
    void move(vec3_t origin, uint32_t effects = 0, uint32_t flags = 0)
    {
        entity.previous_state = entity.current_state;
        entity.current_state.origin = origin;
        entity.current_state.effects = effects;
        entity.current_state.flags = static_cast<uint8_t>(flags);
        entity.current_state.time += 0.1;
        CL_UpdateEntityLerpState(entity);
    }

    void SetUp() override
    {
        Readers::SetUp();
        entity.current_state.active = ACTIVE_NETWORK;
        entity.current_state.modelindex = 1;
        CL_UpdateEntityLerpState(entity);
    }
};

TEST_F(Motion, FarJumpsAndTeleportsSnapWhileShortMovesAreSmoothed)
{
    move({999, 0, 0});
    EXPECT_EQ(entity.oldorigin, vec3_t());
    EXPECT_FLOAT_EQ(entity.lerp_interval, 0.1f);

    move({2000, 0, 0}); // 1,001 units on
    EXPECT_EQ(entity.oldorigin, (vec3_t{2000, 0, 0}));
    EXPECT_EQ(entity.lerp_interval, 0);

    entity.muzzle_flash = 0.5f;
    move({2010, 0, 0}, EF_TELEPORT_BIT);
    EXPECT_EQ(entity.oldorigin, (vec3_t{2010, 0, 0}));
    EXPECT_EQ(entity.muzzle_flash, 0.5f);

    move({2020, 0, 0}, EF_TELEPORT_BIT | EF_MUZZLEFLASH);
    EXPECT_EQ(entity.oldorigin, (vec3_t{2010, 0, 0}));
    EXPECT_EQ(entity.muzzle_flash, 1);
}

TEST_F(Motion, GapsAreSmoothedOverATenthAtMostAndANewAttachmentSnaps)
{
    const auto next = [&](double seconds, vec3_t origin, int tagindex = 0) {
        entity.previous_state = entity.current_state;
        entity.current_state.time += seconds;
        entity.current_state.origin = origin;
        entity.current_state.tagindex = static_cast<uint8_t>(tagindex);
        CL_UpdateEntityLerpState(entity);
    };
    next(1, {10, 0, 0}); // a second late
    EXPECT_EQ(entity.oldorigin, vec3_t());
    EXPECT_FLOAT_EQ(entity.lerp_interval, 0.1f);
    next(-0.5, {20, 0, 0}); // older than the last
    EXPECT_EQ(entity.oldorigin, (vec3_t{10, 0, 0}));
    EXPECT_EQ(entity.lerp_interval, 0);
    next(0.1, {30, 0, 0}, 2); // on another tag of its parent
    EXPECT_EQ(entity.oldorigin, (vec3_t{30, 0, 0}));
    EXPECT_EQ(entity.lerp_interval, 0);
}

TEST_F(Motion, ASteppingEntityIgnoresTinyMoves)
{
    move({10, 0, 0}, 0, RENDER_STEP);
    const vec3_t old = entity.oldorigin;
    const float interval = entity.lerp_interval;
    move({10.05f, 0, 0}, 0, RENDER_STEP);
    EXPECT_EQ(entity.oldorigin, old);
    EXPECT_EQ(entity.new_origin, (vec3_t{10, 0, 0}));
    EXPECT_EQ(entity.lerp_interval, interval);
}

TEST_F(Motion, ASteppingEntityThatSnappedToAPlaceOrTurnThatWasNoNumberMovesOnFromIt)
{
    // A snap takes what the server sent as it stands; the next sane place must then count as a move.
    move({NAN, 0, 0}, EF_TELEPORT_BIT, RENDER_STEP);
    move({10, 0, 0}, EF_TELEPORT_BIT, RENDER_STEP);
    EXPECT_EQ(entity.new_origin, (vec3_t{10, 0, 0}));

    entity.current_state.angles = {0, NAN, 0};
    move({10, 0, 0}, 0, RENDER_STEP);
    entity.current_state.angles = {0, 90, 0};
    move({10, 0, 0}, 0, RENDER_STEP);
    EXPECT_EQ(entity.new_angles, (vec3_t{0, 90, 0}));
}

void NamePlayers()
{
    cl.scores[0].name = "Bob";
    cl.scores[2].name = "Ash";
}

TEST_F(Readers, AnAwaitedPingReportIsHiddenAndItsPingsKept)
{
    NamePlayers();
    cl.ping_report_state = ping_report_t::requested;
    EXPECT_FALSE(CL_InspectPrint("Client ping times:\n"));
    EXPECT_FALSE(CL_InspectPrint("  -5 Bob\n"));
    EXPECT_FALSE(CL_InspectPrint("12000 Ash\n"));
    EXPECT_TRUE(CL_InspectPrint("Ash: hello\n"));
    EXPECT_EQ(cl.scores[0].ping, 0);
    EXPECT_EQ(cl.scores[2].ping, 9999);
    EXPECT_EQ(cl.ping_report_state, ping_report_t::none);

    // One that nobody asked for is shown.
    EXPECT_TRUE(CL_InspectPrint("Client ping times:\n"));
    EXPECT_TRUE(CL_InspectPrint("  40 Bob\n"));
    EXPECT_EQ(cl.scores[0].ping, 40);
}

// A ping report can come before the scoreboard hears of a name change: the line is shown, and the developer's note
// quotes both names on one line.
TEST_F(Readers, APingLineOfAnotherNameIsShownAndNoted)
{
    NamePlayers();
    cl.ping_report_state = ping_report_t::requested;
    EXPECT_FALSE(CL_InspectPrint("Client ping times:\n"));
    Cvar_SetValueQuick(developer, 1);
    bool shown = false;
    const std::string printed = test::Printed([&] { shown = CL_InspectPrint("  12 foo\n"); });
    Cvar_SetValueQuick(developer, 0);
    EXPECT_TRUE(shown);
    EXPECT_EQ(printed, "player names 'Bob' and 'foo' didn't match\n");
    EXPECT_EQ(cl.scores[0].ping, 0);
    EXPECT_EQ(cl.print_parse_mode, print_parse_t::none);
}

TEST_F(Readers, StatusOutputFillsTheAddressLogOncePerPlayer)
{
    NamePlayers();
    const char* status[] = {"host:    Hollow\n", "map:     start\n",    "players: 2 active (8 max)\n",
                            "#1 Bob 0 0:10\n",   "   10.0.0.7:26000\n", "#2 Bot 0 0:10\n",
                            " botclient\n",      "#3 Ash 0 0:10\n",     "   192.168.100.200:26000\n"};
    for (int pass = 0; pass < 2; pass++) {
        for (const char* line : status)
            EXPECT_TRUE(CL_InspectPrint(line)) << line;
    }
    EXPECT_EQ(game->read("grimhollow_iplog.txt"), "10.0.0.7:26000 Bob\n192.168.100.200:26000 Ash\n");

    EXPECT_THAT(Console("iplog_list 10."), HasSubstr("10.0.0.7:26000  Bob\n"));
    EXPECT_THAT(Console("iplog_list 10."), testing::Not(HasSubstr("Ash")));
    EXPECT_THAT(Console("iplog_list"), HasSubstr("192.168.100.200:26000 Ash\n"));
    EXPECT_THAT(Console("iplog_list a b"), HasSubstr("usage: iplog_list 123.456.789."));
}

// A name is the rest of its log line, so that one with a line break in it cannot add lines of its own.
TEST_F(Readers, ANameWritesOneLineOfTheAddressLog)
{
    cl.scores[0].name = "Eve\n6.6.6.6 Mallory\r";
    for (const char* line :
         {"host:    Hollow\n", "players: 1 active (8 max)\n", "#1 Eve 0 0:10\n", " 10.0.0.9:26000\n"})
        CL_InspectPrint(line);
    EXPECT_EQ(game->read("grimhollow_iplog.txt"), "10.0.0.9:26000 Eve\n");
    EXPECT_THAT(Console("iplog_list"), testing::Not(HasSubstr("Mallory")));
}

// A server may print status lines of its own making: only what can be an address is logged, and only so many.
TEST_F(Readers, TheAddressLogTakesOneWordAddressesAndABoundedNumberOfThem)
{
    const auto status = [](std::string_view name, std::string_view address) {
        cl.scores[0].name = name;
        for (const std::string& line : {std::string("host:    Hollow\n"), std::string("players: 1 active (8 max)\n"),
                                        std::string("#1 x 0 0:10\n"), " " + std::string(address) + "\n"})
            CL_InspectPrint(line);
    };
    const std::string longest = "[fe80::1:2:3:4%" + std::string(42, 'e') + "]:26000";
    ASSERT_EQ(longest.size(), 64u);
    status("Ash", longest + "0");
    status("Bob", "10.0.0.7:26000 Mallory");
    status("Cy", longest);
    EXPECT_EQ(game->read("grimhollow_iplog.txt"), longest + " Cy\n");

    const std::string printed = test::Printed([&] {
        for (int i = 0; i < 8200; i++)
            status("p" + std::to_string(i), "10.0.0.8:26000");
    });
    const std::string file = game->read("grimhollow_iplog.txt");
    EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), 8192);
    EXPECT_THAT(file, HasSubstr("10.0.0.8:26000 p8190\n"));
    EXPECT_THAT(file, testing::Not(HasSubstr("p8191")));
    EXPECT_THAT(printed, HasSubstr("The address log took 8192 entries in this run and takes no more\n"));
    EXPECT_EQ(printed.find("takes no more"), printed.rfind("takes no more"));
}

TEST_F(Readers, TheAddressLogIsReadBackWithItsFaultsReported)
{
    game->write("grimhollow_iplog.txt", "// a comment\n1.2.3.4 Ash\r\n\nnoname\n5.6.7.8 Bob\n");
    const std::string listed = Console("iplog_list");
    EXPECT_THAT(listed, HasSubstr("grimhollow_iplog.txt:3: could not parse address and name:"));
    EXPECT_THAT(listed, HasSubstr("grimhollow_iplog.txt:4: could not parse address and name:\nnoname"));
    EXPECT_THAT(listed, HasSubstr("1.2.3.4         Ash\n5.6.7.8         Bob\n"));

    // A player of the file met again is not written twice.
    cl.scores[0].name = "Bob";
    for (const char* line : {"host:    Hollow\n", "players: 1 active (8 max)\n", "#1 Bob 0 0:10\n", " 5.6.7.8\n"})
        CL_InspectPrint(line);
    EXPECT_EQ(game->read("grimhollow_iplog.txt"), "// a comment\n1.2.3.4 Ash\r\n\nnoname\n5.6.7.8 Bob\n");
}

} // namespace

namespace {

TEST_F(Readers, EntityArraysGrowInBlocksAndNeverMove)
{
    client_entity_t& first = cl.entities[1];
    first.current_state.modelindex = 9;
    const struct {
        int number, size;
    } cases[] = {{255, 256}, {256, 512}, {1000, 1024}, {32767, 32768}};
    for (const auto& c : cases) {
        EXPECT_EQ(HostErrorOf([&] { CL_ExpandEntities(c.number); }), "");
        EXPECT_EQ(cl.entities.size(), c.size) << c.number;
        EXPECT_EQ(cl.entities[c.number].baseline_state.scale, entitystate_defaults.scale);
    }
    EXPECT_EQ(&cl.entities[1], &first);
    EXPECT_EQ(first.current_state.modelindex, 9);
    EXPECT_THAT(HostErrorOf([] { CL_ExpandEntities(32768); }), HasSubstr("num 32768 >= 32768"));

    render_entity_t& drawn = CL_ExpandCSZCRenderEntities(0);
    CL_ExpandCSZCRenderEntities(5000);
    EXPECT_EQ(&CL_ExpandCSZCRenderEntities(0), &drawn);
}

} // namespace

TEST_F(Readers, TheClockRunsOnFromServerTimesThatAreNotFiniteNumbers)
{
    // Else it became not a number, and the world stayed undrawn after the server's times were sane again.
    cl_static.signon = SIGNONS;
    cl.move_vars.timescale = 1;
    for (const char* mode : {"0", "1", "2", "3", "4", "5", "6"})
        for (const float odd : {NAN, INFINITY, -INFINITY}) {
            Cvar_SetQuick(cl_nettimesyncboundmode, mode);
            cl.mtime = {10, 9.95};
            cl.time = 10;
            double server = 10;
            const auto message = [&](double time) {
                cl.oldtime = cl.time;
                cl.time += 0.05;
                CL_SyncNetworkTime(time);
            };
            message(odd);
            for (int sane = 0; sane < 2; sane++) {
                message(server += 0.05);
                EXPECT_NEAR(cl.time, server, 0.1) << "mode " << mode << " after " << odd << ", message " << sane;
            }
        }
    Cvar_SetQuick(cl_nettimesyncboundmode, cl_nettimesyncboundmode.default_string);
}
