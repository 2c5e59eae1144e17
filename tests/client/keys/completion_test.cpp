#include "client/client.h"
#include "client/keys/chat_line.h"
#include "client/keys/completion.h"
#include "client/keys/console_line.h"
#include "client/keys/nick_completion.h"
#include "client/map_list.h"
#include "core/cmd.h"
#include "fs/gamedir.h"
#include "platform/keys.h"
#include "support/console.h"
#include "support/game_dir.h"
#include "writers/archives.h"

#include <gmock/gmock.h>

namespace {

using testing::HasSubstr;
using testing::Not;

// `line` is what is typed, with a bar where the cursor stands.
struct typed_t {
    std::string line;
    size_t cursor;
};

typed_t Typed(std::string_view with_bar)
{
    const size_t bar = with_bar.find('|');
    return {std::string(with_bar.substr(0, bar)).append(with_bar.substr(bar + 1)), bar};
}

std::string WithBar()
{
    return con_line.substr(1, con_cursor - 1) + '|' + con_line.substr(con_cursor);
}

// Returns the line as the completion leaves it, and what it printed.
std::pair<std::string, std::string> Complete(std::string_view with_bar)
{
    const typed_t typed = Typed(with_bar);
    con_line = "]" + typed.line;
    con_cursor = typed.cursor + 1;
    const std::string printed = test::Printed(Con_CompleteCommandLine);
    return {WithBar(), printed};
}

// A map header of the given version, after `magic`, whose entity lump holds `entities`.
std::string MapFile(int version, std::string_view entities, std::string_view magic = "")
{
    constexpr size_t HEADER_SIZE = 124;
    std::string file(magic);
    for (const size_t word : {size_t(version), HEADER_SIZE, entities.size()})
        for (int byte = 0; byte < 4; byte++)
            file += static_cast<char>(word >> (8 * byte) & 0xFF);
    file.resize(HEADER_SIZE);
    return file.append(entities);
}

// Players on the scoreboard, whose names the console completes, until it goes.
class players_t {
public:
    explicit players_t(std::initializer_list<const char*> names) : scores(names.size())
    {
        for (size_t i = 0; i < scores.size(); i++)
            scores[i].name = names.begin()[i];
        cl.scores = scores;
        cl.maxclients = static_cast<int>(scores.size());
        test::Console("con_nickcompletion 1; con_nickcompletion_flags 11");
    }
    ~players_t()
    {
        cl.scores = {};
        cl.maxclients = 0;
    }

private:
    std::vector<scoreboard_t> scores;
};

class Completion : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        test::StartCore();
        Con_Completion_Init();
        MapList_Init();
        for (const char* name : {"hcomp_alpha", "hcomp_alps"})
            Cmd_AddCommand(
                name, [] {}, "a test command");
        test::Console("set hcomp_alpaca 1; alias hcomp_bee echo");
    }

    void SetUp() override { test::Console("con_nickcompletion 0"); }

    test::game_dir_t game;
};

TEST_F(Completion, NamesOfEveryKindAreListedAndTheirCommonStartInserted)
{
    const struct {
        const char *before, *after;
    } cases[] = {
        {"hcomp_a|", "hcomp_alp|"},
        {"hcomp_alph|", "hcomp_alpha |"},
        {"HCOMP_ALPH|", "hcomp_alpha |"},                     // the name lends its letter case
        {"hcomp_alph| then more", "hcomp_alpha | then more"}, // the rest of the line stays
        {"echo x; hcomp_b|", "echo x; hcomp_bee |"},
        {"hcomp_zz| tail", "hcomp_zz| tail"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Complete(c.before).first, c.after) << c.before;

    const std::string printed = Complete("hcomp_|").second;
    EXPECT_THAT(printed, HasSubstr("2 possible commands: "));
    EXPECT_THAT(printed, HasSubstr("1 possible variable:"));
    EXPECT_THAT(printed, HasSubstr("1 possible alias:"));
}

TEST_F(Completion, MapNamesComeFromTheMapsWithTheirFormatAndTitle)
{
    for (int i = 1; i <= 3; i++)
        game.write(COM_Format("maps/e1m%i.bsp", i), MapFile(29, "{ \"message\" \"Slipgate\" }"));
    game.write("maps/e2m1.bsp", MapFile(77, ""));
    game.write("maps/e2m2.bsp", MapFile(30, "{ }"));
    game.write("maps/e2m2.ent", "{ \"classname\" \"worldspawn\" \"message\" \"From the side file\" }");
    std::string overlong = MapFile(29, "{ }");
    overlong[10] = 0x7F; // an entity lump far past the end of the file
    game.write("maps/e2m3.bsp", overlong);
    game.write("maps/e2m4.bsp", MapFile(29, "{ \"a\" \"b\"}"));
    game.write("maps/e2m5.bsp", MapFile(29, "{\"a\" \"b\"}")); // shorter than any lump of entities
    game.write("maps/e3m1.bsp", MapFile(38, "{ \"message\" \"Second\" }", "IBSP"));
    game.write("maps/e3m2.bsp", MapFile(46, "{ \"message\" \"Third\" }", "IBSP"));
    game.write("maps/e3m3.bsp", MapFile(29, "{ \"message\" \"First\" }", "IBSP"));

    const auto [line, printed] = Complete("map e1| tail");
    EXPECT_EQ(line, "map e1m| tail");
    EXPECT_THAT(printed, HasSubstr("3 maps found"));
    EXPECT_THAT(printed, HasSubstr("            e1m1 (Z1) Slipgate\n"));
    EXPECT_EQ(Complete("changelevel e1m2|").first, "changelevel e1m2|");

    const std::string listed = test::Console("maps e2");
    EXPECT_THAT(listed, HasSubstr("e2m1 (?\?) ^1**ERROR**^7\n"));
    EXPECT_THAT(listed, HasSubstr("e2m2 (HL) From the side file\n"));
    EXPECT_THAT(listed, HasSubstr("e2m3 (Z1) ^1**ERROR**^7\n"));
    EXPECT_THAT(listed, HasSubstr("e2m4 (Z1) \n"));
    EXPECT_THAT(listed, HasSubstr("e2m5 (Z1) ^1**ERROR**^7\n"));
    const std::string with_magic = test::Console("maps e3");
    EXPECT_THAT(with_magic, HasSubstr("e3m1 (Z2) Second\n"));
    EXPECT_THAT(with_magic, HasSubstr("e3m2 (Z3) Third\n"));
    EXPECT_THAT(with_magic, HasSubstr("e3m3 (?\?) ^1**ERROR**^7\n"));
    EXPECT_THAT(test::Console("maps e2m2"), Not(HasSubstr("found"))) << "a count only for several";
    EXPECT_THAT(test::Console("maps a b"), HasSubstr("usage: maps [mapnameprefix]"));
}

// Only the first entity is read, however long it is or the lump after it; a brace inside a value does not end it.
TEST_F(Completion, MapTitlesComeFromTheWholeFirstEntity)
{
    const std::string padding(9000, 'p'), second = "{ \"classname\" \"light\" \"message\" \"Not the title\" }\n";
    const std::string opening = "{ \"wad\" \"";
    std::string after_long_value = opening + padding + "}\" \"message\" \"Far in\" }\n";
    constexpr size_t FIRST_READ = 4096; // the brace is its last byte
    std::string brace_at_step =
        opening + std::string(FIRST_READ - opening.size() - 1, 'q') + "}\" \"message\" \"Past the brace\" }";
    for (int i = 0; i < 2000; i++)
        after_long_value += second, brace_at_step += second;
    game.write("maps/t1.bsp", MapFile(29, after_long_value));
    game.write("maps/t2.bsp", MapFile(29, brace_at_step));
    game.write("maps/t3.bsp", MapFile(29, "{ \"message\" \"Short\" }"));
    game.write("maps/t4.bsp", MapFile(29, opening + padding + " }"));
    // A title too long is cut between whole UTF-8 characters.
    game.write("maps/t5.bsp", MapFile(29, "{ \"message\" \"" + std::string(1022, 'x') + "\xE2\x82\xAC\" }"));
    game.write("maps/t6.bsp", MapFile(29, "{ \"classname\" \"worldspawn\" }\n" + second));

    const std::string listed = test::Console("utf8_enable 1; maps t; utf8_enable 0");
    EXPECT_THAT(listed, HasSubstr("  t1 (Z1) Far in\n"));
    EXPECT_THAT(listed, HasSubstr("  t2 (Z1) Past the brace\n"));
    EXPECT_THAT(listed, HasSubstr("  t3 (Z1) Short\n"));
    EXPECT_THAT(listed, HasSubstr("  t4 (Z1) \n"));
    EXPECT_THAT(listed, HasSubstr("  t5 (Z1) " + std::string(1022, 'x') + "\n"));
    EXPECT_THAT(listed, HasSubstr("  t6 (Z1) \n"));

    const std::string pairs = test::Console("developer_extra 1; maps t3; developer_extra 0");
    EXPECT_EQ(pairs.find("key: message Short\n"), pairs.rfind("key: message Short\n"));
    EXPECT_THAT(pairs, HasSubstr("key: message Short\n"));
}

TEST_F(Completion, TheFirstArgumentOfExecIsAFileOrADirectory)
{
    game.write("a_config.cfg", "");
    game.write("a_other.cfg", "");
    game.write("a_dir/inner.cfg", "");
    game.write("a_note.txt", "");

    const auto [line, printed] = Complete("exec a_|");
    EXPECT_EQ(line, "exec a_|");
    EXPECT_THAT(printed, HasSubstr("3 possible filenames"));
    EXPECT_THAT(printed, HasSubstr("a_dir/\n"));
    EXPECT_THAT(printed, Not(HasSubstr("a_note")));

    EXPECT_EQ(Complete("exec a_c| tail").first, "exec a_config.cfg | tail");
    EXPECT_EQ(Complete("exec a_d|").first, "exec a_dir/|");
    EXPECT_EQ(Complete("exec a_dir/|").first, "exec a_dir/inner.cfg |");
    EXPECT_EQ(Complete("exec zz| tail").first, "exec zz| tail");
    EXPECT_EQ(Complete("exec a_config.cfg a_c|").first, "exec a_config.cfg a_c|") << "only the first argument";
    EXPECT_EQ(Complete("exec a_config.cfg hcomp_alph|").first, "exec a_config.cfg hcomp_alpha |");

    // A file that two patterns find is offered once.
    test::Console("set con_completion_hcomp_alpha \"a_*.cfg *.cfg a_c*\"");
    EXPECT_EQ(Complete("hcomp_alpha a_|").second, "\n3 possible filenames\na_dir/\na_config.cfg\na_other.cfg\n");
    EXPECT_EQ(Complete("hcomp_alpha a_c|").first, "hcomp_alpha a_config.cfg |");
}

TEST_F(Completion, DirectoriesInsidePacksAreOfferedLikeLooseOnes)
{
    const tools::bytes_t content = {'x'};
    game.write_bytes("configs.pk3", tools::WritePk3({{"p_packed/one.cfg", content},
                                                     {"p_packed/two.cfg", content},
                                                     {"p_packed/deep/three.cfg", content}}));
    game.write("p_loose/four.cfg", "");
    FS_Rescan();

    const auto [line, printed] = Complete("exec p_|");
    EXPECT_EQ(line, "exec p_|");
    EXPECT_THAT(printed, HasSubstr("2 possible filenames\np_loose/\np_packed/\n"));

    EXPECT_EQ(Complete("exec p_p| tail").first, "exec p_packed/| tail");
    EXPECT_EQ(Complete("exec p_packed/d|").first, "exec p_packed/deep/|");
    EXPECT_EQ(Complete("exec p_packed/o|").first, "exec p_packed/one.cfg |");
}

TEST_F(Completion, NamesThatDifferInsideACharacterKeepItWhole)
{
    // é and è share their first byte.
    test::Console("alias hcomp_caf\xC3\xA9 echo; alias hcomp_caf\xC3\xA8 echo");
    for (const char* name : {"caf\xC3\xA9", "caf\xC3\xA8"}) {
        game.write(COM_Format("maps/%s.bsp", name), MapFile(29, "{ }"));
        game.write(COM_Format("%s.cfg", name), "");
    }

    const struct {
        const char *utf8_enable, *before, *after;
    } cases[] = {
        {"1", "hcomp_c|", "hcomp_caf|"},     {"1", "map c| tail", "map caf| tail"},
        {"1", "exec c|", "exec caf|"},       {"1", "hcomp_caf\xC3\xA8|", "hcomp_caf\xC3\xA8 |"},
        {"0", "hcomp_c|", "hcomp_caf\xC3|"}, // each byte is a character of the console font
        {"0", "map c|", "map caf\xC3|"},
    };
    for (const auto& c : cases) {
        test::Console(COM_Format("utf8_enable %s", c.utf8_enable));
        EXPECT_EQ(Complete(c.before).first, c.after) << c.before << " with utf8_enable " << c.utf8_enable;
    }
    test::Console("utf8_enable 0; unalias hcomp_caf\xC3\xA9 hcomp_caf\xC3\xA8");
}

// A semicolon or a line end on the line would end the command there and run the rest of the name as another.
TEST_F(Completion, ANameThatWouldEndTheCommandIsListedButNotPutOnTheLine)
{
    game.write_bytes(
        "dl.pk3",
        tools::WritePk3(
            {{"maps/zz\necho one.bsp", {}}, {"maps/zz\necho two.bsp", {}}, {"zz\rquit.cfg", {}}, {"zx;quit.cfg", {}}}));
    game.write("zy\nunbindall.cfg", "");
    FS_Rescan();
    const players_t players{"Smile;)"};

    const struct {
        const char *before, *after, *listed;
    } cases[] = {
        {"map z| tail", "map z| tail", "echo two (?\?)"}, // what the names share holds it too
        {"exec zz|", "exec zz|", ""},
        {"exec zy|", "exec zy|", ""},
        {"exec zx|", "exec zx|", ""},
        {"say \"smi|", "say \"Smile;)\" |", ""}, // inside quotes it ends nothing
    };
    for (const auto& c : cases) {
        const auto [line, printed] = Complete(c.before);
        EXPECT_EQ(line, c.after);
        EXPECT_THAT(printed, HasSubstr(c.listed)) << c.before;
    }
}

// Another player chooses the name: completed into a command it is one argument, whatever it holds, so that it can
// neither run a command of its own nor show the value of a variable.
TEST_F(Completion, ANameThatIsMoreThanAWordIsOneArgumentInQuotes)
{
    static std::vector<std::string> words;
    static bool ran_other;
    Cmd_AddCommand(
        "hcomp_words",
        [] {
            for (int i = 1; i < Cmd_Argc(); i++)
                words.emplace_back(Cmd_Argv(i).c_str());
        },
        "a test command");
    Cmd_AddCommand(
        "hcomp_other", [] { ran_other = true; }, "a test command");
    const players_t players{"x;hcomp_other",    "Big Bob",   "$hcomp_alpaca", "Eve\"//x",
                            "Dan\nhcomp_other", "^1Carol^7", "Fay\\"};

    const struct {
        const char *before, *after, *word;
    } cases[] = {
        {"hcomp_words x|", "hcomp_words \"x;hcomp_other\" |", "x;hcomp_other"},
        {"hcomp_words big| tail", "hcomp_words \"Big Bob\" | tail", "Big Bob"},
        {"hcomp_words $h|", "hcomp_words \"$$hcomp_alpaca\" |", "$hcomp_alpaca"},
        {"hcomp_words eve|", "hcomp_words \"Eve\\\"//x\" |", "Eve\"//x"},
        {"hcomp_words dan|", "hcomp_words \"Danhcomp_other\" |", "Danhcomp_other"}, // a line end cannot be quoted
        {"hcomp_words \"eve|", "hcomp_words \"Eve\\\"//x\" |", "Eve\"//x"},         // in a quote that was typed
        {"hcomp_words caro|", "hcomp_words ^1Carol^7 |", "^1Carol^7"},              // a plain word stays as it is
        {"hcomp_words fay|", "hcomp_words Fay\\^7 |", "Fay\\^7"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Complete(c.before).first, c.after) << c.before;
        words.clear();
        ran_other = false;
        test::Console(con_line.substr(1));
        EXPECT_THAT(words, testing::Contains(c.word)) << c.before;
        EXPECT_FALSE(ran_other) << c.before;
    }
    // The chat line is sent as one message, name and all.
    EXPECT_EQ(Con_CompleteNickName("hi x"), "hi x;hcomp_other^7 ");
}

// The chat line of commandmode is run as a command, by way of the player's aliases too.
TEST_F(Completion, ANameCompletedOnTheCommandLineOfTheChatIsOneArgument)
{
    static std::vector<std::string> words;
    static bool ran_other;
    Cmd_AddCommand(
        "hcomp_said",
        [] {
            for (int i = 1; i < Cmd_Argc(); i++)
                words.emplace_back(Cmd_Argv(i).c_str());
        },
        "a test command");
    Cmd_AddCommand(
        "hcomp_other2", [] { ran_other = true; }, "a test command");
    test::Console("alias hcomp_tell \"hcomp_said $*\"");
    const players_t players{"x;hcomp_other2;", "Qx Bob", "Qx Ben"};

    const struct {
        const char *before, *after;
    } cases[] = {
        {"hcomp_tell x", "hcomp_tell \"x;hcomp_other2;\" "},
        {"hcomp_tell \"a\"x", "hcomp_tell \"a\"\"x;hcomp_other2;\" "}, // the quote before it closes
        {"hcomp_tell qx", "hcomp_tell qx"},                            // "Qx B" would be two words
    };
    for (const auto& c : cases) {
        chat_kind = chat_kind_t::command;
        chat_text = c.before;
        Key_ChatInput(K_TAB, 0);
        EXPECT_EQ(std::string(chat_text.view()), c.after) << c.before;
        words.clear();
        ran_other = false;
        Key_ChatInput(K_ENTER, 0);
        test::Console("");
        EXPECT_FALSE(ran_other) << c.before;
    }
    EXPECT_THAT(words, testing::ElementsAre("qx"));
}

TEST_F(Completion, WhatSeveralNamesShareGoesOnTheLineOnlyAsAPlainWord)
{
    const players_t players{"$rcon_password1", "$rcon_password2", "Qx Bob", "Qx Ben", "zqwig1", "zqwig2"};
    const struct {
        const char *before, *after;
    } cases[] = {
        {"say $r|", "say $r|"},   // a variable's value would be said to everyone
        {"kick qx|", "kick qx|"}, // "Qx B" would be two words
        {"kick zq|", "kick zqwig|"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Complete(c.before).first, c.after) << c.before;
}

TEST_F(Completion, PlayerNamesKeepTheirColoursAndGiveBackTheOneBefore)
{
    const players_t players{"^1Bob^7", "a.b", "Carol", "Zoe", "Jo Ann"};

    const struct {
        const char *before, *after;
    } chat_cases[] = {
        {"hi bo", "hi ^1Bob^7 "},
        {"^2hi bo", "^2hi ^1Bob^2 "},
        {"ab", "a.b^7 "}, // decorations need not be typed
        {"hi \"ca", "hi \"Carol\" "},
        {"hi;ca", "hi;Carol^7 "},
        {"hi ^3bo", "hi ^3^1Bob^3 "}, // a name may begin right after a colour code
        {"zed", "zed"},
        {"oe", "oe"},       // letters are no decoration, z no more than the others
        {"joann", "joann"}, // nor are spaces, without flag 16
        {"jo an", "Jo Ann^7 "},
    };
    for (const auto& c : chat_cases)
        EXPECT_EQ(Con_CompleteNickName(c.before), c.after) << c.before;

    // Without flag 1 or 4 the name keeps its own last colour; 4 gives back the one before it after a quote too, and
    // 16 lets spaces go untyped.
    const struct {
        const char *flags, *before, *after;
    } flag_cases[] = {
        {"0", "^2hi bo", "^2hi ^1Bob^7 "}, {"4", "^2hi bo", "^2hi ^1Bob^2 "}, {"6", "^2hi \"ca", "^2hi \"Carol\"^2 "},
        {"16", "joann", "Jo Ann "},        {"27", "joann", "Jo Ann^7 "},
    };
    for (const auto& c : flag_cases) {
        test::Console(std::string("con_nickcompletion_flags ") + c.flags);
        EXPECT_EQ(Con_CompleteNickName(c.before), c.after) << c.flags << " " << c.before;
    }
    test::Console("con_nickcompletion_flags 11");
    // The engine's own names, such as bots and bottomcolor, would share "bo".
    EXPECT_EQ(Complete("say bob| tail").first, "say ^1Bob^7 | tail");
}

// With UTF-8 a name's characters are typed and completed as they are, and what several names share ends between whole
// characters.
TEST_F(Completion, PlayerNamesOfSeveralByteCharactersAreCompletedAsTheyAre)
{
    const players_t players{"Ren\xC3\xA9s", "Ren\xC3\xA9", "Zo\xC3\xA9", "Zo\xC3\xA8"};
    test::Console("utf8_enable 1");
    const struct {
        const char *before, *after;
    } cases[] = {
        {"hi ren", "hi Ren\xC3\xA9"},
        {"hi ren\xC3\xA9s", "hi Ren\xC3\xA9s^7 "},
        {"hi zo", "hi Zo"}, // \xC3 begins both the next characters
    };
    for (const auto& c : cases)
        EXPECT_EQ(Con_CompleteNickName(c.before), c.after) << c.before;
    test::Console("utf8_enable 0");
}

} // namespace
