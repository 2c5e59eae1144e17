// What each copy of the console's output receives, byte for byte: the log file, the history, the terminal and the
// remote console's packets.
#include "core/console.h"
#include "core/console/history.h"
#include "core/console/log.h"
#include "core/cvar.h"
#include "core/hooks.h"
#include "core/scope.h"
#include "core/system.h"
#include "core/text/utf8.h"
#include "support/console.h"

#include <gmock/gmock.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using testing::ElementsAre;

namespace {

std::vector<std::string> HistoryLines()
{
    std::vector<std::string> lines;
    for (int i = 0; i < con.count; i++)
        lines.emplace_back(con[i].text);
    return lines;
}

std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Prints through every copy at once: the log file opened anew, the terminal untranslated, and the history.
class Copies {
public:
    explicit Copies(const char* timestamps)
    {
        test::StartCore();
        Log_Start();
        test::Console(std::string("clear;sys_colortranslation 2;sys_specialcharactertranslation 0;timeformat <T>;") +
                      "timestamps " + timestamps);
        core_hooks.open_for_append = [](zstring_t name) {
            // Text printed while the log is being opened reaches all but the log.
            Con_Print("opening\n");
            return ::open(name.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        };
        Cvar_SetQuick(log_file, path.c_str());
        sys_nostdout = false;
        testing::internal::CaptureStdout();
    }

    ~Copies()
    {
        sys_nostdout = true;
        Cvar_SetQuick(log_file, "");
        Log_Close();
        core_hooks.open_for_append = saved_open;
        test::Console("timestamps 0;sys_colortranslation 1;sys_specialcharactertranslation 1;clear");
        std::filesystem::remove(path);
    }

    std::string terminal() { return testing::internal::GetCapturedStdout(); }

    // Without the line that the log opens with, whose time changes.
    std::string logged() const
    {
        const std::string text = ReadFile(path);
        return text.substr(text.find('\n') + 1);
    }

private:
    // A new name for each, since the log follows a change of name.
    static inline int made = 0;
    const std::string path = std::filesystem::temp_directory_path() /
                             ("console_test_" + std::to_string(getpid()) + "_" + std::to_string(made++) + ".log");
    decltype(core_hooks.open_for_append) saved_open = core_hooks.open_for_append;
};

} // namespace

TEST(ConsoleCopies, ShortLinesWithCodesStampsAndCarriageReturns)
{
    static std::vector<bool> chats;
    chats.clear();
    scoped_value_t chat_sound(core_hooks.chat_sound, [](bool team) { chats.push_back(team); });
    Copies copies("1");
    Con_Print("a");
    Con_Print("b\n\1chat\n");
    Con_Print("\2high\n10%\r20%\rdone\n");
    Con_DevPrint("dev\n");
    Con_Print(std::string_view("cut\0off\n", 8));
    Con_Print("\n\r\nnext\n");

    const std::string logged = "^7<T>ab\n^7^3<T>chat\n^7^3<T>high\n^7<T>10%\r20%\rdone\n^7<T>dev\n^7<T>cut\n"
                               "^7<T>\r\n^7<T>next\n";
    EXPECT_EQ(copies.terminal(), "^7<T>opening\n" + logged);
    EXPECT_EQ(copies.logged(), logged);
    EXPECT_THAT(HistoryLines(), ElementsAre("^7<T>opening", "^7<T>ab", "^7^3<T>chat", "^7^3<T>high", "done", "^7<T>dev",
                                            "^7<T>cut", "", "^7<T>next"));
    ASSERT_EQ(con.count, 9);
    EXPECT_EQ(con[2].mask, CON_MASK_CHAT);
    EXPECT_EQ(con[3].mask, CON_MASK_PRINT);
    EXPECT_EQ(con[5].mask, CON_MASK_DEVELOPER);
    EXPECT_THAT(chats, ElementsAre(false));
}

TEST(ConsoleCopies, LinesLongerThanTheBuffersAreCutTheSameWayEverywhere)
{
    Copies copies("0");
    Con_Print(std::string(20000, 'x') + "\n");

    // A printed line holds 8192 characters, a line of the history 16383.
    const std::string x(8190, 'x');
    const std::string logged = "^7" + x + "^7" + x + "^7" + std::string(20000 - 2 * 8190, 'x') + "\n";
    EXPECT_EQ(copies.terminal(), "^7opening\n" + logged);
    EXPECT_EQ(copies.logged(), logged);
    EXPECT_THAT(HistoryLines(), ElementsAre("^7opening", "^7" + x + "^7" + std::string(8189, 'x'),
                                            "x^7" + std::string(20000 - 2 * 8190, 'x')));
}

// With UTF-8 a full line ends before a character that it would cut in half, which begins the next one instead: the
// history, the log and the terminal never hold half of a character.
TEST(ConsoleCopies, AFullLineEndsBetweenWholeCharacters)
{
    Copies copies("0");
    Cvar_SetQuick(utf8_enable, "1");
    const std::string e_acute = "\xC3\xA9", x(8189, 'x'), y(8188, 'y');
    // A printed line fills at 8192 bytes, a line of the history at 16383.
    Con_Print(x + e_acute + "z\n");
    Con_Print(x + "x" + y + e_acute + "z\n");
    Cvar_SetQuick(utf8_enable, "0");

    const std::string logged = "^7" + x + "^7" + e_acute + "z\n" + "^7" + x + "x" + "^7" + y + e_acute + "^7z\n";
    EXPECT_EQ(copies.terminal(), "^7opening\n" + logged);
    EXPECT_EQ(copies.logged(), logged);
    EXPECT_THAT(HistoryLines(),
                ElementsAre("^7opening", "^7" + x + "^7" + e_acute + "z", "^7" + x + "x" + "^7" + y, e_acute + "^7z"));
}

// Nor does it cut a colour code, which goes on to begin the next line and to colour it. Two carets make a whole one.
TEST(ConsoleCopies, AFullLineEndsBetweenWholeColourCodes)
{
    const struct {
        size_t before;
        const char* code;
        size_t carried;
    } cases[] = {
        {8189, "^1", 1},    {8189, "^xF0A", 1}, {8188, "^xF0A", 2}, {8186, "^xF0A", 4},
        {8185, "^xF0A", 0}, {8188, "^^1", 0},   {8189, "^^1", 1},   {8187, "^xZ", 0},
    };
    for (const auto& c : cases) {
        Copies copies("0");
        const std::string text = std::string(c.before, 'x') + c.code + "r";
        Con_Print(text + "\n");

        // A line holds 8190 characters after its ^7.
        const std::string first = "^7" + text.substr(0, 8190 - c.carried),
                          second = "^7" + text.substr(first.size() - 2);
        EXPECT_EQ(copies.terminal(), "^7opening\n" + first + second + "\n") << c.before << c.code;
        EXPECT_EQ(copies.logged(), first + second + "\n") << c.before << c.code;
        EXPECT_THAT(HistoryLines(), ElementsAre("^7opening", first + second)) << c.before << c.code;
    }

    // A line of the history fills at 16383 bytes.
    Copies copies("0");
    const std::string x(8190, 'x'), y(8188, 'y');
    Con_Print(x + y + "^1r\n");
    EXPECT_EQ(copies.terminal(), "^7opening\n^7" + x + "^7" + y + "^1^7r\n");
    EXPECT_THAT(HistoryLines(), ElementsAre("^7opening", "^7" + x + "^7" + y, "^1^7r"));
}

TEST(ConsoleCopies, ARemoteCommandsPacketsAndWhatSendingThemPrints)
{
    static std::vector<std::string> packets;
    packets.clear();
    test::StartCore();
    test::Console("clear");
    Con_Rcon_Redirect_Init([](std::string_view packet) {
        packets.emplace_back(packet);
        // Not part of the reply, but of the line being gathered.
        Con_Print("[sent]\n");
    });
    Con_Print("\2hi\n");
    Con_Print("ab" + std::string(1500, 'y') + "\n");
    Con_Rcon_Redirect_End();

    // 1394 characters fill a packet after its 5 bytes of header.
    const std::string header = "\xFF\xFF\xFF\xFFn";
    EXPECT_THAT(packets,
                ElementsAre(header + "\2hi\nab" + std::string(1388, 'y'), header + std::string(112, 'y') + "\n"));
    EXPECT_THAT(HistoryLines(), ElementsAre("^7^3hi", "^7ab" + std::string(1387, 'y') + "[sent]",
                                            "^7" + std::string(113, 'y'), "^7[sent]"));

    // A command that prints nothing is still answered; one that is abandoned is not.
    packets.clear();
    Con_Rcon_Redirect_Init([](std::string_view packet) { packets.emplace_back(packet); });
    Con_Rcon_Redirect_End();
    Con_Rcon_Redirect_Init([](std::string_view packet) { packets.emplace_back(packet); });
    Con_Print("abandoned\n");
    Con_Rcon_Redirect_Abort();
    EXPECT_THAT(packets, ElementsAre(header));
}

// The console font's glyphs become ASCII look-alikes on the terminal. With UTF-8 they are its private-use characters,
// and the bytes of other characters are no glyphs: they reach the terminal as they are.
// The UDP log's listeners get what was printed since the last frame while they listened, and nothing in a frame that
// printed nothing.
TEST(ConsoleCopies, UdpLogPacketsHoldEachFramesText)
{
    static std::vector<std::string> packets;
    packets.clear();
    test::StartCore();
    Log_Start();
    const scoped_value_t send(core_hooks.send_log_packet,
                              [](zstring_t, std::string_view packet) { packets.emplace_back(packet); });
    Con_Print("before there were listeners\n");
    Cvar_SetQuick(log_dest_udp, "127.0.0.1:52640");
    Log_DestBuffer_Flush();
    Con_Print("one\n\1two\n");
    Log_DestBuffer_Flush();
    Log_DestBuffer_Flush();
    Cvar_SetQuick(log_dest_udp, "");
    EXPECT_THAT(packets, ElementsAre("\xFF\xFF\xFF\xFFnone\n\1two\n"));
}

TEST(ConsoleTerminal, ShowsTheFontsGlyphsAsASCIIAndOtherCharactersAsTheyAre)
{
    test::StartCore();
    test::Console("sys_colortranslation 2;sys_specialcharactertranslation 1");
    const struct {
        const char *utf8_enable, *text, *shown;
    } cases[] = {
        {"0", "caf\xC3\xA9 \x10\x9E\n", "cafC) [=\n"},
        {"1", "caf\xC3\xA9 \xE2\x82\xAC \x10\n", "caf\xC3\xA9 \xE2\x82\xAC [\n"},
        {"1", "\xEE\x80\x90\xEE\x82\x9E\xEE\x83\xBF\n", "[=<\n"}, // U+E010, U+E09E and U+E0FF
        {"1", "\xA9\xC3(\n", ")C(\n"},                            // bytes that begin no character
        {"1", "a\xC2\x9Bmb\xC2\x85\n", "a9mb.\n"},                // C1 controls: CSI and NEL
        // The last C1 control, APC, then U+00A0 and U+E100, the first characters after the controls and the font
        {"1", "\xC2\x9F\xC2\xA0\xEE\x84\x80\n", ">\xC2\xA0\xEE\x84\x80\n"},
    };
    for (const auto& c : cases) {
        Cvar_SetQuick(utf8_enable, c.utf8_enable);
        const scoped_value_t terminal(sys_nostdout, false);
        testing::internal::CaptureStdout();
        Con_Print(c.text);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string("^7") + c.shown) << c.text;
    }
    Cvar_SetQuick(utf8_enable, "0");
    test::Console("sys_colortranslation 1");
}

// Each level start tries the log again, but only naming it reports that it cannot be opened.
TEST(ConsoleLog, AFileThatCannotBeOpenedIsReportedWhenItIsNamed)
{
    test::StartCore();
    Log_Start();
    const scoped_value_t refused(core_hooks.open_for_append, [](zstring_t) { return -1; });
    const std::string printed = test::Printed([] {
        Cvar_SetQuick(log_file, "taken");
        Con_Print("one\n");
        Log_Start();
        Log_Start();
        Cvar_SetQuick(log_file, "");
        Con_Print("two\n");
        Cvar_SetQuick(log_file, "taken");
        Con_Print("three\n");
    });
    Cvar_SetQuick(log_file, "");
    const std::string failure = "log_file: unable to write file \"taken\"\n";
    EXPECT_EQ(printed, "one\n" + failure + "two\nthree\n" + failure);
}

// A peer's packet as an admin sees it: offsets, bytes in groups of four, and text with carets kept visible.
TEST(HexDump, ShowsSixteenBytesALineAndPadsTheLast)
{
    const std::string bytes = std::string("^ab\x01\xff", 5) + "cdefghijklm" + "z";
    EXPECT_EQ(test::Printed([&] { COM_HexDumpToConsole(AsBytes(bytes)); }),
              "0000:5E616201 FF636465 66676869 6A6B6C6D ^^ab.\xff"
              "cdefghijklm\n"
              "0010:7A                                  z               \n");
}
