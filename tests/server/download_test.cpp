// Sending a file to a client over the game connection.
#include "core/cmd.h"
#include "core/digest/crc.h"
#include "core/host_state.h"
#include "core/scope.h"
#include "core/text/string.h"
#include "fs/file.h"
#include "fs/gamedir.h"
#include "net/net.h"
#include "net/protocol/limits.h"
#include "net/protocol/opcodes.h"
#include "net/transport/connection.h"
#include "server/download.h"
#include "server/server.h"
#include "server_support/level.h"
#include "support/allocations.h"
#include "support/console.h"
#include "support/game_dir.h"
#include "writers/archives.h"

#include <gmock/gmock.h>

#include <deque>
#include <filesystem>
#include <optional>
#include <vector>

namespace {

// A client to whom a file of `size` bytes is being sent.
struct sending_t {
    static constexpr int HEADER = 7; // the bytes before the data of a slice

    explicit sending_t(int size, const char* name = "notes.txt")
    {
        static const bool started = (NetConn_Init(), true);
        EXPECT_TRUE(started);
        game.write(name, std::string(size, 'x'));
        client.connection = NetConn_Open(net_side_t::server, {}, {});
        client.download = {.file = FS_OpenVirtualFile(name, true), .name = game_path_t(name), .started = true};
        EXPECT_TRUE(client.download.file);
    }
    ~sending_t() { NetConn_Close(client.connection); }

    // The start and size of the slice in the next datagram, given room for `room` bytes of data; none when it holds
    // no data.
    std::optional<std::pair<int, int>> write(int room)
    {
        fixed_buffer_t<2048> datagram;
        SV_WriteDownloadData(client, datagram, room + HEADER);
        msg_reader_t in = MSG_BeginReading(datagram.bytes());
        if (MSG_ReadByte(in) != svc_downloaddata)
            return {};
        const int start = MSG_ReadLong(in);
        return std::pair{start, MSG_ReadShort(in)};
    }
    // The same, where there must be one.
    std::pair<int, int> send(int room)
    {
        const auto slice = write(room);
        EXPECT_TRUE(slice);
        return slice.value_or(std::pair{-1, 0});
    }
    std::string_view sent() const { return AsText(client.connection->message.bytes()); }
    bool finished(int size) const { return Contains(sent(), COM_Format("cl_downloadfinished %d ", size)); }

    test::game_dir_t game;
    sv_client_t client;
};

TEST(ServerDownload, OnlyDataThatWasSentCanBeAcknowledged)
{
    sending_t sending(3000);

    // A client that claims the whole file before any of it left.
    SV_AckDownloadData(sending.client, 0, 1400);
    SV_AckDownloadData(sending.client, 1400, 1400);
    SV_AckDownloadData(sending.client, 2800, 200);
    EXPECT_FALSE(sending.finished(3000));

    for (int slice = 0; slice < 3; slice++) {
        const auto [start, size] = sending.send(1500 - sending_t::HEADER);
        SV_AckDownloadData(sending.client, start, size);
        EXPECT_EQ(sending.finished(3000), slice == 2) << slice;
    }
}

// An acknowledgement that cannot be of what the client still lacks (of data acknowledged before, of a negative size, of
// more than one slice holds) leaves the position alone: taken back, it would send the server back over what the client
// holds; taken on, past what the client lacks.
TEST(ServerDownload, AcknowledgementsOfNothingNewLeaveThePositionWhereItWas)
{
    const struct {
        std::vector<std::pair<int, int>> acknowledged;
        bool finished;
    } cases[] = {
        {{{0, 1000}, {1000, 1000}, {0, 1000}, {2000, 1000}}, true},
        {{{0, 1000}, {1000, 1000}, {2000, -1000}, {2000, 1000}}, true},
        {{{0, 1000}, {1000, 1000}, {2000, -2000}, {2000, 1000}}, true},
        {{{0, 1000}, {1000, 2000}}, false},
    };
    for (const auto& c : cases) {
        sending_t sending(3000);
        for (int slice = 0; slice < 3; slice++)
            sending.send(1000);
        for (const auto& [start, size] : c.acknowledged)
            SV_AckDownloadData(sending.client, start, size);
        EXPECT_EQ(sending.finished(3000), c.finished) << testing::PrintToString(c.acknowledged);
    }
}

// A client with no file under way that acknowledges data is told nothing: a stop it did not ask for would be taken for
// the refusal of its next request.
TEST(ServerDownload, AnAcknowledgementWithNoFileUnderWayIsPassedOver)
{
    sending_t sending(3000);
    sending.client.download = {};
    SV_AckDownloadData(sending.client, 100, 100);
    SV_AckDownloadData(sending.client, 0, 0);
    EXPECT_EQ(sending.sent(), "");
}

// Slices acknowledged past a gap are remembered up to a bound, however many the client makes of what it was sent.
TEST(ServerDownload, TheSlicesRememberedPastAGapAreBounded)
{
    constexpr int SLICES = 10000;
    sending_t sending(SLICES);
    for (int slice = 0; slice < SLICES; slice++)
        sending.send(1);
    for (int slice = 2; slice < SLICES; slice += 2)
        SV_AckDownloadData(sending.client, slice, 1);
    EXPECT_LE(sending.client.download.acknowledged.size(), 4096u);
    EXPECT_GT(sending.client.download.acknowledged.size(), 1000u);
}

// Acknowledgements come back a few slices after theirs left, as over a link with several slices on the way. One lost
// slice is sent again with those that followed it; the copies of it that this sends are acknowledged twice, and that
// is no further loss to go back for.
TEST(ServerDownload, ALostSliceCostsOneGoingBack)
{
    constexpr int SLICES = 100, SLICE = 100, ON_THE_WAY = 4, LOST = 3;
    sending_t sending(SLICES * SLICE);
    std::deque<std::optional<std::pair<int, int>>> acknowledgements;
    bool lost = false;
    int sent = 0;
    for (; sent < 10 * SLICES && sending.client.download.file; sent++) {
        const auto slice = sending.send(SLICE);
        if (slice.first == LOST * SLICE && !std::exchange(lost, true))
            acknowledgements.emplace_back();
        else
            acknowledgements.emplace_back(slice);
        if (acknowledgements.size() > ON_THE_WAY) {
            if (const auto ack = acknowledgements.front())
                SV_AckDownloadData(sending.client, ack->first, ack->second);
            acknowledgements.pop_front();
        }
    }
    EXPECT_TRUE(sending.finished(SLICES * SLICE));
    // The slices; again those on the way when the loss was seen, and copies of the lost one until its acknowledgement
    // came; and the empty ones at the end, while the last acknowledgements are on the way.
    EXPECT_LE(sent, SLICES + 4 * ON_THE_WAY);
}

// A link a round trip long: a slice leaves at every server frame, and its acknowledgement comes back a round trip
// later, in order, unless the slice was lost. After a loss, the acknowledgements of all that was on the way behind the
// lost slice still come, and each begins past the position that the client holds. Were each to send the server back,
// it would send the lost slice again once for each of them and get no further for another round trip with each loss;
// yet when the slice sent again is lost too, the server must not wait for ever.
TEST(ServerDownload, TheAcknowledgementsOnTheWayAfterALossSendTheServerBackOnce)
{
    constexpr int SLICE = 1000, SLICES = 200, ROUND_TRIP = 20; // frames of 10 ms
    const struct {
        const char* link;
        bool (*lost)(int datagram, int start, int losses); // `losses` so far
        int most_sent;                                     // slices
    } cases[] = {
        // A round trip of slices behind the lost one is sent again, and a round trip of empty slices goes while the
        // acknowledgement that ends the file is on the way.
        {"one loss", [](int datagram, int, int) { return datagram == 50; }, SLICES + 2 * ROUND_TRIP + ROUND_TRIP / 2},
        {"every 60th lost", [](int datagram, int, int) { return datagram % 60 == 59; }, SLICES + 6 * ROUND_TRIP},
        // The slice sent again is lost again: with no word of it for two round trips, the server goes back once more.
        // As over a link that reorders, whose connection passes over every datagram that comes after a later one: the
        // slices that came past a gap are not sent again.
        {"two of three lost", [](int datagram, int, int) { return datagram % 3 != 0; }, 5 * SLICES},
        {"the lost slice lost twice", [](int, int start, int losses) { return start == 50 * SLICE && losses < 2; },
         SLICES + 4 * ROUND_TRIP + ROUND_TRIP / 2},
    };
    for (const auto& c : cases) {
        sending_t sending(SLICES * SLICE);
        sending.client.ping = ROUND_TRIP * 0.01f;
        std::deque<std::optional<std::pair<int, int>>> on_the_way;
        int sent = 0;
        int losses = 0;
        for (; sent < 20 * SLICES && sending.client.download.file; sent++) {
            host_realtime += 0.01;
            const auto slice = sending.send(SLICE);
            const bool lost = slice.second > 0 && c.lost(sent, slice.first, losses);
            losses += lost;
            on_the_way.push_back(lost ? std::nullopt : std::optional(slice));
            if (on_the_way.size() > ROUND_TRIP) {
                if (const auto ack = on_the_way.front())
                    SV_AckDownloadData(sending.client, ack->first, ack->second);
                on_the_way.pop_front();
            }
        }
        EXPECT_TRUE(sending.finished(SLICES * SLICE)) << c.link;
        EXPECT_LE(sent, c.most_sent) << c.link;
    }
}

// A client keeps no slice that reaches too far beyond the data that came, though it acknowledges it: such a slice is
// sent again, where one that the client kept is passed over.
TEST(ServerDownload, AfterALossOnlyTheSlicesThatTheClientKeptArePassedOver)
{
    constexpr int SLICE = 1000;
    constexpr int SLICES = static_cast<int>(MAX_DOWNLOAD_LEAD / SLICE) + 10;
    sending_t sending(SLICES * SLICE);
    sv_client_t& client = sending.client;
    for (int slice = 0; slice < SLICES; slice++)
        sending.send(SLICE);
    const int kept = 10 * SLICE, too_far = (SLICES - 5) * SLICE;
    SV_AckDownloadData(client, 0, SLICE);
    SV_AckDownloadData(client, too_far, SLICE); // the server goes back to the slice from 1000
    SV_AckDownloadData(client, kept, SLICE);
    std::vector<int> starts;
    while (starts.size() < SLICES && (starts.empty() || starts.back() < too_far))
        starts.push_back(sending.send(SLICE).first);
    EXPECT_EQ(starts.front(), SLICE);
    EXPECT_THAT(starts, testing::Not(testing::Contains(kept)));
    EXPECT_THAT(starts, testing::Contains(too_far));
}

// Slices sent again after a loss may be of another size than the first time, so an acknowledgement of either may
// begin before the position that the client is known to hold and end after it: the client then holds up to its end,
// and up to the end of what it acknowledged beyond.
TEST(ServerDownload, AnAcknowledgementThatCoversThePositionMovesItOn)
{
    sending_t sending(1000);
    sv_client_t& client = sending.client;
    for (int slice = 0; slice < 3; slice++)
        sending.send(100);
    SV_AckDownloadData(client, 0, 100);
    SV_AckDownloadData(client, 200, 100); // the slice from 100 was lost
    EXPECT_EQ(sending.send(50), std::pair(100, 50));
    EXPECT_EQ(sending.send(100), std::pair(150, 50)) << "the client holds the slice from 200";
    SV_AckDownloadData(client, 100, 50);
    SV_AckDownloadData(client, 100, 100); // the first slice from 100 was not lost after all, only late
    SV_AckDownloadData(client, 0, 2000);  // refused: the server goes back to what the client holds
    EXPECT_EQ(sending.send(100).first, 300) << "the client holds all up to 300";
}

// An empty file sends no data, whose acknowledgement would finish it: it is finished once it is asked for.
TEST(ServerDownload, AnEmptyFileIsFinishedAtOnce)
{
    sending_t sending(0, "empty.txt");
    EXPECT_FALSE(sending.write(1500 - sending_t::HEADER));
    EXPECT_FALSE(sending.client.download.file);
    // The CRC of no bytes is the CRC's initial value.
    EXPECT_TRUE(Contains(sending.sent(), "cl_downloadfinished 0 65535 empty.txt"));
}

// The CRC sent at the end is that of the whole file, worked out a piece at a time rather than from a copy of it.
TEST(ServerDownload, TheEndGivesTheFilesCrcWithoutHoldingTheFile)
{
    constexpr int SIZE = 300000, ROOM = 1400;
    std::string content(SIZE, '\0');
    for (int i = 0; i < SIZE; i++)
        content[i] = static_cast<char>(i * 7 + i / 251);
    sending_t sending(SIZE);
    sending.game.write("notes.txt", content);
    for (int start = 0; start + ROOM < SIZE; start += ROOM)
        SV_AckDownloadData(sending.client, sending.send(ROOM).first, ROOM);
    const auto [start, size] = sending.send(ROOM);
    const size_t largest = test::LargestAllocation([&] { SV_AckDownloadData(sending.client, start, size); });
    EXPECT_LT(largest, 100000u);
    EXPECT_TRUE(
        Contains(sending.sent(), COM_Format("cl_downloadfinished %d %d notes.txt", SIZE, CRC_Block(AsBytes(content)))));
}

// Cut short on the disk while it is sent, a file never reaches the size it was announced with: without a stop, the
// client would wait for the rest of it for ever.
TEST(ServerDownload, AFileThatShrinksWhileItIsSentIsStopped)
{
    sending_t sending(3000);
    std::filesystem::resize_file(sending.game / "notes.txt", 1000);
    for (int slice = 0; slice < 4 && sending.client.download.file; slice++) {
        if (const auto written = sending.write(1500 - sending_t::HEADER))
            SV_AckDownloadData(sending.client, written->first, written->second);
    }
    EXPECT_FALSE(sending.client.download.file);
    EXPECT_TRUE(Contains(sending.sent(), "\nstopdownload\n"));
}

// `download` alone gets its usage, and a name that climbs out of the game's folders is refused at once. Typed while a
// file is under way, the level that the client is fetching say, either leaves that file alone; otherwise it still ends
// the wait of whoever asked.
TEST(ServerDownload, ALineRefusedOnSightStopsNoFileUnderWay)
{
    static const bool started = (NetConn_Init(), SV_Download_Init(), true);
    ASSERT_TRUE(started);
    test::game_dir_t game;
    game.write("maps/vault.bsp", std::string(3000, 'x'));
    const struct {
        const char *line, *answer;
    } cases[] = {
        {"download", "usage: download <filename>"},
        {"download ../secret.txt", "Download rejected: nasty filename \"../secret.txt\""},
    };
    for (const auto& c : cases) {
        for (const bool under_way : {true, false}) {
            sv_client_t client;
            client.connection = NetConn_Open(net_side_t::server, {}, {});
            if (under_way) {
                client.download = {.file = FS_OpenVirtualFile("maps/vault.bsp", true),
                                   .name = game_path_t("maps/vault.bsp"),
                                   .started = true};
                ASSERT_TRUE(client.download.file);
            }
            host_client = &client;
            Cmd_ExecuteString(c.line, src_client);
            host_client = nullptr;

            const std::string_view sent = AsText(client.connection->message.bytes());
            EXPECT_TRUE(Contains(sent, c.answer)) << c.line << ' ' << under_way;
            EXPECT_EQ(Contains(sent, "\nstopdownload\n"), !under_way) << c.line << ' ' << under_way;
            EXPECT_EQ(static_cast<bool>(client.download.file), under_way) << c.line;
            EXPECT_EQ(client.download.started, under_way) << c.line;
            NetConn_Close(client.connection);
        }
    }
}

// A client of a connection of its own that sends lines to the server's commands.
struct asking_t {
    asking_t()
    {
        static const bool started = (NetConn_Init(), SV_Download_Init(), true);
        EXPECT_TRUE(started);
        client.connection = NetConn_Open(net_side_t::server, {}, {});
    }
    ~asking_t() { NetConn_Close(client.connection); }

    // What the client was sent in answer to `line`.
    std::string ask(const std::string& line)
    {
        SZ_Clear(client.connection->message);
        host_client = &client;
        Cmd_ExecuteString(line, src_client);
        host_client = nullptr;
        return std::string(AsText(client.connection->message.bytes()));
    }

    sv_client_t client;
};

// Each file that a server may not hand out is refused with its reason until its setting allows it, and the refusal
// ends the client's wait; a file that may go is announced with its size and leaves the slot free to send it.
TEST(ServerDownload, PrivateFilesArchivesAndMissingFilesAreRefusedWithTheirReason)
{
    test::game_dir_t game;
    game.write("maps/vault.bsp", std::string(3000, 'x'));
    game.write("autoexec.cfg", "rcon_password x");
    game.write("dlcache/theirs.pk3", "x");
    game.write("extra.pk3", "x");
    game.write("qconsole.log", "x");
    game.write("s0.sav", "x");
    game.write_bytes("packs.pk3", tools::WritePk3({{"maps/packed.bsp", {'x', 'y'}}}));
    FS_Rescan();

    const struct {
        const char* name;
        cvar_t* allowing; // set to 1 for the row
        const char* answer;
    } cases[] = {
        {"maps/vault.bsp", nullptr, "\ncl_downloadbegin 3000 maps/vault.bsp\n"},
        {"maps/vault.bsp", &sv_allowdownloads, "Downloads are disabled on this server\n"},
        {"maps/gone.bsp", nullptr, "Download rejected: server does not have the file \"maps/gone.bsp\"\n"},
        {"maps/packed.bsp", nullptr, "Download rejected: file \"maps/packed.bsp\" is in an archive ("},
        {"maps/packed.bsp", &sv_allowdownloads_inarchive, "\ncl_downloadbegin 2 maps/packed.bsp\n"},
        {"autoexec.cfg", nullptr,
         "Download rejected: file \"autoexec.cfg\" is a .cfg file which is forbidden for security reasons\n"},
        {"autoexec.cfg", &sv_allowdownloads_config, "\ncl_downloadbegin 15 autoexec.cfg\n"},
        {"dlcache/theirs.pk3", nullptr,
         "Download rejected: file \"dlcache/theirs.pk3\" is in the dlcache/ directory which is forbidden for security "
         "reasons\n"},
        {"extra.pk3", nullptr, "Download rejected: file \"extra.pk3\" is an archive\n"},
        {"extra.pk3", &sv_allowdownloads_archive, "\ncl_downloadbegin 1 extra.pk3\n"},
        {"qconsole.log", &sv_allowdownloads_config, "is a record of the console which is forbidden"},
        {"s0.sav", &sv_allowdownloads_config, "is a saved game"},
    };
    for (const auto& c : cases) {
        // sv_allowdownloads is the one that is on by default: its row turns it off.
        const bool disabling = c.allowing == &sv_allowdownloads;
        if (c.allowing)
            Cvar_SetQuick(*c.allowing, disabling ? "0" : "1");
        asking_t asking;
        const std::string sent = asking.ask(COM_Format("download %s", c.name));
        if (c.allowing)
            Cvar_SetQuick(*c.allowing, c.allowing->default_string);

        const bool begins = Contains(c.answer, "cl_downloadbegin");
        EXPECT_THAT(sent, testing::HasSubstr(c.answer)) << c.name;
        EXPECT_EQ(Contains(sent, "\nstopdownload\n"), !begins) << c.name << ": " << sent;
        EXPECT_EQ(static_cast<bool>(asking.client.download.file), begins) << c.name;
        EXPECT_FALSE(asking.client.download.started) << c.name;
        EXPECT_EQ(asking.client.signonsend == signon_send_t::sending, begins) << c.name;
    }
}

// The largest file that may go is of exactly the greatest size a download may have.
TEST(ServerDownload, AFileOfTheGreatestSizeGoesAndOneByteMoreDoesNot)
{
    test::game_dir_t game;
    game.write("maps/big.bsp", "");
    game.write("maps/bigger.bsp", "");
    std::filesystem::resize_file(game / "maps/big.bsp", MAX_DOWNLOAD_SIZE);
    std::filesystem::resize_file(game / "maps/bigger.bsp", MAX_DOWNLOAD_SIZE + 1);

    asking_t asking;
    EXPECT_THAT(asking.ask("download maps/bigger.bsp"),
                testing::HasSubstr("Download rejected: file \"maps/bigger.bsp\" is very large\n"));
    EXPECT_FALSE(asking.client.download.file);
    EXPECT_THAT(asking.ask("download maps/big.bsp"),
                testing::HasSubstr(COM_Format("\ncl_downloadbegin %d maps/big.bsp\n", int{1 << 30})));
    EXPECT_TRUE(asking.client.download.file);
}

// A second request while a file is under way abandons the first, whose client is told to stop before the second
// begins.
TEST(ServerDownload, ASecondRequestStopsTheFileUnderWayFirst)
{
    test::game_dir_t game;
    game.write("maps/a.bsp", std::string(3000, 'a'));
    game.write("maps/b.bsp", std::string(2000, 'b'));
    asking_t asking;
    ASSERT_THAT(asking.ask("download maps/a.bsp"), testing::HasSubstr("cl_downloadbegin 3000 maps/a.bsp"));
    asking.ask("sv_startdownload");
    ASSERT_TRUE(asking.client.download.started);
    asking.client.download.expected = 1400;

    const std::string sent = asking.ask("download maps/b.bsp");
    const size_t stop = sent.find("\nstopdownload\n"), begin = sent.find("\ncl_downloadbegin 2000 maps/b.bsp\n");
    ASSERT_NE(stop, std::string::npos) << sent;
    ASSERT_NE(begin, std::string::npos) << sent;
    EXPECT_LT(stop, begin);
    EXPECT_EQ(asking.client.download.name, game_path_t("maps/b.bsp"));
    EXPECT_FALSE(asking.client.download.started);
    EXPECT_EQ(asking.client.download.expected, 0);
}

// A client answers each announcement of a file in turn. One asked for twice before the first answer came (a level's
// request, and the next level's, say) is sent only at the answer to the second: the first answer comes while the
// client still holds the transfer that it gives up at the stop, and what it acknowledged there would never come again.
TEST(ServerDownload, OnlyTheAnswerToTheLastAnnouncementStartsTheFile)
{
    test::game_dir_t game;
    game.write("maps/a.bsp", std::string(3000, 'a'));
    asking_t asking;
    asking.ask("download maps/a.bsp");
    ASSERT_THAT(asking.ask("download maps/a.bsp"), testing::HasSubstr("\nstopdownload\n"));
    asking.ask("sv_startdownload");
    EXPECT_FALSE(asking.client.download.started);
    asking.ask("sv_startdownload");
    EXPECT_TRUE(asking.client.download.started);
    // The player's own, with nothing left to answer, goes on as before.
    asking.ask("sv_startdownload");
    EXPECT_TRUE(asking.client.download.started);
}

class DownloadAcrossLevels : public test::level_test_t {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(start("", 1)); }
};

// The end of a file is the last the server knows of it, and the client waits for it before it loads a level: were it
// lost with the reliable message that the next level's greeting empties, the client would wait for ever. It comes
// after the greeting, to be run after the level's cl_begindownloads. Once gone out it is not sent again, nor is the
// stop of a request that was refused, for which the client has no transfer to end.
TEST_F(DownloadAcrossLevels, AnEndNotYetSentSurvivesTheNextLevelsGreeting)
{
    game.write("empty.txt", "");
    game.write("notes.txt", std::string(3000, 'x'));
    const struct {
        std::vector<const char*> lines;
        const char* end;
        bool kept; // when it has not gone out
    } cases[] = {
        {{"download empty.txt", "sv_startdownload"}, "\ncl_downloadfinished 0 65535 empty.txt\n", true},
        {{"download notes.txt", "sv_startdownload", "download gone.txt"}, "\nstopdownload\n", true},
        {{"download gone.txt"}, "\nstopdownload\n", false},
    };
    for (const auto& c : cases) {
        for (const bool gone_out : {false, true}) {
            const sv_vm_scope_t scope;
            sv_client_t& client = Connect();
            netconn_t& connection = *client.connection;
            host_client = &client;
            for (const char* line : c.lines)
                Cmd_ExecuteString(line, src_client);
            host_client = nullptr;
            fixed_buffer_t<2048> datagram;
            SV_WriteDownloadData(client, datagram, datagram.maxsize);
            ASSERT_TRUE(Contains(AsText(connection.message.bytes()), c.end)) << c.lines[0];
            if (gone_out)
                NetConn_SendUnreliableMessage(connection, {}, sv.protocol, NET_UNLIMITED_RATE);

            for (int level = 0; level < 2; level++) {
                ASSERT_TRUE(SpawnServer("box"));
                const std::string_view sent = AsText(connection.message.bytes());
                const size_t end = sent.find(c.end);
                ASSERT_TRUE(Contains(sent, "\nServer: "));
                EXPECT_EQ(end != std::string_view::npos, c.kept && !gone_out) << c.lines[0] << ' ' << level;
                if (end != std::string_view::npos) {
                    EXPECT_TRUE(sent.ends_with(std::string(c.end) + '\0')) << c.lines[0] << ": after the greeting";
                    EXPECT_EQ(sent.find(c.end, end + 1), std::string_view::npos) << c.lines[0] << ": once";
                }
            }
            SV_DropClient(client, true);
        }
    }
}

// An announcement that the next level's greeting empties from the reliable message before it went out never reaches
// the client, which never answers it: the one answer that comes, to the next level's request, starts the file. One that
// had gone out is answered as well, and that answer comes first.
TEST_F(DownloadAcrossLevels, AnAnnouncementThatNeverWentOutAwaitsNoAnswer)
{
    game.write("notes.txt", std::string(3000, 'x'));
    for (const bool gone_out : {false, true}) {
        const sv_vm_scope_t scope;
        sv_client_t& client = Connect();
        host_client = &client;
        Cmd_ExecuteString("download notes.txt", src_client);
        if (gone_out)
            NetConn_SendUnreliableMessage(*client.connection, {}, sv.protocol, NET_UNLIMITED_RATE);
        ASSERT_TRUE(SpawnServer("box"));
        host_client = &client;
        Cmd_ExecuteString("download notes.txt", src_client);
        Cmd_ExecuteString("sv_startdownload", src_client);
        EXPECT_EQ(client.download.started, !gone_out) << gone_out;
        Cmd_ExecuteString("sv_startdownload", src_client);
        EXPECT_TRUE(client.download.started) << gone_out;
        host_client = nullptr;
        SV_DropClient(client, true);
    }
}

// With developer_extra set, each request is a line of the console. A player may send requests in any number, and the
// lines that he causes come only so fast.
TEST(ServerDownload, RequestsFillTheConsoleOnlySoFast)
{
    test::game_dir_t game;
    const scoped_value_t now(host_realtime, 100.0);
    Cvar_SetQuick(developer, "1");
    Cvar_SetQuick(developer_extra, "1");
    asking_t asking;
    const std::string printed = test::Printed([&] {
        for (int i = 0; i < 100; i++)
            asking.ask("download maps/gone.bsp");
    });
    Cvar_SetQuick(developer_extra, "0");
    Cvar_SetQuick(developer, "0");
    const size_t lines = test::CountOf(printed, "Download request for");
    EXPECT_GT(lines, 0u);
    EXPECT_LE(lines, 10u);
}

// Each file that ends is a line of the log and the terminal. A player who asks for a small file over and over, and
// acknowledges each at once, has those lines come only as fast as his others.
TEST(ServerDownload, FinishedFilesFillTheConsoleOnlySoFast)
{
    test::game_dir_t game;
    game.write("tiny.txt", "x");
    const scoped_value_t now(host_realtime, 100.0);
    asking_t asking;
    int finished = 0;
    const std::string printed = test::Printed([&] {
        for (int i = 0; i < 100; i++) {
            asking.ask("download tiny.txt");
            asking.ask("sv_startdownload");
            fixed_buffer_t<2048> datagram;
            SV_WriteDownloadData(asking.client, datagram, 1400);
            SV_AckDownloadData(asking.client, 0, 1);
            finished += Contains(AsText(asking.client.connection->message.bytes()), "cl_downloadfinished 1 ");
        }
    });
    EXPECT_EQ(finished, 100);
    const size_t lines = test::CountOf(printed, "has finished");
    EXPECT_GT(lines, 0u);
    EXPECT_LE(lines, 10u);
}

} // namespace
