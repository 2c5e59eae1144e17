// Server messages as the client-side program reads them, byte by byte, when the server sends more or less than the
// program expects.
#include "core/bytes.h"
#include "progs/csprogs_fixture.h"

#include <utility>

namespace {

class MessageReadingTest : public ClientProgramTest {
protected:
    MessageReadingTest()
    {
        EXPECT_EQ(Load(R"(
            var notes: string = "";
            fn Note(text: string) { notes = strzone(strcat(notes, text)); }
            // 1: a string and the byte after it, taken. 2: ten longs, declined. Anything else: declined at once.
            fn CSZC_Parse_TempEntity() -> float
            {
                var kind = ReadByte();
                if kind == 1 {
                    var text = ReadString();
                    Note(sprintf("%d:%s,%d ", strlen(text), substring(text, 0, 2), ReadByte()));
                    return true;
                }
                if kind == 2 {
                    for var i = 0; i < 10; i++ {
                        Note(sprintf("%d,", ReadLong()));
                    }
                }
                return false;
            }
            fn CSZC_UpdateView(width: float, height: float) { Note(sprintf("view %d,%s ", ReadByte(), ReadString())); }
        )"),
                  "");
    }

    struct read_t {
        bool taken;
        size_t position;
        bool badread;
    };

    static read_t TempEntity(const std::string& bytes)
    {
        msg_reader_t message = MSG_BeginReading(AsBytes(bytes));
        const bool taken = CL_VM_Parse_TempEntity(message);
        return {taken, message.readcount, message.badread};
    }

    // What the program noted since the last call.
    std::string Notes()
    {
        const std::string all = Text("notes");
        return all.substr(std::exchange(notes_seen, all.size()));
    }

    size_t notes_seen = 0;
};

TEST_F(MessageReadingTest, WhatTheProgramDeclinesGoesBackWholeAndAStringTakesAtMostItsLimit)
{
    // The first 16,383 characters of a longer string, then the next byte is the string's own.
    const std::string long_string = "\x01" + std::string(20000, 'x') + '\0';
    const read_t taken = TempEntity(long_string);
    EXPECT_TRUE(taken.taken);
    EXPECT_EQ(taken.position, 1u + 16383 + 1);
    EXPECT_FALSE(taken.badread);
    EXPECT_EQ(Notes(), "16383:xx,120 ");

    // Longs past the end are -1 and take nothing; declined, the message is the engine's again from the start.
    const read_t declined = TempEntity(std::string("\x02\x01\x02\x03", 4));
    EXPECT_FALSE(declined.taken);
    EXPECT_EQ(declined.position, 0u);
    EXPECT_FALSE(declined.badread);
    EXPECT_EQ(Notes(), "-1,-1,-1,-1,-1,-1,-1,-1,-1,-1,");

    // An unterminated string is what there is; the byte after it is past the end.
    const read_t cut = TempEntity(std::string(1, '\x01') + "unterminated");
    EXPECT_TRUE(cut.taken);
    EXPECT_EQ(cut.position, 13u);
    EXPECT_TRUE(cut.badread);
    EXPECT_EQ(Notes(), "12:un,-1 ");
}

TEST_F(MessageReadingTest, OutsideAMessageThereIsNothingToRead)
{
    CL_VM_UpdateView();
    EXPECT_EQ(Notes(), "view -1, ");
}

} // namespace
