// Sending a file to a client over the game connection.
#include "core/cmd.h"
#include "fs/file.h"
#include "net/net.h"
#include "net/protocol/opcodes.h"
#include "server/download.h"
#include "server/server.h"
#include "support/game_dir.h"

#include <gmock/gmock.h>

#include <filesystem>

namespace {

TEST(ServerDownload, OnlyDataThatWasSentCanBeAcknowledged)
{
    static const bool started = (NetConn_Init(), true);
    ASSERT_TRUE(started);
    test::game_dir_t game;
    game.write("notes.txt", std::string(3000, 'x'));
    sv_client_t client;
    client.connection = NetConn_Open(net_side_t::server, {}, {});
    client.download = {
        .file = FS_OpenVirtualFile("notes.txt", true), .name = game_path_t("notes.txt"), .started = true};
    ASSERT_TRUE(client.download.file);
    const auto finished = [&] {
        return Contains(AsText(client.connection->message.bytes()), "cl_downloadfinished 3000");
    };

    // A client that claims the whole file before any of it left.
    SV_AckDownloadData(client, 0, 1400);
    SV_AckDownloadData(client, 1400, 1400);
    SV_AckDownloadData(client, 2800, 200);
    EXPECT_FALSE(finished());

    for (int slice = 0; slice < 3; slice++) {
        fixed_buffer_t<2048> datagram;
        SV_WriteDownloadData(client, datagram, 1500);
        msg_reader_t in = MSG_BeginReading(datagram.bytes());
        ASSERT_EQ(MSG_ReadByte(in), svc_downloaddata);
        const int start = MSG_ReadLong(in);
        SV_AckDownloadData(client, start, MSG_ReadShort(in));
        EXPECT_EQ(finished(), slice == 2) << slice;
    }
    NetConn_Close(client.connection);
}

// An empty file sends no data, whose acknowledgement would finish it: it is finished once it is asked for.
TEST(ServerDownload, AnEmptyFileIsFinishedAtOnce)
{
    static const bool started = (NetConn_Init(), true);
    ASSERT_TRUE(started);
    test::game_dir_t game;
    game.write("empty.txt", "");
    sv_client_t client;
    client.connection = NetConn_Open(net_side_t::server, {}, {});
    client.download = {
        .file = FS_OpenVirtualFile("empty.txt", true), .name = game_path_t("empty.txt"), .started = true};
    ASSERT_TRUE(client.download.file);

    fixed_buffer_t<2048> datagram;
    SV_WriteDownloadData(client, datagram, 1500);
    EXPECT_FALSE(client.download.file);
    // The CRC of no bytes is the CRC's initial value.
    EXPECT_TRUE(Contains(AsText(client.connection->message.bytes()), "cl_downloadfinished 0 65535 empty.txt"));
    NetConn_Close(client.connection);
}

// Cut short on the disk while it is sent, a file never reaches the size it was announced with: without a stop, the
// client would wait for the rest of it for ever.
TEST(ServerDownload, AFileThatShrinksWhileItIsSentIsStopped)
{
    static const bool started = (NetConn_Init(), true);
    ASSERT_TRUE(started);
    test::game_dir_t game;
    game.write("notes.txt", std::string(3000, 'x'));
    sv_client_t client;
    client.connection = NetConn_Open(net_side_t::server, {}, {});
    client.download = {
        .file = FS_OpenVirtualFile("notes.txt", true), .name = game_path_t("notes.txt"), .started = true};
    ASSERT_TRUE(client.download.file);
    std::filesystem::resize_file(game / "notes.txt", 1000);

    for (int slice = 0; slice < 4 && client.download.file; slice++) {
        fixed_buffer_t<2048> datagram;
        SV_WriteDownloadData(client, datagram, 1500);
        msg_reader_t in = MSG_BeginReading(datagram.bytes());
        if (MSG_ReadByte(in) == svc_downloaddata) {
            const int start = MSG_ReadLong(in);
            SV_AckDownloadData(client, start, MSG_ReadShort(in));
        }
    }
    EXPECT_FALSE(client.download.file);
    EXPECT_TRUE(Contains(AsText(client.connection->message.bytes()), "\nstopdownload\n"));
    NetConn_Close(client.connection);
}

// `download` alone gets its usage. Typed while a file is under way, the level that the client is fetching say, it
// leaves that file alone; otherwise it still ends the wait of whoever asked for a name of blanks.
TEST(ServerDownload, AskingForNoFileStopsNoFileUnderWay)
{
    static const bool started = (NetConn_Init(), SV_Download_Init(), true);
    ASSERT_TRUE(started);
    test::game_dir_t game;
    game.write("maps/vault.bsp", std::string(3000, 'x'));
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
        Cmd_ExecuteString("download", src_client);
        host_client = nullptr;

        const std::string_view sent = AsText(client.connection->message.bytes());
        EXPECT_TRUE(Contains(sent, "usage: download <filename>")) << under_way;
        EXPECT_EQ(Contains(sent, "\nstopdownload\n"), !under_way) << under_way;
        EXPECT_EQ(static_cast<bool>(client.download.file), under_way);
        EXPECT_EQ(client.download.started, under_way);
        NetConn_Close(client.connection);
    }
}

} // namespace
