/*
 * Checks the core's digests, message writers and readers, and bounds-checked byte reader against
 * published vectors, a slow reference CRC and byte strings worked out by hand. Binary results go
 * through one hex helper, so a failure shows the bytes in the order they lie in memory. The larger
 * CRC and checksum tests run on repeatable noise and compare the library with the bitwise loop.
 * The message tests write to a fixed buffer or read from a span, then look at the value, the
 * failure flag and what is left to read.
 */
#include "core/byte_reader.h"
#include "core/digest/crc.h"
#include "core/digest/md4.h"
#include "core/message.h"
#include "support/console.h"

#include <gmock/gmock.h>

using testing::HasSubstr;

namespace {

// CRC-16/CCITT-FALSE, one bit at a time: polynomial 0x1021, first bit highest, starting from all ones.
uint16_t BitwiseCrc(bytes_t data)
{
    unsigned crc = 0xFFFF;
    // The byte enters at the top of the 16 bits because its highest bit is the first to be shifted
    // out. There is no final inversion, so the result is also the state from which a later part
    // can go on, and empty data gives 0xFFFF.
    for (const uint8_t byte : data) {
        crc ^= unsigned{byte} << 8;
        for (int bit = 0; bit < 8; bit++)
            crc = (crc << 1 ^ (crc & 0x8000 ? 0x1021 : 0)) & 0xFFFF;
    }
    return static_cast<uint16_t>(crc);
}

// The seed is fixed, so a failure repeats exactly and a shorter request gives the beginning of a
// longer one.
std::vector<uint8_t> NoiseBytes(size_t count)
{
    std::vector<uint8_t> data(count);
    uint32_t state = 12345;
    for (uint8_t& byte : data) {
        state = state * 1664525 + 1013904223;
        // The top byte is taken because the low bits of such a generator repeat after short
        // periods. The unsigned state wraps at 2^32: the first step leaves 87628868, whose top
        // byte is 5.
        byte = static_cast<uint8_t>(state >> 24);
    }
    return data;
}

std::string Hex(bytes_t bytes)
{
    std::string text;
    for (const uint8_t byte : bytes)
        text += COM_Format("%02x", byte);
    return text;
}

} // namespace

TEST(Digest, MatchesPublishedVectors)
{
    EXPECT_EQ(CRC_Block(AsBytes("123456789")), 0x29B1);
    // 0x514A is the CRC of "abc", so the letters are folded to lower case before they are summed.
    EXPECT_EQ(CRC_Block_CaseInsensitive(AsBytes("ABC")), 0x514A);

    const std::pair<const char*, const char*> rfc1320[] = {
        {"", "31d6cfe0d16ae931b73c59d7e0c089c0"},
        {"abc", "a448017aaf21d8525fc10ae87aa6729d"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "043f8582f241db351ce627e153e7f0e4"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "e33b4ddc9c38f2199c3e7b164fcc0536"},
    };
    for (const auto& [message, digest] : rfc1320)
        EXPECT_EQ(Hex(MD4_Digest(AsBytes(message))), digest);

    // Where the padding moves into a second block; the digests are OpenSSL's.
    const std::pair<size_t, const char*> lengths[] = {
        {55, "c889c81dd86c4d2e025778944ea02881"}, {56, "d5f9a9e9257077a5f08b0b92f348b0ad"},
        {63, "7ea3da77432d44c323671097d1348fc8"}, {64, "52f5076fabd22680234a3fa9f9dc5732"},
        {65, "330e377bf231f3cacfecc2c182fe7e5b"},
    };
    // 55 bytes, the 0x80 marker and the 8-byte length fill exactly one block of 64; 56 bytes need
    // a second.
    for (const auto& [length, digest] : lengths)
        EXPECT_EQ(Hex(MD4_Digest(AsBytes(std::string(length, 'a')))), digest) << length;
    // The checksum is the digest's four words XORed, each with its first byte highest: 0xb740f6c6
    // for empty data.
    EXPECT_EQ(MD4_BlockChecksum({}), 0x31d6cfe0u ^ 0xd16ae931u ^ 0xb73c59d7u ^ 0xe0c089c0u);

    EXPECT_EQ(Hex(*HMAC_Digest(AsBytes("what do ya want for nothing?"), AsBytes("Jefe"))),
              "be192c588a8e914d8a59b474a828128f");
    // The result is optional: a message of 4033 bytes gets no digest at all, so callers have to
    // test it before use.
    EXPECT_FALSE(HMAC_Digest(AsBytes(std::string(4033, 'x')), AsBytes("key")));
    // A key longer than a block is first digested; one of a whole block is used as it is.
    EXPECT_EQ(Hex(*HMAC_Digest(AsBytes("data"), AsBytes(std::string(65, 'k')))), "de16d97352e3a868f19727ec2f145a7f");
    EXPECT_EQ(Hex(*HMAC_Digest(AsBytes("data"), AsBytes(std::string(64, 'k')))), "ae5a19564eb24363923f07a5b8acf05f");
}

TEST(Digest, CrcOfAnyLengthAndAlignmentMatchesTheBitwiseDefinition)
{
    const std::vector<uint8_t> data = NoiseBytes(4099);
    const bytes_t all = data;
    // Eight offsets give every alignment within 8 bytes, and the lengths run from nothing to
    // several such groups with each possible remainder.
    for (size_t offset = 0; offset < 8; offset++)
        for (size_t length = 0; length <= 40; length++)
            EXPECT_EQ(CRC_Block(all.subspan(offset, length)), BitwiseCrc(all.subspan(offset, length)))
                << offset << length;
    EXPECT_EQ(CRC_Block(all), BitwiseCrc(all));
}

// A map's lumps are digested with the CRC of its whole file taken along: each sum as it would be alone, the CRC
// carried on from the bytes before, whatever the part's length (on either side of a block and of the padding's
// second block) and alignment.
TEST(Digest, ChecksumWithTheCrcAlongGivesBothSumsAsAlone)
{
    const std::vector<uint8_t> data = NoiseBytes(4099);
    const bytes_t all = data;
    for (const size_t offset : {0, 1, 3, 8})
        for (const size_t length : {0, 1, 7, 8, 9, 55, 56, 63, 64, 65, 120, 127, 128, 129, 4090}) {
            const bytes_t part = all.subspan(offset, length);
            // At offset 0 the CRC handed in is that of no bytes, 0xFFFF, so the sum starts as a
            // fresh one would.
            const md4_with_crc_t sums = MD4_BlockChecksumWithCRC(part, CRC_Block(all.first(offset)));
            EXPECT_EQ(sums.checksum, MD4_BlockChecksum(part)) << offset << " " << length;
            EXPECT_EQ(sums.crc, BitwiseCrc(all.first(offset + length))) << offset << " " << length;
            EXPECT_EQ(CRC_Continue(CRC_Block(all.first(offset)), part), sums.crc) << offset << " " << length;
        }
}

TEST(Message, WritesTheWireForms)
{
    fixed_buffer_t<64> out;
    // -2.0625 is -16.5 eighths, which rounds away from zero to -17, or 0xFFEF, sent low byte first
    // as ef ff.
    MSG_WriteCoord(out, -2.0625f, PROTOCOL_ZORVA);
    MSG_WriteCoord(out, 2.5f, PROTOCOL_KV3);
    MSG_WriteCoord(out, 1, PROTOCOL_KV1);
    // -90 degrees is -64 of 256 steps, the byte c0; 180 degrees in the next form is 32768 of
    // 65,536 steps, or 0x8000.
    MSG_WriteAngle(out, -90, PROTOCOL_KV4);
    MSG_WriteAngle(out, 180, PROTOCOL_KV7);
    MSG_WriteString(out, "hi");
    EXPECT_EQ(Hex(out.bytes()), "efff"
                                "0300"
                                "0000803f"
                                "c0"
                                "0080"
                                "686900");

    // Nothing in the bytes tells the forms apart, so the reads must follow the writes in order and
    // protocol. Rounding shows on the way back: -17 eighths is -2.125, and 0x8000 read as signed
    // is -180.
    msg_reader_t in{out.bytes()};
    EXPECT_EQ(MSG_ReadCoord(in, PROTOCOL_ZORVA), -2.125f);
    EXPECT_EQ(MSG_ReadCoord(in, PROTOCOL_KV3), 3);
    EXPECT_EQ(MSG_ReadCoord(in, PROTOCOL_KV1), 1);
    EXPECT_EQ(MSG_ReadAngle(in, PROTOCOL_KV4), -90);
    EXPECT_EQ(MSG_ReadAngle(in, PROTOCOL_KV7), -180);
    EXPECT_EQ(MSG_ReadString(in), "hi");
    EXPECT_FALSE(in.badread);
}

// The integer forms: eighths, whole units, 256ths and 65,536ths of a turn, each rounded half away from zero and
// wrapped to its low bits, however large. The wrapped figures are those of the exact integers.
TEST(Message, IntegerFormsRoundAndWrapEveryValue)
{
    // The columns are eighths, whole units, 8-bit and 16-bit angles, in the order of the writers
    // below. For 4096 they are 32768 (0x8000), 4096 (0x1000), 2913 (0xB61, kept as 61) and 745654
    // (0xB60B6, kept as 60B6 and sent b6 last but one byte swapped to b660).
    const struct {
        float value;
        const char* forms;
    } cases[] = {
        {2.0625f, "1100 0200 01 7701"},
        {-2.0625f, "efff feff ff 89fe"},
        {0.0625f, "0100 0000 00 0b00"},
        {4096, "0080 0010 61 b660"},
        {1e10f, "0020 00e4 c7 1cc7"},
        // Beyond the 64-bit integers the exact whole numbers are multiples of 65,536.
        {1e19f, "0000 0000 00 0000"},
        {3e38f, "0000 0000 00 0000"},
        {-3e38f, "0000 0000 00 0000"},
        {INFINITY, "0000 0000 00 0000"},
        {-INFINITY, "0000 0000 00 0000"},
        {NAN, "0000 0000 00 0000"},
    };
    for (const auto& c : cases) {
        std::string forms;
        for (const auto write : {MSG_WriteCoord13i, MSG_WriteCoord16i, MSG_WriteAngle8i, MSG_WriteAngle16i}) {
            fixed_buffer_t<2> out;
            write(out, c.value);
            forms += (forms.empty() ? "" : " ") + Hex(out.bytes());
        }
        EXPECT_EQ(forms, c.forms) << c.value;
    }
}

TEST(Message, ReadsPastTheEndAreFlagged)
{
    msg_reader_t in{AsBytes("xyz")};
    // Three bytes are too few for a long, and the failed read takes none of them, so the string
    // read still finds all three and ends with the data.
    EXPECT_EQ(MSG_ReadLong(in), -1);
    EXPECT_TRUE(in.badread);
    EXPECT_STREQ(MSG_ReadString(in).c_str(), "xyz");

    // With one byte left, each wider read fails alone: it yields -1 in its own scale and leaves the byte for the next.
    const struct {
        // A double holds each integer and float result exactly, so one table can compare them all.
        double (*read)(msg_reader_t&);
        double past_end;
    } reads[] = {
        {[](msg_reader_t& in) -> double { return MSG_ReadShort(in); }, -1},
        {[](msg_reader_t& in) -> double { return MSG_ReadLong(in); }, -1},
        {[](msg_reader_t& in) -> double { return MSG_ReadFloat(in); }, -1},
        {[](msg_reader_t& in) -> double { return MSG_ReadBigShort(in); }, -1},
        {[](msg_reader_t& in) -> double { return MSG_ReadBigLong(in); }, -1},
        {[](msg_reader_t& in) -> double { return MSG_ReadBigFloat(in); }, -1},
        {[](msg_reader_t& in) -> double { return MSG_ReadCoord13i(in); }, -0.125},
        {[](msg_reader_t& in) -> double { return MSG_ReadCoord16i(in); }, -1},
        {[](msg_reader_t& in) -> double { return MSG_ReadAngle16i(in); }, -0.0054931640625},
        {[](msg_reader_t& in) -> double { return MSG_ReadAngle32f(in); }, -1},
    };
    for (const auto& r : reads) {
        const uint8_t last[] = {0xC0};
        in = {last};
        EXPECT_EQ(r.read(in), r.past_end);
        EXPECT_TRUE(in.badread);
        // 0xC0 is -64 as a signed byte, and -64 * 360 / 256 is -90. The byte is then used up, so
        // the next angle is -1 step, -1.40625 degrees.
        EXPECT_EQ(MSG_ReadAngle8i(in), -90);
        EXPECT_EQ(MSG_ReadAngle8i(in), -1.40625f);
        EXPECT_EQ(MSG_ReadByte(in), -1);
    }
    // A vector fails only in the components that do not fit.
    const uint8_t five[] = {8, 0, 0xF8, 0xFF, 1};
    in = {five};
    // The first two pairs are 8 and -8 eighths. The third component finds one byte where it needs
    // two, gives -0.125 and leaves that byte to be read next.
    EXPECT_EQ(MSG_ReadVector(in, PROTOCOL_ZW), (vec3_t{1, -1, -0.125f}));
    EXPECT_EQ(MSG_ReadByte(in), 1);

    const std::string overlong = std::string(20000, 'a') + '\0';
    in = {AsBytes(overlong)};
    // A string read stops at 16383 characters without failing, and the next one goes on from
    // there: 20000 - 16383 leaves 3617.
    EXPECT_EQ(MSG_ReadString(in).size(), 16383u);
    EXPECT_EQ(MSG_ReadString(in).size(), 3617u);
    EXPECT_FALSE(in.badread);
}

TEST(Message, OverflowRestartsTheBufferOrEndsTheFrame)
{
    fixed_buffer_t<6> lenient(overflow_t::allowed), strict;
    MSG_WriteLong(lenient, 1);
    // The second long would need 8 of the 6 bytes, so the buffer is emptied first and then holds
    // only the new value.
    EXPECT_EQ(test::Printed([&] { MSG_WriteLong(lenient, 2); }), "SZ_GetSpace: overflow\n");
    EXPECT_TRUE(lenient.overflowed);
    EXPECT_THAT(Hex(lenient.bytes()), "02000000");
    // A negative length counts as an overflow too, and a buffer that does not allow one raises a
    // host error.
    EXPECT_THAT(test::HostErrorOf([&] { SZ_GetSpace(strict, -1); }), HasSubstr("without allowoverflow"));
}

TEST(ByteReader, RefusesWhatLiesOutside)
{
    const uint8_t data[] = {0, 0, 1, 2, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(byte_reader_t(data, std::endian::big).i32(), 0x102);

    // Each call breaks one bound of the 8 bytes. With a 64-bit size_t, 4 + (SIZE_MAX - 2) wraps to
    // 1 and 2^63 * 2 wraps to 0, so a plain sum or product would pass. After skip(4) the count is
    // -1, below any upper limit, and after skip(2) no zero byte follows.
    void (*const faults[])(byte_reader_t&) = {
        [](byte_reader_t& in) { in.bytes(9); },
        [](byte_reader_t& in) { in.seek(-1); },
        [](byte_reader_t& in) { in.slice(4, SIZE_MAX - 2); },
        [](byte_reader_t& in) { in.records(0, SIZE_MAX / 2 + 1, 2); },
        [](byte_reader_t& in) { in.count(100); },
        [](byte_reader_t& in) { in.skip(4), in.count(INT32_MAX); },
        [](byte_reader_t& in) { in.skip(2), in.zero_terminated(); },
    };
    for (const auto fault : faults) {
        // Without a name a fault is only remembered, for the caller to ask about; with one it
        // raises a host error that names the file.
        byte_reader_t quiet(data), named(data, "file.bin");
        fault(quiet);
        EXPECT_FALSE(quiet.ok());
        // A failed reader goes on giving zeros: after skip(4) the data itself would have given
        // 0xFF.
        EXPECT_EQ(quiet.u8(), 0);
        EXPECT_THAT(test::HostErrorOf([&] { fault(named); }), HasSubstr("file.bin is damaged"));
    }
}
