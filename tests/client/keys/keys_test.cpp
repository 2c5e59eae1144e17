// Key events through bindings and destinations, the binding commands, and the console line with its history.
#include "client/keys/bindings.h"
#include "client/keys/chat_line.h"
#include "client/keys/console_line.h"
#include "client/keys/keys.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/console/history.h"
#include "core/cvar.h"
#include "core/hooks.h"
#include "core/scope.h"
#include "core/text/utf8.h"
#include "platform/hooks.h"
#include "platform/input.h"
#include "presentation/console/console.h"
#include "render/cvars/screen.h"
#include "support/console.h"
#include "support/game_dir.h"

#include <SDL.h>
#include <gmock/gmock.h>

#include <optional>

namespace {

using testing::HasSubstr;
using testing::Not;

constexpr int KEY_W = 'w';

class Keys : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        test::StartCore();
        Key_InitBindings();
        Cmd_AddCommand(
            "+hprobe", [] { Con_Printf("press %s\n", Cmd_Argv(1).c_str()); }, "a test command");
        Cmd_AddCommand(
            "-hprobe", [] { Con_Printf("release %s\n", Cmd_Argv(1).c_str()); }, "a test command");
        Cmd_AddCommand(
            "hnote", [] { Con_Printf("note %s\n", Cmd_Args().c_str()); }, "a test command");
        test::Console("set hline_secret x\n");
        Cvar_FindVar("hline_secret")->flags |= CVAR_PRIVATE;
    }

    void SetUp() override
    {
        test::Console("unbindall\nin_bindmap 0 0\n");
        Key_DropAllDown();
        key_dest = key_game;
        con_open_flags = 0;
        con_insert_mode = true;
        Key_ResetConsoleLine();
    }
    void TearDown() override { SetUp(); }

    // What the commands that the event queued print when they run.
    static std::string Event(int key, bool down, int character = 0)
    {
        Key_Event(key, character, down);
        return test::Printed(Cbuf_Execute);
    }
};

TEST_F(Keys, APlusBindingKnowsItsKeyAndOthersRunOncePerPress)
{
    test::Console("bind w +hprobe\nbind n \"hnote a b\"\n");
    EXPECT_EQ(Event(KEY_W, true), "press 119\n");
    EXPECT_EQ(Event(KEY_W, true), "") << "an auto-repeat";
    EXPECT_EQ(Event(KEY_W, false), "release 119\n");

    EXPECT_EQ(Event('n', true), "note a b\n");
    EXPECT_EQ(Event('n', true), "");
    EXPECT_EQ(Event('n', false), "");

    test::Console("in_bind 2 x \"hnote fallback\"\nin_bindmap 1 2\n");
    EXPECT_EQ(Event('x', true), "note fallback\n") << "map 1 has nothing for x";
    EXPECT_EQ(Event(KEY_W, true), "") << "nor does map 2 for w";
}

// Keys pressed while they go nowhere, as a loading screen has them, reach no one; one held on through it is pressed
// where the keys go after it at its next repeat, and one let go is let go nowhere.
TEST_F(Keys, APressSwallowedWhileLoadingLeavesTheKeyFreeForItsNextRepeat)
{
    test::Console("bind w +hprobe\nbind n \"hnote n\"\n");
    key_dest = key_void;
    EXPECT_EQ(Event(KEY_W, true), "");
    EXPECT_EQ(Event('n', true), "");
    EXPECT_EQ(Event(KEY_W, true), "");
    key_dest = key_game;
    EXPECT_EQ(Event(KEY_W, true), "press 119\n") << "held through the loading";
    EXPECT_EQ(Event(KEY_W, false), "release 119\n");
    EXPECT_EQ(Event('n', false), "") << "let go after the loading";
}

// A key that the server bound runs as the server's, until the player binds it again. One that a remote server bound
// stays that server's in the player's own game, where this process's server may do more.
TEST_F(Keys, AKeyThatTheServerBoundRunsAsTheServers)
{
    const std::optional<cmd_owner_t>& owner = test::WhoseLine();
    const scoped_value_t hook(core_hooks.in_own_servers_game, core_hooks.in_own_servers_game);
    const struct {
        bool own_game_when_bound;
        cmd_owner_t runs_as;
    } cases[] = {{false, cmd_owner_t::remote_server}, {true, cmd_owner_t::own_server}};
    for (const auto& c : cases) {
        core_hooks.in_own_servers_game = c.own_game_when_bound ? +[] { return true; } : +[] { return false; };
        Cbuf_AddServerText("bind k whose_line\n");
        test::Printed(Cbuf_Execute);
        core_hooks.in_own_servers_game = [] { return true; };
        Event('k', true);
        EXPECT_EQ(owner, c.runs_as) << c.own_game_when_bound;
        Event('k', false);
    }

    test::Console("bind k whose_line");
    Event('k', true);
    EXPECT_EQ(owner, cmd_owner_t::player);
}

// A server that runs the player's own configuration binds his keys again as he had them, after unbinding them all:
// they stay his, and run as his. One that it binds to anything else is its own.
TEST_F(Keys, AKeyThatAServerBindsAsThePlayerHadItStaysHis)
{
    const std::optional<cmd_owner_t>& owner = test::WhoseLine();
    const scoped_value_t remote(
        core_hooks.in_own_servers_game, +[] { return false; });
    test::Console("bind k whose_line\nbind j whose_line\n");
    Cbuf_AddServerText("unbindall\nbind k whose_line\nbind j \"whose_line;echo\"\n");
    test::Printed(Cbuf_Execute);
    const struct {
        int key;
        cmd_owner_t runs_as;
    } cases[] = {{'k', cmd_owner_t::player}, {'j', cmd_owner_t::remote_server}};
    for (const auto& c : cases) {
        Event(c.key, true);
        EXPECT_EQ(owner, c.runs_as) << static_cast<char>(c.key);
        Event(c.key, false);
    }
    EXPECT_THAT(Key_WriteBindings(), HasSubstr("bind j \"whose_line\"\n"));
}

// What a server binds or unbinds lasts for the run: the configuration keeps the player's own bindings.
TEST_F(Keys, TheConfigurationKeepsThePlayersOwnBindings)
{
    test::Console("bind k \"hnote mine\"\nbind u \"hnote kept\"\nbind r \"hnote again\"\n");
    Cbuf_AddServerText("bind k \"rcon quit\"\nbind j \"rcon quit\"\nunbind u\nbind r x\nbind r y\n");
    test::Printed(Cbuf_Execute);
    test::Console("bind r \"hnote rebound\"\n");

    const std::string written = Key_WriteBindings();
    EXPECT_THAT(written, Not(HasSubstr("rcon")));
    EXPECT_THAT(written, HasSubstr("bind k \"hnote mine\"\n"));
    EXPECT_THAT(written, HasSubstr("bind u \"hnote kept\"\n"));
    EXPECT_THAT(written, HasSubstr("bind r \"hnote rebound\"\n")) << "the player bound it again";
    EXPECT_EQ(test::Console("bind k\n"), "\"k\" = \"rcon quit\"\n") << "for this run";
}

TEST_F(Keys, AKeyIsReleasedWhereItWasPressed)
{
    test::Console("bind w +hprobe\n");
    con_open_flags = CON_OPEN_USER;
    Event(KEY_W, true, KEY_W);
    con_open_flags = 0;
    EXPECT_EQ(Event(KEY_W, false), "") << "pressed in the console, released in the game";
    EXPECT_EQ(con_line, "]w");

    Event(K_SHIFT, true);
    Event(K_ESCAPE, true);
    EXPECT_EQ(con_open_flags, CON_OPEN_USER) << "shift and escape open the console";
    Event(K_ESCAPE, false);
    Event(K_SHIFT, false);

    test::Console("bind ` toggleconsole\n");
    Event('`', true, '`');
    EXPECT_EQ(con_open_flags, 0) << "the console key closes the console";
    Event('`', false);
    con_open_flags = CON_OPEN_USER;
    Event('`', true, '^');
    EXPECT_EQ(con_open_flags, CON_OPEN_USER) << "unless it types a caret";
    EXPECT_EQ(con_line, "]w^");
}

// A key held in the game lets go of its button however the keys go by the time it is let go; the function keys run
// their bindings wherever the keys go, and no other key runs one there.
TEST_F(Keys, KeysHeldAcrossTheConsoleAndTheChatLineLetGoWhereTheyWentDown)
{
    test::Printed(Key_InitChatLine);
    test::Console("bind w +hprobe\nbind F5 +hprobe\nbind n \"hnote n\"\n");
    const struct {
        const char* opens; // while the key is held
        int key;
        const char *pressed, *released;
    } cases[] = {
        {"toggleconsole", KEY_W, "press 119\n", "release 119\n"},
        {"messagemode", KEY_W, "press 119\n", "release 119\n"},
        {"", K_F5, "press 139\n", "release 139\n"},
        {"toggleconsole", K_F5, "press 139\n", "release 139\n"},
        {"messagemode", K_F5, "press 139\n", "release 139\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Event(c.key, true), c.pressed) << c.opens;
        test::Console(c.opens);
        EXPECT_EQ(Event(c.key, true), "") << c.opens << ": an auto-repeat";
        EXPECT_EQ(Event(c.key, false), c.released) << c.opens;
        con_open_flags = 0;
        key_dest = key_game;
    }

    const struct {
        int open_flags;
        keydest_t destination;
    } elsewhere[] = {{CON_OPEN_USER, key_game}, {0, key_message}, {0, key_menu}};
    for (const auto& place : elsewhere) {
        con_open_flags = place.open_flags;
        key_dest = place.destination;
        EXPECT_EQ(Event(K_F5, true), "press 139\n") << static_cast<int>(place.destination);
        EXPECT_EQ(Event(K_F5, false), "release 139\n") << static_cast<int>(place.destination);
        EXPECT_EQ(Event('n', true, 'n'), "") << static_cast<int>(place.destination);
        Event('n', false);
    }
    EXPECT_EQ(chat_text.view(), "n") << "n typed on the chat line";
    EXPECT_EQ(con_line, "]n") << "and on the console";
    chat_text.clear();
}

// Escape closes the chat line and the console it finds; with Shift it toggles the console from anywhere, and the rest
// of that stroke goes nowhere.
TEST_F(Keys, EscapeClosesTheLineItFindsAndShiftEscapeTogglesTheConsole)
{
    test::Printed(Key_InitChatLine);
    test::Console("messagemode\n");
    chat_text = "unsent";
    EXPECT_EQ(Event(K_ESCAPE, true), "");
    EXPECT_EQ(key_dest, key_game);
    EXPECT_EQ(chat_text.view(), "");
    Event(K_ESCAPE, false);

    con_open_flags = CON_OPEN_USER;
    Event(K_ESCAPE, true);
    EXPECT_EQ(con_open_flags, 0);
    Event(K_ESCAPE, true);
    EXPECT_EQ(con_open_flags, 0) << "a repeat does not open it again";
    Event(K_ESCAPE, false);

    for (const keydest_t destination : {key_game, key_message, key_menu, key_menu_grabbed}) {
        key_dest = destination;
        Event(K_SHIFT, true);
        Event(K_ESCAPE, true);
        EXPECT_EQ(con_open_flags, CON_OPEN_USER) << static_cast<int>(destination);
        Event(K_SHIFT, false);
        Event(K_ESCAPE, false);
        EXPECT_EQ(con_open_flags, CON_OPEN_USER) << static_cast<int>(destination) << ": the release is swallowed";
        con_open_flags = 0;
    }
    key_dest = key_void;
    Event(K_SHIFT, true);
    Event(K_ESCAPE, true);
    EXPECT_EQ(con_open_flags, 0) << "keys that go nowhere";
    Event(K_ESCAPE, false);
    Event(K_SHIFT, false);
}

TEST_F(Keys, BindingCommandsCheckTheirWordsAndAreWrittenBack)
{
    const struct {
        const char *line, *printed;
    } cases[] = {
        {"bind A \"hnote one\"\nbind a\n", "\"a\" = \"hnote one\"\n"},
        {"bind space \"hnote two\"\nbind SPACE\n", "\"SPACE\" = \"hnote two\"\n"},
        {"bind F13 x\n", "\"F13\" isn't a valid key\n"},
        {"in_bind 8 a x\n", "8 isn't a valid bindmap\n"},
        {"in_bind 1x a x\n", "1x isn't a valid bindmap\n"},
        {"unbind a\nbind a\n", "\"a\" is not bound\n"},
        {"bind\n", "bind <key> [command] : attach a command to a key\n"},
        {"in_bindmap 1\n", "in_bindmap <bindmap> <fallback>: set current bindmap and fallback\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(test::Console(c.line), c.printed) << c.line;
    // A command of the longest line, which fills a printed line, still ends it.
    const std::string command(MAX_INPUTLINE - 1 - std::string_view("bind b ").size(), 'x');
    EXPECT_EQ(test::Console("bind b " + command + "\nbind b\n"), "\"b\" = \"" + command + "\"\n");

    test::Console("unbindall\nbind mwheelup \"say \\\"hi\\\"\"\nin_bind 3 kp_enter +jump\n");
    EXPECT_EQ(Key_WriteBindings(), "unbindall\nbind MWHEELUP \"say \\\"hi\\\"\"\nin_bind 3 KP_ENTER \"+jump\"\n");
    test::Console("bind z x\n" + Key_WriteBindings());
    EXPECT_EQ(Key_GetBindingInMap('z', 0), "") << "what was not written is unbound";
    EXPECT_EQ(Key_GetBindingInMap(K_MWHEELUP, 0), "say \"hi\"") << "the written lines bind the same again";
    EXPECT_EQ(Key_GetBindingInMap(K_KP_ENTER, 3), "+jump");
}

class ConsoleLineKeys : public Keys {
protected:
    static void Type(std::u32string_view text)
    {
        for (const char32_t c : text)
            Key_ConsoleInput(c < 128 ? static_cast<int>(c) : 0, static_cast<int>(c));
    }
    static void Press(int key, int modifier = 0)
    {
        if (modifier)
            Key_Event(modifier, 0, true);
        Key_ConsoleInput(key, 0);
        if (modifier)
            Key_Event(modifier, 0, false);
    }

    void SetUp() override
    {
        Keys::SetUp();
        Cvar_SetValueQuick(utf8_enable, 1);
        Key_ReadHistory();
    }
    void TearDown() override
    {
        Key_SaveHistory();
        Cvar_SetQuick(utf8_enable, utf8_enable.default_string);
        Keys::TearDown();
    }

    test::game_dir_t game;
};

TEST_F(ConsoleLineKeys, ShiftPassesColourCodesAndCtrlWholeWords)
{
    Type(U"^1a b");
    Press(K_HOME);
    Press(K_RIGHTARROW, K_SHIFT);
    EXPECT_EQ(con_cursor, 4u) << "past the colour code and its letter";
    Press(K_HOME);
    Press(K_RIGHTARROW, K_CTRL);
    EXPECT_EQ(con_cursor, 5u) << "to the next word";

    // From anywhere in a word, its end included, Ctrl goes to the start of the next one; the bar is the cursor.
    const struct {
        const char *before, *right, *left;
    } words[] = {
        {"|ab cd", "ab |cd", "|ab cd"}, {"a|b cd", "ab |cd", "|ab cd"},       {"ab| cd", "ab |cd", "|ab cd"},
        {"ab |cd", "ab cd|", "|ab cd"}, {"ab;' |cd", "ab;' cd|", "|ab;' cd"}, {"ab|;' cd", "ab;' |cd", "|ab;' cd"},
        {"ab cd|", "ab cd|", "ab |cd"},
    };
    const auto with_bar = [] { return con_line.substr(1, con_cursor - 1) + '|' + con_line.substr(con_cursor); };
    for (const auto& c : words) {
        for (const auto& [key, after] : {std::pair{K_RIGHTARROW, c.right}, std::pair{K_LEFTARROW, c.left}}) {
            std::string typed = c.before;
            con_cursor = typed.find('|') + 1;
            con_line = "]" + typed.erase(con_cursor - 1, 1);
            Press(key, K_CTRL);
            EXPECT_EQ(with_bar(), after) << c.before << (key == K_RIGHTARROW ? " right" : " left");
        }
    }

    // Shift goes one character as it is seen, either way: a colour code goes with the character after it.
    const struct {
        const char *before, *right, *left;
    } seen[] = {
        {"|^1a b", "^1a| b", "|^1a b"},
        {"^1a| b", "^1a |b", "|^1a b"},
        {"a^2|b^3", "a^2b^3|", "|a^2b^3"},
        {"a^2b^3|", "a^2b^3|", "a^2|b^3"},
        {"|^^1a", "^^|1a", "|^^1a"},
        {"^^1|a", "^^1a|", "^^|1a"}, // two carets show one
        {"\xC3\xA9^x12Fz|", "\xC3\xA9^x12Fz|", "\xC3\xA9^x12F|z"},
        {"|\xC3\xA9^x12Fz", "\xC3\xA9^x12F|z", "|\xC3\xA9^x12Fz"},
    };
    for (const auto& c : seen) {
        for (const auto& [key, after] : {std::pair{K_RIGHTARROW, c.right}, std::pair{K_LEFTARROW, c.left}}) {
            std::string typed = c.before;
            con_cursor = typed.find('|') + 1;
            con_line = "]" + typed.erase(con_cursor - 1, 1);
            Press(key, K_SHIFT);
            EXPECT_EQ(with_bar(), after) << c.before << (key == K_RIGHTARROW ? " right" : " left");
        }
    }
}

TEST_F(ConsoleLineKeys, EnterRunsTheLineAndHistoryRecallsItButNotQuitOrSecrets)
{
    Type(U"hnote één");
    EXPECT_THAT(test::Printed([] { Press(K_ENTER); }), HasSubstr("]hnote één\n"));
    EXPECT_EQ(test::Printed(Cbuf_Execute), "note één\n");
    for (const char32_t* line : {U"quit", U"quit now", U"", U"hline_secret letmein"}) {
        Type(line);
        Press(K_ENTER);
    }
    test::Printed(Cbuf_Execute);

    Type(U"draft");
    Press(K_UPARROW);
    EXPECT_EQ(con_line, "]hnote één") << "the only line kept";
    Press(K_UPARROW);
    EXPECT_EQ(con_line, "]hnote één") << "stops at the oldest";
    Press(K_DOWNARROW);
    EXPECT_EQ(con_line, "]draft");
    EXPECT_EQ(con_cursor, con_line.size());

    Key_SaveHistory();
    EXPECT_EQ(game.read("grimhollow_history.txt"), "hnote één\n");
    game.write("grimhollow_history.txt", "one\r\ntwo" + std::string(1, '\0') + "\r\n\r\nthree");
    Key_ReadHistory();
    Key_ResetConsoleLine();
    Press('p', K_CTRL);
    EXPECT_EQ(con_line, "]three");
    Press(K_UPARROW);
    EXPECT_EQ(con_line, "]two") << "a zero byte ends a line";
    Press(K_UPARROW);
    EXPECT_EQ(con_line, "]one") << "DOS line ends, an empty line skipped";
    Key_SaveHistory();
    Key_ReadHistory();
}

TEST_F(ConsoleLineKeys, KeysWithoutANumberOfTheirOwnTypeTheirOwnCharactersWhenHeldTogether)
{
    const auto strokes = [] {
        Key_Event('a', 'A', true);
        Key_Event('a', 'a', true); // a numbered key's repeat types what its press typed
        Key_Event('a', 0, false);
        Key_Event(0, U'\u00F6', true); // two keys that have no number, the second pressed before the first is let go
        Key_Event(0, U'\u00E4', true);
        Key_Event(0, 0, false);
        Key_Event(0, 0, false);
    };
    con_open_flags = CON_OPEN_USER;
    strokes();
    EXPECT_EQ(con_line, "]AA\u00F6\u00E4") << "the console";

    con_open_flags = 0;
    key_dest = key_message;
    chat_text.clear();
    strokes();
    EXPECT_EQ(chat_text.view(), "AA\u00F6\u00E4") << "the chat line";
    chat_text.clear();
}

// Keys as SDL reports them, with the key codes of a layout that has these characters: each press, the text that it
// typed, the release. With UTF-8 off a character is the console font's character of its low byte, and the dash, whose
// low byte is a control byte, is not typed.
TEST_F(ConsoleLineKeys, TextThatSdlReportsReachesTheConsoleAndTheChatLineWholeInBothEncodings)
{
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
    SDL_StartTextInput();
    platform_hooks.key_event = Key_Event;
    const scope_exit_t unhook([] {
        platform_hooks = {};
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
    });
    const auto type = [] {
        constexpr std::pair<SDL_Keycode, const char*> strokes[] = {
            {'h', "h"}, {0xE9, "é"}, {' ', " "},    {0xF6, "ö"}, {0x20AC, "€"},
            {'5', "5"}, {' ', " "},  {0x2014, "—"}, {0xFF, "ÿ"}, {0xF1, "ñ"},
        };
        for (const auto& [code, text] : strokes) {
            SDL_Event press{.key = {.type = SDL_KEYDOWN, .keysym = {.sym = code}}};
            SDL_Event typed{.text = {.type = SDL_TEXTINPUT}};
            SDL_strlcpy(typed.text.text, text, sizeof typed.text.text);
            SDL_Event release{.key = {.type = SDL_KEYUP, .keysym = {.sym = code}}};
            for (SDL_Event* event : {&press, &typed, &release})
                SDL_PushEvent(event);
            VID_ProcessEvents();
        }
    };

    const struct {
        int utf8;
        std::string typed;
    } cases[] = {
        {1, "hé ö€5 —ÿñ"},
        {0, "h\xE9 \xF6\xAC"
            "5 \xFF\xF1"},
    };
    for (const auto& c : cases) {
        Cvar_SetValueQuick(utf8_enable, static_cast<float>(c.utf8));
        con_open_flags = CON_OPEN_USER;
        Key_ResetConsoleLine();
        type();
        EXPECT_EQ(con_line, "]" + c.typed) << "the console, utf8_enable " << c.utf8;

        con_open_flags = 0;
        key_dest = key_message;
        chat_text.clear();
        type();
        EXPECT_EQ(chat_text.view(), c.typed) << "the chat line, utf8_enable " << c.utf8;
        chat_text.clear();
    }
}

// Such as the commonest of the CJK characters, U+4E00 and U+4E0A: the text after the first would be lost, and the
// second would end the command. In chat, a line end would split what everyone reads, as would the Czech U+010D.
TEST_F(ConsoleLineKeys, WithoutUtf8ACharacterWhoseLowByteIsAControlByteIsNotTyped)
{
    Cvar_SetValueQuick(utf8_enable, 0);
    Type(U"hnote a\u4e00b\u4e0ac\u00e9");
    EXPECT_EQ(con_line, "]hnote abc\xE9");
    Press(K_ENTER);
    EXPECT_EQ(test::Printed(Cbuf_Execute), "note abc\xE9\n");

    for (const char32_t c : std::u32string_view(U"a\u4e00b\u4e0ac\u010dd\u0109\u00e9"))
        Key_ChatInput(0, static_cast<int>(c));
    EXPECT_EQ(chat_text.view(), "abcd\xE9");
    chat_text.clear();
}

// The chat line goes to the server as a message to all or to the team, an empty one too, by either Enter; Escape drops
// it. Here no server is connected, so what would go is said.
TEST_F(ConsoleLineKeys, TheChatLineSaysItsTextToAllOrToTheTeamOrDropsIt)
{
    test::Printed(Key_InitChatLine);
    const struct {
        const char* mode;
        const char* typed;
        int key, character;
        const char* said;
    } cases[] = {
        {"messagemode", "hi all", K_ENTER, 0, "Can't \"say hi all\", not connected\n"},
        {"messagemode2", "go left", K_ENTER, 0, "Can't \"say_team go left\", not connected\n"},
        {"messagemode", "", K_ENTER, 0, "Can't \"say \", not connected\n"},
        {"messagemode", "typed", 0, '\r', "Can't \"say typed\", not connected\n"},
        {"messagemode2", "on the keypad", K_KP_ENTER, 0, "Can't \"say_team on the keypad\", not connected\n"},
        {"messagemode2", "the plan", K_ESCAPE, 0, ""},
    };
    for (const auto& c : cases) {
        chat_text = "left from before";
        test::Console(c.mode);
        ASSERT_EQ(key_dest, key_message) << c.mode;
        for (const char* typed = c.typed; *typed; typed++)
            Key_ChatInput(0, *typed);
        EXPECT_EQ(test::Printed([&] { Key_ChatInput(c.key, c.character); }), c.said) << c.typed;
        EXPECT_EQ(key_dest, key_game) << c.typed;
        EXPECT_EQ(chat_text.view(), "") << c.typed;
    }

    // The line holds 16,383 bytes: a character that fits is typed, one that does not leaves the line as it was.
    chat_text = std::string(line_string_t::capacity() - 1, 'a');
    Key_ChatInput(0, 0xE9);
    EXPECT_EQ(chat_text.size(), line_string_t::capacity() - 1) << "no room for the two bytes of \u00e9";
    Key_ChatInput(0, 'b');
    EXPECT_EQ(chat_text.size(), line_string_t::capacity());
    EXPECT_EQ(chat_text.view().back(), 'b');
    chat_text.clear();
}

// What a server put on the command line runs as the server's when the player presses Enter, whatever he added to it;
// his own line, and one the server opened empty, stay his.
TEST_F(ConsoleLineKeys, TheCommandLineThatAServerFilledRunsAsTheServers)
{
    test::Printed(Key_InitChatLine);
    std::optional<cmd_owner_t>& owner = test::WhoseLine();
    const scoped_value_t remote(
        core_hooks.in_own_servers_game, +[] { return false; });
    const struct {
        bool servers;
        const char* filled;
        cmd_owner_t runs_as;
    } cases[] = {
        {true, "commandmode whose_line", cmd_owner_t::remote_server},
        {false, "commandmode whose_line", cmd_owner_t::player},
        {true, "commandmode", cmd_owner_t::player},
    };
    for (const auto& c : cases) {
        chat_text = "whose_line";
        if (c.servers)
            Cbuf_AddServerText(std::string(c.filled) + "\n");
        else
            Cbuf_AddText(std::string(c.filled) + "\n");
        test::Printed(Cbuf_Execute);
        ASSERT_EQ(key_dest, key_message) << c.filled;
        owner.reset();
        Key_ChatInput(0, ' ');
        test::Printed([] { Key_ChatInput(K_ENTER, 0); });
        test::Printed(Cbuf_Execute);
        EXPECT_EQ(owner, c.runs_as) << c.filled << " " << c.servers;
    }
}

TEST_F(ConsoleLineKeys, CtrlTabAppendsTheValueOfTheVariableBeforeTheCursor)
{
    test::Console("set hline_var \"7 8\"\n");
    Type(U"echo hline_var");
    Press(K_TAB, K_CTRL);
    EXPECT_EQ(con_line, "]echo hline_var 7 8");
    EXPECT_EQ(con_cursor, con_line.size());

    // The value goes on a line that it fills, but not on one that it would overfill.
    for (const size_t room : {4, 3}) {
        con_line = "]" + std::string(line_string_t::capacity() - 11 - room, 'x') + " hline_var";
        con_cursor = con_line.size();
        const size_t before = con_line.size();
        const std::string printed = test::Printed([] { Press(K_TAB, K_CTRL); });
        const bool fits = room == 4;
        EXPECT_EQ(con_line.size(), fits ? line_string_t::capacity() : before) << room;
        EXPECT_EQ(con_line.ends_with(" 7 8"), fits) << room;
        EXPECT_EQ(printed, fits ? "" : "Couldn't append cvar value, edit line too long.\n") << room;
    }

    Key_ResetConsoleLine();
    Type(U"hline_secret");
    Press(K_TAB, K_CTRL);
    EXPECT_EQ(con_line, "]hline_secret") << "a private value is not shown";

    // A value a server may have set must not end the command and run its rest as one of the player's own.
    const struct {
        const char *value, *line;
    } cases[] = {
        {"1; unbindall", "]echo hline_var"},
        {"1\nunbindall", "]echo hline_var"},
        {"\"1; 2\"", "]echo hline_var \"1; 2\""},
    };
    for (const auto& c : cases) {
        Cvar_Set("hline_var", c.value);
        Key_ResetConsoleLine();
        Type(U"echo hline_var");
        Press(K_TAB, K_CTRL);
        EXPECT_EQ(con_line, c.line) << c.value;
    }
    Key_ResetConsoleLine();
}

// Ctrl+H takes the character before the cursor and Ctrl+U the whole line; Ctrl+Q keeps the line in the history
// without running it; Ctrl+L clears the console, and Ctrl+Home and Ctrl+End go to its top and bottom.
TEST_F(ConsoleLineKeys, CtrlKeysEditTheLineAndMoveTheConsole)
{
    Type(U"hnote \u00e9");
    Press('h', K_CTRL);
    EXPECT_EQ(con_line, "]hnote ");
    Press('u', K_CTRL);
    EXPECT_EQ(con_line, "]");
    EXPECT_EQ(con_cursor, 1u);

    Type(U"hnote kept");
    EXPECT_EQ(test::Printed([] { Press('q', K_CTRL); }), "]hnote kept\n");
    EXPECT_EQ(con_line, "]");
    EXPECT_EQ(test::Printed(Cbuf_Execute), "");
    Press(K_UPARROW);
    EXPECT_EQ(con_line, "]hnote kept");

    Con_Print("to be cleared\n");
    Press('l', K_CTRL);
    test::Printed(Cbuf_Execute);
    EXPECT_EQ(con.count, 0);
    Press(K_HOME, K_CTRL);
    EXPECT_EQ(con_scroll_up, 1 << 20);
    Press(K_END, K_CTRL);
    EXPECT_EQ(con_scroll_up, 0);
}

// Ctrl with plus or minus, from the keypad too, sizes the text from 1 to 128; with 0 it goes back to its default.
TEST_F(ConsoleLineKeys, CtrlSizesTheTextWithinItsLimits)
{
    const struct {
        int start, key;
        const char* after;
    } cases[] = {
        {8, '+', "9"}, {127, '+', "128"}, {128, '+', "128"},   {2, '-', "1"},
        {1, '-', "1"}, {20, '0', "8"},    {8, K_KP_PLUS, "9"}, {8, K_KP_MINUS, "7"},
    };
    for (const auto& c : cases) {
        Cvar_SetValueQuick(con_textsize, static_cast<float>(c.start));
        Press(c.key, K_CTRL);
        EXPECT_EQ(con_textsize.string, c.after) << c.start << " " << c.key;
    }
    Cvar_SetQuick(con_textsize, con_textsize.default_string);
    EXPECT_EQ(con_line, "]") << "nothing typed";
}

// The window sends a keypad key first and the character that it types after it, with no key of its own. With Ctrl
// the key sizes the text, and its character goes nowhere; without Ctrl the character is typed once.
TEST_F(ConsoleLineKeys, TheKeypadSizesTheTextWithCtrlAndTypesNothing)
{
    const struct {
        int start, key, character;
        const char* after;
    } cases[] = {{8, K_KP_PLUS, '+', "9"}, {8, K_KP_MINUS, '-', "7"}, {20, K_KP_INS, '0', "8"}};
    for (const auto& c : cases) {
        Cvar_SetValueQuick(con_textsize, static_cast<float>(c.start));
        Key_Event(K_CTRL, 0, true);
        Key_ConsoleInput(c.key, 0);
        Key_ConsoleInput(0, c.character);
        Key_Event(K_CTRL, 0, false);
        EXPECT_EQ(con_textsize.string, c.after) << c.start << " " << c.key;
        EXPECT_EQ(con_line, "]") << c.key;
    }
    Cvar_SetQuick(con_textsize, con_textsize.default_string);

    Key_ConsoleInput(K_KP_PLUS, 0);
    Key_ConsoleInput(0, '+');
    EXPECT_EQ(con_line, "]+");
}

// However large the text, each way of scrolling moves the console at least a row, and the way its key says.
TEST_F(ConsoleLineKeys, EveryScrollKeyMovesTheWayItSaysAtAnyTextSize)
{
    // By the rows of 8 that 480 holds: 60 / 2 - 3 for a page, 60 / 4 - 1 for a quarter, and 5 or 1 for the wheel.
    const struct {
        int up, down, modifier, rows_of_8;
    } keys[] = {
        {K_PGUP, K_PGDN, 0, 27},
        {K_PGUP, K_PGDN, K_CTRL, 14},
        {K_MWHEELUP, K_MWHEELDOWN, 0, 5},
        {K_MWHEELUP, K_MWHEELDOWN, K_CTRL, 1},
        {K_MWHEELUP, K_MWHEELDOWN, K_SHIFT, 14},
    };
    const scoped_value_t height(vid_conheight.integer, 480);
    for (const int size : {8, 64, 128}) {
        const scoped_value_t text_size(con_textsize.integer, size);
        for (const auto& k : keys) {
            con_scroll_up = 10;
            Press(k.up, k.modifier);
            EXPECT_GT(con_scroll_up, 10) << size << " " << k.up << " " << k.modifier;
            if (size == 8) {
                EXPECT_EQ(con_scroll_up, 10 + k.rows_of_8) << k.up << " " << k.modifier;
            }
            Press(k.down, k.modifier);
            EXPECT_EQ(con_scroll_up, 10) << size << " " << k.down << " " << k.modifier;
        }
    }
    con_scroll_up = 0;
}

} // namespace
