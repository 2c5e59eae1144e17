#include "client/keys/bindings.h"
#include "client/keys/chat_line.h"
#include "client/keys/console_line.h"
#include "client/keys/keys.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/console/log.h"
#include "core/cvar.h"
#include "core/hooks.h"
#include "core/scope.h"
#include "support/console.h"
#include "support/game_dir.h"

#include <gmock/gmock.h>

#include <fcntl.h>

namespace {

// The line as typed, with a bar where the cursor stands.
std::string WithBar()
{
    return con_line.substr(1, con_cursor - 1) + '|' + con_line.substr(con_cursor);
}

void Type(std::u32string_view characters)
{
    for (const char32_t character : characters)
        Key_ConsoleInput(0, static_cast<int>(character));
}

void Press(std::initializer_list<int> keys)
{
    for (const int key : keys)
        Key_ConsoleInput(key, 0);
}

class ConsoleLine : public testing::Test {
protected:
    static void SetUpTestSuite() { test::StartCore(); }

    void SetUp() override
    {
        Key_ReadHistory();
        Key_ResetConsoleLine();
        con_insert_mode = true;
        test::Console("utf8_enable 1");
    }

    void TearDown() override
    {
        Key_SaveHistory();
        test::Console("utf8_enable 0");
        Cbuf_Execute();
    }

    test::game_dir_t game;
};

TEST_F(ConsoleLine, EditsWholeCharactersOfUtf8)
{
    Type(U"h\u00e9llo");
    EXPECT_EQ(WithBar(), "h\xC3\xA9llo|");

    Press({K_HOME, K_RIGHTARROW, K_RIGHTARROW});
    EXPECT_EQ(WithBar(), "h\xC3\xA9|llo");
    Press({K_BACKSPACE});
    EXPECT_EQ(WithBar(), "h|llo");

    Type(U"\u20ac");
    EXPECT_EQ(WithBar(), "h\xE2\x82\xAC|llo");
    Press({K_LEFTARROW, K_DEL});
    EXPECT_EQ(WithBar(), "h|llo");

    // Overwriting replaces one character, however many bytes either of them takes.
    Press({K_INS});
    Type(U"\u00e9e");
    EXPECT_EQ(WithBar(), "h\xC3\xA9"
                         "e|o");
    Press({K_LEFTARROW, K_LEFTARROW});
    Type(U"a");
    EXPECT_EQ(WithBar(), "ha|eo");
    Press({K_END});
    Type(U"!");
    EXPECT_EQ(WithBar(), "haeo!|");
}

// Bytes typed without UTF-8 stay on the line when it is switched on. Where eight of them stand together no character
// can be read from the line's start past them, yet the letters after them are drawn: one key takes one of those.
TEST_F(ConsoleLine, KeysTakeOneCharacterPastBytesThatBeginNone)
{
    const auto type_line = [] {
        Key_ResetConsoleLine();
        test::Console("utf8_enable 0");
        Type(U"abc\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9def");
        test::Console("utf8_enable 1");
    };
    const std::string junk(8, '\xE9');

    // Forwards, the bytes go with the character after them, which a key would otherwise reach only after eight presses
    // that show nothing.
    type_line();
    Press({K_HOME, K_RIGHTARROW, K_RIGHTARROW, K_RIGHTARROW, K_RIGHTARROW});
    EXPECT_EQ(WithBar(), "abc" + junk + "d|ef");
    Press({K_LEFTARROW, K_LEFTARROW, K_DEL, K_DEL});
    EXPECT_EQ(WithBar(), "ab|ef");

    type_line();

    Press({K_BACKSPACE});
    EXPECT_EQ(WithBar(), "abc" + junk + "de|");
    Press({K_LEFTARROW});
    EXPECT_EQ(WithBar(), "abc" + junk + "d|e");
    Press({K_LEFTARROW});
    EXPECT_EQ(WithBar(), "abc" + junk + "|de");
    Press({K_BACKSPACE});
    EXPECT_EQ(WithBar(), "ab|de") << "the bytes, which show nothing, go with the character before them";

    chat_text = "abc" + junk + "def";
    Key_ChatInput(K_BACKSPACE, 0);
    EXPECT_EQ(chat_text.view(), "abc" + junk + "de");
    chat_text.clear();
}

// The line holds 16,383 bytes with its prompt: a character that would lengthen a full line is dropped, one that
// takes another's place is not.
TEST_F(ConsoleLine, AFullLineTakesNoMoreButCanBeOverwritten)
{
    Type(std::u32string(line_string_t::capacity() - 2, U'a'));
    Type(U"\u00e9");
    EXPECT_EQ(con_line.size(), line_string_t::capacity() - 1) << "no room for two bytes";
    Type(U"c");
    EXPECT_EQ(con_line.size(), line_string_t::capacity());
    EXPECT_EQ(con_line.back(), 'c');

    Press({K_INS, K_HOME});
    Type(U"x\u00e9");
    EXPECT_EQ(con_line.substr(0, 4), "]xaa") << "a longer character does not fit in place of a shorter one";
    EXPECT_EQ(con_cursor, 2u);
    Press({K_END, K_LEFTARROW});
    Type(U"y");
    EXPECT_EQ(con_line.size(), line_string_t::capacity());
    EXPECT_EQ(con_line.back(), 'y');
}

// A full line is echoed whole, its line feed too: the log holds it as a line of its own.
TEST_F(ConsoleLine, AFullLineEnteredReachesTheLogWithItsLineFeed)
{
    const scoped_value_t open(core_hooks.open_for_append,
                              [](zstring_t name) { return ::open(name.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644); });
    const std::string log = game / "typed.log";
    Log_Start();
    Cvar_SetQuick(log_file, log.c_str());
    const std::string typed = "//" + std::string(line_string_t::capacity() - 3, 'a');
    Type(std::u32string(typed.begin(), typed.end()));
    ASSERT_EQ(con_line.size(), line_string_t::capacity());
    Press({K_ENTER});
    Con_Print("next\n");
    Cvar_SetQuick(log_file, "");
    Log_Close();

    std::string logged = game.read("typed.log");
    for (size_t at; (at = logged.find("^7")) != std::string::npos;)
        logged.erase(at, 2);
    EXPECT_THAT(logged, testing::HasSubstr("\n]" + typed + "\nnext\n"));
}

TEST_F(ConsoleLine, EnteredLinesAreRecalledAndTheDraftComesBack)
{
    Type(U"echo one");
    Press({K_ENTER});
    Type(U"echo \u00e9t\u00e9");
    Press({K_ENTER});
    EXPECT_EQ(WithBar(), "|");

    Type(U"draft");
    const struct {
        int key;
        const char* shown;
    } steps[] = {
        {K_UPARROW, "echo \xC3\xA9t\xC3\xA9|"},
        {K_UPARROW, "echo one|"},
        {K_UPARROW, "echo one|"}, // the oldest stays
        {K_DOWNARROW, "echo \xC3\xA9t\xC3\xA9|"},
        {K_DOWNARROW, "draft|"},
        {K_DOWNARROW, "draft|"},
    };
    for (const auto& step : steps) {
        Press({step.key});
        EXPECT_EQ(WithBar(), step.shown) << step.key;
    }

    // What was entered ran, in order, and in UTF-8.
    EXPECT_EQ(test::Printed(Cbuf_Execute), "one \n\xC3\xA9t\xC3\xA9 \n");

    // The history outlives the program, and is kept without a word.
    EXPECT_EQ(test::Printed(Key_SaveHistory), "");
    EXPECT_EQ(game.read("grimhollow_history.txt"), "echo one\necho \xC3\xA9t\xC3\xA9\n");
    Key_ReadHistory();
    Key_ResetConsoleLine();
    Press({K_UPARROW});
    EXPECT_EQ(WithBar(), "echo \xC3\xA9t\xC3\xA9|");
}

// A console that stays down while disconnected still answers its key, which must not land on the line.
TEST_F(ConsoleLine, TheConsoleKeyNeverTypesItself)
{
    Key_InitBindings();
    Key_SetBinding('`', 0, "toggleconsole");
    for (const int flags : {CON_OPEN_FORCED, CON_OPEN_FORCED | CON_OPEN_USER}) {
        con_open_flags = flags;
        Key_ResetConsoleLine();
        for (const int key : {'`', 'a', '`'}) {
            Key_Event(key, key, true);
            Key_Event(key, key, false);
        }
        EXPECT_EQ(WithBar(), "a|") << flags;
        EXPECT_EQ(con_open_flags, flags);
    }
    con_open_flags = 0;
}

} // namespace
