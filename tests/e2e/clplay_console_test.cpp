// The console's input line under real keys: typing UTF-8, moving the cursor, deleting, insert and overwrite mode,
// completion and the history, judged by the line that the console shows on Enter and what that line then runs.
#include "core/text/string.h"
#include "support/client.h"

#include <gmock/gmock.h>

using testing::HasSubstr;

namespace {

// The keys, and what they must leave printed: the line as the console echoes it, then what running it printed.
struct typing_t {
    const char* what;
    const char* keys; // xdotool commands, between bars
    const char* shown;
    const char* ran;
};

// Each row runs after the ones above it, whose lines are in the history.
constexpr typing_t typings[] = {
    {"moving over and deleting characters of two and three bytes",
     "type 'echo ab€d' | key Left BackSpace | type 'ç' | key Home Right Right Right Right Right Delete", "]echo bçd",
     "bçd"},
    {"overwriting replaces whole characters, at the end it appends, and insert mode comes back",
     "type 'echo x€yz' | key Left Left Left Insert | type 'ö€' | key End | type '!' | key Insert Left | type 'é'",
     "]echo xö€zé!", "xö€zé!"},
    {"the word left of the cursor, and the one right of it, in front of a multibyte one",
     "type 'echo ñandú' | key ctrl+Left | type '¡' | key Home ctrl+Right | type '«' | key End | type '»'",
     "]echo «¡ñandú»", "«¡ñandú»"},
    {"a command and a variable are completed", "type 'ech' | key Tab | type 'ok; utf8_ena' | key Tab",
     "]echo ok; utf8_enable ", "ok \n\"utf8_enable\" is \"1\""},
    {"the line being typed comes back after a look at the history", "type 'echo ünfinished' | key Up Up Down Down",
     "]echo ünfinished", "ünfinished"},
    {"a line from the history runs again", "key Up Up Up", "]echo «¡ñandú»", "«¡ñandú»"},
};

// xdotool binds a character that the keyboard map lacks to a spare key only for the moment of its press, which a window
// that reads its events once a frame may miss. The characters of the table get keys of their own (not key 163, the
// mail key, whose text never reached the window).
constexpr std::pair<const char*, const char*> extra_keys[] = {
    {"I156", "EuroSign"},       {"I157", "ccedilla"},   {"I158", "odiaeresis"}, {"I159", "eacute"},
    {"I160", "ntilde"},         {"I161", "uacute"},     {"I162", "exclamdown"}, {"I166", "guillemotleft"},
    {"I164", "guillemotright"}, {"I165", "udiaeresis"},
};

void AddKeys(const test::client_t& client)
{
    std::string edits;
    for (const auto& [key, symbol] : extra_keys)
        edits += COM_Format(" -e 's/key <%s>.*/key <%s> { [ %s ] };/'", key, key, symbol);
    const std::string map = client.userdir / "keys.xkb";
    test::Shell("export DISPLAY=" + client.x_display() + "; xkbcomp -xkb $DISPLAY - 2>/dev/null | sed" + edits + " >" +
                map + " && xkbcomp -w 0 " + map + " $DISPLAY");
}

// xdotool's `type` takes all the words after it, so each command goes alone.
void Press(const test::client_t& client, std::string_view commands)
{
    for (;;) {
        const size_t bar = commands.find('|');
        client.xdotool(std::string(commands.substr(0, bar)));
        if (bar == std::string_view::npos)
            return;
        commands.remove_prefix(bar + 1);
    }
}

TEST(ClientConsole, EditsCompletesAndRecallsLinesTypedWithRealKeys)
{
    test::client_options_t options;
    options.x_server = true;
    // The terminal is given the line's bytes as they are, so that they can be compared.
    options.arguments = {"+utf8_enable", "1", "+sys_specialcharactertranslation", "0"};
    test::client_t client(options);
    AddKeys(client);
    client.run("toggleconsole");

    for (const typing_t& typing : typings) {
        Press(client, typing.keys);
        client.xdotool("key Return");
        // The keys have reached the window when xdotool ends, and are read before the next commands run.
        const std::string printed = client.wait_frames(3);
        EXPECT_THAT(printed, HasSubstr(std::string(typing.shown) + "\n" + typing.ran)) << typing.what;
    }
    EXPECT_EQ(client.quit(), 0);
}

} // namespace
