/*
 * Checks the bytes that the protocol code writes and what it reads back from them. A move command
 * goes through Protocol_WriteMove into a small buffer, loses its leading message byte, and goes
 * through Protocol_ReadMove under the same protocol version. One test compares the bytes with
 * hand-made ones, another compares random moves with the rounding each field undergoes, and two
 * more try extreme speeds and values that are not numbers. The rest cover protocol names, reliable
 * stats, program downloads and the tilt of the view.
 */
#include "fixture.h"

#include "net/protocol/move_command.h"
#include "net/protocol/program_download.h"
#include "net/protocol/stats.h"
#include "net/protocol/version.h"
#include "net/protocol/view.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace {

using test::ToHex;
using Protocol = test::net_test_t;

TEST_F(Protocol, NamesAndNumbers)
{
    // Two protocols share number 15, so the number does not lead back to where it came from:
    // PROTOCOL_ZORVA gives 15, but 15 gives PROTOCOL_ZORVAKV.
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
    // Values are little-endian. Time 1 is the float 3f800000, 90 degrees is 90 * 65536 / 360 =
    // 16384 = 0x4000, and the speeds 320 and -1 are 0x0140 and 0xffff.
    const std::string time = "00 00 80 3f ", angles16 = "00 00 00 40 00 00 ", speeds = "40 01 ff ff 00 00 ";
    // After the speeds come four bytes of buttons, the impulse, the cursor's screen position as
    // 32767 and -32767, six floats for its start and impact, and a two-byte entity number.
    const std::string kv6 = time + angles16 + speeds + "01 01 00 00 09 ff 7f 01 80 " +
                            "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 40 06 00";
    // KV7 puts the sequence before the KV6 form. The shorter forms keep only the low byte of the
    // buttons, so 0x101 goes as 01. For the same 90 degrees KV2 sends the float 42b40000, and
    // MORVENABJP2 one byte, 90 * 256 / 360 = 64 = 0x40.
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

        // The first byte, 03, names the message and is not part of what Protocol_ReadMove takes.
        msg_reader_t in = MSG_BeginReading(out.bytes().subspan(1));
        move_command_t read = Protocol_ReadMove(in, c.first);
        EXPECT_TRUE(in.at_end() && !in.badread);
        // KV7 carries a sequence of 0 for a move that is not predicted, so without this the second
        // writing would lose the 5.
        read.predicted = true;
        Protocol_WriteMove(again, read, c.first);
        EXPECT_EQ(ToHex(again.bytes()), ToHex(out.bytes()));
    }
}

// Random moves through each protocol's writer and the server's reader, against each field's form worked out here.
TEST_F(Protocol, MovesReadBackAsTheirFormsCarry)
{
    // Rounds to the nearest step, halves away from zero, then wraps as the signed field does. With
    // 256 steps, 180 degrees is step 128, which wraps to -128 and reads back as -180.
    const auto quantized = [](float value, double steps_per_turn) {
        const double scaled = value * steps_per_turn / 360;
        const auto whole = static_cast<int64_t>(scaled >= 0 ? scaled + 0.5 : scaled - 0.5);
        const int64_t wrapped = steps_per_turn == 256 ? static_cast<int8_t>(whole) : static_cast<int16_t>(whole);
        return static_cast<float>(wrapped) * static_cast<float>(360 / steps_per_turn);
    };
    // The clamp comes before the narrowing to a whole number, so a speed out of range stays at the
    // limit: 40000 gives 32767.
    const auto speed = [](float value) {
        const double rounded = value >= 0 ? value + 0.5 : value - 0.5;
        return static_cast<float>(static_cast<int>(std::clamp(rounded, -32768.0, 32767.0)));
    };
    const protocolversion_t protocols[] = {
        PROTOCOL_KV7,        PROTOCOL_KV6,         PROTOCOL_KV5,         PROTOCOL_KV4,   PROTOCOL_KV3,
        PROTOCOL_KV2,        PROTOCOL_KV1,         PROTOCOL_ZORVAKV,     PROTOCOL_ZORVA, PROTOCOL_MORVENAMOVIE,
        PROTOCOL_MORVENABJP, PROTOCOL_MORVENABJP2, PROTOCOL_MORVENABJP3,
    };
    // These sit by a wrap or a rounding boundary. In 65536 steps 179.999 comes to 32767.8, rounds
    // to 32768 and wraps to -180; in 256 steps 0.7 is just under half a step and becomes 0.
    constexpr float edge_angles[] = {359.99f, 360, -0.001f, 180, -180, 179.999f, 0.7f, 720.3f};
    // The fixed seed repeats the same run of numbers, so a failure can be reproduced.
    std::minstd_rand random(11);
    const auto angle = [&] {
        // Three draws in four give an angle from -720 to just under 720. The remainder is made an
        // int before the subtraction because random() is unsigned and would wrap below zero.
        return random() % 4 ? static_cast<float>(static_cast<int>(random() % 1440000) - 720000) / 1000
                            : edge_angles[random() % std::size(edge_angles)];
    };
    const auto any_float = [&] { return static_cast<float>(static_cast<int>(random() % 200000) - 100000) / 7; };
    for (const protocolversion_t protocol : protocols) {
        SCOPED_TRACE(Protocol_NameForEnum(protocol));
        const bool angles8 = Protocol_IsZorvaFamily(protocol), angles32 = Protocol_IsKV(protocol, 2, 3);
        const bool wide = Protocol_IsKV(protocol, 6, 7);
        for (int round = 0; round < 2000; round++) {
            // One forward speed in four is multiplied by 1000, which takes most of those past
            // sixteen bits and into the clamp.
            move_command_t move{.view_angles = {angle(), angle(), angle()},
                                .forward_speed = any_float() * (random() % 4 ? 1 : 1000),
                                .side_speed = any_float(),
                                .up_speed = -any_float(),
                                .cursor_screen = {static_cast<float>(static_cast<int>(random() % 2001) - 1000) / 1000,
                                                  static_cast<float>(static_cast<int>(random() % 2001) - 1000) / 1000,
                                                  1},
                                .cursor_start = {any_float(), any_float(), any_float()},
                                .cursor_impact = {any_float(), any_float(), any_float()},
                                .cursor_entitynumber = static_cast<int>(random() % 0x10000),
                                .time = static_cast<double>(random() % 100000000) / 1000,
                                .buttons = static_cast<int>(random() ^ random() << 13),
                                .impulse = static_cast<int>(random() % 256),
                                .sequence = static_cast<uint32_t>(random()),
                                .predicted = random() % 2 == 0};
            // The longest form, KV7's, takes 56 bytes with its message byte, so 64 hold every
            // move.
            fixed_buffer_t<64> out;
            Protocol_WriteMove(out, move, protocol);
            msg_reader_t in = MSG_BeginReading(out.bytes().subspan(1));
            const move_command_t read = Protocol_ReadMove(in, protocol);
            ASSERT_TRUE(in.at_end() && !in.badread);

            EXPECT_EQ(read.sequence, protocol == PROTOCOL_KV7 && move.predicted ? move.sequence : 0);
            EXPECT_EQ(read.time, static_cast<float>(move.time));
            for (int axis = 0; axis < 3; axis++) {
                const float a = move.view_angles[axis];
                EXPECT_EQ(read.view_angles[axis], angles32 ? a : quantized(a, angles8 ? 256 : 65536)) << a;
            }
            EXPECT_EQ(read.forward_speed, speed(move.forward_speed));
            EXPECT_EQ(read.side_speed, speed(move.side_speed));
            EXPECT_EQ(read.up_speed, speed(move.up_speed));
            EXPECT_EQ(read.buttons, wide ? move.buttons : move.buttons & 0xFF);
            EXPECT_EQ(read.impulse, move.impulse);
            if (wide) {
                for (int axis = 0; axis < 2; axis++) {
                    // The cursor's position is cut toward zero, unlike angles and speeds, which
                    // are rounded: 0.5 * 32767 = 16383.5 goes as 16383.
                    const auto steps = static_cast<int16_t>(static_cast<int>(move.cursor_screen[axis] * 32767));
                    EXPECT_EQ(read.cursor_screen[axis], steps / 32767.0f);
                }
                EXPECT_EQ(read.cursor_start, move.cursor_start);
                EXPECT_EQ(read.cursor_impact, move.cursor_impact);
                EXPECT_EQ(read.cursor_entitynumber, move.cursor_entitynumber);
            }
            // Ends the test at the first bad round, so one broken field does not report thousands
            // of times.
            if (HasFailure())
                return;
        }
    }
}

TEST_F(Protocol, SpeedsBeyondSixteenBitsGoAsTheLargestTheyHold)
{
    const float infinity = std::numeric_limits<float>::infinity();
    // Wrapped instead of clamped, 40000 would arrive as -25536 and reverse the player's direction.
    // NAN has no nearest limit and goes as 0.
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
    // KV3 sends time and angles as plain floats, and four FF bytes make a NaN. Its move is exactly
    // 24 bytes long: 4 of time, 12 of angles, 6 of speeds, then buttons and impulse.
    const std::string not_numbers(24, '\xFF');
    msg_reader_t in = MSG_BeginReading(AsBytes(not_numbers));
    const move_command_t move = Protocol_ReadMove(in, PROTOCOL_KV3);
    EXPECT_EQ(move.time, 0);
    EXPECT_TRUE(IsZero(move.view_angles));
}

TEST_F(Protocol, ReliableStatsAreSentOnce)
{
    // KV4 gives each value four bytes. ZW uses message 26 with four bytes for 300, which does not
    // fit in one, and message 03 with a single byte for 22.
    const std::pair<protocolversion_t, const char*> cases[] = {
        {PROTOCOL_KV4, "03 0b 2c 01 00 00 03 10 16 00 00 00"},
        {PROTOCOL_ZW, "26 0b 2c 01 00 00 03 10 16"},
    };
    for (const auto& c : cases) {
        // The first stat, 100, appears in neither expected string: the reliable writer leaves it
        // out.
        stat_values_t values{100};
        values[STAT_TOTALSECRETS] = 300;
        values[STAT_VIEWHEIGHT] = 22;
        client_stats_t stats;
        fixed_buffer_t<64> out;
        // The buffer is not cleared between ticks, so a stat sent again without having changed
        // would show up as extra bytes.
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
    // A data message has 7 bytes of header, the message byte, a four-byte offset and a two-byte
    // size, so 47 leaves room for 40 bytes of file. The 50 bytes go as 40 at offset 0 and 10 at
    // offset 40.
    fixed_buffer_t<47> out;
    // The number of packets so far is the index of the next one, and the call returning false
    // after the finishing message ends the loop.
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
    // Only sideways speed tilts the view, and against its sign: -100 gives 1, while 900 is held at
    // the limit of -2.
    EXPECT_FLOAT_EQ(V_CalcRoll({}, {500, -100, 0}), 1);
    EXPECT_FLOAT_EQ(V_CalcRoll({}, {0, 900, 0}), -2);

    // With no strafing needed for the whole tilt, standing still or running straight still tilts nothing.
    for (const char* speed : {"0", "-50"}) {
        // A cl_rollspeed of 0 or less leaves no range to scale over, so a sideways speed of just 1
        // already gives the full tilt of 2.
        test::Console(std::string("cl_rollspeed ") + speed);
        EXPECT_FLOAT_EQ(V_CalcRoll({}, {}), 0) << speed;
        EXPECT_FLOAT_EQ(V_CalcRoll({}, {300, 0, 0}), 0) << speed;
        EXPECT_FLOAT_EQ(V_CalcRoll({}, {0, -1, 0}), 2) << speed;
        EXPECT_FLOAT_EQ(V_CalcRoll({}, {0, 1, 0}), -2) << speed;
    }
}

} // namespace
