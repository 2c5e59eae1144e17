#include "fixture.h"

#include "net/protocol/move_command.h"
#include "net/protocol/program_download.h"
#include "net/protocol/stats.h"
#include "net/protocol/version.h"
#include "net/protocol/view.h"

#include <cmath>
#include <limits>

namespace {

using test::ToHex;
using Protocol = test::net_test_t;

TEST_F(Protocol, NamesAndNumbers)
{
    EXPECT_EQ(Protocol_EnumForNumber(15), PROTOCOL_ZORVAKV);
    EXPECT_EQ(Protocol_NumberForEnum(PROTOCOL_ZORVA), 15);
    EXPECT_EQ(Protocol_EnumForName("kv7"), PROTOCOL_KV7);
    EXPECT_EQ(Protocol_EnumForName(""), PROTOCOL_UNKNOWN);
    EXPECT_STREQ(Protocol_NameForEnum(PROTOCOL_UNKNOWN), "UNKNOWN");
    EXPECT_EQ(Protocol_Names(),
              "KV7 KV6 KV5 KV4 KV3 KV2 KV1 ZORVAKV ZORVA ZW MORVENAMOVIE MORVENABJP MORVENABJP2 MORVENABJP3");
}

TEST_F(Protocol, MovesHaveTheBytesWorkedOutByHand)
{
    const move_command_t move{.view_angles = {0, 90, 0},
                              .forward_speed = 320,
                              .side_speed = -1,
                              .cursor_screen = {1, -1, 0},
                              .cursor_impact = {0, 0, 2},
                              .cursor_entitynumber = 6,
                              .time = 1,
                              .buttons = 0x101,
                              .impulse = 9,
                              .sequence = 5,
                              .predicted = true};
    const std::string time = "00 00 80 3f ", angles16 = "00 00 00 40 00 00 ", speeds = "40 01 ff ff 00 00 ";
    const std::string kv6 = time + angles16 + speeds + "01 01 00 00 09 ff 7f 01 80 " +
                            "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 40 06 00";
    const std::pair<protocolversion_t, std::string> cases[] = {
        {PROTOCOL_KV7, "05 00 00 00 " + kv6},
        {PROTOCOL_KV6, kv6},
        {PROTOCOL_KV5, time + angles16 + speeds + "01 09"},
        {PROTOCOL_KV1, time + angles16 + speeds + "01 09"},
        {PROTOCOL_KV2, time + "00 00 00 00 00 00 b4 42 00 00 00 00 " + speeds + "01 09"},
        {PROTOCOL_MORVENABJP2, time + "00 40 00 " + speeds + "01 09"},
    };
    for (const auto& c : cases) {
        fixed_buffer_t<64> out, again;
        Protocol_WriteMove(out, move, c.first);
        EXPECT_EQ(ToHex(out.bytes()), "03 " + c.second);

        msg_reader_t in = MSG_BeginReading(out.bytes().subspan(1));
        move_command_t read = Protocol_ReadMove(in, c.first);
        EXPECT_TRUE(in.at_end() && !in.badread);
        read.predicted = true;
        Protocol_WriteMove(again, read, c.first);
        EXPECT_EQ(ToHex(again.bytes()), ToHex(out.bytes()));
    }
}

TEST_F(Protocol, SpeedsBeyondSixteenBitsGoAsTheLargestTheyHold)
{
    const float infinity = std::numeric_limits<float>::infinity();
    const std::pair<float, float> cases[] = {
        {40000, 32767},      {-40000, -32768}, {70000, 32767},    {1e30f, 32767}, {infinity, 32767},
        {-infinity, -32768}, {NAN, 0},         {32767.6f, 32767}, {-2.5f, -3},
    };
    for (const auto& [speed, sent] : cases) {
        fixed_buffer_t<64> out;
        Protocol_WriteMove(out, {.forward_speed = speed, .side_speed = speed, .up_speed = speed}, PROTOCOL_KV5);
        msg_reader_t in = MSG_BeginReading(out.bytes().subspan(1));
        const move_command_t read = Protocol_ReadMove(in, PROTOCOL_KV5);
        EXPECT_EQ(read.forward_speed, sent) << speed;
        EXPECT_EQ(read.side_speed, sent) << speed;
        EXPECT_EQ(read.up_speed, sent) << speed;
    }
}

TEST_F(Protocol, MovesArriveFinite)
{
    const std::string not_numbers(24, '\xFF');
    msg_reader_t in = MSG_BeginReading(AsBytes(not_numbers));
    const move_command_t move = Protocol_ReadMove(in, PROTOCOL_KV3);
    EXPECT_EQ(move.time, 0);
    EXPECT_TRUE(IsZero(move.view_angles));
}

TEST_F(Protocol, ReliableStatsAreSentOnce)
{
    const std::pair<protocolversion_t, const char*> cases[] = {
        {PROTOCOL_KV4, "03 0b 2c 01 00 00 03 10 16 00 00 00"},
        {PROTOCOL_ZW, "26 0b 2c 01 00 00 03 10 16"},
    };
    for (const auto& c : cases) {
        stat_values_t values{100};
        values[STAT_TOTALSECRETS] = 300;
        values[STAT_VIEWHEIGHT] = 22;
        client_stats_t stats;
        fixed_buffer_t<64> out;
        for (int tick = 0; tick < 2; tick++) {
            Protocol_UpdateClientStats(stats, values);
            Protocol_WriteStatsReliable(stats, out, c.first);
        }
        EXPECT_EQ(ToHex(out.bytes()), c.second);
    }
}

TEST_F(Protocol, ProgramIsCutIntoDownloadMessages)
{
    const std::string file(50, 'p');
    std::vector<std::string> packets;
    fixed_buffer_t<47> out;
    while (CL_VM_GetDownloadPacket("a.dat", AsBytes(file), 77, static_cast<int>(packets.size()), out, PROTOCOL_KV7))
        packets.emplace_back(AsText(out.bytes()));
    EXPECT_THAT(packets, testing::ElementsAre(std::string("\x09\ncl_downloadbegin 50 a.dat\n") + '\0',
                                              test::FromHex("32 00 00 00 00 28 00") + file.substr(0, 40),
                                              test::FromHex("32 28 00 00 00 0a 00") + file.substr(40),
                                              std::string("\x09\ncl_downloadfinished 50 77\n") + '\0'));
    EXPECT_FALSE(CL_VM_GetDownloadPacket("a.dat", AsBytes(file), 77, 0, out, PROTOCOL_ZW));
}

TEST_F(Protocol, StrafingRollsTheViewUpToALimit)
{
    EXPECT_FLOAT_EQ(V_CalcRoll({}, {500, -100, 0}), 1);
    EXPECT_FLOAT_EQ(V_CalcRoll({}, {0, 900, 0}), -2);

    // With no strafing needed for the whole tilt, standing still or running straight still tilts nothing.
    for (const char* speed : {"0", "-50"}) {
        test::Console(std::string("cl_rollspeed ") + speed);
        EXPECT_FLOAT_EQ(V_CalcRoll({}, {}), 0) << speed;
        EXPECT_FLOAT_EQ(V_CalcRoll({}, {300, 0, 0}), 0) << speed;
        EXPECT_FLOAT_EQ(V_CalcRoll({}, {0, -1, 0}), 2) << speed;
        EXPECT_FLOAT_EQ(V_CalcRoll({}, {0, 1, 0}), -2) << speed;
    }
}

} // namespace
