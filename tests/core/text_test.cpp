/*
 * Checks the text helpers mostly through tables of inputs and expected results: bounded strings,
 * tokenizers, color codes, UTF-8, wildcards, file names, info strings and word wrapping. Many
 * cases sit on an edge, such as a full buffer, a character cut in two or a quote left open. The
 * UTF-8 functions read the console variable utf8_enable, which outlives a test, so each test that
 * turns it on sets it back to 0 before it ends. Complaints printed to the console are captured and
 * compared along with the results.
 */
#include "core/cvar.h"
#include "core/text/file_name.h"
#include "core/text/info_string.h"
#include "core/text/string_list.h"
#include "core/text/tokenizer.h"
#include "core/text/utf8.h"
#include "core/text/wildcard.h"
#include "core/text/word_wrap.h"
#include "support/console.h"

#include <gmock/gmock.h>

using testing::ElementsAre;
using testing::HasSubstr;

namespace {

// Runs a parser until it gives no more tokens. The parser takes the view by reference and moves it
// past what it has read, or this loop would not end. The bar after each token shows where it
// stops, so an empty token or a line end can be seen in the expected text.
template <typename Parser>
std::string Tokens(std::string_view text, Parser parse)
{
    std::string joined;
    while (const auto token = parse(text))
        joined.append(*token).append("|");
    return joined;
}

} // namespace

TEST(FixedString, CutsWhatDoesNotFitAndSurvivesAssigningItsOwnTail)
{
    fixed_string_t<8> text("abcde");
    // Eight bytes hold seven characters and the terminator, so only the 12 of 12345 fits after
    // abcde and the append reports failure.
    EXPECT_FALSE(text.appendf("%d", 12345));
    EXPECT_EQ(text.view(), "abcde12");
    // The source lies inside the destination's own buffer, so the assignment must cope with
    // overlapping memory.
    text = text.view().substr(3);
    EXPECT_STREQ(text.c_str(), "de12");
}

// A text that fills the buffer to its last byte leaves no room for the terminator, and so did not fit.
TEST(FormattedText, ReportsACutWithMinusOneAndKeepsItTerminated)
{
    char buffer[4];
    const struct {
        const char* text;
        int length;
        const char* kept;
    } cases[] = {{"abc", 3, "abc"}, {"abcd", -1, "abc"}, {"", 0, ""}};
    for (const auto& c : cases) {
        EXPECT_EQ(COM_Snprintf(buffer, "%s", c.text), c.length) << c.text;
        EXPECT_STREQ(buffer, c.kept) << c.text;
    }
}

TEST(Tokenizer, EachGrammarSplitsItsOwnWay)
{
    const auto simple = [](auto& text) { return COM_ParseToken_Simple(text); };
    const auto lines = [](auto& text) { return COM_ParseToken_Simple(text, newlines_t::as_token, escapes_t::parse); };
    const auto script = [](auto& text) { return COM_ParseToken_ZC(text); };

    // Two slashes open a comment only where a token could begin; inside c//x they are part of the
    // word.
    EXPECT_EQ(Tokens(R"("a b" c//x // gone)", simple), "a b|c//x|");
    EXPECT_EQ(Tokens(R"(/*/ x "a\n" /* open)", simple), R"(x|a\n|)");
    // A carriage return and line feed together make one line end. The quote left open ends with
    // the text, and its last backslash, which has nothing to escape, is dropped.
    EXPECT_EQ(Tokens("a\r\n\"b\\t\\\"\" \"open\\", lines), "a|\n|b\t\"|open|");
    // A lone carriage return also ends a line and is given as \n, and an empty line yields a token
    // of its own.
    EXPECT_EQ(Tokens("a\rb\n\nc", lines), "a|\n|b|\n|\n|c|");
    // Single quotes do not group words in this grammar. The comment stops at the carriage return,
    // which still yields its token.
    EXPECT_EQ(Tokens("'a b' a //x\rb", lines), "'a|b'|a|\n|b|");
    // In the script grammar punctuation splits words without any spaces, and single quotes group
    // as double ones do.
    EXPECT_EQ(Tokens("f(a,'b c');", script), "f|(|a|,|b c|)|;|");
    EXPECT_EQ(Tokens(R"('say "hi"' "it's")", script), R"(say "hi"|it's|)");
    EXPECT_EQ(Tokens(R"(say "a \"b\" \c" /*x*/)", COM_ParseToken_Console), R"(say|a "b" \c|/*x*/|)");
    // A token is cut at 16383 characters, and the rest of the word is skipped instead of coming
    // back as a second token.
    EXPECT_EQ(Tokens(std::string(20000, 'w') + " next", simple), std::string(16383, 'w') + "|next|");
}

TEST(Tokenizer, SplitsOneLineIntoWords)
{
    std::string_view text = "one \"two three\" # rest\r\na b c", words[2];
    // The call moves text past the line it has read, so the next call starts at a b c.
    EXPECT_EQ(COM_ReadAndTokenizeLine(text, words, "#"), 2u);
    EXPECT_THAT(words, ElementsAre("one", "two three"));
    // Three words do not fit in the two places, and the whole line is refused instead of being cut
    // to two words.
    EXPECT_EQ(COM_ReadAndTokenizeLine(text, words), std::nullopt);
    // The length is given because the literal holds a zero byte, where a plain conversion would
    // stop. The tokenizer then takes that byte as the end, so only x is found.
    text = std::string_view("x\0y z", 5);
    EXPECT_EQ(COM_ReadAndTokenizeLine(text, words), 1u);
    EXPECT_EQ(words[0], "x");
}

TEST(ColorCodes, AreRemovedAndNotCounted)
{
    const struct {
        const char *text, *plain, *escaped;
    } cases[] = {
        {"^1red^^x", "red^x", "red^^x"},
        {"^xF0Aabc", "abc", "abc"},
        {"^xZZ^a", "^xZZ^a", "^^xZZ^a"},
        {"ab^", "ab^", "ab^^"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(COM_StringDecolorize(c.text), c.plain);
        // With true the result can be printed again: a caret that has to show as itself is
        // doubled, as in red^^x. The caret before a in the third case begins no code and stays
        // single.
        EXPECT_EQ(COM_StringDecolorize(c.text, true), c.escaped);
        EXPECT_EQ(COM_StringLengthNoColors(c.text).length, std::strlen(c.plain));
    }
    // A lone caret at the end may be half of a code, so the text is reported as not valid, though
    // its length above still counts the caret.
    EXPECT_FALSE(COM_StringLengthNoColors("ab^").valid);
    EXPECT_TRUE(COM_StringLengthNoColors("ab^^").valid);
}

TEST(Utf8, CountsIndexesAndEncodesInBothModes)
{
    Cvar_SetQuick(utf8_enable, "1");
    // In order: a slash spelled in two bytes, a continuation byte alone, a code point past
    // U+10FFFF, and a three-byte character that lacks its last byte.
    for (const char* invalid : {"\xC0\xAF", "\xA9", "\xF4\x90\x80\x80", "\xE2\x82"})
        EXPECT_EQ(UTF8_Strlen(invalid), 0u);
    // The stray byte 80 is left out of the result, and the characters after it are still read.
    EXPECT_EQ(UTF8_ToCodePoints("a\x80é€😀"), U"aé€😀");
    EXPECT_EQ(UTF8_FromCodePoints(U"aé€😀"), "aé€😀");
    // The text is the bytes 61 C3 A9 62, so character 2 starts at byte 3. Byte 2 is the second
    // half of character 1, and a count over the first two bytes leaves that cut character out.
    EXPECT_EQ(UTF8_ByteOffsetOfChar("aéb", 2)->start, 3u);
    EXPECT_FALSE(UTF8_ByteOffsetOfChar("aé", 5));
    EXPECT_EQ(UTF8_CharIndexOfByte("aéb", 2)->index, 1u);
    EXPECT_EQ(UTF8_PrevCharOffset("aéb", 3), 1u);
    EXPECT_EQ(UTF8_CharCountInBytes("aéb", 2), 1u);
    // A run of continuation bytes is one character with the byte of 0x40 or more before it, and counts otherwise.
    for (const auto& [text, length] :
         {std::pair{"^1é b^^", 4u}, {"\xA9\xA9", 2u}, {"1\xA9\xA9", 3u}, {"a\xA9\xA9", 1u}})
        EXPECT_EQ(UTF8_StringLengthNoColors(text).length, length) << text;
    // The text is first cut to two characters and then padded on the left to three, both counted
    // in characters and not in bytes.
    EXPECT_EQ(UTF8_PadString("éèx", false, 3, 2), " éè");

    Cvar_SetQuick(utf8_enable, "0");
    // With the mode off a character is one byte: U+E00B is written as its low byte, and the byte
    // E9 is read as U+E0E9.
    EXPECT_EQ(UTF8_EncodeChar(0xE00B).view(), "\x0B");
    EXPECT_EQ(UTF8_ToCodePoints("a\xE9"), U"a\uE0E9");
    // The same letter now counts as two, one for each byte, so a width of three adds a single
    // space.
    EXPECT_EQ(UTF8_PadString("é", true, 3, 10), "é ");
}

// The first and last code points of each length, and the shorter forms that would be their overlong look-alikes.
TEST(Utf8, EachLengthBeginsAndEndsWhereTheEncodingSays)
{
    Cvar_SetQuick(utf8_enable, "1");
    const struct {
        char32_t code;
        std::string_view bytes;
    } edges[] = {
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFE, "\xF4\x8F\xBF\xBE"},
    };
    for (const auto& e : edges) {
        EXPECT_EQ(UTF8_EncodeChar(e.code).view(), e.bytes) << std::hex << static_cast<uint32_t>(e.code);
        EXPECT_EQ(UTF8_ToCodePoints(e.bytes), std::u32string(1, e.code)) << std::hex << static_cast<uint32_t>(e.code);
    }
    // U+10FFFF is written, but is not read back.
    EXPECT_EQ(UTF8_EncodeChar(0x10FFFF).view(), "\xF4\x8F\xBF\xBF");
    // The first three spell 0x7F, 0x7FF and 0xFFFF with one byte more than they need.
    for (const char* invalid : {"\xC1\xBF", "\xE0\x9F\xBF", "\xF0\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"})
        EXPECT_EQ(UTF8_Strlen(invalid), 0u) << invalid;

    // A byte that begins no character belongs to the character before it.
    const auto index = UTF8_CharIndexOfByte("a\xA9z", 1);
    // An assertion, because the lines below read through the optional and must not run if it is
    // empty.
    ASSERT_TRUE(index);
    EXPECT_EQ(index->index, 0u);
    EXPECT_EQ(index->offset, 1u);
    // What a line cut after each of these bytes leaves unfinished.
    for (const auto& [text, unfinished] :
         {std::pair{"a\xF0\x9F\x98", 3u}, {"a\xE2\x82", 2u}, {"a\xF0\x9F\x98\x80", 0u}})
        EXPECT_EQ(UTF8_UnfinishedCharLength(text), unfinished) << text;
    // The at sign is 0x40, the lowest byte that takes a continuation byte after it into its own
    // character.
    for (const auto& [text, length] : {std::pair{"a\xC0", 1u}, {"@\xA9", 1u}})
        EXPECT_EQ(UTF8_StringLengthNoColors(text).length, length) << text;
    Cvar_SetQuick(utf8_enable, "0");
}

// A cut short of a character keeps none of it; a column is as wide as its text is seen, codes kept whole.
TEST(Utf8, CutsAndColumnsFallBetweenWholeCharactersAndCodes)
{
    const struct {
        const char* utf8_enable;
        std::string_view text;
        size_t bytes;
        size_t whole;
    } cuts[] = {
        {"1", "a\xC3\xA9", 2, 1},
        {"1", "a\xC3\xA9", 3, 3},
        {"1", "a\xE2\x82\xAC", 3, 1},
        {"1",
         "a\xA9\xA9"
         "b",
         2, 2},
        {"1", "abc", 10, 3},
        {"0", "a\xC3\xA9", 2, 2},
    };
    for (const auto& c : cuts) {
        Cvar_SetQuick(utf8_enable, c.utf8_enable);
        // Three bytes of a€ would cut the sign after two of its three bytes, so only the a is
        // kept, a length of 1. With the mode off any byte is a place to cut.
        EXPECT_EQ(UTF8_WholeCharsLength(c.text, c.bytes), c.whole) << c.text << " " << c.bytes;
    }

    const struct {
        const char* utf8_enable;
        const char *text, *padded;
    } columns[] = {
        {"1", "^1\xC3\xA9^7b", "^1\xC3\xA9^7b "},
        {"1", "ab\xC3\xA9z", "ab\xC3\xA9"},
        {"1", "ab^x123cd", "ab^x123c"},
        {"1", "ab^^cd", "ab^^"}, // two carets show one
        {"1", "abc^7d", "abc^7"},
        {"1", "a\xA9", "a\xA9 "}, // a byte that begins no character shows as one
        {"0", "ab\xC3\xA9", "ab\xC3"},
    };
    for (const auto& c : columns) {
        Cvar_SetQuick(utf8_enable, c.utf8_enable);
        // The width is three visible characters: é and b show as two and get one space, while
        // abc^7d loses its d but keeps the code that follows the third character.
        EXPECT_EQ(UTF8_PadVisible(c.text, 3), c.padded) << c.text;
    }
    Cvar_SetQuick(utf8_enable, "0");
}

// Counted a byte at a time where a character cannot be read, so that a long run of such bytes ends nothing.
TEST(Utf8, StrayBytesCountAsCharactersOfTheirOwn)
{
    const struct {
        const char* utf8_enable;
        std::string_view text;
        size_t length;
        size_t bytes_of_two; // the first two characters
    } cases[] = {
        {"1", "a\xC3\xA9z", 3, 3},
        {"1", "\xFF\xC3\xA9", 2, 3},
        {"1", "\xA9\xA9\xA9", 3, 2},
        {"1", "\xCF\xF0\xE8\xE2\xE5\xF2\xF1\xF2\xE2W", 10, 2},
        {"1", "a\xE2\x82", 3, 2},
        {"1", "\xF0\x9F\x98\x80\xF0", 2, 5},
        {"1", "", 0, 0},
        {"0", "a\xC3\xA9z", 4, 2},
    };
    for (const auto& c : cases) {
        Cvar_SetQuick(utf8_enable, c.utf8_enable);
        EXPECT_EQ(UTF8_StrlenWithStrayBytes(c.text), c.length) << c.text;
        // In \xFF\xC3\xA9 the first byte counts alone and é counts as one, so two characters take
        // three bytes.
        EXPECT_EQ(UTF8_ByteLengthWithStrayBytes(c.text, 2), c.bytes_of_two) << c.text;
        // Asking for more characters than there are gives the length of the whole text, not a
        // position past its end.
        EXPECT_EQ(UTF8_ByteLengthWithStrayBytes(c.text, 100), c.text.size()) << c.text;
    }
    Cvar_SetQuick(utf8_enable, "0");
}

TEST(Wildcard, MatchesWholeNamesWithinADirectory)
{
    const struct {
        const char *text, *pattern;
        bool matches;
    } cases[] = {
        {"maps/Start.bsp", "maps/s*.bsp", true},
        {"maps/start.bsp", "*.bsp", false},
        {"start.bsp", "*.bsp", true},
        {"maps\\start.bsp", "maps/start.bsp", false}, // separators are told apart
        {"a/b", "a?b", false},
        {"a", "a*b", false},
        {"a", "a**", true},
        {"abcbd", "a*b?", true},
        {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "*a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b", false},
    };
    // A star does not cross a slash, so *.bsp misses maps/start.bsp. In abcbd the star has to take
    // bc, since stopping at the first b would leave characters over. The last case has so many
    // ways to share out the letters that a matcher trying each of them would not finish in any
    // useful time.
    for (const auto& c : cases)
        EXPECT_EQ(Match_Pattern(c.text, c.pattern, letter_case_t::ignore), c.matches) << c.text << " " << c.pattern;

    // A star that needs a character never matches the empty text, nor a separator.
    const struct {
        const char *text, *pattern;
        bool matches;
    } needing_one[] = {
        {"say ", "say *", false}, {"ab", "a*b", false},    {"axb", "a*b", true},  {"axxb", "a*b", true},
        {"a b", "a*b", false},    {"abcbd", "a*b?", true}, {"Axb", "a*b", false},
    };
    // Here a space is the separator, so the star cannot match the one in a b. Letter case counts,
    // which is why Axb is refused.
    for (const auto& c : needing_one)
        EXPECT_EQ(Match_PatternWithSeparators(c.text, c.pattern, letter_case_t::exact, " ", true), c.matches)
            << c.text << " " << c.pattern;
}

TEST(StringList, SortsIgnoringCaseThenByBytes)
{
    stringlist_t list{"b", "a", "C", "A"};
    StringList_Sort(list);
    // A and a are equal without case, so their bytes decide and the capital comes first; b goes
    // before C because case is ignored between different letters.
    EXPECT_THAT(list, ElementsAre("A", "a", "b", "C"));
}

TEST(FileName, ADotInADirectoryIsNoExtension)
{
    EXPECT_EQ(FS_FileExtension("a.b/c"), "");
    EXPECT_EQ(FS_FileExtension("a/b.c.d"), "d");
    EXPECT_EQ(FS_StripExtension("dir.x/file"), "dir.x/file");
    EXPECT_EQ(FS_StripExtension("dir/file.a.b"), "dir/file.a");
    // The dot belongs to the directory, so the file counts as having no extension and gets the
    // default one.
    EXPECT_EQ(FS_DefaultExtension("a.b/c", ".sav"), "a.b/c.sav");
    EXPECT_EQ(FS_DefaultExtension("c.dem", ".sav"), "c.dem");
}

TEST(InfoString, SetKeepsOrderAndRemovesEmptyValues)
{
    const struct {
        const char *before, *key, *value, *after, *complaint;
    } cases[] = {
        {R"(\a\1\b\2)", "a", "9", R"(\a\9\b\2)", ""},
        {R"(\a\1\b\2)", "a", "", R"(\b\2)", ""},
        {R"(\ab\1)", "a", "2", R"(\ab\1\a\2)", ""},
        {R"(\abcd\1234)", "ef", "56", R"(\abcd\1234)", "no room"},
        {R"(\a\1)", "b", R"(x\y)", R"(\a\1)", "contains \\"},
        {R"(\a\1)", "b\"", "2", R"(\a\1)", "contains \""},
        {R"(\a\1)", "", "2", R"(\a\1)", "no name"},
        {R"(\a\1)", "b", "", R"(\a\1)", ""},
        {"odd", "a", "1", R"(\a\1odd)", ""},
    };
    for (const auto& c : cases) {
        // Sixteen bytes hold 15 characters. \abcd\1234 takes 10 and \ef\56 would add 6, one too
        // many, so the string must stay as it was.
        fixed_string_t<16> info(c.before);
        EXPECT_THAT(test::Printed([&] { InfoString_SetValue(info, c.key, c.value); }), HasSubstr(c.complaint));
        EXPECT_EQ(info.view(), c.after);
    }
    // A key has to match as a whole: namecolor comes first but must not answer for name.
    EXPECT_EQ(InfoString_GetValue(R"(\namecolor\4\name\Ann)", "name"), "Ann");
    // Keys and values alternate, so the first name here is the value of a, and the second is a key
    // with no value after it, which counts as not found. A key followed by a backslash and nothing
    // more has an empty value instead.
    EXPECT_EQ(InfoString_FindValue(R"(\a\name\name)", "name"), std::nullopt);
    EXPECT_EQ(InfoString_FindValue(R"(\name\)", "name"), "");
    EXPECT_THAT(test::Printed([] { EXPECT_EQ(InfoString_GetValue(R"(\a\b\1)", R"(a\b)"), ""); }),
                HasSubstr("contains \\"));
}

// Each character is one wide but W, which is ten, wider than any row here: it starts a row of its own, and nothing
// else joins it.
TEST(WordWrap, BreaksBetweenWordsAndInsideThoseThatCannotFit)
{
    const auto width = [](std::string_view text) {
        return static_cast<float>(text.size() + 9 * std::ranges::count(text, 'W'));
    };
    // Gives the longest beginning of the word that fits in the room, which may be nothing at all.
    // Negative room means no limit, and the whole word is measured.
    const auto measure = [&](std::string_view word, float available) {
        size_t length = word.size();
        while (available >= 0 && length > 0 && width(word.substr(0, length)) > available)
            length--;
        return wrapped_word_t{length, width(word.substr(0, length))};
    };
    const struct {
        const char* text;
        float continuation, width;
        std::vector<std::string> rows; // + for a continuation
    } cases[] = {
        {"aa bb cc\nlongerword", 1, 6, {"aa bb ", "+cc", "longe", "+rword"}},
        {"aa bb", 0, 5, {"aa bb"}},                         // just fits
        {"aa bb cc ddd", 1, 6, {"aa bb ", "+cc ", "+ddd"}}, // the continuation takes its room
        {"ab W", 0, 6, {"ab ", "+W"}},
        {"W b", 0, 6, {"W ", "+b"}}, // with no empty row before it
    };
    for (const auto& c : cases) {
        std::vector<std::string> rows;
        const auto emit = [&](const wrapped_line_t& line) {
            rows.push_back((line.is_continuation ? "+" : "") + std::string(line.text));
            return 1;
        };
        // In the first case a continuation row loses one of its six to the indent. The word
        // longerword is ten wide and cannot fit in any row, so it is cut after five letters, the
        // room of a continuation row, even though it begins a fresh line.
        EXPECT_EQ(COM_Wordwrap(c.text, c.continuation, c.width, measure, emit), int(c.rows.size())) << c.text;
        EXPECT_EQ(rows, c.rows) << c.text;
    }
}
